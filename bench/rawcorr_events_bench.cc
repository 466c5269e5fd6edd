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

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

void BM_CoincidenceCorrelogram(benchmark::State& state) {
  const Workload& w = kWorkloads[state.range(0)];
  const bool reference = state.range(1) == 0;
  const auto flag = static_cast<std::int32_t>(state.range(2));
  state.SetLabel(std::string(w.name) + (reference ? " reference" : " fast"));
  std::vector<std::int32_t> a, b;
  SpikePair(w, a, b);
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
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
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
