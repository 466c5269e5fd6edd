// The batch layer (corrkit::Compute) on the recordings it exists for, each
// against what a user would run without it:
//   lfp_all_pairs        every ordered pair of 32 LFP channels at 1 kHz
//                        (100 trials x 2000 samples, S = 25, W = 100: 1024
//                        pairs) on 1 and on all threads; the plug-in loop is
//                        the engine's Compute over the same 1024 pairs on
//                        one thread, which is what a loop of plug-in calls
//                        does less the host's argument conversion and
//                        result copies
//   spikes_all_pairs     every ordered pair of 300 and of 1000 Poisson units
//                        at 5 Hz over 1000 s, stamps in ms, one trial, W = 25,
//                        on 1 and on all threads, against the per-spike walk
//                        of bench/peers/per_spike_walk.h (timed without its
//                        merge, which the library's time includes); the
//                        counts of both are compared before timing
//   wideband_single_pair RawcorrAnalog at 30 kHz, W = 1500, 20 x 60000
//                        samples, one pair on 1 and on all threads, against
//                        an FFT cross-correlation over all trials (FFTW, one
//                        core: per trial a forward transform of each signal
//                        and the cross spectrum added up, then one inverse)
// Argument "threads": 0 is every core the process may use. Times are wall
// clock.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peers/per_spike_walk.h"
#include "bench/workloads.h"
#include "corrkit/corrkit.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "segcorr_analog/sample_pair_engine.h"

#if defined(CORRKIT_BENCH_FFTW)
#include <fftw3.h>
#endif

namespace corrkit {
namespace {

std::string ThreadLabel(int threads) {
  const int used = threads > 0 ? threads : DefaultThreadCount();
  return std::to_string(used) + (used == 1 ? " thread" : " threads");
}

// ---------------------------------------------------------------- LFP

constexpr std::size_t kLfpChannels = 32;
constexpr std::int32_t kLfpTrials = 100, kLfpTrialLength = 2000, kLfpSegment = 25,
                       kLfpWindow = 100;

struct LfpRecording {
  std::vector<std::vector<float>> channels;
  std::vector<const float*> pointers;
  std::int64_t length = 0;
};

const LfpRecording& Lfp() {
  static const LfpRecording recording = [] {
    LfpRecording r;
    r.length = static_cast<std::int64_t>(kLfpTrials) * kLfpTrialLength;
    r.channels = bench::OscillatingChannels(kLfpChannels, r.length, 100.0);
    for (const auto& c : r.channels) r.pointers.push_back(c.data());
    return r;
  }();
  return recording;
}

void BM_LfpAllPairs(benchmark::State& state) {
  const LfpRecording& rec = Lfp();
  const DataSet set = DataSet::Sampled(rec.pointers.data(), rec.pointers.size(), rec.length);
  Request request;
  request.parameters = ScaledParameters{kLfpSegment, kLfpWindow};
  request.trials = Trials::Fixed(kLfpTrialLength);
  RunOptions run;
  run.threads = static_cast<int>(state.range(0));
  state.SetLabel(ThreadLabel(run.threads));
  for (auto _ : state) {
    const Result result = Compute(set, nullptr, request, run);
    benchmark::DoNotOptimize(result.r.data());
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kLfpChannels * kLfpChannels),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LfpAllPairs)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LfpPluginLoop(benchmark::State& state) {
  const LfpRecording& rec = Lfp();
  SamplePairEngine engine;
  std::int32_t error = 0;
  engine.Setup(kLfpSegment, kLfpWindow, kLfpTrialLength, error);
  if (error != 0) {
    state.SkipWithError("parameters rejected");
    return;
  }
  const auto n = static_cast<std::int32_t>(rec.length);
  state.SetLabel("engine Compute per pair, 1 thread");
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLfpChannels; ++i) {
      for (std::size_t j = 0; j < kLfpChannels; ++j) {
        engine.Compute(rec.pointers[i], n, rec.pointers[j], n, 0);
        float bin = engine.Correlogram()[kLfpWindow];  // DoNotOptimize wants a writable value
        benchmark::DoNotOptimize(bin);
      }
    }
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(kLfpChannels * kLfpChannels),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LfpPluginLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- spikes

constexpr double kSpikeRate = 0.005;        // 5 Hz in events per ms
constexpr std::int64_t kSpikeSpan = 1000000;  // 1000 s in ms
constexpr std::int32_t kSpikeWindow = 25;

struct SpikeRecording {
  std::vector<std::vector<std::int32_t>> trains;
  std::vector<bench::Spike> merged;  // for the peer
  double coincidences = 0;           // ordered pairs of spikes within W
};

DataSet SpikeSet(const SpikeRecording& rec) {
  std::vector<EventTrain> trains;
  for (const auto& t : rec.trains) {
    trains.push_back({t.data(), static_cast<std::int64_t>(t.size()), TimeType::kInt32});
  }
  return DataSet::Events(std::move(trains));
}

Request SpikeRequest() {
  Request request;
  request.parameters = ClassicParameters{kSpikeWindow, ClassicNormalization::kUnnormalized};
  request.trials = Trials::Fixed(kSpikeSpan);
  return request;
}

RunOptions Threads(int threads) {
  RunOptions run;
  run.threads = threads;
  return run;
}

// The peer's counts against the library's, value for value; empty when
// equal, else the first difference.
std::string CompareCounts(const std::vector<int>& peer, const Result& result) {
  if (peer.size() != result.r.size()) return "sizes differ";
  for (std::size_t x = 0; x < peer.size(); ++x) {
    if (static_cast<double>(peer[x]) != result.r[x]) {
      return "counts differ at element " + std::to_string(x) + ": peer " +
             std::to_string(peer[x]) + ", library " + std::to_string(result.r[x]);
    }
  }
  return "";
}

struct SpikeCase {
  SpikeRecording recording;
  std::string check;  // empty when the peer and the library agree
};

// The recording of `units` units, and for 300 units the peer checked
// against the library on one and on all threads.
const SpikeCase& Spikes(std::size_t units) {
  auto make = [](std::size_t n) {
    SpikeCase c;
    c.recording.trains = bench::PoissonTrains(n, kSpikeRate, kSpikeSpan);
    c.recording.merged = bench::MergeSpikes(c.recording.trains);
    if (n == 300) {
      const std::vector<int> peer = bench::PerSpikeWalk(c.recording.merged, n, kSpikeWindow);
      const DataSet set = SpikeSet(c.recording);
      for (int threads : {1, 0}) {
        const std::string check =
            CompareCounts(peer, Compute(set, nullptr, SpikeRequest(), Threads(threads)));
        if (!check.empty() && c.check.empty()) c.check = ThreadLabel(threads) + ": " + check;
      }
      for (int count : peer) c.recording.coincidences += count;
    }
    return c;
  };
  static const SpikeCase small = make(300);
  static const SpikeCase large = make(1000);
  return units == 300 ? small : large;
}

void BM_SpikesAllPairs(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const SpikeCase& c = Spikes(units);
  if (!c.check.empty()) {
    state.SkipWithError(("the peer disagrees with the library: " + c.check).c_str());
    return;
  }
  const DataSet set = SpikeSet(c.recording);
  const Request request = SpikeRequest();
  const RunOptions run = Threads(static_cast<int>(state.range(1)));
  state.SetLabel(ThreadLabel(run.threads));
  double coincidences = 0;
  for (auto _ : state) {
    const Result result = Compute(set, nullptr, request, run);
    benchmark::DoNotOptimize(result.r.data());
    state.PauseTiming();
    coincidences = 0;
    for (double v : result.r) coincidences += v;
    state.ResumeTiming();
  }
  state.counters["spikes"] = static_cast<double>(c.recording.merged.size());
  state.counters["coincidences/s"] =
      benchmark::Counter(coincidences, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpikesAllPairs)->ArgNames({"units", "threads"})
    ->Args({300, 1})->Args({300, 0})->Args({1000, 1})->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpikesPerSpikePeer(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const SpikeCase& c = Spikes(units);
  if (!c.check.empty()) {
    state.SkipWithError(("the peer disagrees with the library: " + c.check).c_str());
    return;
  }
  state.SetLabel("per-spike walk, 1 thread");
  std::vector<int> counts;
  for (auto _ : state) {
    counts = bench::PerSpikeWalk(c.recording.merged, units, kSpikeWindow);
    benchmark::DoNotOptimize(counts.data());
  }
  // The 1000-unit counts are checked here, after timing.
  if (units != 300) {
    const std::string check =
        CompareCounts(counts, Compute(SpikeSet(c.recording), nullptr, SpikeRequest()));
    if (!check.empty()) {
      state.SkipWithError(("the peer disagrees with the library: " + check).c_str());
    }
  }
  double coincidences = 0;
  for (int v : counts) coincidences += v;
  state.counters["spikes"] = static_cast<double>(c.recording.merged.size());
  state.counters["coincidences/s"] =
      benchmark::Counter(coincidences, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpikesPerSpikePeer)->ArgName("units")->Arg(300)->Arg(1000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- one wide pair

constexpr std::int32_t kWideTrials = 20, kWideTrialLength = 60000, kWideWindow = 1500;

struct WidePair {
  std::vector<float> a, b;
};

const WidePair& Wide() {
  static const WidePair pair = [] {
    WidePair p;
    bench::OscillatingPair(static_cast<std::int64_t>(kWideTrials) * kWideTrialLength, 3000.0, p.a,
                           p.b);
    return p;
  }();
  return pair;
}

void BM_WidebandSinglePair(benchmark::State& state) {
  const WidePair& pair = Wide();
  const float* a[] = {pair.a.data()};
  const float* b[] = {pair.b.data()};
  const auto n = static_cast<std::int64_t>(pair.a.size());
  const DataSet set_a = DataSet::Sampled(a, 1, n), set_b = DataSet::Sampled(b, 1, n);
  Request request;
  request.parameters = ClassicParameters{kWideWindow};
  request.trials = Trials::Fixed(kWideTrialLength);
  const RunOptions run = Threads(static_cast<int>(state.range(0)));
  state.SetLabel(ThreadLabel(run.threads));
  for (auto _ : state) {
    const Result result = Compute(set_a, &set_b, request, run);
    benchmark::DoNotOptimize(result.r.data());
  }
}
BENCHMARK(BM_WidebandSinglePair)->ArgName("threads")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine itself on one thread, as the plug-in runs it.
void BM_WidebandEngine(benchmark::State& state) {
  const WidePair& pair = Wide();
  LaggedProductCorrelogram engine;
  std::int32_t error = 0;
  engine.Setup(kWideWindow, kWideTrialLength, error);
  const auto n = static_cast<std::int32_t>(pair.a.size());
  state.SetLabel("engine Compute, 1 thread");
  for (auto _ : state) {
    engine.Compute(pair.a.data(), n, pair.b.data(), n, 0);
    float bin = engine.Correlogram()[kWideWindow];  // DoNotOptimize wants a writable value
    benchmark::DoNotOptimize(bin);
  }
}
BENCHMARK(BM_WidebandEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(CORRKIT_BENCH_FFTW)
// The smallest length >= n whose prime factors are 2, 3, 5 and 7 (FFTW's
// fast sizes).
int SmoothLength(int n) {
  for (int m = n;; ++m) {
    int r = m;
    for (int p : {2, 3, 5, 7}) {
      while (r % p == 0) r /= p;
    }
    if (r == 1) return m;
  }
}

// Cross-correlation of every trial by FFT, in single or double precision:
// both trials zero-padded to at least T + W (no wrap-around at lags up to
// W), forward real transforms, the cross spectrum conj(A) B summed over
// trials, one inverse; the lags -W..W are read off the ends. FFTW_MEASURE
// plans, made before timing.
template <class Real>
struct Fftw;
template <>
struct Fftw<float> {
  using Complex = fftwf_complex;
  using Plan = fftwf_plan;
  static float* Alloc(std::size_t n) { return fftwf_alloc_real(n); }
  static Complex* AllocComplex(std::size_t n) { return fftwf_alloc_complex(n); }
  static void Free(void* p) { fftwf_free(p); }
  static Plan Forward(int n, float* in, Complex* out) {
    return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  }
  static Plan Inverse(int n, Complex* in, float* out) {
    return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE);
  }
  static void Execute(Plan p) { fftwf_execute(p); }
  static void Destroy(Plan p) { fftwf_destroy_plan(p); }
};
template <>
struct Fftw<double> {
  using Complex = fftw_complex;
  using Plan = fftw_plan;
  static double* Alloc(std::size_t n) { return fftw_alloc_real(n); }
  static Complex* AllocComplex(std::size_t n) { return fftw_alloc_complex(n); }
  static void Free(void* p) { fftw_free(p); }
  static Plan Forward(int n, double* in, Complex* out) {
    return fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  }
  static Plan Inverse(int n, Complex* in, double* out) {
    return fftw_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE);
  }
  static void Execute(Plan p) { fftw_execute(p); }
  static void Destroy(Plan p) { fftw_destroy_plan(p); }
};

template <class Real>
void BM_WidebandFft(benchmark::State& state) {
  using F = Fftw<Real>;
  const WidePair& pair = Wide();
  const int n = SmoothLength(kWideTrialLength + kWideWindow);
  const int spectrum = n / 2 + 1;
  Real* in_a = F::Alloc(static_cast<std::size_t>(n));
  Real* in_b = F::Alloc(static_cast<std::size_t>(n));
  Real* out = F::Alloc(static_cast<std::size_t>(n));
  typename F::Complex* fa = F::AllocComplex(static_cast<std::size_t>(spectrum));
  typename F::Complex* fb = F::AllocComplex(static_cast<std::size_t>(spectrum));
  typename F::Complex* cross = F::AllocComplex(static_cast<std::size_t>(spectrum));
  const auto forward_a = F::Forward(n, in_a, fa);
  const auto forward_b = F::Forward(n, in_b, fb);
  const auto inverse = F::Inverse(n, cross, out);
  std::vector<Real> row(2 * kWideWindow + 1);
  state.SetLabel("FFTW r2c/c2r, n = " + std::to_string(n) + ", 1 thread");
  for (auto _ : state) {
    std::memset(cross, 0, sizeof(typename F::Complex) * static_cast<std::size_t>(spectrum));
    for (std::int32_t k = 0; k < kWideTrials; ++k) {
      const std::size_t first = static_cast<std::size_t>(k) * kWideTrialLength;
      for (int i = 0; i < n; ++i) {
        const bool inside = i < kWideTrialLength;
        in_a[i] = inside ? static_cast<Real>(pair.a[first + static_cast<std::size_t>(i)]) : Real(0);
        in_b[i] = inside ? static_cast<Real>(pair.b[first + static_cast<std::size_t>(i)]) : Real(0);
      }
      F::Execute(forward_a);
      F::Execute(forward_b);
      for (int f = 0; f < spectrum; ++f) {
        // conj(A) * B: the sum over t of a(t) b(t + d) at lag d.
        cross[f][0] += fa[f][0] * fb[f][0] + fa[f][1] * fb[f][1];
        cross[f][1] += fa[f][0] * fb[f][1] - fa[f][1] * fb[f][0];
      }
    }
    F::Execute(inverse);
    const Real scale = Real(1) / static_cast<Real>(n);
    for (int d = -kWideWindow; d <= kWideWindow; ++d) {
      row[static_cast<std::size_t>(d + kWideWindow)] = out[d >= 0 ? d : n + d] * scale;
    }
    benchmark::DoNotOptimize(row.data());
  }
  F::Destroy(forward_a);
  F::Destroy(forward_b);
  F::Destroy(inverse);
  for (void* p : {static_cast<void*>(in_a), static_cast<void*>(in_b), static_cast<void*>(out),
                  static_cast<void*>(fa), static_cast<void*>(fb), static_cast<void*>(cross)}) {
    F::Free(p);
  }
}
BENCHMARK_TEMPLATE(BM_WidebandFft, float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_WidebandFft, double)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace corrkit
