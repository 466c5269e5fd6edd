// Every compiled instruction-set target of the coincidence kernel against
// all pairs of the trial, on trains of exactly their own size (a sanitizer
// build catches a read past either train or a buffer).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"
#include "core/testing/simd_targets.h"
#include "rawcorr_events/coincidence_kernel.h"

namespace corrkit {
namespace {

using Train = std::vector<std::int32_t>;

// Ascending stamps in [low, high], each repeated with probability `repeats`.
Train Ascending(std::mt19937& rng, std::int64_t low, std::int64_t high, int n, double repeats) {
  std::uniform_int_distribution<std::int64_t> stamp(low, high);
  std::bernoulli_distribution repeat(repeats);
  Train train;
  while (static_cast<int>(train.size()) < n) {
    train.push_back(static_cast<std::int32_t>(stamp(rng)));
    while (repeat(rng) && static_cast<int>(train.size()) < n) train.push_back(train.back());
  }
  std::sort(train.begin(), train.end());
  return train;
}

std::vector<std::int64_t> AllPairs(const Train& a, const Train& b, std::int64_t w) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(2 * w + 1), 0);
  for (const std::int32_t x : a) {
    for (const std::int32_t y : b) {
      const std::int64_t d = static_cast<std::int64_t>(y) - x;
      if (-w <= d && d <= w) ++counts[static_cast<std::size_t>(d + w)];
    }
  }
  return counts;
}

class CoincidenceKernelTarget : public testing::TargetTest {};

// Sparse and dense trains (windows with more partners than a vector holds,
// runs of one stamp that fill the index buffer many times), second trains
// shorter than a vector, tails too long for the copy, and reference events
// whose windows reach the 32-bit limits.
TEST_P(CoincidenceKernelTarget, CountsEveryPairOnce) {
  const char* skip = nullptr;
  const CoincidenceKernel kernel =
      testing::KernelFor(CORRKIT_SIMD_KERNELS(CountCoincidences), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int64_t w, low, high;
    int n_a, n_b;
    double repeats;
    std::int64_t tail_capacity;
  } cases[] = {
      {100, 0, 2000, 40, 40, 0.0, 402},        // sparse, one window a few partners
      {100, 0, 2000, 41, 40, 0.1, 402},        // odd count, repeats
      {3, 0, 50, 60, 70, 0.3, 64},             // windows wider than the spacing
      {1, 0, 10, 5, 3, 0.0, 64},               // second train shorter than a vector
      {1, 0, 10, 7, 1, 0.0, 64},
      {50, 0, 400, 300, 400, 0.2, 101},        // more partners than a vector
      {20, 0, 100, 50, 2000, 0.95, 64},        // long runs of one stamp
      {20, 0, 100, 500, 3000, 0.9, 100000},    // index buffer filled many times
      {5, 0, 100000, 2000, 2000, 0.0, 64},     // sparse over a long trial
      {1000, 0, 4000, 20, 3000, 0.0, 64},      // tail too long for the copy
      {1, -5, 5, 30, 30, 0.5, 64},
      {3000, kMin + 3000, kMin + 9000, 50, 200, 0.1, 6002},   // t - w = INT32_MIN
      {3000, kMax - 9001, kMax - 3001, 50, 200, 0.1, 6002},   // t + w = INT32_MAX - 1
  };
  std::mt19937 rng(99);
  for (const auto& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(::testing::Message() << "W=" << c.w << " stamps " << c.low << ".." << c.high
                                        << " NA=" << c.n_a << " NB=" << c.n_b << " run " << run);
      Train a = Ascending(rng, c.low, c.high, c.n_a, c.repeats);
      // The second train reaches W beyond the first's stamps, and up to the
      // 32-bit limits where these allow it.
      const std::int64_t b_low = std::max(c.low - c.w - 2, kMin);
      const std::int64_t b_high = std::min(c.high + c.w + 2, kMax);
      Train b = Ascending(rng, b_low, b_high, c.n_b, c.repeats);
      if (run == 3) {
        a.front() = static_cast<std::int32_t>(c.low);
        a.back() = static_cast<std::int32_t>(c.high);
        b.front() = static_cast<std::int32_t>(b_low);
        b.back() = static_cast<std::int32_t>(b_high);
      }
      std::vector<std::int64_t> counts(static_cast<std::size_t>(2 * c.w + 1), 0);
      std::vector<std::int32_t> indices(kCoincidenceIndices);
      std::vector<std::int32_t> tail(static_cast<std::size_t>(c.tail_capacity + kCoincidencePadding));
      kernel(a.data(), static_cast<std::int64_t>(a.size()), b.data(),
             static_cast<std::int64_t>(b.size()), c.w, counts.data(), indices.data(),
             tail.data(), c.tail_capacity);
      ASSERT_EQ(counts, AllPairs(a, b, c.w));
    }
  }
}

CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(CoincidenceKernelTarget);

}  // namespace
}  // namespace corrkit
