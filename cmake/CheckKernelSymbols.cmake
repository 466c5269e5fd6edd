# Checks that kernel objects compiled for one instruction-set target export
# nothing but that target's own functions.
#
#   cmake -DNM=<nm> -DTARGET=<avx2|...> -DOBJECTS=<object>|<object>... -P CheckKernelSymbols.cmake
#
# An object compiled with -mavx2 or -mavx512f may define no global and no
# weak symbol outside namespace corrkit::simd_<TARGET>. A weak symbol is an
# inline function, a template instantiation or an inline variable that other
# objects may define as well (std::min, anything from <algorithm>, an inline
# helper of a shared header): the linker keeps one of the copies for the
# whole program, and if it keeps the wide one, ordinary code that calls it
# faults on a CPU without that instruction set. A strong global outside the
# namespace would clash with the other targets' copies, or with ordinary
# code. Symbols local to the object (unnamed namespaces, static functions,
# the compiler's constants and the sanitizers' instrumentation, all of them
# lowercase t, d, b, r in nm) cannot be linked to from elsewhere and are not
# checked.
#
# With -DEXPECT=<text>|<text>... the script checks itself on a fixture that
# breaks the rule on purpose: it then passes when every text occurs in its
# report of the offending symbols (demangled where c++filt is found).

foreach(variable NM TARGET OBJECTS)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "CheckKernelSymbols: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" objects "${OBJECTS}")

# The Itanium mangled prefix of every name inside corrkit::simd_<TARGET>:
# nested names (_ZN, with the cv- and ref-qualifiers of member functions),
# entities local to one of its functions (_ZZN: static variables, lambdas),
# and the special names built on them (guard variables, vtables, type
# information, thunks).
set(namespace "simd_${TARGET}")
string(LENGTH "${namespace}" length)
set(inside "^_Z(GV|T[VTIS]|Th[^N]*|Tv[^N]*)?Z?N[rVKRO]*7corrkit${length}${namespace}")

# Weak symbols that the compiler emits in any C++ object and that hold no
# code: the pointer to the exception personality routine.
set(harmless "^DW\\.ref\\.__gxx_personality_v0$")

# c++filt comes with nm (binutils); without it the report keeps mangled names.
get_filename_component(nm_folder "${NM}" DIRECTORY)
find_program(CXXFILT NAMES c++filt HINTS "${nm_folder}")

# The offenders, one a line. Kept as a string: demangled names hold square
# brackets, which a CMake list would not split correctly.
set(offenders "")
set(offender_count 0)
foreach(object IN LISTS objects)
  if(NOT EXISTS "${object}")
    message(FATAL_ERROR "CheckKernelSymbols: no object ${object}")
  endif()
  execute_process(COMMAND "${NM}" --defined-only --portability "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckKernelSymbols: ${NM} failed on ${object}: ${errors}")
  endif()
  # Portable format, one symbol a line: "<name> <type> [<value> [<size>]]".
  # Mangled names hold no space, semicolon or bracket, so the lines split
  # cleanly into a list.
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^ ]+) ([A-Za-z?])( |$)")
      message(FATAL_ERROR "CheckKernelSymbols: cannot read nm line '${line}' of ${object}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    # Uppercase: global (T, D, B, R, W, V, C, ...); u: unique global (GNU
    # extension for inline variables and static members of templates); v, w:
    # weak; i: indirect function. Every other lowercase type, and N
    # (debugging), is local.
    if(NOT type MATCHES "^[A-Zuvwi]$" OR type STREQUAL "N")
      continue()
    endif()
    if(name MATCHES "${inside}" OR name MATCHES "${harmless}")
      continue()
    endif()
    set(readable "${name}")
    if(CXXFILT)
      execute_process(COMMAND "${CXXFILT}" "${name}" OUTPUT_VARIABLE readable
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    string(APPEND offenders "\n  ${type} ${readable}  [${name} in ${object}]")
    math(EXPR offender_count "${offender_count} + 1")
  endforeach()
endforeach()

if(DEFINED EXPECT)
  message(STATUS "reported:${offenders}")
  string(REPLACE "|" ";" patterns "${EXPECT}")
  set(missed "")
  foreach(pattern IN LISTS patterns)
    string(FIND "${offenders}" "${pattern}" at)
    if(at EQUAL -1)
      string(APPEND missed "\n  ${pattern}")
    endif()
  endforeach()
  if(NOT missed STREQUAL "")
    message(FATAL_ERROR "CheckKernelSymbols: not reported, though the fixture defines them:${missed}")
  endif()
  return()
endif()

list(LENGTH objects object_count)
if(offender_count GREATER 0)
  message(FATAL_ERROR
    "${offender_count} symbol(s) defined outside corrkit::${namespace} by objects compiled "
    "for ${TARGET}:${offenders}\n"
    "Move such helpers into the target namespace (CORRKIT_SIMD_NAMESPACE) or an unnamed "
    "one, give shared constants internal linkage, and use nothing from the standard "
    "library that is not always inlined (see core/simd/dispatch.h).")
endif()
message(STATUS "${object_count} object(s) for ${TARGET}: no global or weak symbol outside "
               "corrkit::${namespace}")
