// LaggedProductCorrelogram on a typical recording: 200 trials of 2000
// samples (2 s at 1 kHz), lags of +-W. The rate counter counts lag-samples,
// one per product: the samples times the lags they meet, summed over trials.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rawcorr_analog/lagged_product_correlogram.h"

namespace {

void BM_LaggedProductCorrelogram(benchmark::State& state) {
  const std::int32_t trial = 2000, trials = 200;
  const std::int32_t window = static_cast<std::int32_t>(state.range(0));
  const std::int32_t flag = static_cast<std::int32_t>(state.range(1));
  const std::int32_t n = trial * trials;
  std::mt19937 rng(1);
  std::normal_distribution<float> normal;
  std::vector<float> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
  for (auto& x : a) x = normal(rng);
  for (auto& x : b) x = normal(rng);
  corrkit::LaggedProductCorrelogram engine;
  std::int32_t error = 0;
  engine.Setup(window, trial, error);
  for (auto _ : state) {
    engine.Compute(a.data(), n, b.data(), n, flag);
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
  }
  double products = 0;
  for (std::size_t k = 0; k < engine.BinCount(); ++k) products += engine.PairCounts()[k];
  state.counters["lag_samples"] =
      benchmark::Counter(products, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LaggedProductCorrelogram)
    ->ArgNames({"W", "flag"})
    ->Args({100, 0})
    ->Args({100, 3})
    ->Args({10, 0})
    ->Args({500, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
