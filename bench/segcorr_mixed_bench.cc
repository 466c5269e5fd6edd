// MixedPairEngine on a typical recording: 100 trials of 2 s at 1 kHz, a
// spike train of about 20 Hz, segments of 25 ms, lags of +-80 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "segcorr_mixed/mixed_pair_engine.h"

namespace {

void BM_MixedPairEngine(benchmark::State& state) {
  const std::int32_t trial = 2000, trials = 100;
  const std::int32_t window = static_cast<std::int32_t>(state.range(0));
  const double rate = static_cast<double>(state.range(1)) / 1000.0;
  std::mt19937 rng(1);
  std::normal_distribution<float> normal;
  std::bernoulli_distribution spike(rate);
  std::vector<float> samples(static_cast<std::size_t>(trial * trials));
  std::vector<std::int32_t> events;
  for (std::int32_t i = 0; i < trial * trials; ++i) {
    samples[static_cast<std::size_t>(i)] = normal(rng);
    if (spike(rng)) events.push_back(i);
  }
  corrkit::MixedPairEngine engine;
  std::int32_t error = 0;
  engine.Setup(25, window, trial, error);
  for (auto _ : state) {
    engine.Compute(events.data(), static_cast<std::int32_t>(events.size()), samples.data(),
                   static_cast<std::int32_t>(samples.size()), 0);
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
  }
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_MixedPairEngine)->Args({80, 20})->Args({80, 100})->Args({500, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
