// Every compiled instruction-set target of the segment sweep against the
// engine's reference path, bit for bit, on random recordings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"
#include "core/testing/scaled_results.h"
#include "core/testing/simd_targets.h"
#include "segcorr_mixed/mixed_pair_engine.h"
#include "segcorr_mixed/mixed_sweep.h"

namespace corrkit {
namespace {

using testing::ScaledResult;

ScaledResult RunEngine(MixedSweepKernel kernel, std::int32_t s, std::int32_t w,
                                std::int32_t t, const std::vector<std::int32_t>& events,
                                const std::vector<float>& x, std::int32_t flag) {
  MixedPairEngine engine;
  engine.UseKernel(kernel);
  return testing::RunScaledEngine(engine, s, w, t, events, x, flag);
}

// Noise with a rise after every event, constant stretches (segments without
// spread), and optionally NaN and infinite samples.
std::vector<float> Signal(std::mt19937& rng, std::int32_t n, const std::vector<std::int32_t>& events,
                          bool holes) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 199);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n;) {
    const int p = pick(rng);
    std::int32_t run = 1;
    float value = normal(rng);
    if (p < 3) {
      // A constant stretch; 1.1 leaves a rounding residue in the spread.
      run = 1 + pick(rng) / 4;
      value = p == 0 ? 0.0f : p == 1 ? 0.1f : 1.1f;
    } else if (holes && p == 3) {
      value = NAN;
    } else if (holes && p == 4) {
      value = INFINITY;
    } else if (p < 9) {
      value = static_cast<float>(pick(rng) % 3);
    }
    for (; run > 0 && i < n; --run) x[static_cast<std::size_t>(i++)] = value;
  }
  for (const std::int64_t e : events) {
    if (e >= -2 && e + 2 < n) x[static_cast<std::size_t>(e + 2)] += 1.5f;
  }
  return x;
}

class MixedSweepTarget : public testing::TargetTest {};

TEST_P(MixedSweepTarget, EngineMatchesTheReferencePathOnRandomRecordings) {
  const char* skip = nullptr;
  const MixedSweepKernel kernel =
      testing::KernelFor(CORRKIT_SIMD_KERNELS(MixedSweep), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (int round = 0; round < 80; ++round) {
    // T up to 400; S and W up to T (S = T, W = T and S = 1 included), so
    // that the sweeps are narrower and wider than a vector and the windows
    // shorter and longer than a block.
    const std::int32_t t = 2 + pick(rng) % 400;
    std::int32_t s = 1 + pick(rng) % std::min(t, round % 2 ? 12 : 90);
    if (round % 11 == 0) s = t;
    if (round % 13 == 0) s = 1;
    const std::int32_t w = round % 7 == 0 ? t : 1 + pick(rng) % std::min(t, round % 3 ? 40 : 400);
    const std::int32_t n = 1 + pick(rng) % (5 * t);
    // Sparse or dense trains: dense ones repeat time stamps and fill whole
    // segments (p = 1, and more events than samples).
    const int density = round % 4 == 0 ? 2 : 20;
    const std::int32_t m = 1 + n / density;
    std::uniform_int_distribution<std::int32_t> time(-t, n + t);
    std::vector<std::int32_t> events(static_cast<std::size_t>(m));
    for (auto& e : events) e = time(rng);
    std::sort(events.begin(), events.end());
    const bool unsorted = round % 5 == 1;
    if (unsorted) {
      for (int swaps = 0; swaps < 3; ++swaps) {
        std::swap(events[static_cast<std::size_t>(pick(rng) % m)],
                  events[static_cast<std::size_t>(pick(rng) % m)]);
      }
    }
    if (round % 9 == 0) {  // stray stamps at the 32-bit limits
      events.insert(events.begin(), kMin);
      events.push_back(kMax);
    }
    const bool holes = round % 3 == 0;
    const std::vector<float> x = Signal(rng, n, events, holes);
    const std::int32_t flag = round % 2;
    SCOPED_TRACE(::testing::Message() << "S=" << s << " W=" << w << " T=" << t << " M="
                                      << events.size() << " N=" << n << " holes=" << holes
                                      << " unsorted=" << unsorted << " fisher=" << flag);
    const ScaledResult want = RunEngine(nullptr, s, w, t, events, x, flag);
    const ScaledResult got = RunEngine(kernel, s, w, t, events, x, flag);
    ASSERT_EQ(got.counts, want.counts);
    ASSERT_EQ(testing::Bits(got.correlogram), testing::Bits(want.correlogram));
    ASSERT_EQ(testing::Bits(got.sums), testing::Bits(want.sums));
  }
}

CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(MixedSweepTarget);

}  // namespace
}  // namespace corrkit
