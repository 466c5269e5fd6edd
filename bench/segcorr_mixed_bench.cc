// MixedPairEngine: a Poisson spike train of ~20 Hz against a long signal
// (noise plus a small wave after every spike):
//   lfp_1khz    1000 trials x 2000 samples, S = 50, W = 100
//   long_30khz  20 trials x 60000 samples, S = 750, W = 1500
// The second argument selects the reference path (0) or the fastest kernel
// of this CPU (1). The rate counter is in segment-samples: S samples for
// every segment evaluated, summed over lags.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/event_trial_split.h"
#include "core/simd/dispatch.h"
#include "segcorr_mixed/mixed_pair_engine.h"
#include "segcorr_mixed/mixed_sweep.h"

namespace {

struct Workload {
  const char* name;
  std::int32_t trials, trial_length, s, w;
  double rate;  // events per sample
};

const Workload kWorkloads[] = {
    {"lfp_1khz", 1000, 2000, 50, 100, 0.02},
    {"long_30khz", 20, 60000, 750, 1500, 20.0 / 30000.0},
};

void Recording(const Workload& w, std::vector<std::int32_t>& events, std::vector<float>& samples) {
  std::mt19937_64 rng(777);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::bernoulli_distribution spike(w.rate);
  const std::int64_t n = static_cast<std::int64_t>(w.trials) * w.trial_length;
  samples.resize(static_cast<std::size_t>(n));
  for (auto& x : samples) x = noise(rng);
  const std::int64_t wave = w.trial_length / 100 + 2;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!spike(rng)) continue;
    events.push_back(static_cast<std::int32_t>(i));
    for (std::int64_t u = 1; u <= wave && i + u < n; ++u) {
      samples[static_cast<std::size_t>(i + u)] += 0.5f;
    }
  }
}

// The segments the engine evaluates, counted by the same walk without the
// coefficients (ascending train).
double EvaluatedSegments(const Workload& w, const std::vector<std::int32_t>& e, std::int32_t n) {
  double segments = 0;
  const std::int64_t s = w.s;
  corrkit::EventTrialSplit(
      e.data(), static_cast<std::int32_t>(e.size()), n, w.trial_length,
      [&](std::int32_t first, std::int32_t last, std::int32_t start, std::int32_t end) {
        for (std::int64_t d = -w.w; d <= w.w; ++d) {
          const std::int64_t lo = start + (d > 0 ? d : 0);
          const std::int64_t hi = end + (d < 0 ? d : 0);
          for (std::int32_t j = first; j <= last;) {
            const std::int64_t t = e[static_cast<std::size_t>(j)];
            if (t < lo || t > hi - s) {
              ++j;
              continue;
            }
            const std::int64_t m = (t - start) / s;
            std::int32_t g = j + 1;
            while (g <= last && (e[static_cast<std::size_t>(g)] - start) / s == m) ++g;
            const std::int64_t s0 = start + m * s + d;
            if (s0 >= lo && s0 + s - 1 <= hi) ++segments;
            j = g;
          }
        }
      });
  return segments;
}

void BM_MixedPairEngine(benchmark::State& state) {
  const Workload& w = kWorkloads[state.range(0)];
  const bool reference = state.range(1) == 0;
  std::vector<std::int32_t> events;
  std::vector<float> samples;
  Recording(w, events, samples);
  const auto kernels = CORRKIT_SIMD_KERNELS(MixedSweep);
  corrkit::MixedPairEngine engine;
  engine.UseReference(reference);
  const char* target = "baseline";
  for (corrkit::simd::InstructionSet set : corrkit::simd::kInstructionSets) {
    if (kernels.For(set) == kernels.Best()) target = corrkit::simd::InstructionSetName(set);
  }
  state.SetLabel(std::string(w.name) + (reference ? " reference" : std::string(" fast ") + target));
  std::int32_t error = 0;
  engine.Setup(w.s, w.w, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  const auto m = static_cast<std::int32_t>(events.size());
  const auto n = static_cast<std::int32_t>(samples.size());
  for (auto _ : state) {
    engine.Compute(events.data(), m, samples.data(), n, 0);
    auto bin = engine.Correlogram()[0];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  state.counters["segment_samples"] = benchmark::Counter(
      EvaluatedSegments(w, events, n) * w.s, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_MixedPairEngine)
    ->ArgNames({"workload", "fast"})
    ->Args({0, 0})->Args({0, 1})
    ->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
