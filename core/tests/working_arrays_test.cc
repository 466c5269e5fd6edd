// How the frame holds its input vectors: in place when the argument already
// stores the engine's element type, converted otherwise (whole, or a block
// at a time), and large working blocks on whole huge pages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/arguments.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;
using testing::ViewOf;

// The arrays are named locals because an in-place WorkingArray points into their bytes, so they
// have to outlive it. Comparing addresses, not values, is what proves that nothing was copied.
TEST(WorkingArrays, TheEngineTypeIsUsedInPlaceAndEveryOtherClassIsConverted) {
  const TestArray singles = TestArray::Of<float>(ArgumentClass::kSingle, 1, 3, {0.1f, -2.5f, 7.0f});
  const TestArray stamps = TestArray::Of<std::int32_t>(ArgumentClass::kInt32, 3, 1, {-4, 0, 9});
  const TestArray doubles = TestArray::Row({0.1, -2.5, 7.9});

  const WorkingArray<float> samples_in_place(ViewOf(singles));
  EXPECT_TRUE(samples_in_place.in_place());
  EXPECT_EQ(static_cast<const void*>(samples_in_place.data()), singles.bytes.data());
  const WorkingArray<std::int32_t> stamps_in_place(ViewOf(stamps));
  EXPECT_TRUE(stamps_in_place.in_place());
  EXPECT_EQ(static_cast<const void*>(stamps_in_place.data()), stamps.bytes.data());

  // Single stamps, int32 samples and doubles of either kind are converted.
  const WorkingArray<std::int32_t> truncated(ViewOf(singles));
  EXPECT_FALSE(truncated.in_place());
  // Conversion to int32 drops the fraction towards zero: -2.5 gives -2, where rounding down would
  // give -3.
  EXPECT_EQ(std::vector<std::int32_t>(truncated.data(), truncated.data() + 3),
            (std::vector<std::int32_t>{0, -2, 7}));
  const WorkingArray<float> rounded(ViewOf(stamps));
  EXPECT_FALSE(rounded.in_place());
  EXPECT_EQ(std::vector<float>(rounded.data(), rounded.data() + 3),
            (std::vector<float>{-4.0f, 0.0f, 9.0f}));
  // 0.1 and 7.9 have no exact binary form, so equality with the float literals holds only if each
  // double becomes its nearest float.
  const WorkingArray<float> from_doubles(ViewOf(doubles));
  EXPECT_EQ(std::vector<float>(from_doubles.data(), from_doubles.data() + 3),
            (std::vector<float>{0.1f, -2.5f, 7.9f}));

  // An empty argument leaves a null data pointer, so code that reads the array has to go by
  // size().
  const WorkingArray<float> empty(ViewOf(TestArray::Empty()));
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(WorkingArrays, BlocksAreReadInPlaceOrConvertedIntoOneBuffer) {
  std::vector<double> values(100);
  // Values from -3.3 to 6.6, mostly inexact in binary, so that narrowing to float really rounds;
  // singles holds the same narrowing as the expected result.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.1 * static_cast<double>(i) - 3.3;
  std::vector<float> singles(values.begin(), values.end());
  const TestArray as_doubles = TestArray::Row(values);
  const TestArray as_singles = TestArray::Of<float>(ArgumentClass::kSingle, 1, 100, singles);

  BlockReader<float> in_place(ViewOf(as_singles), 0);
  EXPECT_TRUE(in_place.in_place());
  // An in-place read is plain pointer arithmetic into the argument, here element 37, which is why
  // a reader made with a block size of 0 is enough.
  EXPECT_EQ(in_place.Read(37, 20), reinterpret_cast<const float*>(as_singles.bytes.data()) + 37);

  // 30 is the longest block read below.
  BlockReader<float> converted(ViewOf(as_doubles), 30);
  EXPECT_FALSE(converted.in_place());
  // The blocks jump forwards and backwards, and {70, 30} ends exactly at element 100, so a read
  // may not rely on the one before it.
  const struct { std::size_t first; std::int32_t count; } blocks[] = {{0, 30}, {70, 30}, {41, 1}, {5, 17}};
  const float* buffer = nullptr;
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.first);
    const float* block = converted.Read(b.first, b.count);
    // The first read fixes the expected address. As later reads reuse it, a block's values hold
    // only until the next Read and are compared before that.
    if (buffer == nullptr) buffer = block;
    EXPECT_EQ(block, buffer);  // one buffer for every block
    for (std::int32_t i = 0; i < b.count; ++i) {
      EXPECT_EQ(block[i], singles[b.first + static_cast<std::size_t>(i)]) << i;
    }
  }
}

TEST(WorkingArrays, LargeBlocksAreWholeAlignedHugePages) {
  const std::size_t huge = WorkingStorage::kHugePageBytes;
  // The switch to huge pages comes at exactly one full page: huge - 1 bytes stay off them. The
  // last size is no multiple of the page, so its final 5 bytes reach into a fourth.
  const struct { std::size_t bytes; bool on_huge_pages; } cases[] = {
      {1, false}, {huge - 1, false}, {huge, true}, {3 * huge + 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    WorkingStorage storage(c.bytes);
    ASSERT_NE(storage.get(), nullptr);
    EXPECT_EQ(storage.on_huge_pages(), c.on_huge_pages);
    if (c.on_huge_pages) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage.get()) % huge, 0u);
    }
    // Every byte asked for is there.
    std::memset(storage.get(), 0x5a, c.bytes);
    EXPECT_EQ(static_cast<unsigned char*>(storage.get())[c.bytes - 1], 0x5a);
    // Moving hands the block over once.
    void* block = storage.get();
    // After the move only the new object holds the block; the source must report null, or both
    // destructors would release the same memory.
    WorkingStorage moved(std::move(storage));
    EXPECT_EQ(moved.get(), block);
    EXPECT_EQ(storage.get(), nullptr);
    // For the two large sizes, moved held a huge-page block until here, so the flag has to change
    // along with the pointer on assignment.
    moved = WorkingStorage(8);
    EXPECT_FALSE(moved.on_huge_pages());
  }
}

}  // namespace
}  // namespace corrkit
