// RawcorrAnalog engine throughput on two deterministic recordings, through
// the reference walk, every compiled instruction-set target and the
// dispatched default. The counter lag_samples/s counts, per second, the
// products formed: the samples of every trial times the lags at which they
// meet a partner, summed over trials (the sum of the pair counts).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/workloads.h"
#include "core/simd/dispatch.h"
#include "rawcorr_analog/lagged_product_correlogram.h"

namespace corrkit {
namespace {

struct Workload {
  std::int32_t trials, trial_length, window;
  double oscillation_period;  // in samples
};

// LFP at 1 kHz: 1000 trials of 2 s, lags of +-100 ms.
constexpr Workload kLfp1kHz = {1000, 2000, 100, 100.0};
// A wide-band channel pair at 30 kHz: 20 trials of 2 s, lags of +-50 ms.
constexpr Workload kWideband30kHz = {20, 60000, 1500, 3000.0};

struct Recording {
  std::vector<float> a, b;
  double lag_samples = 0.0;  // per Compute
};

Recording Make(const Workload& w) {
  Recording r;
  bench::OscillatingPair(static_cast<std::int64_t>(w.trials) * w.trial_length,
                         w.oscillation_period, r.a, r.b);
  // Complete trials: lag d pairs T - |d| samples.
  double per_trial = 0.0;
  for (std::int32_t d = -w.window; d <= w.window; ++d) per_trial += w.trial_length - std::abs(d);
  r.lag_samples = per_trial * w.trials;
  return r;
}

const Recording& Cached(const Workload& w) {
  static const Recording lfp = Make(kLfp1kHz);
  static const Recording wideband = Make(kWideband30kHz);
  return &w == &kLfp1kHz ? lfp : wideband;
}

using bench::Path;

void Run(benchmark::State& state, const Workload& w, Path path) {
  const Recording& rec = Cached(w);
  LaggedProductCorrelogram engine;
  const auto kernels = CORRKIT_SIMD_KERNELS(AddLaggedProducts);
  if (!bench::UsePath(state, engine, kernels, path)) return;
  std::int32_t error = 0;
  engine.Setup(w.window, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  const auto n = static_cast<std::int32_t>(rec.a.size());
  for (auto _ : state) {
    engine.Compute(rec.a.data(), n, rec.b.data(), n, 0);
    auto bin = engine.Correlogram()[w.window];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  state.counters["lag_samples/s"] =
      benchmark::Counter(rec.lag_samples, benchmark::Counter::kIsIterationInvariantRate);
}

#define CORRKIT_RAWCORR_ANALOG_BENCH(workload, path, label) \
  BENCHMARK_CAPTURE(Run, label, workload, Path::path)->Unit(benchmark::kMillisecond)->UseRealTime()

CORRKIT_RAWCORR_ANALOG_BENCH(kLfp1kHz, kReference, lfp_1khz_reference);
CORRKIT_RAWCORR_ANALOG_BENCH(kLfp1kHz, kBaseline, lfp_1khz_baseline);
CORRKIT_RAWCORR_ANALOG_BENCH(kLfp1kHz, kAvx2, lfp_1khz_avx2);
CORRKIT_RAWCORR_ANALOG_BENCH(kLfp1kHz, kAvx512, lfp_1khz_avx512);
CORRKIT_RAWCORR_ANALOG_BENCH(kLfp1kHz, kDispatched, lfp_1khz_dispatched);
CORRKIT_RAWCORR_ANALOG_BENCH(kWideband30kHz, kReference, wideband_30khz_reference);
CORRKIT_RAWCORR_ANALOG_BENCH(kWideband30kHz, kBaseline, wideband_30khz_baseline);
CORRKIT_RAWCORR_ANALOG_BENCH(kWideband30kHz, kAvx2, wideband_30khz_avx2);
CORRKIT_RAWCORR_ANALOG_BENCH(kWideband30kHz, kAvx512, wideband_30khz_avx512);
CORRKIT_RAWCORR_ANALOG_BENCH(kWideband30kHz, kDispatched, wideband_30khz_dispatched);

}  // namespace
}  // namespace corrkit
