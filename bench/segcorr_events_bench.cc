// EventPairEngine on pairs of Poisson spike trains, part of the second train
// following the first at a short lag (a partly synchronous pair):
//   spikes_1ms    1000 trials x 2000 units at 1 kHz, ~20 Hz, S = 50, W = 100
//   spikes_30khz  20 trials x 60000 units at 30 kHz, ~20 Hz, S = 750, W = 1500
//   high_rate     two trains of ~200,000 events over 10 trials of 10^6 units,
//                 S = 1500, W = 3000
// The second argument selects the reference path (0) or the fast one (1).
// The rate counter is in event-lags: (NA + NB) x (2W + 1) per paired trial.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// Per trial: the first train Poisson at `rate`; the second Poisson at 70 %
// of it plus a copy of 30 % of the first train's events moved by lag +-
// jitter, kept inside the trial.
void SpikePair(const Workload& w, std::vector<std::int32_t>& a, std::vector<std::int32_t>& b) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> jitter(-w.jitter, w.jitter);
  auto poisson = [&](double rate, std::int64_t t0, std::int64_t t1, std::vector<std::int32_t>& out) {
    std::exponential_distribution<double> interval(rate);
    for (double t = static_cast<double>(t0) + interval(rng); t < static_cast<double>(t1);
         t += interval(rng)) {
      out.push_back(static_cast<std::int32_t>(t));
    }
  };
  for (std::int64_t c = 0; c < w.trials; ++c) {
    const std::int64_t t0 = c * w.trial_length, t1 = t0 + w.trial_length;
    const std::size_t first_a = a.size(), first_b = b.size();
    poisson(w.rate, t0, t1, a);
    poisson(0.7 * w.rate, t0, t1, b);
    for (std::size_t i = first_a; i < a.size(); ++i) {
      const std::int64_t t = static_cast<std::int64_t>(a[i]) + w.lag + jitter(rng);
      if (unit(rng) < 0.3 && t >= t0 && t < t1) b.push_back(static_cast<std::int32_t>(t));
    }
    std::sort(b.begin() + static_cast<std::ptrdiff_t>(first_b), b.end());
  }
}

void BM_EventPairEngine(benchmark::State& state) {
  const Workload& w = kWorkloads[state.range(0)];
  const bool reference = state.range(1) == 0;
  state.SetLabel(std::string(w.name) + (reference ? " reference" : " fast"));
  std::vector<std::int32_t> a, b;
  SpikePair(w, a, b);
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
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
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
