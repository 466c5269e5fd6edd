// Every compiled instruction-set target of the lag sweep against the scalar
// reference, bit for bit: the kernel lane by lane against PearsonCoefficient,
// and the whole engine against its reference path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"
#include "core/testing/scaled_results.h"
#include "core/testing/simd_targets.h"
#include "segcorr_analog/pearson_sweep.h"
#include "segcorr_analog/sample_pair_engine.h"

namespace corrkit {
namespace {

using simd::InstructionSet;
using testing::ScaledResult;

// Noise with the features that take the special paths: constant stretches
// (exact and inexact squares), repeated values, NaN and infinite samples.
std::vector<float> Signal(std::mt19937& rng, std::int64_t n, bool holes) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n;) {
    const int p = pick(rng);
    std::int64_t run = 1;
    float value = normal(rng) * 3.0f;
    if (p < 3) {
      run = 1 + pick(rng);  // a constant stretch
      value = p == 0 ? 0.0f : (p == 1 ? 0.1f : 2.0f);
    } else if (holes && p == 3) {
      value = NAN;
    } else if (holes && p == 4) {
      value = -INFINITY;
    } else if (p < 10) {
      value = static_cast<float>(pick(rng) % 3);  // small integers repeat
    }
    for (; run > 0 && i < n; --run) v[static_cast<std::size_t>(i++)] = value;
  }
  return v;
}

class PearsonSweepTarget : public testing::TargetTest {};

TEST_P(PearsonSweepTarget, EveryLaneEqualsTheScalarCoefficient) {
  const char* skip = nullptr;
  const PearsonSweepKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(PearsonSweep), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  std::mt19937 rng(424242);
  // Segment lengths around the vector widths and past the length that is
  // widened in advance; lane counts below, at and between block widths.
  const struct { std::int32_t s; std::int64_t lanes; } cases[] = {
      {1, 40},  {2, 1},   {2, 9},   {3, 7},     {5, 33},    {16, 17},  {50, 101},
      {64, 3},  {97, 64}, {750, 130}, {kPearsonSweepWidened, 21},
      {kPearsonSweepWidened + 3, 37},
  };
  for (const auto& c : cases) {
    for (bool holes : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "s=" << c.s << " lanes=" << c.lanes
                                        << " holes=" << holes);
      // Exactly the extent the kernel may read and write, so that a
      // sanitizer build catches any access past it.
      const std::vector<float> fixed = Signal(rng, c.s, holes);
      const std::vector<float> shifted = Signal(rng, c.lanes + c.s - 1, holes);
      std::vector<float> out(static_cast<std::size_t>(c.lanes));
      std::vector<double> scratch(static_cast<std::size_t>(PearsonSweepScratch(c.lanes)));
      kernel(fixed.data(), shifted.data(), c.s, c.lanes, out.data(), scratch.data());
      int defined = 0;
      for (std::int64_t e = 0; e < c.lanes; ++e) {
        const float* g = shifted.data() + e;
        const float want = PearsonCoefficient(fixed.data(), c.s, g, c.s);
        ASSERT_TRUE(testing::SameBits(out[e], want)) << "lane " << e << ": " << out[e] << " vs " << want;
        ASSERT_TRUE(testing::SameBits(PearsonCoefficient(g, c.s, fixed.data(), c.s), want)) << e;
        defined += want != UNDEFINED_VALUE && !std::isnan(want);
      }
      if (!holes && c.s > 2 && c.lanes > 8) {
        EXPECT_GT(defined, 0);  // the data are not all degenerate
      }
    }
  }
}

ScaledResult RunEngine(PearsonSweepKernel kernel, std::int32_t s, std::int32_t w,
                                std::int32_t t, const std::vector<float>& a,
                                const std::vector<float>& b, std::int32_t flag) {
  SamplePairEngine engine;
  engine.UseKernel(kernel);
  return testing::RunScaledEngine(engine, s, w, t, a, b, flag);
}

TEST_P(PearsonSweepTarget, EngineMatchesTheReferencePathOnRandomRecordings) {
  const char* skip = nullptr;
  const PearsonSweepKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(PearsonSweep), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  for (int round = 0; round < 60; ++round) {
    // T up to 300, S and W up to T (W = T and S = T included), lengths that
    // leave a partial last trial of either signal.
    const std::int32_t t = 1 + pick(rng) % 300;
    const std::int32_t s = round % 10 == 0 ? t : 1 + pick(rng) % std::min(t, 80);
    const std::int32_t w = round % 7 == 0 ? t : 1 + pick(rng) % t;
    const std::int32_t na = 1 + pick(rng) % (4 * t), nb = 1 + pick(rng) % (4 * t);
    const bool holes = round % 3 == 0;
    const std::int32_t flag = round % 2;
    SCOPED_TRACE(::testing::Message() << "S=" << s << " W=" << w << " T=" << t << " nA=" << na
                                      << " nB=" << nb << " holes=" << holes
                                      << " fisher=" << flag);
    std::vector<float> a = Signal(rng, na, holes), b = Signal(rng, nb, holes);
    for (std::int32_t i = 3; i < std::min(na, nb); ++i) b[i] += a[i - 3];  // some correlation
    const ScaledResult want = RunEngine(nullptr, s, w, t, a, b, flag);
    const ScaledResult got = RunEngine(kernel, s, w, t, a, b, flag);
    ASSERT_EQ(got.counts, want.counts);
    for (std::size_t k = 0; k < want.counts.size(); ++k) {
      ASSERT_TRUE(testing::SameBits(got.correlogram[k], want.correlogram[k])) << "bin " << k;
      ASSERT_TRUE(testing::SameBits(got.sums[k], want.sums[k])) << "bin " << k;
    }
  }
}

CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(PearsonSweepTarget);

// Without CORRKIT_SIMD the engine runs the widest copy that the test suite
// exercises and this CPU runs: AVX2 where there is one, never the untested
// AVX-512F copy, whatever the CPU.
TEST(PearsonSweepDispatch, DefaultEngineRunsTheWidestTestedTargetOfThisCpu) {
  const testing::ScopedInstructionSetVariable unset(nullptr);
  const auto kernels = CORRKIT_SIMD_KERNELS(PearsonSweep);
  PearsonSweepKernel expected = kernels.baseline;
  if (kernels.avx2 != nullptr && simd::CpuSupports(InstructionSet::kAvx2)) expected = kernels.avx2;
  EXPECT_EQ(kernels.Best(), expected);
  EXPECT_TRUE(simd::CpuSupports(InstructionSet::kBaseline));
}

}  // namespace
}  // namespace corrkit
