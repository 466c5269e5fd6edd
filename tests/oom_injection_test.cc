// Allocation failure at every allocation a call makes: the call must leave as
// std::bad_alloc (which the host adapter turns into <Plugin>:outOfMemory),
// assign no result, free everything it had allocated, and the next call must
// work normally.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/testing/recording_host.h"
#include "tests/failing_allocation.h"
#include "tests/plugin_table.h"
#include "tests/replaced_allocation.h"

// The allocation numbered g_fail_at (counted from arming) fails outside
// host operations; unarmed (g_fail_at < 0), nothing is counted.
void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
  return NumberedBlock(size, alignment, g_fail_at >= 0 && RecordingHost::host_depth == 0);
}

void corrkit::testing::ReplacedFree(void* block) noexcept { FreeNumbered(block); }

namespace corrkit {
namespace {

using testing::g_allocations;
using testing::g_fail_at;
using testing::g_live;
using testing::RecordingHost;

// Fails every allocation of a call in turn, after a normal call that
// counts them; each failed call must throw, assign nothing and leak
// nothing, and a last call must give the normal result again.
void FailEveryAllocation(const PluginCase& plugin, const std::vector<testing::TestArray>& arguments) {
  std::vector<double> expected;
  long allocations = 0;
  {
    RecordingHost host(arguments);
    g_allocations = 0;
    g_fail_at = 1L << 40;  // count, never fail
    ASSERT_EQ(plugin.run(host), Outcome::kPublished);
    g_fail_at = -1;
    allocations = g_allocations;
    expected = host.result_data();
  }
  ASSERT_GT(allocations, 0);
  for (long n = 0; n < allocations; ++n) {
    SCOPED_TRACE(n);
    const long live = g_live;
    bool threw = false, assigned = false;
    {
      RecordingHost host(arguments);
      g_allocations = 0;
      g_fail_at = n;
      try {
        plugin.run(host);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      g_fail_at = -1;
      assigned = host.result_assigned();
    }
    EXPECT_TRUE(threw);
    EXPECT_FALSE(assigned);
    EXPECT_EQ(g_live, live) << "blocks leaked";
  }
  RecordingHost again(arguments);
  ASSERT_EQ(plugin.run(again), Outcome::kPublished);
  ASSERT_EQ(again.result_data().size(), expected.size());
  EXPECT_EQ(std::memcmp(again.result_data().data(), expected.data(),
                        expected.size() * sizeof(double)),
            0);
}

// Converted inputs of a few megabytes: working blocks on huge pages, one
// for the whole vector or one for the longest trial.
TEST(OutOfMemory, WorkingBlocksOnHugePagesFailCleanlyToo) {
  using testing::TestArray;
  const std::size_t n = 700000;  // 2.8 MB as floats or int32
  std::vector<double> samples(n), stamps(n);
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = std::sin(0.001 * static_cast<double>(i));
    stamps[i] = static_cast<double>(3 * i);
  }
  const TestArray long_signal = TestArray::Row(samples);
  const TestArray long_train = TestArray::Row(stamps);
  const TestArray few = TestArray::Row({10, 400, 90000});
  for (const PluginCase& plugin : PluginCases()) {
    const std::string name = plugin.name;
    std::vector<TestArray> arguments;
    if (name == "RawcorrAnalog") {  // one trial of the whole signal
      arguments = {TestArray::Scalar(2), TestArray::Scalar(1e7), long_signal, long_signal,
                   TestArray::Scalar(0)};
    } else if (name == "RawcorrEvents") {  // a long train converted whole
      arguments = {TestArray::Scalar(2), TestArray::Scalar(1e8), long_train, few,
                   TestArray::Scalar(0)};
    } else if (name == "RawcorrMixed") {  // the train converted whole
      arguments = {TestArray::Scalar(2), TestArray::Scalar(1e8), long_train, few,
                   TestArray::Scalar(0)};
    } else {
      continue;
    }
    SCOPED_TRACE(name);
    FailEveryAllocation(plugin, arguments);
  }
}

TEST(OutOfMemory, EveryAllocationFailureUnwindsCleanly) {
  for (const PluginCase& plugin : PluginCases()) {
    SCOPED_TRACE(plugin.name);
    FailEveryAllocation(plugin, plugin.arguments);
  }
}

}  // namespace
}  // namespace corrkit
