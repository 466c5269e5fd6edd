// What a plan says a run takes beside its result, against the bytes its
// runs actually held: every block of the program (every form of operator
// new, and FFTW's aligned arrays) is counted with its size, and the peak of
// the live bytes during a run, less the result's, must stay within
// Plan::working_bytes(threads) -- and, on one thread, not lie far below it,
// so that the figure is one a host can plan with.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"
#include "tests/counted_bytes.h"
#include "tests/replaced_allocation.h"

void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
  return CountedBlock(size, alignment);
}

void corrkit::testing::ReplacedFree(void* block) noexcept { FreeCounted(block); }

// The library's FFT arrays come from fftw_malloc, which this program
// defines in FFTW's place (the executable's definition is the one the
// library's calls reach), aligned as FFTW's SIMD code wants them.
extern "C" void* fftw_malloc(std::size_t size) {
  try {
    return corrkit::testing::CountedBlock(size, 64);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
extern "C" void fftw_free(void* block) { corrkit::testing::FreeCounted(block); }

namespace corrkit::testing {
namespace {

enum class Inputs { kSampled, kEvents, kMixed, kSparseEvents };

struct Case {
  const char* name;
  Inputs inputs;
  std::function<Request()> request;
};

Request WithSurrogates(Request request, SurrogateMethod method, std::int64_t count) {
  request.surrogates.method = method;
  request.surrogates.count = count;
  request.surrogates.jitter = method == SurrogateMethod::kJitter ? 50 : 0;  // refused otherwise
  request.surrogates.seed = 7;
  return request;
}

Request Kept(Request request) {
  request.keep_trials = true;
  return request;
}

Request Listed(Request request, std::vector<PairIndex> pairs) {
  request.pairs = std::move(pairs);
  return request;
}

Request Upper(Request request) {
  request.upper_pairs = true;
  return request;
}

// A later run of a plan into a new Result, on the planned data: it lays
// them out again (they may have changed in place), and gives the first
// run's bits.
long long RunAgain(Plan& plan, int threads, const Result& first) {
  const long long before = g_live_bytes.load();
  g_peak_bytes = before;
  long long peak = 0;
  {
    const Result again = plan.Execute(Threads(threads));
    peak = g_peak_bytes.load() - before - static_cast<long long>(plan.result_bytes());
    EXPECT_TRUE(SameBits(again.r, first.r)) << "a later run gave other values";
  }
  EXPECT_EQ(g_live_bytes.load(), before) << "the run left blocks behind";
  return peak;
}

// Runs the plan into a new Result (its first run, on the planned data),
// again on the same data, and then into the caller's buffers (a run on
// data passed again, which lays them out again too); each run's peak above
// the bytes live before it, less the result's bytes.
std::vector<long long> RunEach(Plan& plan, const DataSet& a, const DataSet* b, int threads) {
  std::vector<long long> peaks;
  peaks.reserve(3);  // before the counting starts
  Result first;
  {
    // A run that makes FFTW's plans of a transform length leaves them to
    // the process (its estimate drops once they exist); any other leaves
    // nothing behind.
    const std::size_t estimate = plan.working_bytes(threads);
    const long long before = g_live_bytes.load();
    g_peak_bytes = before;
    long long held = 0;
    first = plan.Execute(Threads(threads));
    held = g_live_bytes.load() - before;
    peaks.push_back(g_peak_bytes.load() - before - static_cast<long long>(plan.result_bytes()));
    if (plan.working_bytes(threads) == estimate) {
      EXPECT_EQ(held, static_cast<long long>(plan.result_bytes()));
    }
  }
  peaks.push_back(RunAgain(plan, threads, first));
  std::vector<double> values(std::max<std::size_t>(1, plan.values()));
  std::vector<double> sums(plan.has_sums() ? values.size() : 1);
  std::vector<double> counts(sums.size());
  std::vector<double> trial_sum(std::max<std::size_t>(1, plan.trial_values()));
  std::vector<double> trial_count(trial_sum.size());
  std::vector<std::vector<double>> bands(plan.has_surrogates() ? 7 : 0,
                                         std::vector<double>(values.size()));
  std::vector<double> global_p(std::max<std::size_t>(1, plan.pair_values()));
  ResultBuffers into;
  into.r = values.data();
  into.sum = sums.data();
  into.count = counts.data();
  into.trial_sum = trial_sum.data();
  into.trial_count = trial_count.data();
  if (plan.has_surrogates()) {
    into.mean = bands[0].data();
    into.lower = bands[1].data();
    into.upper = bands[2].data();
    into.global_lower = bands[3].data();
    into.global_upper = bands[4].data();
    into.p = bands[5].data();
    into.corrected = bands[6].data();
    into.global_p = global_p.data();
  }
  const long long before = g_live_bytes.load();
  g_peak_bytes = before;
  plan.Execute(a, b, into, Threads(threads));
  peaks.push_back(g_peak_bytes.load() - before);
  EXPECT_EQ(g_live_bytes.load(), before) << "the run left blocks behind";
  EXPECT_TRUE(SameBits(values.data(), first.r)) << "the run into buffers gave other values";
  return peaks;
}

// Every method and way through the batch layer: the pairs' workers with
// converted samples and event times, per-trial rows, the merged walk of
// all pairs (lists dense and sparse, centred and floor bins), the FFT
// tiles and runner, the three kinds of surrogates.
TEST(WorkingMemory, ARunHoldsNoMoreThanItsPlanSaysAndNotFarLess) {
  // Sampled channels of 48000 float64 samples (rounded into per-thread
  // float32 trials), trains of about 1900 events each over the same span
  // (dense lists), and trains of few events over a long span (sparse).
  const auto channels = RandomChannels(3, 48000, 3);
  const auto trains = RandomTrains(6, 48000, 0.04, 4);
  const DataSet sampled = SampledSet(channels), events = EventSet(trains);
  std::vector<std::vector<std::int64_t>> sparse(6);
  for (std::size_t j = 0; j < sparse.size(); ++j) {
    for (std::int64_t t = 0; t < 400; ++t) {
      sparse[j].push_back(t * 250000 + static_cast<std::int64_t>(j * 977 + t * 31) % 200000);
    }
  }
  const DataSet sparse_events = EventSet(sparse);
  const Trials fixed = Trials::Fixed(16000);
  // The FFT method where this corrkit has FFTW.
  bool fft = true;
  try {
    Plan(sampled, nullptr,
         ClassicRequest(10, fixed, ClassicNormalization::kUnnormalized, ClassicAlgorithm::kFft));
  } catch (const Error&) {
    fft = false;
  }

  const Case cases[] = {
      {"pearson", Inputs::kSampled, [&] { return ScaledRequest(40, 10, fixed); }},
      {"pearson, per trial", Inputs::kSampled, [&] { return Kept(ScaledRequest(40, 10, fixed)); }},
      {"pearson, shift surrogates", Inputs::kSampled,
       [&] { return WithSurrogates(ScaledRequest(40, 10, fixed), SurrogateMethod::kShift, 0); }},
      {"phi", Inputs::kEvents, [&] { return ScaledRequest(40, 40, fixed); }},
      {"phi, jitter surrogates", Inputs::kEvents,
       [&] {
         return WithSurrogates(Listed(ScaledRequest(40, 30, fixed), {{0, 1}}),
                               SurrogateMethod::kJitter, 30);
       }},
      {"point-biserial", Inputs::kMixed, [&] { return ScaledRequest(40, 10, fixed); }},
      {"point-biserial, per trial, jitter surrogates", Inputs::kMixed,
       [&] {
         return WithSurrogates(Kept(ScaledRequest(40, 5, fixed)), SurrogateMethod::kJitter, 4);
       }},
      {"lagged products", Inputs::kSampled, [&] { return ClassicRequest(100, fixed); }},
      {"lagged products, per trial, shuffle surrogates", Inputs::kSampled,
       [&] {
         return WithSurrogates(Kept(ClassicRequest(20, fixed)), SurrogateMethod::kShuffle, 8);
       }},
      {"lagged products, fft", Inputs::kSampled,
       [&] {
         return ClassicRequest(2000, fixed, ClassicNormalization::kNormalized,
                               ClassicAlgorithm::kFft);
       }},
      {"lagged products, fft, per trial, shift surrogates", Inputs::kSampled,
       [&] {
         return WithSurrogates(Kept(ClassicRequest(300, fixed, ClassicNormalization::kUnnormalized,
                                                   ClassicAlgorithm::kFft)),
                               SurrogateMethod::kShift, 0);
       }},
      {"coincidences, merged walk", Inputs::kEvents, [&] { return ClassicRequest(500, fixed); }},
      {"coincidences, listed pairs, shuffle surrogates", Inputs::kEvents,
       [&] {
         return WithSurrogates(Listed(ClassicRequest(500, fixed, ClassicNormalization::kNormalized),
                                      {{0, 1}, {2, 2}, {5, 3}}),
                               SurrogateMethod::kShuffle, 60);
       }},
      {"triggered average", Inputs::kMixed, [&] { return ClassicRequest(200, fixed); }},
      {"triggered average, per trial, shift surrogates", Inputs::kMixed,
       [&] {
         return WithSurrogates(Kept(ClassicRequest(300, fixed)), SurrogateMethod::kShift, 0);
       }},
      {"ccg, merged walk, centred", Inputs::kEvents,
       [&] {
         return CcgOf(30, 50, BinConvention::kCentered, false, CcgNormalization::kCount,
                      Trials::Whole());
       }},
      {"ccg, merged walk, floor, expected", Inputs::kEvents,
       [&] {
         return CcgOf(7, 40, BinConvention::kFloor, false, CcgNormalization::kExpected, fixed);
       }},
      {"ccg, upper pairs, per trial", Inputs::kEvents,
       [&] {
         return Kept(Upper(
             CcgOf(30, 50, BinConvention::kCentered, false, CcgNormalization::kCount, fixed)));
       }},
      {"ccg, listed autocorrelograms, jitter surrogates", Inputs::kEvents,
       [&] {
         return WithSurrogates(Listed(CcgOf(10, 20, BinConvention::kCentered, false,
                                            CcgNormalization::kPerReference, fixed),
                                      {{0, 0}, {1, 2}}),
                               SurrogateMethod::kJitter, 40);
       }},
      {"coincidences, merged walk, sparse lists", Inputs::kSparseEvents,
       [&] { return ClassicRequest(3000, Trials::Whole({0, 100000000})); }},
      {"ccg, merged walk, sparse lists", Inputs::kSparseEvents,
       [&] {
         return CcgOf(30, 100, BinConvention::kCentered, false, CcgNormalization::kRate,
                      Trials::Whole({0, 100000000}));
       }},
  };
  for (const Case& c : cases) {
    if (!fft && std::string(c.name).find("fft") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    const DataSet* a = c.inputs == Inputs::kSampled        ? &sampled
                       : c.inputs == Inputs::kSparseEvents ? &sparse_events
                                                           : &events;
    const DataSet* b = c.inputs == Inputs::kMixed ? &sampled : nullptr;
    const Request request = c.request();
    long long one_thread_peak = 0;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Plan plan(*a, b, request);
      const std::size_t estimate = plan.working_bytes(threads);
      const std::vector<long long> peaks = RunEach(plan, *a, b, threads);
      for (const long long peak : peaks) {
        EXPECT_LE(peak, static_cast<long long>(estimate))
            << "the run held more than the plan said";
      }
      const long long peak = *std::max_element(peaks.begin(), peaks.end());
      if (threads == 1) one_thread_peak = peak;
      std::printf("  %-50s %d thread%s: estimate %9zu, peak %9lld bytes\n", c.name, threads,
                  threads == 1 ? " " : "s", estimate, peak);
    }
    // On one thread the estimate is the run's own memory, give or take the
    // allowance for small objects: estimated again now that the runs have
    // made FFTW's plans, which the first estimate allowed for.
    EXPECT_LE(static_cast<double>(Plan(*a, b, request).working_bytes(1)),
              1.25 * static_cast<double>(one_thread_peak) + 64.0 * 1024.0)
        << "the estimate lies far above what the run held";
  }
}

TEST(WorkingMemory, MoreThreadsNeedMoreAndANegativeCountIsRefused) {
  const auto channels = RandomChannels(4, 20000, 5);
  const DataSet set = SampledSet(channels);
  const Plan plan(set, nullptr, ScaledRequest(40, 100, Trials::Fixed(10000)));
  EXPECT_LT(plan.working_bytes(1), plan.working_bytes(4));
  EXPECT_EQ(plan.working_bytes(0), plan.working_bytes(DefaultThreadCount()));
  try {
    (void)plan.working_bytes(-1);
    ADD_FAILURE() << "a negative thread count was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
  }
}

}  // namespace
}  // namespace corrkit::testing
