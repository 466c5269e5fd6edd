// TriggeredAverage on a long recording: 100 trials of 20,000 samples
// (2,000,000 samples in all) against a train of about 20,000 events.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rawcorr_mixed/triggered_average.h"

namespace {

void BM_TriggeredAverage(benchmark::State& state) {
  const std::int32_t trial = 20000, trials = 100;
  const std::int32_t window = static_cast<std::int32_t>(state.range(0));
  std::mt19937 rng(1);
  std::normal_distribution<float> normal;
  std::bernoulli_distribution spike(0.01);
  std::vector<float> samples(static_cast<std::size_t>(trial) * trials);
  std::vector<std::int32_t> events;
  for (std::int32_t i = 0; i < trial * trials; ++i) {
    samples[static_cast<std::size_t>(i)] = normal(rng);
    if (spike(rng)) events.push_back(i);
  }
  corrkit::TriggeredAverage engine;
  std::int32_t error = 0;
  engine.Setup(window, trial, error);
  for (auto _ : state) {
    engine.Compute(events.data(), static_cast<std::int32_t>(events.size()), samples.data(),
                   static_cast<std::int32_t>(samples.size()), 0);
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
  }
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_TriggeredAverage)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
