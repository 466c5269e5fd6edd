// What a plan says a result holds, against the bytes its run actually left
// allocated: every allocation of the program is counted by the replaced
// allocator (tests/replaced_allocation.h), each block carrying its size.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"
#include "tests/counted_bytes.h"
#include "tests/replaced_allocation.h"

// The counting depends on these two hooks staying a pair: blocks handed out by CountedBlock must
// come back through FreeCounted, or the live total the test below compares would drift.
void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
  return CountedBlock(size, alignment);
}

void corrkit::testing::ReplacedFree(void* block) noexcept { FreeCounted(block); }

namespace corrkit::testing {
namespace {

// Each case builds its plan, takes the live byte count as a baseline, runs, and compares the
// growth with result_bytes() exactly, so scratch memory still held after the run fails the check
// as surely as a wrong prediction.
TEST(PlanMemory, AResultHoldsTheBytesItsPlanSaid) {
  struct Case {
    const char* name;
    Family family;
    bool events;
    bool keep_trials;
    SurrogateMethod surrogate;
    bool listed_pairs;
  };
  const Case cases[] = {
      {"pearson, per trial", Family::kScaled, false, true, SurrogateMethod::kNone, false},
      {"coincidences, shift surrogates", Family::kClassic, true, false, SurrogateMethod::kShift,
       false},
      {"lagged products, listed pairs", Family::kClassic, false, true, SurrogateMethod::kNone, true},
      {"spike-train correlogram, whole recording", Family::kCcg, true, false,
       SurrogateMethod::kNone, false},
      {"spike-train correlogram, jitter", Family::kCcg, true, true, SurrogateMethod::kJitter, true},
  };
  const auto channels = RandomChannels(3, 1200, 3);
  const auto trains = RandomTrains(3, 1200, 0.05, 4);
  const DataSet sampled = SampledSet(channels), events = EventSet(trains);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixed trials of 300 cut the 1200 samples into 4, which scales the per-trial arrays when
    // keep_trials is set.
    const Trials trials = c.family == Family::kCcg && !c.keep_trials ? Trials::Whole()
                                                                     : Trials::Fixed(300);
    Request request;
    if (c.family == Family::kCcg) {
      request.parameters = CcgParameters{3, 8};  // B, K
      request.trials = trials;
    } else {
      request = RequestOf(c.family, 20, 15, 0, trials);
    }
    request.keep_trials = c.keep_trials;
    request.surrogates.method = c.surrogate;
    // Of the methods in the table only jitter gets a nonzero count, 20.
    request.surrogates.count =
        c.surrogate == SurrogateMethod::kShift || c.surrogate == SurrogateMethod::kNone ? 0 : 20;
    request.surrogates.jitter = c.surrogate == SurrogateMethod::kJitter ? 10 : 0;
    // Without a list all 3 x 3 = 9 pairs are computed; the list leaves 2, so the prediction must
    // follow the pair count.
    if (c.listed_pairs) request.pairs = {{0, 1}, {2, 2}};
    Plan plan(c.events ? events : sampled, nullptr, request);
    // Read after the trace, request and plan exist, so their memory is in the baseline and not
    // charged to the result.
    const long long before = g_live_bytes.load();
    // Restarting the peak here keeps an earlier case's higher peak out of the printed figure.
    g_peak_bytes = before;
    {
      const Result result = plan.Execute(RunOptions{2, {}, nullptr, {}});
      // Taken while the result is alive and before the check and printf, whose own allocations
      // could disturb it.
      const long long held = g_live_bytes.load() - before;
      EXPECT_EQ(held, static_cast<long long>(plan.result_bytes()));
      std::printf("  %s: result %zu bytes, peak of the run %lld bytes above the plan\n", c.name,
                  plan.result_bytes(), g_peak_bytes.load() - before);
    }
    // The inner scope has destroyed the result by now, so the live count must be back at the
    // baseline.
    EXPECT_EQ(g_live_bytes.load(), before) << "the run left blocks behind";
  }
}

}  // namespace
}  // namespace corrkit::testing
