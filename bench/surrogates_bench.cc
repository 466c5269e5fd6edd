// Surrogate correlograms of one pair on all threads against single
// correlograms of the same pair on one thread:
//   spikes_1ms  coincidences of a partly synchronous spike pair, 1000 trials
//               x 2000 units at 1 kHz, W = 100, 1000 jitter surrogates (J = 25)
//   lfp_1khz    the Pearson scaled correlogram of an LFP pair, 100 trials x
//               2000 samples, S = 25, W = 100, 1000 shift (99) or shuffle
//               surrogates
// BM_Single times one correlogram (threads = 1, no surrogates); BM_Surrogates
// the whole call with 1000 surrogates on every core (the observed
// correlogram included). The target: BM_Surrogates within 1.5 x (1000 x
// BM_Single / threads); "per_surrogate" reports its time per surrogate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/workloads.h"
#include "corrkit/corrkit.h"

namespace {

struct Data {
  std::vector<std::int64_t> spikes_a, spikes_b;
  std::vector<float> lfp_a, lfp_b;
  corrkit::DataSet trains_a, trains_b, channel_a, channel_b;
};

const Data& Recording() {
  static const Data data = [] {
    Data d;
    std::vector<std::int32_t> a, b;
    corrkit::bench::SpikePair(1000, 2000, 0.02, 3, 2, a, b);
    d.spikes_a.assign(a.begin(), a.end());
    d.spikes_b.assign(b.begin(), b.end());
    corrkit::bench::OscillatingPair(100 * 2000, 50.0, d.lfp_a, d.lfp_b);
    d.trains_a = corrkit::DataSet::Events(
        {{d.spikes_a.data(), static_cast<std::int64_t>(d.spikes_a.size()), corrkit::TimeType::kInt64}});
    d.trains_b = corrkit::DataSet::Events(
        {{d.spikes_b.data(), static_cast<std::int64_t>(d.spikes_b.size()), corrkit::TimeType::kInt64}});
    d.channel_a = corrkit::DataSet::Sampled({{d.lfp_a.data(), corrkit::SampleType::kFloat32}},
                                            static_cast<std::int64_t>(d.lfp_a.size()));
    d.channel_b = corrkit::DataSet::Sampled({{d.lfp_b.data(), corrkit::SampleType::kFloat32}},
                                            static_cast<std::int64_t>(d.lfp_b.size()));
    return d;
  }();
  return data;
}

// 0: spikes with jitter, 1: LFP with shuffle, 2: LFP with every shift.
corrkit::Request MakeRequest(int workload, bool surrogates) {
  corrkit::Request request;
  request.trials = corrkit::Trials::Fixed(2000);
  if (workload == 0) {
    request.parameters = corrkit::ClassicParameters{100};
  } else {
    request.parameters = corrkit::ScaledParameters{25, 100};
  }
  if (surrogates) {
    request.surrogates.seed = 1;
    if (workload == 0) {
      request.surrogates.method = corrkit::SurrogateMethod::kJitter;
      request.surrogates.jitter = 25;
      request.surrogates.count = 1000;
    } else if (workload == 1) {
      request.surrogates.method = corrkit::SurrogateMethod::kShuffle;
      request.surrogates.count = 1000;
    } else {
      request.surrogates.method = corrkit::SurrogateMethod::kShift;
    }
  }
  return request;
}

void Run(benchmark::State& state, bool surrogates) {
  const int workload = static_cast<int>(state.range(0));
  const Data& d = Recording();
  const corrkit::DataSet& a = workload == 0 ? d.trains_a : d.channel_a;
  const corrkit::DataSet& b = workload == 0 ? d.trains_b : d.channel_b;
  const corrkit::Request request = MakeRequest(workload, surrogates);
  corrkit::RunOptions run;
  run.threads = surrogates ? 0 : 1;
  std::size_t count = 1;
  for (auto _ : state) {
    corrkit::Result result = corrkit::Compute(a, &b, request, run);
    count = surrogates ? result.surrogate.count : 1;
    benchmark::DoNotOptimize(result.r.data());
  }
  const char* names[] = {"spikes_1ms jitter", "lfp_1khz shuffle", "lfp_1khz shift"};
  state.SetLabel(names[workload]);
  state.counters["threads"] = surrogates ? corrkit::DefaultThreadCount() : 1;
  state.counters["per_surrogate"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Single(benchmark::State& state) { Run(state, false); }
void BM_Surrogates(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_Single)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Surrogates)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
