// Allocation failure at every allocation a call makes: the call must leave as
// std::bad_alloc (which the host adapter turns into <Plugin>:outOfMemory),
// assign no result, free everything it had allocated, and the next call must
// work normally.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/testing/recording_host.h"
#include "tests/plugin_table.h"

namespace {

// Global allocation hooks of this test program: count the live blocks and
// fail the allocation numbered `fail_at` (counted from arming) outside host
// operations.
std::atomic<long> g_live{0};
long g_allocations = 0;
long g_fail_at = -1;

void* Allocate(std::size_t size) {
  if (g_fail_at >= 0 && corrkit::testing::RecordingHost::host_depth == 0) {
    if (g_allocations++ == g_fail_at) throw std::bad_alloc();
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++g_live;
  return block;
}

// Over-aligned blocks (the working arrays on huge pages) are counted and
// failed the same way.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (g_fail_at >= 0 && corrkit::testing::RecordingHost::host_depth == 0) {
    if (g_allocations++ == g_fail_at) throw std::bad_alloc();
  }
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
  void* block = std::aligned_alloc(align, rounded);
  if (block == nullptr) throw std::bad_alloc();
  ++g_live;
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }

namespace corrkit {
namespace {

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
