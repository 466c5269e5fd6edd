// What a batch call leaves behind when it does not finish: cancelled inside
// one long trial, it ends promptly (a few milliseconds; a tenth of a second
// is the promise); cancelled or out of memory at any of its allocations, it
// frees every block it took.
// The program counts the live blocks of the whole process (every form of
// operator new, on every thread) and can refuse the n-th allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"
#include "tests/failing_allocation.h"
#include "tests/replaced_allocation.h"

void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
  return NumberedBlock(size, alignment, /*numbered=*/true);
}

void corrkit::testing::ReplacedFree(void* block) noexcept { FreeNumbered(block); }

namespace corrkit::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What the one long trial holds: the channel against itself, a train
// against the channel, or a dense train against itself.
enum class LongTrialInputs { kSampled, kMixed, kEvents };

struct LongTrialCase {
  const char* name;
  Family family;
  std::int32_t segment, window;
  bool keep_trials;
  LongTrialInputs inputs;
};

// One channel of 1.6e7 samples as one trial, its autocorrelogram: a single
// pair and a single trial, so the call's only unit of work is that trial,
// which takes seconds (the lagged products at W = 5000 are 1.6e11
// products; the scaled sweep at W = 600 about 1e10 segment sums; a train
// with an event in each of its 16000 segments against it, 4001 lags of
// 1000 samples each; a train with an event every 10 units, 1.6e6 events
// with a thousand or more partners each, or 40001 samples each). The
// request comes after 300 ms, well inside it. Each call must end within a
// second of it (the whole trial would take seconds more), a bound that a
// loaded machine keeps (measured: 0.2 to 56 ms with three copies of this
// test beside other work on 15 cores), and the quickest of them within the
// tenth of a second that the documentation promises.
TEST(BatchCancellation, StopsInsideOneLongTrial) {
  constexpr std::int64_t kSamples = 16'000'000;
  const LongTrialCase cases[] = {
      {"pearson", Family::kScaled, 1000, 600, false, LongTrialInputs::kSampled},
      {"pearson, per-trial rows", Family::kScaled, 1000, 600, true, LongTrialInputs::kSampled},
      {"lagged products", Family::kClassic, 0, 5000, false, LongTrialInputs::kSampled},
      {"lagged products, per-trial rows", Family::kClassic, 0, 5000, true,
       LongTrialInputs::kSampled},
      {"point-biserial", Family::kScaled, 1000, 2000, false, LongTrialInputs::kMixed},
      {"phi", Family::kScaled, 1000, 5000, false, LongTrialInputs::kEvents},
      {"coincidences", Family::kClassic, 0, 20000, false, LongTrialInputs::kEvents},
      {"coincidences, per-trial rows", Family::kClassic, 0, 20000, true, LongTrialInputs::kEvents},
      {"triggered average", Family::kClassic, 0, 20000, false, LongTrialInputs::kMixed},
  };
  std::vector<std::vector<float>> channel(1, std::vector<float>(kSamples));
  std::mt19937 rng(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (float& x : channel[0]) x = normal(rng);
  const DataSet set = SampledSet32(channel);
  // One event in every segment of the trial: a sweep of all lags each.
  std::vector<std::vector<std::int64_t>> train(1);
  for (std::int64_t t = 500; t < kSamples; t += 1000) train[0].push_back(t);
  const DataSet events = EventSet(train);
  std::vector<std::vector<std::int64_t>> dense(1);
  for (std::int64_t t = 5; t < kSamples; t += 10) dense[0].push_back(t);
  const DataSet dense_events = EventSet(dense);
  double quickest = 1e9;
  for (const LongTrialCase& c : cases) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads");
      Request request = RequestOf(c.family, c.segment, c.window, 0, Trials::Fixed(kSamples));
      request.keep_trials = c.keep_trials;
      RunOptions run = Threads(threads);
      // One thread asks through the callback, three through the flag,
      // set by a thread of the test's own.
      const Clock::time_point start = Clock::now();
      std::atomic<bool> flag{false};
      std::atomic<Clock::time_point> asked{Clock::time_point{}};
      std::thread setter;
      if (threads == 1) {
        run.cancel_requested = [&] {
          if (asked.load() == Clock::time_point{} &&
              Clock::now() - start >= std::chrono::milliseconds(300)) {
            asked = Clock::now();
          }
          return asked.load() != Clock::time_point{};
        };
      } else {
        run.cancel_flag = &flag;
      }
      // The setter's own block is gone once it is joined.
      const long live = g_live.load();
      if (threads != 1) {
        setter = std::thread([&] {
          std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
          asked = Clock::now();
          flag = true;
        });
      }
      ErrorKind kind = ErrorKind::kInvalidArgument;  // none yet
      try {
        switch (c.inputs) {
          case LongTrialInputs::kSampled: Compute(set, nullptr, request, run); break;
          case LongTrialInputs::kMixed:
            // The classic average has a window per event: the dense train.
            Compute(c.family == Family::kClassic ? dense_events : events, &set, request, run);
            break;
          case LongTrialInputs::kEvents: Compute(dense_events, nullptr, request, run); break;
        }
      } catch (const Error& error) {
        kind = error.kind();
      }
      const Clock::time_point end = Clock::now();
      if (setter.joinable()) setter.join();
      ASSERT_EQ(kind, ErrorKind::kCancelled) << "the call ended before it was cancelled";
      const double latency = std::chrono::duration<double>(end - asked.load()).count();
      std::printf("  %s, %d threads: ended %.1f ms after the request\n", c.name, threads,
                  latency * 1e3);
      EXPECT_LT(latency, 1.0);
      quickest = std::min(quickest, latency);
      EXPECT_EQ(g_live.load(), live) << "blocks left behind";
    }
  }
  EXPECT_LT(quickest, 0.1);
}

// Small calls of every kind of work (the scaled and classic engines, the
// FFT tiles, surrogates split across pairs): the allocations of a normal
// call are counted, then each in turn is refused. Every refused call must
// fail as out of memory and free all it took, and a normal call after them
// gives the normal bits.
TEST(BatchOutOfMemory, EveryRefusedAllocationLeavesNothingBehind) {
  struct Case {
    const char* name;
    Family family;
    bool events;
    ClassicAlgorithm algorithm;
    SurrogateMethod surrogate;
    bool keep_trials;
  };
  const Case cases[] = {
      {"pearson", Family::kScaled, false, ClassicAlgorithm::kDirect, SurrogateMethod::kNone, true},
      {"lagged products", Family::kClassic, false, ClassicAlgorithm::kDirect,
       SurrogateMethod::kShift, false},
      {"lagged products, fft", Family::kClassic, false, ClassicAlgorithm::kFft,
       SurrogateMethod::kNone, true},
      {"coincidences, jitter", Family::kClassic, true, ClassicAlgorithm::kDirect,
       SurrogateMethod::kJitter, false},
  };
  const auto channels = RandomChannels(2, 1200, 3);
  const auto trains = RandomTrains(2, 1200, 0.05, 4);
  const DataSet sampled = SampledSet(channels);
  const DataSet events = EventSet(trains);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = RequestOf(c.family, 20, 15, 0, Trials::Fixed(300), c.algorithm);
    request.keep_trials = c.keep_trials;
    request.surrogates.method = c.surrogate;
    request.surrogates.count =
        c.surrogate == SurrogateMethod::kShift || c.surrogate == SurrogateMethod::kNone ? 0 : 20;
    request.surrogates.jitter = c.surrogate == SurrogateMethod::kJitter ? 10 : 0;
    const DataSet& set = c.events ? events : sampled;
    g_allocations = 0;
    const Result normal = Compute(set, nullptr, request, Threads(2));
    const long allocations = g_allocations.load();
    ASSERT_GT(allocations, 0);
    std::printf("  %s: %ld allocations\n", c.name, allocations);
    for (long n = 0; n < allocations; ++n) {
      SCOPED_TRACE(n);
      const long live = g_live.load();
      ErrorKind kind = ErrorKind::kInvalidArgument;  // none yet
      bool finished = false;
      g_allocations = 0;
      g_fail_at = n;
      try {
        const Result result = Compute(set, nullptr, request, Threads(2));
        finished = true;  // two threads may allocate fewer blocks than before
      } catch (const Error& error) {
        kind = error.kind();
      }
      g_fail_at = -1;
      if (!finished) {
        EXPECT_EQ(kind, ErrorKind::kOutOfMemory);
      }
      ASSERT_EQ(g_live.load(), live) << "blocks leaked";
    }
    const Result again = Compute(set, nullptr, request, Threads(2));
    EXPECT_TRUE(SameBits(again.r, normal.r));
  }
}

}  // namespace
}  // namespace corrkit::testing
