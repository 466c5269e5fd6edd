# Writes OUTPUT, a program made of the C++ blocks (```cpp) of README, one
# after the other in one function given the names the README takes as the
# reader's own (four channels lfp0 .. lfp3 of `length` samples), which main
# calls, so that the front page's C++ compiles and runs as it stands.
include("${CMAKE_CURRENT_LIST_DIR}/../code_blocks.cmake")
corrkit_read_lines("${README}" lines)
set(code "")
set(inside OFF)
foreach(line IN LISTS lines)
  if(inside)
    if(line MATCHES "^```")
      set(inside OFF)
    else()
      string(APPEND code "  ${line}\n")
    endif()
  elseif(line MATCHES "^```cpp")
    set(inside ON)
  endif()
endforeach()
corrkit_unescape("${code}" code)
if(code STREQUAL "")
  message(FATAL_ERROR "no C++ block found in ${README}")
endif()
file(WRITE "${OUTPUT}" "// Written from the C++ blocks of ${README}; do not edit.
#include <corrkit/corrkit.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Readme(const std::vector<double>& lfp0, const std::vector<double>& lfp1,
            const std::vector<double>& lfp2, const std::vector<double>& lfp3,
            std::int64_t length) {
${code}  (void)r;
}

}  // namespace

int main() {
  const std::int64_t length = 4000;
  std::vector<std::vector<double>> channels(4, std::vector<double>(length));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    for (std::size_t i = 0; i < channels[c].size(); ++i) {
      channels[c][i] = static_cast<double>((i * (c + 3)) % 17) - 8.0;
    }
  }
  try {
    Readme(channels[0], channels[1], channels[2], channels[3], length);
  } catch (const corrkit::Error& error) {
    std::printf(\"README example: %s\\n\", error.what());
    return 1;
  }
  std::printf(\"the README's C++ ran\\n\");
  return 0;
}
")
