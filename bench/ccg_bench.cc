// Spike-train correlograms of every pair of sorted units, as a sorting lab
// asks for them: 300 Poisson units at 5 Hz over 1000 s with 30 kHz stamps,
// +-50 ms in 1 ms bins (B = 30, K = 50, floor bins), the whole recording as
// one trial; against the unbinned coincidence correlogram of the same
// lags (W = 1500) over the same span. Before timing, the binned counts are
// checked against the unbinned lags summed bin by bin.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/workloads.h"
#include "corrkit/corrkit.h"

namespace corrkit {
namespace {

constexpr std::size_t kUnits = 300;
constexpr double kRate = 5.0 / 30000.0;  // events per unit
constexpr std::int64_t kSpan = 1000 * 30000;
constexpr std::int32_t kBin = 30, kHalf = 50;

struct Recording {
  std::vector<std::vector<std::int32_t>> trains = bench::PoissonTrains(kUnits, kRate, kSpan);
  DataSet set;
  std::string check;  // empty when the binned counts are the summed lags
  Recording() {
    std::vector<EventTrain> list;
    for (const auto& t : trains) {
      list.push_back({t.data(), static_cast<std::int64_t>(t.size()), TimeType::kInt32});
    }
    set = DataSet::Events(std::move(list));
  }
};

Request Binned() {
  Request request;
  CcgParameters& bins = request.parameters.emplace<CcgParameters>();
  bins.bin = kBin;
  bins.half = kHalf;
  bins.convention = BinConvention::kFloor;
  bins.self_pairs = true;  // as the unbinned counts have them
  request.trials = Trials::Whole({0, kSpan});
  return request;
}

Request Unbinned() {
  Request request;
  request.parameters = ClassicParameters{kBin * kHalf};
  request.trials = Trials::Whole({0, kSpan});
  return request;
}

const Recording& TheRecording() {
  static const Recording recording = [] {
    Recording r;
    const Result binned = Compute(r.set, nullptr, Binned());
    const Result lags = Compute(r.set, nullptr, Unbinned());
    for (std::size_t p = 0; p < binned.pair_count() && r.check.empty(); ++p) {
      for (std::size_t k = 0; k < binned.bins; ++k) {
        double sum = 0;
        for (std::size_t d = k * kBin; d < (k + 1) * kBin; ++d) sum += lags.R(p)[d];
        if (sum != binned.R(p)[k]) {
          r.check = "pair " + std::to_string(p) + ", bin " + std::to_string(k) + ": " +
                    std::to_string(binned.R(p)[k]) + " binned, " + std::to_string(sum) +
                    " summed";
          break;
        }
      }
    }
    return r;
  }();
  return recording;
}

void Run(benchmark::State& state, const Request& request, int threads) {
  const Recording& recording = TheRecording();
  if (!recording.check.empty()) {
    state.SkipWithError(("binned and unbinned counts differ: " + recording.check).c_str());
    return;
  }
  state.SetLabel(threads == 1 ? "1 thread" : std::to_string(DefaultThreadCount()) + " threads");
  RunOptions run;
  run.threads = threads;
  std::size_t values = 0;
  for (auto _ : state) {
    const Result result = Compute(recording.set, nullptr, request, run);
    benchmark::DoNotOptimize(result.r.data());
    values = result.r.size();
  }
  state.counters["result_MiB"] = static_cast<double>(values) * 8.0 / 1048576.0;
}

void BM_CcgAllPairs(benchmark::State& state) {
  Run(state, Binned(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CcgAllPairs)->ArgName("threads")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnbinnedAllPairs(benchmark::State& state) {
  Run(state, Unbinned(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_UnbinnedAllPairs)->ArgName("threads")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corrkit
