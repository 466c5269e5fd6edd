// All pairs of many trains go through the merged walk; an explicit pair
// list through the pairwise engine. Both must give the same integers, and
// the plug-in's.

#include <gtest/gtest.h>

#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

Request CoincidenceRequest(Trials trials, std::int32_t normalize, int threads) {
  Request request;
  request.family = Family::kClassic;
  request.window = 12;
  request.normalize = normalize;
  request.trials = std::move(trials);
  request.threads = threads;
  return request;
}

std::vector<PairIndex> EveryPair(std::size_t n_a, std::size_t n_b) {
  std::vector<PairIndex> pairs;
  for (std::size_t i = 0; i < n_a; ++i) {
    for (std::size_t j = 0; j < n_b; ++j) pairs.push_back({i, j});
  }
  return pairs;
}

TEST(MergedWalk, EqualsThePairwiseEngineOnManyTrains) {
  // Sparse and dense trains, one empty, with trials that leave gaps and
  // overlap; A x B and A x A.
  auto a_trains = RandomTrains(7, 6000, 0.01, 71);
  auto b_trains = RandomTrains(9, 6000, 0.2, 73);
  b_trains[4].clear();
  const DataSet a = EventSet(a_trains), b = EventSet(b_trains);
  const Trials layouts[] = {Trials::Fixed(500),
                            Trials::List({{0, 900}, {1500, 2600}, {2500, 4000}, {5900, 6000}})};
  for (const Trials& trials : layouts) {
    for (std::int32_t normalize : {0, 1}) {
      for (const DataSet* second : {&b, static_cast<const DataSet*>(nullptr)}) {
        SCOPED_TRACE(::testing::Message() << "fixed " << trials.fixed_length << ", normalize "
                                        << normalize << (second ? ", A x B" : ", A x A"));
        const Result merged = Compute(a, second, CoincidenceRequest(trials, normalize, 3));
        Request pairwise = CoincidenceRequest(trials, normalize, 3);
        pairwise.pairs = EveryPair(a.size(), second ? second->size() : a.size());
        const Result engine = Compute(a, second, pairwise);
        EXPECT_TRUE(SameBits(engine.r, merged.r));
      }
    }
  }
}

TEST(MergedWalk, EqualsThePluginAndEveryThreadCount) {
  const auto trains = RandomTrains(12, 4000, 0.05, 79);
  const DataSet set = EventSet(trains);
  const Result one = Compute(set, nullptr, CoincidenceRequest(Trials::Fixed(400), 1, 1));
  for (std::size_t i = 0; i < trains.size(); ++i) {
    for (std::size_t j = 0; j < trains.size(); ++j) {
      const Rows plugin = ClassicPluginRows<CoincidenceCorrelogram>(
          12, 400, ToInt32(trains[i]), ToInt32(trains[j]), 1);
      ExpectSameRows(plugin, BatchRows(one, one.PairOf(i, j)), "pair");
    }
  }
  for (int threads = 2; threads <= 16; ++threads) {
    const Result many = Compute(set, nullptr, CoincidenceRequest(Trials::Fixed(400), 1, threads));
    EXPECT_TRUE(SameBits(one.r, many.r)) << threads << " threads";
  }
}

}  // namespace
}  // namespace corrkit::testing
