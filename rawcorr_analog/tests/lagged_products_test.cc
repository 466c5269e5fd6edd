// Every compiled instruction-set target of the lagged-product kernel, bit for
// bit: the kernel against the products written out bin by bin, and the whole
// engine against its reference walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"
#include "core/testing/simd_targets.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_analog/lagged_products.h"

namespace corrkit {
namespace {

class LaggedProductsTarget : public testing::TargetTest {};

// Lag windows below, at and far above the vector widths (one tile, several
// tiles, a last vector moved back), against trials longer than the window,
// shorter than one tile, of one sample, and of unequal lengths either way.
TEST_P(LaggedProductsTarget, EveryBinEqualsItsProductsAddedInOrder) {
  const char* skip = nullptr;
  const LaggedProductsKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(AddLaggedProducts), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  const struct {
    std::int64_t w, length_a, length_b;
  } cases[] = {
      {1, 40, 40},   {2, 9, 7},     {3, 1, 1},     {5, 33, 30},  {7, 100, 100}, {8, 16, 17},
      {12, 3, 50},   {20, 200, 199}, {31, 64, 64}, {33, 40, 100}, {50, 2000, 2000},
      {100, 150, 90}, {100, 20, 20}, {130, 1, 300}, {200, 411, 411}, {260, 700, 650},
  };
  std::mt19937 rng(777);
  for (const auto& c : cases) {
    for (const bool holes : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "W=" << c.w << " nA=" << c.length_a
                                        << " nB=" << c.length_b << " holes=" << holes);
      // Exactly the extents the kernel may touch, so that a sanitizer build
      // catches any access past them.
      const std::vector<float> a = testing::RoundingNoise(rng, c.length_a, holes);
      const std::vector<float> b = testing::RoundingNoise(rng, c.length_b, holes);
      std::vector<float> got = testing::RoundingNoise(rng, 2 * c.w + 1, false);
      std::vector<float> want = got;
      kernel(a.data(), c.length_a, b.data(), c.length_b, c.w, got.data());
      for (std::int64_t k = 0; k <= 2 * c.w; ++k) {
        const std::int64_t d = k - c.w;
        float& s = want[static_cast<std::size_t>(k)];
        for (std::int64_t i = 0; i < c.length_a; ++i) {
          if (i + d < 0 || i + d >= c.length_b) continue;
          const float product = a[i] * b[i + d];
          s = s + product;
        }
        ASSERT_TRUE(testing::SameBits(got[k], want[k])) << "bin " << k << ": " << got[k] << " vs " << want[k];
      }
    }
  }
}

struct Result {
  std::vector<float> row;
  std::vector<std::int32_t> pairs;
};

Result RunEngine(LaggedProductsKernel kernel, std::int32_t w, std::int32_t t,
                 const std::vector<float>& a, const std::vector<float>& b, std::int32_t flag) {
  LaggedProductCorrelogram engine;
  engine.UseKernel(kernel);
  std::int32_t error = 1;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.PairCounts(), engine.PairCounts() + bins}};
}

TEST_P(LaggedProductsTarget, EngineMatchesTheReferenceWalkOnRandomRecordings) {
  const char* skip = nullptr;
  const LaggedProductsKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(AddLaggedProducts), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  for (int round = 0; round < 60; ++round) {
    // T up to 400, W up to T (W = T included), lengths that leave a partial
    // last trial of either signal.
    const std::int32_t t = 1 + pick(rng) % 400;
    const std::int32_t w = round % 7 == 0 ? t : 1 + pick(rng) % t;
    const std::int32_t na = 1 + pick(rng) % (4 * t), nb = 1 + pick(rng) % (4 * t);
    const bool holes = round % 3 == 0;
    const std::int32_t flag = round % 4;
    SCOPED_TRACE(::testing::Message() << "W=" << w << " T=" << t << " nA=" << na
                                      << " nB=" << nb << " holes=" << holes << " flag=" << flag);
    const std::vector<float> a = testing::RoundingNoise(rng, na, holes), b = testing::RoundingNoise(rng, nb, holes);
    const Result want = RunEngine(nullptr, w, t, a, b, flag);
    const Result got = RunEngine(kernel, w, t, a, b, flag);
    ASSERT_EQ(got.pairs, want.pairs);
    for (std::size_t k = 0; k < want.row.size(); ++k) {
      ASSERT_TRUE(testing::SameBits(got.row[k], want.row[k]))
          << "bin " << k << ": " << got.row[k] << " vs " << want.row[k];
    }
  }
}

CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(LaggedProductsTarget);

}  // namespace
}  // namespace corrkit
