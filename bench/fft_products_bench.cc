// The lagged-product correlogram through FFTs against the direct sum, in the
// library (corrkit::Compute):
//   OnePair:  one pair at 30 kHz, 20 trials of 60000 samples, W = 1500, on
//             one core (the NumPy comparison: bench/numpy_rfft_pair.py);
//   AllPairs: every ordered pair of 32 such channels, W = 100 ... 1500, on
//             the threads given as the second argument, fft and direct.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/workloads.h"
#include "corrkit/corrkit.h"

namespace corrkit {
namespace {

constexpr std::int64_t kTrials = 20;
constexpr std::int64_t kTrialLength = 60000;

// Channels of 20 x 60000 float32 samples sharing an oscillation, each
// later than the one before, with its own noise (fixed seed).
const std::vector<std::vector<float>>& Channels(std::size_t count) {
  static std::vector<std::vector<float>> channels;
  if (channels.size() < count) {
    channels = bench::OscillatingChannels(count, kTrials * kTrialLength, 400.0);
  }
  return channels;
}

DataSet SetOf(std::size_t count) {
  const auto& channels = Channels(count);
  std::vector<SampledChannel> list;
  for (std::size_t c = 0; c < count; ++c) list.push_back({channels[c].data(), SampleType::kFloat32});
  return DataSet::Sampled(list, kTrials * kTrialLength);
}

Request ClassicRequest(std::int32_t w, ClassicAlgorithm algorithm) {
  Request request;
  request.parameters = ClassicParameters{w, ClassicNormalization::kUnnormalized, algorithm};
  request.trials = Trials::Fixed(kTrialLength);
  return request;
}

RunOptions Threads(int threads) {
  RunOptions run;
  run.threads = threads;
  return run;
}

void OnePair(benchmark::State& state, ClassicAlgorithm algorithm) {
  const DataSet set = SetOf(2);
  Request request = ClassicRequest(1500, algorithm);
  request.pairs = {{0, 1}};
  for (auto _ : state) {
    Result result = Compute(set, nullptr, request, Threads(1));
    benchmark::DoNotOptimize(result.r.data());
  }
  state.counters["lag_samples/s"] = benchmark::Counter(
      static_cast<double>(kTrials * kTrialLength * 3001), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(OnePair, fft, ClassicAlgorithm::kFft)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OnePair, direct, ClassicAlgorithm::kDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): W; range(1): threads.
void AllPairs(benchmark::State& state, ClassicAlgorithm algorithm) {
  const DataSet set = SetOf(32);
  const Request request = ClassicRequest(static_cast<std::int32_t>(state.range(0)), algorithm);
  const RunOptions run = Threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Result result = Compute(set, nullptr, request, run);
    benchmark::DoNotOptimize(result.r.data());
  }
  state.counters["pairs/s"] = benchmark::Counter(32.0 * 32.0, benchmark::Counter::kIsIterationInvariantRate);
}
void AllPairsArguments(benchmark::internal::Benchmark* b) {
  for (const int w : {100, 200, 400, 1500}) b->Args({w, 8});
}
BENCHMARK_CAPTURE(AllPairs, fft, ClassicAlgorithm::kFft)
    ->Apply(AllPairsArguments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(AllPairs, direct, ClassicAlgorithm::kDirect)
    ->Apply(AllPairsArguments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace corrkit
