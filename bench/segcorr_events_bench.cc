// EventPairEngine on pairs of Poisson spike trains, part of the second train
// following the first at a short lag (a partly synchronous pair):
//   spikes_1ms    1000 trials x 2000 units at 1 kHz, ~20 Hz, S = 50, W = 100
//   spikes_30khz  20 trials x 60000 units at 30 kHz, ~20 Hz, S = 750, W = 1500
//   high_rate     two trains of ~200,000 events over 10 trials of 10^6 units,
//                 S = 1500, W = 3000
// The second argument selects the reference path (0) or the fast one (1).
// The rate counter is in event-lags: (NA + NB) x (2W + 1) per paired trial.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "segcorr_events/event_pair_engine.h"

namespace {

struct Workload {
  const char* name;
  std::int32_t trials, trial_length, s, w;
  double rate;          // events per unit
  std::int32_t lag;     // of the synchronous part of the second train
  std::int32_t jitter;  // +- units around that lag
};

const Workload kWorkloads[] = {
    {"spikes_1ms", 1000, 2000, 50, 100, 0.02, 3, 2},
    {"spikes_30khz", 20, 60000, 750, 1500, 20.0 / 30000.0, 60, 30},
    {"high_rate", 10, 1000000, 1500, 3000, 0.02, 3, 2},
};

void BM_EventPairEngine(benchmark::State& state) {
  const Workload& w = kWorkloads[state.range(0)];
  const bool reference = state.range(1) == 0;
  state.SetLabel(std::string(w.name) + (reference ? " reference" : " fast"));
  std::vector<std::int32_t> a, b;
  corrkit::bench::SpikePair(w.trials, w.trial_length, w.rate, w.lag, w.jitter, a, b);
  corrkit::EventPairEngine engine;
  engine.UseReference(reference);
  std::int32_t error = 0;
  engine.Setup(w.s, w.w, w.trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  for (auto _ : state) {
    engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                   static_cast<std::int32_t>(b.size()), 0);
    auto bin = engine.Correlogram()[0];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
  // Every trial holds events of both trains, so all of them are paired.
  const double event_lags = static_cast<double>(a.size() + b.size()) * (2.0 * w.w + 1.0);
  state.counters["event_lags"] =
      benchmark::Counter(event_lags, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["events_a"] = static_cast<double>(a.size());
  state.counters["events_b"] = static_cast<double>(b.size());
}
BENCHMARK(BM_EventPairEngine)
    ->ArgNames({"workload", "fast"})
    ->Args({0, 0})->Args({0, 1})
    ->Args({1, 0})->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
// The reference path takes tens of seconds on the high-rate pair: one run.
BENCHMARK(BM_EventPairEngine)
    ->ArgNames({"workload", "fast"})
    ->Args({2, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
