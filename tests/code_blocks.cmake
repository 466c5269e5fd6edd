# Helpers of the scripts that write programs from code in documentation:
# a file read as a list of its lines, and a text made of such lines written
# back. The file is read as one text and split by hand, its brackets and
# semicolons escaped meanwhile, as they would otherwise change how CMake
# splits its lists.
function(corrkit_read_lines path out)
  file(READ "${path}" text)
  string(REPLACE "[" "@LB@" text "${text}")
  string(REPLACE "]" "@RB@" text "${text}")
  string(REPLACE ";" "@SC@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(corrkit_unescape text out)
  string(REPLACE "@LB@" "[" text "${text}")
  string(REPLACE "@RB@" "]" text "${text}")
  string(REPLACE "@SC@" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
