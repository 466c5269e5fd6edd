# Writes OUTPUT, a program made of the examples in the comments of HEADER:
# every run of comment lines indented by three spaces ("//   ") that names
# corrkit:: is one example, put in a block of its own within a function
# given the names the examples use (lfp, units, request), which main calls
# on a small recording.
include("${CMAKE_CURRENT_LIST_DIR}/../code_blocks.cmake")
corrkit_read_lines("${HEADER}" lines)
set(examples "")
set(run "")
set(run_names_corrkit OFF)
foreach(line IN LISTS lines ITEMS "")
  if(line MATCHES "^//   (.*)$")
    string(APPEND run "  ${CMAKE_MATCH_1}\n")
    if(line MATCHES "corrkit::")
      set(run_names_corrkit ON)
    endif()
  else()
    if(run_names_corrkit)
      string(APPEND examples "  {\n${run}  }\n")
    endif()
    set(run "")
    set(run_names_corrkit OFF)
  endif()
endforeach()
corrkit_unescape("${examples}" examples)
if(examples STREQUAL "")
  message(FATAL_ERROR "no example found in ${HEADER}")
endif()
file(WRITE "${OUTPUT}" "// Written from the comments of ${HEADER}; do not edit.
#include <corrkit/corrkit.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Examples(const corrkit::DataSet& lfp, const corrkit::DataSet& units,
              const corrkit::Request& request) {
  (void)lfp;
  (void)units;
  (void)request;
${examples}}

}  // namespace

int main() {
  // Four channels of 4000 samples and three trains of 30 kHz stamps.
  std::vector<std::vector<double>> channels(4, std::vector<double>(4000));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    for (std::size_t i = 0; i < channels[c].size(); ++i) {
      channels[c][i] = static_cast<double>((i * (c + 3)) % 17) - 8.0;
    }
  }
  const double* samples[] = {channels[0].data(), channels[1].data(), channels[2].data(),
                             channels[3].data()};
  const corrkit::DataSet lfp = corrkit::DataSet::Sampled(samples, 4, 4000);
  std::vector<std::vector<std::int64_t>> trains(3);
  for (std::size_t t = 0; t < trains.size(); ++t) {
    for (std::int64_t k = 0; k < 200; ++k) trains[t].push_back(k * (997 + 13 * static_cast<std::int64_t>(t)));
  }
  const std::int64_t* stamps[] = {trains[0].data(), trains[1].data(), trains[2].data()};
  const std::int64_t counts[] = {200, 200, 200};
  const corrkit::DataSet units = corrkit::DataSet::Events(stamps, counts, 3);
  corrkit::Request request;
  request.parameters = corrkit::ScaledParameters{25, 100, false};
  request.trials = corrkit::Trials::Fixed(2000);
  try {
    Examples(lfp, units, request);
  } catch (const corrkit::Error& error) {
    std::printf(\"header example: %s\\n\", error.what());
    return 1;
  }
  std::printf(\"the header's examples ran\\n\");
  return 0;
}
")
