// CoincidenceCorrelogram on pairs of Poisson spike trains, part of the second
// train following the first at a short lag (a partly synchronous pair):
//   spikes_1ms    1000 trials x 2000 units at 1 kHz, ~20 Hz, W = 100
//   spikes_30khz  20 trials x 60000 units at 30 kHz, ~20 Hz, W = 1500
//   high_rate     two trains of ~200,000 events over 10 trials of 10^6 units,
//                 W = 3000
// The second argument selects the reference path (0) or the fast one (1), the
// third the Normalize flag. The rate counter counts the coincidences found
// (counted pairs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "rawcorr_events/coincidence_correlogram.h"

namespace {

struct Workload {
  const char* name;
  std::int32_t trials, trial_length, w;
  double rate;          // events per unit
  std::int32_t lag;     // of the synchronous part of the second train
  std::int32_t jitter;  // +- units around that lag
};

const Workload kWorkloads[] = {
    {"spikes_1ms", 1000, 2000, 100, 0.02, 3, 2},
    {"spikes_30khz", 20, 60000, 1500, 20.0 / 30000.0, 60, 30},
    {"high_rate", 10, 1000000, 3000, 0.02, 3, 2},
};

void BM_CoincidenceCorrelogram(benchmark::State& state) {
  const Workload& w = kWorkloads[state.range(0)];
  const bool reference = state.range(1) == 0;
  const auto flag = static_cast<std::int32_t>(state.range(2));
  state.SetLabel(std::string(w.name) + (reference ? " reference" : " fast"));
  std::vector<std::int32_t> a, b;
  corrkit::bench::SpikePair(w.trials, w.trial_length, w.rate, w.lag, w.jitter, a, b);
  corrkit::CoincidenceCorrelogram engine;
  engine.UseReference(reference);
  std::int32_t error = 0;
  engine.Setup(w.w, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  for (auto _ : state) {
    engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                   static_cast<std::int32_t>(b.size()), flag);
    auto bin = engine.Correlogram()[0];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  double pairs = 0;
  for (std::size_t k = 0; k < engine.BinCount(); ++k) {
    pairs += static_cast<double>(engine.CoincidenceCounts()[k]);
  }
  state.counters["pairs"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pairs_per_call"] = pairs;
}
BENCHMARK(BM_CoincidenceCorrelogram)
    ->ArgNames({"workload", "fast", "flag"})
    ->Args({0, 0, 0})->Args({0, 1, 0})->Args({0, 1, 1})
    ->Args({1, 0, 0})->Args({1, 1, 0})
    ->Args({2, 0, 0})->Args({2, 1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
