// All pairs of many trains go through the merged walk; an explicit pair
// list through the pairwise engine. Both must give the same integers, and
// the plug-in's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "batch/merged_coincidences.h"
#include "batch/plan.h"
#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

Request CoincidenceRequest(Trials trials, std::int32_t normalize) {
  return ClassicRequest(12, std::move(trials), static_cast<ClassicNormalization>(normalize));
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
        SCOPED_TRACE(::testing::Message() << "fixed " << trials.length() << ", normalize "
                                        << normalize << (second ? ", A x B" : ", A x A"));
        const Result merged = Compute(a, second, CoincidenceRequest(trials, normalize), Threads(3));
        Request pairwise = CoincidenceRequest(trials, normalize);
        pairwise.pairs = EveryPair(a.size(), second ? second->size() : a.size());
        const Result engine = Compute(a, second, pairwise, Threads(3));
        EXPECT_TRUE(SameBits(engine.r, merged.r));
      }
    }
  }
}

TEST(MergedWalk, EqualsThePluginAndEveryThreadCount) {
  const auto trains = RandomTrains(12, 4000, 0.05, 79);
  const DataSet set = EventSet(trains);
  const Result one = Compute(set, nullptr, CoincidenceRequest(Trials::Fixed(400), 1), Threads(1));
  for (std::size_t i = 0; i < trains.size(); ++i) {
    for (std::size_t j = 0; j < trains.size(); ++j) {
      const Rows plugin = ClassicPluginRows<CoincidenceCorrelogram>(
          12, 400, ToInt32(trains[i]), ToInt32(trains[j]), 1);
      ExpectSameRows(plugin, BatchRows(one, one.PairOf(i, j)), "pair");
    }
  }
  for (int threads = 2; threads <= 16; ++threads) {
    const Result many =
        Compute(set, nullptr, CoincidenceRequest(Trials::Fixed(400), 1), Threads(threads));
    EXPECT_TRUE(SameBits(one.r, many.r)) << threads << " threads";
  }
}

// The same data as a second set: all pairs of A x B then count every lag
// (the walk of two sets), where A x A counts half and mirrors.
TEST(MergedWalk, PairsWithinOneSetEqualPairsWithItsCopy) {
  auto trains = RandomTrains(10, 5000, 0.08, 83);
  trains[3].clear();  // an empty train: NaN rows and columns both ways
  const DataSet set = EventSet(trains), copy = EventSet(trains);
  const Trials layouts[] = {Trials::Fixed(700),
                            Trials::List({{0, 1200}, {1000, 2500}, {4990, 5000}})};
  for (const Trials& trials : layouts) {
    for (std::int32_t normalize : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "fixed " << trials.length() << ", normalize "
                                      << normalize);
      const Result within =
          Compute(set, nullptr, CoincidenceRequest(trials, normalize), Threads(4));
      const Result across = Compute(set, &copy, CoincidenceRequest(trials, normalize), Threads(4));
      EXPECT_TRUE(SameBits(across.r, within.r));
    }
  }
}

// Trains with exponential gaps (a mean of 1 / rate units), stamps rounded
// down, so that some repeat.
std::vector<std::vector<std::int64_t>> PoissonTrains(std::size_t count, std::int64_t span,
                                                     double rate, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gap(rate);
  std::vector<std::vector<std::int64_t>> trains(count);
  for (auto& train : trains) {
    for (double t = gap(rng); t < static_cast<double>(span); t += gap(rng)) {
      train.push_back(static_cast<std::int64_t>(t));
    }
  }
  return trains;
}

// Long trials whose lists are built in many pieces on several threads,
// dense ones (a few units per event) and sparse ones (a search per
// reference event), and trains that reach only some trials.
TEST(MergedWalk, ListsInManyPiecesDenseAndSparse) {
  struct Case {
    const char* name;
    std::int64_t span;
    double rate;
    Trials trials;
    std::size_t min_pieces;
  };
  const Case cases[] = {
      {"dense, one long trial", 300000, 0.2, Trials::Fixed(300000), 4},
      {"dense, trials with gaps", 300000, 0.2,
       Trials::List({{0, 150000}, {150000, 151000}, {160000, 299990}}), 4},
      {"sparse, one long trial", 4000000, 0.004, Trials::Fixed(4000000), 2},
      {"sparse, overlapping trials", 4000000, 0.004,
       Trials::List({{0, 3000000}, {2999000, 4000000}, {100, 200}}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto trains = PoissonTrains(6, c.span, c.rate, 89);
    trains[5].resize(trains[5].size() / 3);  // ends early: absent from later trials
    const DataSet set = EventSet(trains);
    for (std::int32_t normalize : {0, 1}) {
      Request pairwise = CoincidenceRequest(c.trials, normalize);
      pairwise.pairs = EveryPair(set.size(), set.size());
      const Result engine = Compute(set, nullptr, pairwise, Threads(1));
      for (int threads : {1, 5}) {
        const Request request = CoincidenceRequest(c.trials, normalize);
        const batch::Plan plan = batch::MakePlan(set, nullptr, request);
        ASSERT_GE(batch::MergedTrials(plan, threads).piece_count(), c.min_pieces);
        EXPECT_TRUE(SameBits(engine.r, Compute(set, nullptr, request, Threads(threads)).r))
            << "normalize " << normalize << ", " << threads << " threads";
      }
    }
  }
}

// Row keys of 64 bits: a trial nearly 2^31 units long with rows so wide
// that train x stride + time leaves 32 bits.
TEST(MergedWalk, KeysBeyond32Bits) {
  const std::int64_t length = std::numeric_limits<std::int32_t>::max() - 10000;
  std::vector<std::vector<std::int64_t>> trains(5);
  std::mt19937_64 rng(97);
  for (std::size_t j = 0; j < trains.size(); ++j) {
    for (std::int64_t centre : {std::int64_t{20}, length / 2, length - 30}) {
      for (int e = 0; e < 40; ++e) {
        trains[j].push_back(centre + static_cast<std::int64_t>(rng() % 1500));
      }
    }
    std::sort(trains[j].begin(), trains[j].end());
  }
  const DataSet set = EventSet(trains), copy = EventSet(trains);
  Request request = CoincidenceRequest(Trials::List({{0, length}}), 0);
  Classic(request).window = 1000;
  const batch::Plan plan = batch::MakePlan(set, &copy, request);
  ASSERT_FALSE(batch::MergedTrials(plan, 3).narrow());
  Request pairwise = request;
  pairwise.pairs = EveryPair(set.size(), set.size());
  const Result engine = Compute(set, &copy, pairwise, Threads(3));
  EXPECT_TRUE(SameBits(engine.r, Compute(set, &copy, request, Threads(3)).r));
  EXPECT_TRUE(SameBits(engine.r, Compute(set, nullptr, request, Threads(3)).r));
}

// The 32-bit row counters move into 64-bit totals before they could
// overflow; with the threshold lowered to a few increments the flushes run
// many times a reference, and the counts stay the same.
TEST(MergedWalk, CountersFlushedEarlyGiveTheSameCounts) {
  const auto trains = RandomTrains(8, 3000, 0.2, 101);
  const DataSet set = EventSet(trains), copy = EventSet(trains);
  for (const DataSet* second : {&copy, static_cast<const DataSet*>(nullptr)}) {
    for (std::int32_t normalize : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << (second ? "A x B" : "A x A") << ", normalize "
                                      << normalize);
      const Request request = CoincidenceRequest(Trials::Fixed(600), normalize);
      const Result expected = Compute(set, second, request, Threads(1));
      for (std::int64_t flush_after : {1, 7, 1000}) {
        const batch::Plan plan = batch::MakePlan(set, second, request);
        batch::MergedTrials merged(plan, 1);
        for (std::size_t p = 0; p < merged.piece_count(); ++p) merged.BuildPiece(p);
        std::vector<double> r(expected.r.size());
        batch::Outputs out;
        out.r = r.data();
        batch::MergedCoincidenceWorker worker(plan, merged, flush_after);
        const std::atomic<bool> stop{false};
        for (std::size_t i = 0; i < set.size(); ++i) worker.RunReference(i, out, stop);
        if (batch::MergedWalkNormalizesAfter(plan, merged)) {
          for (std::size_t i = 0; i < set.size(); ++i) worker.NormalizeReference(i, out);
        }
        EXPECT_TRUE(SameBits(expected.r, r)) << "flush after " << flush_after;
      }
    }
  }
}

// References counted before the result exists keep their rows until the
// gate opens, within a memory budget beyond which the worker waits: none,
// some or every row kept, then written, give the counts of the direct path.
TEST(MergedWalk, RowsKeptUntilTheResultExistsGiveTheSameCounts) {
  const auto trains = RandomTrains(9, 3000, 0.1, 103);
  const DataSet set = EventSet(trains), copy = EventSet(trains);
  for (const DataSet* second : {&copy, static_cast<const DataSet*>(nullptr)}) {
    SCOPED_TRACE(second ? "A x B" : "A x A");
    const Request request = CoincidenceRequest(Trials::Fixed(500), 0);
    const Result expected = Compute(set, second, request, Threads(1));
    const batch::Plan plan = batch::MakePlan(set, second, request);
    batch::MergedTrials merged(plan, 1);
    for (std::size_t p = 0; p < merged.piece_count(); ++p) merged.BuildPiece(p);
    const std::size_t row_bytes = set.size() * merged.stride() * sizeof(std::int32_t);
    for (std::size_t kept_rows : {std::size_t{0}, std::size_t{3}, set.size()}) {
      std::vector<double> r(expected.r.size());
      batch::Outputs out;
      batch::ResultGate gate;
      const std::atomic<bool> stop{false};
      batch::MergedCoincidenceWorker worker(
          plan, merged, batch::MergedCoincidenceWorker::kFlushAfter, kept_rows * row_bytes);
      // The gate opens from another thread once the worker has had time to
      // run into it; with every row kept it opens after the worker ran.
      std::thread opener;
      if (kept_rows < set.size()) {
        opener = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          out.r = r.data();
          gate.Open();
        });
      }
      for (std::size_t i = 0; i < set.size(); ++i) worker.RunReference(i, out, stop, gate);
      if (kept_rows == set.size()) {
        out.r = r.data();
        gate.Open();
      }
      worker.WriteKept(out, stop, gate);
      if (opener.joinable()) opener.join();
      EXPECT_TRUE(SameBits(expected.r, r)) << kept_rows << " rows kept";
    }
  }
}

}  // namespace
}  // namespace corrkit::testing
