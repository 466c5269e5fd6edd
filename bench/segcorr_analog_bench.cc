// SegcorrAnalog engine throughput on two deterministic recordings, through
// the reference path, every compiled instruction-set target and the
// dispatched default. The counter sample_lags/s counts, per second, the
// samples of every evaluated segment pair, summed over lags (one sample-lag =
// one sample of one segment at one lag).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/workloads.h"
#include "core/simd/dispatch.h"
#include "segcorr_analog/sample_pair_engine.h"

namespace corrkit {
namespace {

struct Workload {
  const char* name;
  std::int32_t trials, trial_length, window, segment;
  double oscillation_period;  // in samples
};

// LFP at 1 kHz: 1000 trials of 2 s, 50 ms segments, lags of +-100 ms.
constexpr Workload kLfp1kHz = {"lfp_1khz", 1000, 2000, 100, 50, 100.0};
// A wide-band channel pair at 30 kHz: 20 trials of 2 s, 25 ms segments,
// lags of +-50 ms.
constexpr Workload kWideband30kHz = {"wideband_30khz", 20, 60000, 1500, 750, 3000.0};

struct Recording {
  std::vector<float> a, b;
  double sample_lags = 0.0;  // per Compute
};

Recording Make(const Workload& w) {
  Recording r;
  bench::OscillatingPair(static_cast<std::int64_t>(w.trials) * w.trial_length,
                         w.oscillation_period, r.a, r.b);
  // Complete trials of equal ranges: lag d has floor((T - |d|) / S) segments.
  double per_trial = 0.0;
  for (std::int32_t d = -w.window; d <= w.window; ++d) {
    per_trial += static_cast<double>((w.trial_length - std::abs(d)) / w.segment) * w.segment;
  }
  r.sample_lags = per_trial * w.trials;
  return r;
}

const Recording& Cached(const Workload& w) {
  static const Recording lfp = Make(kLfp1kHz);
  static const Recording wideband = Make(kWideband30kHz);
  return &w == &kLfp1kHz ? lfp : wideband;
}

using bench::Path;

void Run(benchmark::State& state, const Workload& w, Path path, std::int32_t fisher) {
  const Recording& rec = Cached(w);
  SamplePairEngine engine;
  const auto kernels = CORRKIT_SIMD_KERNELS(PearsonSweep);
  if (!bench::UsePath(state, engine, kernels, path)) return;
  std::int32_t error = 0;
  engine.Setup(w.segment, w.window, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  const auto n = static_cast<std::int32_t>(rec.a.size());
  for (auto _ : state) {
    engine.Compute(rec.a.data(), n, rec.b.data(), n, fisher);
    auto bin = engine.Correlogram()[w.window];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  state.counters["sample_lags/s"] =
      benchmark::Counter(rec.sample_lags, benchmark::Counter::kIsIterationInvariantRate);
}

#define CORRKIT_SEGCORR_BENCH(workload, path, fisher, label)                          \
  BENCHMARK_CAPTURE(Run, label, workload, Path::path, fisher)->Unit(benchmark::kMillisecond) \
      ->UseRealTime()

CORRKIT_SEGCORR_BENCH(kLfp1kHz, kReference, 0, lfp_1khz_reference);
CORRKIT_SEGCORR_BENCH(kLfp1kHz, kBaseline, 0, lfp_1khz_baseline);
CORRKIT_SEGCORR_BENCH(kLfp1kHz, kAvx2, 0, lfp_1khz_avx2);
CORRKIT_SEGCORR_BENCH(kLfp1kHz, kAvx512, 0, lfp_1khz_avx512);
CORRKIT_SEGCORR_BENCH(kLfp1kHz, kDispatched, 0, lfp_1khz_dispatched);
CORRKIT_SEGCORR_BENCH(kLfp1kHz, kDispatched, 1, lfp_1khz_fisher_dispatched);
CORRKIT_SEGCORR_BENCH(kWideband30kHz, kReference, 0, wideband_30khz_reference);
CORRKIT_SEGCORR_BENCH(kWideband30kHz, kBaseline, 0, wideband_30khz_baseline);
CORRKIT_SEGCORR_BENCH(kWideband30kHz, kAvx2, 0, wideband_30khz_avx2);
CORRKIT_SEGCORR_BENCH(kWideband30kHz, kAvx512, 0, wideband_30khz_avx512);
CORRKIT_SEGCORR_BENCH(kWideband30kHz, kDispatched, 0, wideband_30khz_dispatched);

}  // namespace
}  // namespace corrkit
