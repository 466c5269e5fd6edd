// libFuzzer target for one plug-in (the plug-in's gateway, linked beside this
// file, supplies kPluginEntry): decodes arbitrary bytes into an argument list
// of arbitrary count, classes, shapes and values, runs the entry point through
// the recording host twice, and traps on anything a caller must never see.
//
// Every call must end in exactly one of: a result of 1 or 3 rows and an odd
// number of columns, the help text or a parameter error without a result, or
// one of the two errors without a result. The second run must give the same
// bits. Memory errors and undefined behaviour are caught by the sanitizers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/arguments.h"
#include "core/plugin.h"
#include "core/testing/recording_host.h"
#include "tests/fuzzing/argument_codec.h"
#include "tests/replaced_allocation.h"

// The calls run as on a machine with little memory: while an input runs,
// the frame's and the engine's blocks of more than 4 MiB fail with
// std::bad_alloc, as a block too large for the machine does, which every
// call must survive cleanly. Without the cap, mutated parameters that ask
// for millions of bins make the zeroing of their bins most of a run's time
// (from thousands of executions per second to hundreds). The host's own
// blocks, and libFuzzer's between inputs, are never refused.
namespace {

constexpr std::size_t kLargestBlock = std::size_t{4} << 20;
bool g_capped = false;

}  // namespace

void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
  if (g_capped && size > kLargestBlock && RecordingHost::host_depth == 0) throw std::bad_alloc();
  return MallocBlock(size, alignment);
}

void corrkit::testing::ReplacedFree(void* block) noexcept { std::free(block); }

namespace {

using corrkit::testing::TestArray;

struct Run {
  bool published = false;
  bool raised = false;
  std::vector<double> result;
  std::size_t rows = 0, columns = 0;
};

// Caps the frame's and the engine's blocks for one call.
struct CappedAllocations {
  CappedAllocations() { g_capped = true; }
  ~CappedAllocations() { g_capped = false; }
};

Run RunOnce(const std::vector<TestArray>& arguments) {
  corrkit::testing::RecordingHost host(arguments);
  Run run;
  try {
    const CappedAllocations capped;
    const corrkit::Outcome outcome = corrkit::kPluginEntry.run(host);
    run.published = outcome == corrkit::Outcome::kPublished;
    if (run.published != host.result_assigned()) __builtin_trap();
  } catch (const corrkit::InvalidArgumentError&) {
    run.raised = true;
  } catch (const std::bad_alloc&) {
    run.raised = true;
  }
  if (run.raised && host.result_assigned()) __builtin_trap();
  if (run.published) {
    run.rows = host.result_rows();
    run.columns = host.result_columns();
    if ((run.rows != 1 && run.rows != 3) || run.columns % 2 != 1) __builtin_trap();
    run.result = host.result_data();
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<TestArray> arguments = corrkit::fuzzing::DecodeArguments(data, size);

  const Run first = RunOnce(arguments);
  const Run second = RunOnce(arguments);
  if (first.published != second.published || first.raised != second.raised ||
      first.result.size() != second.result.size() ||
      (!first.result.empty() &&
       std::memcmp(first.result.data(), second.result.data(),
                   first.result.size() * sizeof(double)) != 0)) {
    __builtin_trap();
  }
  return 0;
}
