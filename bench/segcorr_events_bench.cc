// EventPairEngine on two independent Poisson spike trains over 20 trials, at
// a rate of one event per 20 sampling units, segments of 20 units, lags of
// +-W. Arguments: events per train, W.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "segcorr_events/event_pair_engine.h"

namespace {

std::vector<std::int32_t> PoissonTrain(std::mt19937& rng, std::int32_t events, double rate) {
  std::exponential_distribution<double> interval(rate);
  std::vector<std::int32_t> train;
  train.reserve(static_cast<std::size_t>(events));
  double t = 0.0;
  for (std::int32_t i = 0; i < events; ++i) {
    t += interval(rng);
    train.push_back(static_cast<std::int32_t>(t));
  }
  return train;
}

void BM_EventPairEngine(benchmark::State& state) {
  const std::int32_t events = static_cast<std::int32_t>(state.range(0));
  const std::int32_t window = static_cast<std::int32_t>(state.range(1));
  const double rate = 1.0 / 20.0;
  const std::int32_t trial = static_cast<std::int32_t>(events / rate / 20.0);
  std::mt19937 rng(1);
  const std::vector<std::int32_t> a = PoissonTrain(rng, events, rate);
  const std::vector<std::int32_t> b = PoissonTrain(rng, events, rate);
  corrkit::EventPairEngine engine;
  std::int32_t error = 0;
  engine.Setup(20, window, trial, error);
  for (auto _ : state) {
    engine.Compute(a.data(), events, b.data(), events, 0);
    benchmark::DoNotOptimize(engine.Correlogram()[0]);
  }
  state.counters["trial"] = trial;
}
BENCHMARK(BM_EventPairEngine)->Args({100000, 100})->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
