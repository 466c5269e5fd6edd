// CoincidenceCorrelogram on two Poisson trains of 200,000 events each, spread
// over a few long trials, lags of +-100. The mean interval between events is
// the first argument (in sampling units: 50 is 20 Hz at 1 kHz, 5 a dense
// 200 Hz), the number of trials the second. The rate counter counts the
// coincidences found (counted pairs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "rawcorr_events/coincidence_correlogram.h"

namespace {

std::vector<std::int32_t> PoissonTrain(std::mt19937& rng, int n, double mean_interval) {
  std::exponential_distribution<double> interval(1.0 / mean_interval);
  std::vector<std::int32_t> train(static_cast<std::size_t>(n));
  double t = 0.0;
  for (auto& stamp : train) {
    t += interval(rng);
    stamp = static_cast<std::int32_t>(std::floor(t));
  }
  return train;
}

void BM_CoincidenceCorrelogram(benchmark::State& state) {
  const int n = 200000;
  const std::int32_t window = 100;
  const double mean_interval = static_cast<double>(state.range(0));
  const auto trials = static_cast<std::int32_t>(state.range(1));
  const std::int32_t flag = static_cast<std::int32_t>(state.range(2));
  std::mt19937 rng(1);
  const std::vector<std::int32_t> a = PoissonTrain(rng, n, mean_interval);
  const std::vector<std::int32_t> b = PoissonTrain(rng, n, mean_interval);
  // Trials of equal length covering the recording of both trains.
  const std::int32_t trial_length =
      static_cast<std::int32_t>(std::max(a.back(), b.back()) / trials + 1);
  corrkit::CoincidenceCorrelogram engine;
  std::int32_t error = 0;
  engine.Setup(window, trial_length, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  for (auto _ : state) {
    engine.Compute(a.data(), n, b.data(), n, flag);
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
    ->ArgNames({"interval", "trials", "flag"})
    ->Args({50, 4, 0})
    ->Args({50, 4, 1})
    ->Args({5, 4, 0})
    ->Args({50, 1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
