// RawcorrMixed engine throughput on deterministic recordings, through the
// reference walk, every compiled instruction-set target and the dispatched
// default. The counter sample_adds/s counts, per second, the samples added
// into the lag bins (the sum of the bins' sample counts).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/workloads.h"
#include "core/simd/dispatch.h"
#include "rawcorr_mixed/triggered_average.h"

namespace corrkit {
namespace {

struct Workload {
  std::int32_t trials, trial_length, window;
  double events_per_sample;  // Poisson rate
};

// LFP at 1 kHz, 1000 trials of 2 s, lags of +-100 ms, against a neuron
// firing at 20 Hz and at 100 Hz.
constexpr Workload kLfp20Hz = {1000, 2000, 100, 20.0 / 1000.0};
constexpr Workload kLfp100Hz = {1000, 2000, 100, 100.0 / 1000.0};
// A wide-band channel at 30 kHz, 20 trials of 2 s, lags of +-50 ms, against
// a neuron firing at 20 Hz.
constexpr Workload kWideband20Hz = {20, 60000, 1500, 20.0 / 30000.0};

struct Recording {
  std::vector<std::int32_t> events;
  std::vector<float> samples;
  double sample_adds = 0.0;  // per Compute
};

// An oscillation with noise, and a Poisson train whose rate follows the
// oscillation's phase a little; fixed seed, so every run times the same data.
Recording Make(const Workload& w) {
  const std::int64_t n = static_cast<std::int64_t>(w.trials) * w.trial_length;
  Recording r;
  r.samples.resize(static_cast<std::size_t>(n));
  std::mt19937 rng(2024);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double omega = 2.0 * 3.14159265358979323846 / (w.trial_length / 20.0);
  for (std::int64_t i = 0; i < n; ++i) {
    const double phase = std::sin(omega * static_cast<double>(i));
    r.samples[i] = static_cast<float>(2.0 * phase) + noise(rng);
    if (uniform(rng) < w.events_per_sample * (1.0 + 0.5 * phase)) {
      r.events.push_back(static_cast<std::int32_t>(i));
    }
  }
  TriggeredAverage engine;
  std::int32_t error = 0;
  engine.Setup(w.window, w.trial_length, error);
  engine.Compute(r.events.data(), static_cast<std::int32_t>(r.events.size()), r.samples.data(),
                 static_cast<std::int32_t>(n), 0);
  for (std::size_t k = 0; k < engine.BinCount(); ++k) r.sample_adds += engine.SampleCounts()[k];
  return r;
}

const Recording& Cached(const Workload& w) {
  static const Recording lfp20 = Make(kLfp20Hz);
  static const Recording lfp100 = Make(kLfp100Hz);
  static const Recording wideband = Make(kWideband20Hz);
  return &w == &kLfp20Hz ? lfp20 : &w == &kLfp100Hz ? lfp100 : wideband;
}

using bench::Path;

void Run(benchmark::State& state, const Workload& w, Path path) {
  const Recording& rec = Cached(w);
  TriggeredAverage engine;
  const auto kernels = CORRKIT_SIMD_KERNELS(AddEventWindows);
  if (!bench::UsePath(state, engine, kernels, path)) return;
  std::int32_t error = 0;
  engine.Setup(w.window, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  const auto m = static_cast<std::int32_t>(rec.events.size());
  const auto n = static_cast<std::int32_t>(rec.samples.size());
  for (auto _ : state) {
    engine.Compute(rec.events.data(), m, rec.samples.data(), n, 0);
    auto bin = engine.Correlogram()[w.window];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  state.counters["events"] = static_cast<double>(m);
  state.counters["sample_adds/s"] =
      benchmark::Counter(rec.sample_adds, benchmark::Counter::kIsIterationInvariantRate);
}

#define CORRKIT_RAWCORR_MIXED_BENCH(workload, path, label) \
  BENCHMARK_CAPTURE(Run, label, workload, Path::path)->Unit(benchmark::kMillisecond)->UseRealTime()

CORRKIT_RAWCORR_MIXED_BENCH(kLfp20Hz, kReference, lfp_20hz_reference);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp20Hz, kBaseline, lfp_20hz_baseline);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp20Hz, kAvx2, lfp_20hz_avx2);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp20Hz, kAvx512, lfp_20hz_avx512);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp20Hz, kDispatched, lfp_20hz_dispatched);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp100Hz, kReference, lfp_100hz_reference);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp100Hz, kBaseline, lfp_100hz_baseline);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp100Hz, kAvx2, lfp_100hz_avx2);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp100Hz, kAvx512, lfp_100hz_avx512);
CORRKIT_RAWCORR_MIXED_BENCH(kLfp100Hz, kDispatched, lfp_100hz_dispatched);
CORRKIT_RAWCORR_MIXED_BENCH(kWideband20Hz, kReference, wideband_30khz_20hz_reference);
CORRKIT_RAWCORR_MIXED_BENCH(kWideband20Hz, kBaseline, wideband_30khz_20hz_baseline);
CORRKIT_RAWCORR_MIXED_BENCH(kWideband20Hz, kAvx2, wideband_30khz_20hz_avx2);
CORRKIT_RAWCORR_MIXED_BENCH(kWideband20Hz, kAvx512, wideband_30khz_20hz_avx512);
CORRKIT_RAWCORR_MIXED_BENCH(kWideband20Hz, kDispatched, wideband_30khz_20hz_dispatched);

}  // namespace
}  // namespace corrkit
