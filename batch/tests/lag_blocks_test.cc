// A pair of sampled channels on more threads than pairs: the lagged products
// run in blocks of lags on all threads, and every bin keeps the bits of the
// pair computed whole on one thread and of the plug-in's engine.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "batch/pair_workers.h"
#include "batch/plan.h"
#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

Request LaggedRequest(std::int32_t w, Trials trials, std::int32_t normalize) {
  return ClassicRequest(w, std::move(trials), static_cast<ClassicNormalization>(normalize));
}

// The plan of a run on `threads` threads (a run sets them; the layout of
// the lags into blocks follows them).
batch::Plan PlanOn(const DataSet& a, const DataSet* b, const Request& request, int threads) {
  batch::Plan plan = batch::MakePlan(a, b, request);
  plan.threads = threads;
  return plan;
}

struct Shape {
  const char* name;
  std::int32_t w;
  std::size_t length;
  Trials trials;
};

// Trials much longer than W, W = T (no sample sees its whole window, the
// lags near +-W pair a few samples at the trial edges), a last trial cut
// short, and listed trials shorter than W.
const Shape kShapes[] = {
    {"long trials", 150, 3000, Trials::Fixed(1000)},
    {"W = T", 200, 1000, Trials::Fixed(200)},
    {"last trial cut short", 130, 1111, Trials::Fixed(300)},
    {"listed trials, some shorter than W", 100, 1500,
     Trials::List({{0, 40}, {40, 700}, {650, 1400}, {1400, 1499}, {1499, 1500}})},
};

TEST(LagBlocks, OnePairOnManyThreadsKeepsItsBits) {
  const auto channels = RandomChannels(2, 3000, 131);
  for (const Shape& shape : kShapes) {
    std::vector<std::vector<double>> first = {channels[0]}, second = {channels[1]};
    first[0].resize(shape.length);
    second[0].resize(shape.length);
    const DataSet a = SampledSet(first), b = SampledSet(second);
    for (std::int32_t normalize : {0, 1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", normalize " << normalize);
      Request whole = LaggedRequest(shape.w, shape.trials, normalize);
      whole.keep_trials = true;
      const Result one = Compute(a, &b, whole, Threads(1));
      if (shape.trials.length() > 0) {
        const Rows plugin = ClassicPluginRows<LaggedProductCorrelogram>(
            shape.w, static_cast<std::int32_t>(shape.trials.length()), ToFloat(first[0]),
            ToFloat(second[0]), normalize);
        ExpectSameRows(plugin, BatchRows(one, 0), "plug-in");
      }
      for (int threads : {2, 3, 5, 8, 15, 16}) {
        const batch::Plan plan = PlanOn(a, &b, whole, threads);
        ASSERT_GT(batch::LagBlockCount(plan), 1u) << threads << " threads";
        const Result many = Compute(a, &b, whole, Threads(threads));
        EXPECT_TRUE(SameBits(one.r, many.r)) << threads << " threads";
        EXPECT_TRUE(SameBits(one.trial_sum, many.trial_sum)) << threads << " threads";
        EXPECT_TRUE(SameBits(one.trial_count, many.trial_count)) << threads << " threads";
      }
    }
  }
}

// Fewer pairs than threads but more than one, float32 and float64 inputs,
// pairs within one set: every pair's blocks, side by side.
TEST(LagBlocks, SeveralPairsSplitAlike) {
  const auto channels = RandomChannels(3, 2400, 137);
  std::vector<std::vector<float>> singles;
  for (const auto& c : channels) singles.push_back(ToFloat(c));
  const DataSet doubles = SampledSet(channels), floats = SampledSet32(singles);
  for (const DataSet* set : {&doubles, &floats}) {
    Request request = LaggedRequest(120, Trials::Fixed(600), 1);
    request.pairs = {{0, 1}, {2, 2}, {1, 0}};
    const Result one = Compute(*set, nullptr, request, Threads(1));
    for (int threads : {5, 7, 12}) {
      const batch::Plan plan = PlanOn(*set, nullptr, request, threads);
      ASSERT_GT(batch::LagBlockCount(plan), 1u);
      EXPECT_TRUE(SameBits(one.r, Compute(*set, nullptr, request, Threads(threads)).r))
          << threads << " threads";
    }
  }
}

// Infinities and NaN in the samples: the NaN they leave in a sum is the
// same NaN whichever code path (whole row, block of lags) the bin took.
TEST(LagBlocks, NaNFromTheSamplesIsTheSameOnEveryThreadCount) {
  auto channels = RandomChannels(2, 1200, 139);
  const double inf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 5; i < 1200; i += 97) channels[0][i] = inf;
  for (std::size_t i = 11; i < 1200; i += 89) channels[1][i] = -inf;
  channels[0][600] = std::nan("");
  const DataSet set = SampledSet(channels);
  for (std::int32_t normalize : {0, 3}) {
    Request request = LaggedRequest(150, Trials::Fixed(400), normalize);
    request.pairs = {{0, 1}};
    request.keep_trials = true;
    const Result one = Compute(set, nullptr, request, Threads(1));
    for (int threads : {2, 9}) {
      const Result many = Compute(set, nullptr, request, Threads(threads));
      EXPECT_TRUE(SameBits(one.r, many.r)) << threads << " threads, normalize " << normalize;
      EXPECT_TRUE(SameBits(one.trial_sum, many.trial_sum)) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace corrkit::testing
