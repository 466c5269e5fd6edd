// The spike-train correlogram against an oracle written from its
// definition: every difference t_b - t_a of two events in one trial,
// binned by the convention's rule applied to that difference, with the
// normalisations computed lag by lag. Then the properties the definition
// implies (mirror, upper pairs), the layouts of the trials, the agreement
// of every code path and thread count, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch/merged_coincidences.h"
#include "batch/plan.h"
#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

using Trains = std::vector<std::vector<std::int64_t>>;

// The bin of lag d, or false when no bin holds it.
bool BinOf(const CcgParameters& ccg, std::int64_t d, std::int64_t& k) {
  // Callers may read k only after a true return: it is also written for a lag that lies outside
  // the bins, where using it as an index would run past the counters.
  const std::int64_t b = ccg.bin, half = ccg.half;
  if (ccg.convention == BinConvention::kCentered) {
    // |d| / B rounded half away from zero, with the sign of d.
    const double q = static_cast<double>(std::llabs(d)) / static_cast<double>(b);
    // With B = 4, lag 1 gives q = 0.25 and bin 0, lag 2 gives 0.5 and bin 1, lag 5 gives 1.25 and
    // still bin 1, lag 6 gives bin 2. Working on |d| and restoring the sign afterwards makes BinOf
    // of -d the negative of BinOf of d, which the mirror test relies on.
    k = static_cast<std::int64_t>(std::floor(q + 0.5));
    if (d < 0) k = -k;
    return k >= -half && k <= half;
  }
  // The floor goes towards minus infinity, where integer division would go towards zero: with B =
  // 3, lag -1 belongs to bin -1 and not to bin 0. The bins run from -K to K - 1, so lag 0 opens
  // bin 0 and there is no middle bin.
  k = static_cast<std::int64_t>(std::floor(static_cast<double>(d) / static_cast<double>(b)));
  return k >= -half && k < half;
}

// Centred bins run from -K to K and include the one around lag 0, floor bins from -K to K - 1: K =
// 7 gives 15 bins or 14.
std::size_t BinCount(const CcgParameters& ccg) {
  return static_cast<std::size_t>(2 * ccg.half + (ccg.convention == BinConvention::kCentered ? 1 : 0));
}

// All pairs, a-major, as the definition gives them. `trials` are the
// [onset, offset) ranges the case means; b null: pairs within a.
std::vector<double> Oracle(const Trains& a, const Trains* b_in, const std::vector<TrialRange>& trials,
                           const CcgParameters& ccg) {
  // A null b_in makes b an alias of a, but the two cases stay distinct: self-pairs are dropped
  // only when b_in is null, so passing the same trains as a second set keeps every pair.
  const Trains& b = b_in != nullptr ? *b_in : a;
  const std::size_t bins = BinCount(ccg);
  // Both lag loops below run over [-reach, reach], so this must lie beyond the outermost bin or
  // widths and expectations would come out short. With B = 2 and K = 2 it is 12, while the last
  // centred bin ends at lag 4.
  const std::int64_t reach = 2 * (ccg.half + 1) * ccg.bin;  // past every bin
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      // Only the diagonal of a single set can pair an event with itself, and only there does the
      // self_pairs setting have an effect.
      const bool self = b_in == nullptr && i == j && !ccg.self_pairs;
      std::vector<double> count(bins, 0.0), expected(bins, 0.0);
      double references = 0;
      for (const TrialRange& trial : trials) {
        std::vector<std::int64_t> x, y;
        // Trials are half-open, so a stamp of 100 belongs to [100, 200) and not to [0, 100). Each
        // range filters the full train again, so an event inside two overlapping ranges takes part
        // in both, and one outside all of them in none.
        for (std::int64_t t : a[i]) if (t >= trial.onset && t < trial.offset) x.push_back(t);
        for (std::int64_t t : b[j]) if (t >= trial.onset && t < trial.offset) y.push_back(t);
        references += static_cast<double>(x.size());
        for (std::size_t p = 0; p < x.size(); ++p) {
          for (std::size_t q = 0; q < y.size(); ++q) {
            // Positions are compared, not stamps. Three events at stamp 3 still give 3 * 2 = 6
            // coincidences at lag 0; a test on y[q] == x[p] would lose them.
            if (self && p == q) continue;
            std::int64_t k = 0;
            // Adding half moves the lowest bin, -K, to index 0.
            if (BinOf(ccg, y[q] - x[p], k)) count[static_cast<std::size_t>(k + ccg.half)] += 1;
          }
        }
        const double n_a = static_cast<double>(x.size()), n_b = static_cast<double>(y.size());
        // Ordered pairs that can be formed in this trial. It has to leave out the same self-pairs
        // as the counting loop, or the expectation would not match the count it divides.
        const double pairs = self ? n_a * (n_a - 1) : n_a * n_b;
        const double length = static_cast<double>(trial.offset - trial.onset);
        for (std::int64_t d = -reach; d <= reach; ++d) {
          std::int64_t k = 0;
          // A trial of length L holds no two events L or more apart. Without this test the factor
          // L - |d| below would turn negative and take away from the expectation of wide bins.
          if (static_cast<double>(std::llabs(d)) >= length || !BinOf(ccg, d, k)) continue;
          // Two independent stamps spread evenly over L positions differ by d with probability (L
          // - |d|) / L^2. For 2 and 3 events in a trial of 100, lag 0 adds 6 * 100 / 10000 = 0.06.
          // The sum runs over the lags of the bin and over the trials, and the division comes once
          // at the end.
          expected[static_cast<std::size_t>(k + ccg.half)] +=
              pairs * (length - static_cast<double>(std::llabs(d))) / (length * length);
        }
      }
      for (std::size_t k = 0; k < bins; ++k) {
        // The width is counted lag by lag through BinOf, because centred bins of even B are not
        // all equally wide: B = 4 and K = 1 give 4, 3 and 4 lags. Using B for each bin would make
        // the rate of the middle bin too low.
        double width = 0;  // lags of the bin
        for (std::int64_t d = -reach; d <= reach; ++d) {
          std::int64_t m = 0;
          width += BinOf(ccg, d, m) && m + ccg.half == static_cast<std::int64_t>(k);
        }
        // Normalising comes after the last trial, so a value is a ratio of totals and not a mean
        // of per-trial ratios. A zero denominator gives NaN, while a plain count stays 0.
        double v = count[k];
        switch (ccg.normalize) {
          case CcgNormalization::kCount: break;
          case CcgNormalization::kPerReference: v = references > 0 ? v / references : kNaN; break;
          case CcgNormalization::kRate:
            // Coincidences per reference event and per lag, turned into Hz by the sampling rate: 6
            // counts from 10 references in a bin of 3 lags at 30000 Hz give 6000.
            v = references > 0 ? v * ccg.sampling_rate / (references * width) : kNaN;
            break;
          case CcgNormalization::kExpected: v = expected[k] > 0 ? v / expected[k] : kNaN; break;
        }
        // One value per bin, then the next j, then the next i. This is the order of result.r when
        // all pairs are asked for, and the comparisons go index by index.
        out.push_back(v);
      }
    }
  }
  return out;
}

// Equal, or both NaN; counts exactly, normalised values to rounding.
void ExpectClose(const std::vector<double>& expected, const std::vector<double>& actual,
                 bool exact, const std::string& what) {
  SCOPED_TRACE(what);
  // A size mismatch ends this helper before the loop can read past the shorter vector. The
  // assertion returns from the helper alone, so the calling test goes on.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t x = 0; x < expected.size(); ++x) {
    // NaN compares unequal to itself, so it needs its own branch. A NaN where a number is expected
    // still fails in either of the other two.
    if (std::isnan(expected[x])) {
      EXPECT_TRUE(std::isnan(actual[x])) << "at " << x << ": " << actual[x];
    } else if (exact) {
      EXPECT_EQ(expected[x], actual[x]) << "at " << x;
    } else {
      // The tolerance is relative: an expected 0 allows no error at all, and an expected 30000
      // allows 3e-8.
      EXPECT_NEAR(expected[x], actual[x], 1e-12 * std::fabs(expected[x])) << "at " << x;
    }
  }
}

// Small trains with the cases that break binning: equal stamps within a
// train and across trains, events at trial edges (0, 99/100, 199/200 for
// trials of 100), an empty train, and a train of one event.
const Trains kEdgy = {
    {0, 3, 3, 3, 7, 99, 100, 104, 150, 150, 199},
    {1, 3, 5, 5, 9, 10, 100, 101, 149, 150, 180, 199},
    {},
    {50},
    {2, 4, 6, 8, 10, 12, 14, 98, 99, 102, 140, 160, 170, 198},
};
// Tests below call front() and back() on each of these trains without a check, so a change of
// length, density or seed must leave every train with at least one event.
const Trains kRandom = RandomTrains(5, 3000, 0.03, 5);
// Few events over a long time: the merged walk's sparse lists.
const Trains kSparse = RandomTrains(5, 60000, 0.0015, 6);

// The layout is given twice, once as the request's trials and once as plain ranges for the oracle.
// A mistake in how the library turns a layout into ranges therefore shows up as a difference and
// is not shared by both sides. The trains are held by pointer and must outlive the case, which the
// namespace-scope sets do.
struct OracleCase {
  const char* name;
  const Trains* a;
  const Trains* b;  // null: pairs within a
  std::int32_t bin, half;
  BinConvention convention;
  bool self_pairs;
  CcgNormalization normalize;
  Trials trials;
  std::vector<TrialRange> oracle_trials;  // the ranges the trials mean
};

constexpr auto kC = BinConvention::kCentered;
constexpr auto kF = BinConvention::kFloor;
constexpr auto kCount = CcgNormalization::kCount;
constexpr auto kPerRef = CcgNormalization::kPerReference;
constexpr auto kRate = CcgNormalization::kRate;
constexpr auto kExp = CcgNormalization::kExpected;

std::vector<OracleCase> OracleCases() {
  const std::vector<TrialRange> edgy_whole = {{0, 200}};
  const std::vector<TrialRange> hundreds = {{0, 100}, {100, 200}};
  // The ranges are out of order, and {10, 60} lies inside {3, 100}, so stamps from 10 to 59 count
  // twice while stamps 0 to 2 count in no trial.
  const std::vector<TrialRange> list = {{3, 100}, {100, 150}, {150, 200}, {10, 60}};
  const std::vector<TrialRange> random_whole = {{0, kRandom[0].back() + 1}};
  std::vector<TrialRange> random_fixed;
  // Gives five ranges, the last one {2800, 3500}. The case that uses them compares raw counts, in
  // which the length of a trial plays no part.
  for (std::int64_t t = 0; t < 3000; t += 700) random_fixed.push_back({t, t + 700});
  // The whole recording's span from the earliest stamp of both sets.
  std::int64_t first = 1 << 30, last = 0;
  for (const Trains* set : {&kEdgy, &kRandom}) {
    for (const auto& train : *set) {
      // The comma joins both updates into one statement, so the emptiness test guards front() as
      // well as back(). The edgy set has an empty train, on which either call would be undefined.
      if (!train.empty()) first = std::min(first, train.front()), last = std::max(last, train.back());
    }
  }
  // The whole-recording cases on the random trains end one past this stamp so that the last event
  // falls inside the half-open range. Their oracle ranges start at 0 even if the earliest stamp is
  // later: counts and rates do not depend on the length of the trial. A case with kExpected would
  // need the exact range.
  std::int64_t random_last = 0;
  for (const auto& train : kRandom) random_last = std::max(random_last, train.back());
  return {
      {"centred B=1 K=3", &kEdgy, nullptr, 1, 3, kC, false, kCount, Trials::Whole(), edgy_whole},
      {"centred B=2 K=2", &kEdgy, nullptr, 2, 2, kC, false, kCount, Trials::Whole(), edgy_whole},
      {"centred B=5 K=1", &kEdgy, nullptr, 5, 1, kC, false, kCount, Trials::Fixed(100), hundreds},
      {"centred B=4 K=7 list", &kEdgy, nullptr, 4, 7, kC, false, kCount, Trials::List(list), list},
      {"floor B=1 K=2", &kEdgy, nullptr, 1, 2, kF, false, kCount, Trials::Whole(), edgy_whole},
      {"floor B=2 K=1", &kEdgy, nullptr, 2, 1, kF, false, kCount, Trials::Fixed(100), hundreds},
      {"floor B=3 K=9 list", &kEdgy, nullptr, 3, 9, kF, false, kCount, Trials::List(list), list},
      {"centred large K past the trials", &kEdgy, nullptr, 3, 80, kC, false, kCount,
       Trials::Fixed(100), hundreds},
      {"floor large K past the trials", &kEdgy, nullptr, 2, 130, kF, false, kCount,
       Trials::Fixed(100), hundreds},
      {"self-pairs kept", &kEdgy, nullptr, 2, 3, kC, true, kCount, Trials::Whole(), edgy_whole},
      {"self-pairs kept, floor", &kEdgy, nullptr, 3, 2, kF, true, kCount, Trials::Fixed(100),
       hundreds},
      {"span cuts the recording", &kEdgy, nullptr, 2, 5, kC, false, kCount,
       Trials::Whole({5, 150}), {{5, 150}}},
      {"span longer than the events", &kEdgy, nullptr, 3, 4, kF, false, kExp,
       Trials::Whole({0, 1000}), {{0, 1000}}},
      {"two sets, whole", &kEdgy, &kRandom, 3, 5, kC, false, kCount, Trials::Whole(),
       {{first, last + 1}}},
      {"two sets, self-pairs have no meaning", &kRandom, &kRandom, 2, 4, kC, false, kCount,
       Trials::Whole(), {{0, random_last + 1}}},
      {"random floor B=30 K=5", &kRandom, nullptr, 30, 5, kF, false, kCount, Trials::Fixed(700),
       random_fixed},
      {"random centred B=30 K=6 whole", &kRandom, nullptr, 30, 6, kC, false, kCount,
       Trials::Whole(), {{0, random_last + 1}}},
      {"sparse lists, floor", &kSparse, nullptr, 40, 20, kF, false, kCount, Trials::Whole({0, 60000}),
       {{0, 60000}}},
      {"sparse lists, centred, two sets", &kRandom, &kSparse, 25, 30, kC, false, kExp,
       Trials::Fixed(20000), {{0, 20000}, {20000, 40000}, {40000, 60000}}},
      {"per reference", &kEdgy, nullptr, 2, 3, kC, false, kPerRef, Trials::Fixed(100), hundreds},
      {"per reference, floor, self-pairs", &kEdgy, nullptr, 3, 3, kF, true, kPerRef,
       Trials::List(list), list},
      {"rate, even bins", &kEdgy, nullptr, 4, 3, kC, false, kRate, Trials::Fixed(100), hundreds},
      {"rate, floor", &kRandom, nullptr, 7, 4, kF, false, kRate, Trials::Whole(),
       {{0, random_last + 1}}},
      {"expected", &kEdgy, nullptr, 2, 3, kC, false, kExp, Trials::Fixed(100), hundreds},
      {"expected, self-pairs kept", &kEdgy, nullptr, 3, 40, kC, true, kExp, Trials::List(list),
       list},
      {"expected, floor, trials of many lengths", &kRandom, nullptr, 20, 8, kF, false, kExp,
       Trials::List({{0, 300}, {300, 1000}, {1000, 1300}, {1300, 1600}, {2000, 2900}}),
       {{0, 300}, {300, 1000}, {1000, 1300}, {1300, 1600}, {2000, 2900}}},
      {"expected, two sets", &kEdgy, &kRandom, 5, 6, kC, false, kExp, Trials::Fixed(100),
       hundreds},
  };
}

TEST(Ccg, EveryPairFollowsTheDefinition) {
  for (const OracleCase& c : OracleCases()) {
    SCOPED_TRACE(c.name);
    const DataSet a = EventSet(*c.a);
    // The empty set only gives b something to hold for a case within one set; Compute is then
    // passed a null pointer, not the address of this set.
    const DataSet b = c.b != nullptr ? EventSet(*c.b) : DataSet();
    Request request = CcgOf(c.bin, c.half, c.convention, c.self_pairs, c.normalize, c.trials);
    const Result result = Compute(a, c.b != nullptr ? &b : nullptr, request, Threads(3));
    EXPECT_EQ(result.method, Method::kBinnedCount);
    ASSERT_EQ(result.bins, BinCount(Ccg(request)));
    EXPECT_EQ(result.window, c.half);
    CcgParameters oracle = Ccg(request);
    // Counts are whole numbers well within a double and must agree exactly. The other
    // normalisations may add and divide in another order than the oracle, so they are compared to
    // rounding.
    ExpectClose(Oracle(*c.a, c.b, c.oracle_trials, oracle), result.r, c.normalize == kCount,
                "all pairs");
  }
}

// The bins' description, written out by hand for a few requests.
TEST(Ccg, BinsAreDescribed) {
  // The edges are half-open, one more of them than there are bins. For B = 4, K = 1 centred, lags
  // 2 to 5 round to bin 1, which gives the edges 2 and 6 and a count of 4, while lags -1 to 1 make
  // a middle bin of 3. A centred bin's centre is k * B; a floor bin's is the middle of its edges,
  // as -4.5 for [-6, -3).
  struct Case {
    std::int32_t bin, half;
    BinConvention convention;
    std::vector<std::int64_t> edges, lag_counts;
    std::vector<double> centres;
  } cases[] = {
      {1, 1, kC, {-1, 0, 1, 2}, {1, 1, 1}, {-1, 0, 1}},
      {2, 1, kC, {-2, 0, 1, 3}, {2, 1, 2}, {-2, 0, 2}},
      {3, 2, kC, {-7, -4, -1, 2, 5, 8}, {3, 3, 3, 3, 3}, {-6, -3, 0, 3, 6}},
      {4, 1, kC, {-5, -1, 2, 6}, {4, 3, 4}, {-4, 0, 4}},
      {3, 2, kF, {-6, -3, 0, 3, 6}, {3, 3, 3, 3}, {-4.5, -1.5, 1.5, 4.5}},
      {1, 1, kF, {-1, 0, 1}, {1, 1}, {-0.5, 0.5}},
  };
  // The binning follows from the request alone, so one short train is enough for every row.
  const Trains trains = {{1, 2}};
  const DataSet set = EventSet(trains);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bin) + " " + std::to_string(c.half));
    const Result result = Compute(
        set, nullptr, CcgOf(c.bin, c.half, c.convention, false, kRate, Trials::Whole()), Threads(3));
    EXPECT_EQ(result.binning.edges, c.edges);
    EXPECT_EQ(result.binning.lag_counts, c.lag_counts);
    EXPECT_EQ(result.binning.centres, c.centres);
    EXPECT_EQ(result.binning.bin, c.bin);
    EXPECT_EQ(result.binning.half, c.half);
    EXPECT_EQ(result.binning.convention, c.convention);
    EXPECT_EQ(result.binning.normalize, kRate);
    // The request sets no rate of its own here, so this also pins the rate that CcgOf fills in.
    EXPECT_EQ(result.binning.sampling_rate, 30000.0);
    EXPECT_EQ(result.bins, c.lag_counts.size());
  }
}

// Centred bins are symmetric: (j, i) is the reverse of (i, j), counts and
// their expectations alike.
TEST(Ccg, CentredBinsMirror) {
  const DataSet set = EventSet(kRandom);
  // Floor bins are left out because they do not mirror: with B = 3, lag 3 opens bin 1 but lag -3
  // opens bin -1, whose mirror under reversal is bin 0.
  for (std::int32_t bin : {1, 2, 5, 30}) {
    for (CcgNormalization normalize : {kCount, kExp}) {
      SCOPED_TRACE(std::to_string(bin));
      const Result result =
          Compute(set, nullptr, CcgOf(bin, 7, kC, false, normalize, Trials::Fixed(500)),
                  Threads(3));
      const std::size_t n = result.bins;
      for (std::size_t i = 0; i < kRandom.size(); ++i) {
        for (std::size_t j = 0; j < kRandom.size(); ++j) {
          const double* x = result.R(result.PairOf(i, j));
          const double* y = result.R(result.PairOf(j, i));
          // K = 7 gives 15 bins, so bin 0 is matched with bin 14 and bin 7 with itself. The
          // comparison is exact and NaN would fail it, so every bin needs a positive expectation;
          // the widest bins reach about lag 225, well inside trials of 500.
          for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(x[k], y[n - 1 - k]) << i << "," << j;
        }
      }
    }
  }
}

// Every request through every path: all pairs (the merged walk when the
// set is large enough), the same pairs listed, the upper pairs, per-trial
// rows, and every thread count give the same bits.
TEST(Ccg, EveryPathAndThreadCountGivesTheSameBits) {
  const Trains trains = RandomTrains(6, 4000, 0.04, 9);
  const Trains others = RandomTrains(5, 4000, 0.03, 10);
  const DataSet set = EventSet(trains), other = EventSet(others);
  struct Case {
    const char* name;
    bool two_sets;
    std::int32_t bin, half;
    BinConvention convention;
    bool self_pairs;
    CcgNormalization normalize;
  } cases[] = {
      {"centred count", false, 3, 10, kC, false, kCount},
      {"centred even expected", false, 4, 6, kC, false, kExp},
      {"floor per reference, self", false, 5, 8, kF, true, kPerRef},
      {"floor rate", false, 2, 5, kF, false, kRate},
      {"two sets centred rate", true, 3, 4, kC, false, kRate},
      {"two sets floor expected", true, 6, 3, kF, false, kExp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataSet* b = c.two_sets ? &other : nullptr;
    const std::size_t n_b = c.two_sets ? others.size() : trains.size();
    // Builds a new request on each call, so a pair list, keep_trials or upper_pairs set for one
    // path does not carry over into the next.
    auto request = [&] {
      return CcgOf(c.bin, c.half, c.convention, c.self_pairs, c.normalize, Trials::Fixed(900));
    };
    // The single-threaded run over all pairs is the reference that each other path is held to.
    const Result all = Compute(set, b, request(), Threads(1));
    for (int threads = 2; threads <= 8; ++threads) {
      EXPECT_TRUE(SameBits(all.r, Compute(set, b, request(), Threads(threads)).r))
          << threads << " threads";
    }
    Request listed = request();
    for (std::size_t i = 0; i < trains.size(); ++i) {
      // The list must be a-major like the rows of the full result. SameBits compares the two
      // vectors position by position, so another order would set different pairs against each
      // other.
      for (std::size_t j = 0; j < n_b; ++j) listed.pairs.push_back({i, j});
    }
    EXPECT_TRUE(SameBits(all.r, Compute(set, b, listed, Threads(4)).r)) << "listed pairs";
    Request kept = request();
    kept.keep_trials = true;
    const Result with_trials = Compute(set, b, kept, Threads(4));
    EXPECT_TRUE(SameBits(all.r, with_trials.r)) << "with per-trial rows";
    // The upper pairs exist only within one set; asking for them with a second set is refused, as
    // the refusals test checks.
    if (!c.two_sets) {
      Request upper = request();
      upper.upper_pairs = true;
      const Result half = Compute(set, nullptr, upper, Threads(4));
      EXPECT_FALSE(half.all_pairs);
      // Six trains give 6 * 7 / 2 = 21 pairs, the diagonal included.
      ASSERT_EQ(half.pair_count(), trains.size() * (trains.size() + 1) / 2);
      std::size_t p = 0;
      for (std::size_t i = 0; i < trains.size(); ++i) {
        // p steps along with j, so it numbers the rows in the order (0,0), (0,1), ..., (0,5),
        // (1,1) and so on.
        for (std::size_t j = i; j < trains.size(); ++j, ++p) {
          EXPECT_EQ(half.pairs[p].a, i);
          EXPECT_EQ(half.pairs[p].b, j);
          // Bytes are compared rather than values, so a NaN matches an identical NaN, and 0 does
          // not match -0.
          EXPECT_EQ(0, std::memcmp(half.R(p), all.R(all.PairOf(i, j)), all.bins * sizeof(double)))
              << "upper pair " << i << "," << j;
        }
      }
    }
  }
}

// The merged walk's 32-bit counters flushed into 64-bit totals many times
// a reference: the bins of the totals are those of the direct counters.
TEST(Ccg, MergedWalkFlushedEarlyGivesTheSameBins) {
  const Trains trains = RandomTrains(6, 2000, 0.1, 21);
  // A second set with the same stamps takes the A x B path and keeps each event's pairing with its
  // twin. The null pointer takes the A x A path, which leaves self-pairs out.
  const DataSet set = EventSet(trains), copy = EventSet(trains);
  // The cast gives both elements of the braced list the same type; a bare nullptr would stop its
  // element type from being deduced.
  for (const DataSet* second : {&copy, static_cast<const DataSet*>(nullptr)}) {
    for (BinConvention convention : {kC, kF}) {
      SCOPED_TRACE(std::string(second ? "A x B " : "A x A ") + BinConventionName(convention));
      const Request request = CcgOf(3, 5, convention, false, kExp, Trials::Fixed(500));
      const Result expected = Compute(set, second, request, Threads(1));
      const batch::Plan plan = batch::MakePlan(set, second, request);
      // The rest drives the merged walk by hand, so the plan has to be one that takes it. If the
      // choice of path changes, this stops the test before it runs the worker on an unsuitable
      // plan.
      ASSERT_TRUE(batch::UsesMergedWalk(plan));
      batch::MergedTrials merged(plan, 1);
      // All pieces are built before a worker is given the merged trials.
      for (std::size_t p = 0; p < merged.piece_count(); ++p) merged.BuildPiece(p);
      // Limits this low force many flushes. A total overwritten rather than added to, or a counter
      // not cleared after its flush, would change the bits.
      for (std::int64_t flush_after : {1, 7}) {
        // Totals and centre parts start at zero and are fresh for each limit, so no counts carry
        // over from the previous run. The centre buffer has one entry for each ordered pair, 36
        // for six trains.
        std::vector<double> r(expected.r.size()), centre(set.size() * set.size(), 0.0);
        batch::Outputs out;
        out.r = r.data();
        // Only the symmetric walk over centred bins is given the centre buffer; otherwise the
        // pointer keeps its default.
        if (merged.symmetric() && convention == kC) out.centre_parts = centre.data();
        batch::MergedCoincidenceWorker worker(plan, merged, flush_after);
        const std::atomic<bool> stop{false};
        // The worker is called directly, one reference after another on this thread, with a stop
        // flag that stays false.
        for (std::size_t i = 0; i < set.size(); ++i) worker.RunReference(i, out, stop);
        // Within one set, normalising is a separate pass that starts only after every reference
        // has run; keep the two loops apart. For A x B the rows are already final after
        // RunReference and are compared as they are.
        ASSERT_EQ(batch::MergedWalkNormalizesAfter(plan, merged), second == nullptr);
        if (second == nullptr) {
          for (std::size_t i = 0; i < set.size(); ++i) worker.NormalizeReference(i, out);
        }
        EXPECT_TRUE(SameBits(expected.r, r)) << "flush after " << flush_after;
      }
    }
  }
}

// Per-trial rows: each trial's counts as if it were the only trial, and
// its reference events.
TEST(Ccg, PerTrialRowsAreEachTrialsOwnCounts) {
  const std::vector<TrialRange> list = {{3, 100}, {100, 150}, {150, 200}, {10, 60}};
  Request request = CcgOf(2, 4, kC, false, kCount, Trials::List(list));
  request.keep_trials = true;
  const Result result = Compute(EventSet(kEdgy), nullptr, request, Threads(3));
  const std::size_t bins = result.bins, pairs = result.pair_count();
  for (std::size_t k = 0; k < list.size(); ++k) {
    // The oracle is given this one range as its whole layout, so neighbouring and overlapping
    // trials cannot add to the counts.
    const std::vector<double> own = Oracle(kEdgy, nullptr, {list[k]}, Ccg(request));
    for (std::size_t p = 0; p < pairs; ++p) {
      // Rows are laid out by pair, then trial, then bin. K = 4 gives 9 bins, so pair 2 in trial 1
      // starts at (2 * 4 + 1) * 9 = 81.
      const std::size_t at = (p * list.size() + k) * bins;
      const std::vector<double> row(result.trial_sum.begin() + static_cast<std::ptrdiff_t>(at),
                                    result.trial_sum.begin() + static_cast<std::ptrdiff_t>(at + bins));
      ExpectClose({own.begin() + static_cast<std::ptrdiff_t>(p * bins),
                   own.begin() + static_cast<std::ptrdiff_t>((p + 1) * bins)},
                  row, true, "trial " + std::to_string(k) + " pair " + std::to_string(p));
      double events = 0;
      // Each comparison adds 1 or 0, which counts the events of the pair's first train inside this
      // trial. Only the first bin of the row is checked against it.
      for (std::int64_t t : kEdgy[result.pairs[p].a]) events += t >= list[k].onset && t < list[k].offset;
      EXPECT_EQ(result.trial_count[at], events);
    }
  }
}

// Surrogate pairings never meet an event with itself: the self-pairs are
// left out of the observed pairing of a trial with itself only.
TEST(Ccg, SurrogatesKeepEveryPairOfTheirPairing) {
  // Two trials of 100: the one shift pairs trial 0 of A with trial 1 of B
  // and trial 1 with trial 0, on the axis of A's trial.
  Request request = CcgOf(2, 5, kC, false, kCount, Trials::Fixed(100));
  request.surrogates.method = SurrogateMethod::kShift;
  const Result result = Compute(EventSet(kEdgy), nullptr, request, Threads(3));
  // Two trials leave a single shift that is not the observed pairing, so the surrogate mean is
  // that one pairing's count and can be compared exactly.
  ASSERT_EQ(result.surrogate.count, 1u);
  Trains moved(kEdgy.size());  // B's trials swapped
  for (std::size_t c = 0; c < kEdgy.size(); ++c) {
    // Moves each event into the other trial at the same offset from its onset: 7 becomes 107 and
    // 150 becomes 50. The sort then restores the time order.
    for (std::int64_t t : kEdgy[c]) moved[c].push_back(t < 100 ? t + 100 : t - 100);
    std::sort(moved[c].begin(), moved[c].end());
  }
  // The moved trains go in as a second set, so the oracle keeps all pairs on the diagonal too.
  // Leaving out self-pairs in the shifted pairing would make the rows with i == j too small.
  ExpectClose(Oracle(kEdgy, &moved, {{0, 100}, {100, 200}}, Ccg(request)), result.surrogate.mean,
              true, "the shifted pairing");
  ExpectClose(Oracle(kEdgy, nullptr, {{0, 100}, {100, 200}}, Ccg(request)), result.r, true,
              "observed");
}

// A jitter surrogate of an autocorrelogram pairs the train with a moved
// copy of itself: an event and its own moved copy are still the same event.
// Events 1000 apart never come within a window of each other, moved or not,
// so without self-pairs every jittered autocorrelogram is empty; a second
// train with the same stamps is another train, whose moved events count.
TEST(Ccg, JitteredAutocorrelogramsLeaveEachEventsOwnCopyOut) {
  std::vector<std::int64_t> sparse;
  // The added 0 to 6 makes the spacing uneven: 100, 1101, ..., 6106, 7100, with gaps of 1001 or
  // 994. Bins of B = 2 and K = 5 end at lag 10, so a jitter of 20 cannot bring two different
  // events together.
  for (std::int64_t t = 100; t < 20000; t += 1000) sparse.push_back(t + t / 1000 % 7);
  const Trains trains = {sparse, sparse};
  for (const bool self_pairs : {false, true}) {
    Request request = CcgOf(2, 5, kC, self_pairs, kCount, Trials::Whole({0, 20000}));
    request.surrogates.method = SurrogateMethod::kJitter;
    request.surrogates.jitter = 20;
    request.surrogates.count = 50;
    const Result result = Compute(EventSet(trains), nullptr, request, Threads(3));
    const std::size_t bins = result.bins;
    double auto_total = 0, cross_total = 0;
    for (std::size_t k = 0; k < bins; ++k) {
      // Two trains give the pairs (0,0), (0,1), (1,0) and (1,1) in this order, so rows 0 and 3 are
      // the autocorrelograms and row 1 is a cross pair with the same stamps.
      auto_total += result.surrogate.mean[0 * bins + k] + result.surrogate.mean[3 * bins + k];
      cross_total += result.surrogate.mean[1 * bins + k];
    }
    SCOPED_TRACE(self_pairs ? "with self-pairs" : "without self-pairs");
    if (self_pairs) {
      EXPECT_GT(auto_total, 0.0);
    } else {
      // The mean averages counts that cannot be negative, so an exact 0 means that each of the 50
      // surrogates was empty.
      EXPECT_EQ(auto_total, 0.0);
    }
    EXPECT_GT(cross_total, 0.0);
  }
}

TEST(Ccg, EmptyTrainsCountNothing) {
  const Trains trains = {{}, {5, 9}, {}};
  const DataSet set = EventSet(trains);
  for (CcgNormalization normalize : {kCount, kPerRef, kExp}) {
    const Result result =
        Compute(set, nullptr, CcgOf(2, 3, kC, false, normalize, Trials::Whole()), Threads(3));
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        const double* row = result.R(result.PairOf(i, j));
        for (std::size_t k = 0; k < result.bins; ++k) {
          if (normalize == kCount) {
            // The events 5 and 9 lie 4 apart, which is bin 2 or -2 for B = 2. With K = 3 these are
            // indices 5 and 1, one ordered pair in each.
            EXPECT_EQ(row[k], i == 1 && j == 1 && (k == 1 || k == 5) ? 1.0 : 0.0);
          } else if (normalize == kPerRef && i == 1) {
            EXPECT_FALSE(std::isnan(row[k]));  // the reference has events
          } else if (i != 1 || j != 1) {
            // Reached by pairs with no reference events or with an expected count of 0. The pair
            // (1,1) under kExp is not asserted: its trial [5, 10) has length 5, so the outermost
            // bins, which start at lag 5, are NaN while the inner ones are numbers.
            EXPECT_TRUE(std::isnan(row[k])) << "nothing is expected";
          }
        }
      }
    }
  }
}

// The whole recording: one trial from the earliest stamp to one past the
// latest, or the span; no trial at all when there are no events.
TEST(Ccg, WholeRecordingTrials) {
  const Trains late = {{40, 55}, {48}};
  const Result found =
      Compute(EventSet(late), nullptr, CcgOf(1, 2, kC, false, kCount, Trials::Whole()), Threads(3));
  ASSERT_EQ(found.trials.size(), 1u);
  EXPECT_EQ(found.trials[0].onset, 40);
  // The latest stamp, 55, comes from the first train, and the range ends one past it so that the
  // event is counted.
  EXPECT_EQ(found.trials[0].offset, 56);
  EXPECT_EQ(found.span.onset, 40);
  EXPECT_EQ(found.span.offset, 56);
  const Result given =
      Compute(EventSet(late), nullptr, CcgOf(1, 2, kC, false, kCount, Trials::Whole({0, 1000})),
              Threads(3));
  EXPECT_EQ(given.span.onset, 0);
  EXPECT_EQ(given.span.offset, 1000);
  ASSERT_EQ(given.trials.size(), 1u);
  EXPECT_EQ(given.trials[0].offset, 1000);

  const Trains none = {{}, {}};
  for (CcgNormalization normalize : {kCount, kPerRef}) {
    const Result empty =
        Compute(EventSet(none), nullptr, CcgOf(1, 2, kC, false, normalize, Trials::Whole()),
                Threads(3));
    // Without events there is no range to build, yet the result still has its full set of rows:
    // zeros for counts, NaN where a value is divided by its reference events.
    EXPECT_TRUE(empty.trials.empty());
    EXPECT_EQ(empty.span.offset, 0);
    for (double v : empty.r) {
      if (normalize == kCount) {
        EXPECT_EQ(v, 0.0);
      } else {
        EXPECT_TRUE(std::isnan(v));
      }
    }
  }

  // Scaled and classic correlograms of event trains take the whole
  // recording as the list of its one range.
  const DataSet set = EventSet(kRandom);
  for (Family family : {Family::kClassic, Family::kScaled}) {
    Request request = family == Family::kScaled
                          ? ScaledRequest(20, 40, Trials::Whole())
                          : ClassicRequest(40, Trials::Whole(), ClassicNormalization::kNormalized);
    const Result whole = Compute(set, nullptr, request);
    std::int64_t last = 0;
    for (const auto& train : kRandom) last = std::max(last, train.back());
    // Starting from the latest stamp gives the minimum a valid upper bound, which is why the loop
    // for the last stamp has to come first.
    std::int64_t first = last;
    for (const auto& train : kRandom) first = std::min(first, train.front());
    // The same request is used again with only its trials changed, so a difference in r or sum can
    // come from the layout alone.
    request.trials = Trials::List({{first, last + 1}});
    const Result listed = Compute(set, nullptr, request);
    EXPECT_TRUE(SameBits(whole.r, listed.r)) << MethodName(whole.method);
    EXPECT_TRUE(SameBits(whole.sum, listed.sum)) << MethodName(whole.method);
    EXPECT_EQ(whole.span.onset, first);
    EXPECT_EQ(whole.span.offset, last + 1);
  }
}

// A fixed layout of trains alone starts at the trial of the earliest stamp.
TEST(Ccg, FixedLayoutStartsAtTheEarliestStampsTrial) {
  const Trains trains = {{1250, 1400, 2010}, {1330, 1999}};
  const DataSet set = EventSet(trains);
  const Request classic = ClassicRequest(20, Trials::Fixed(300));
  const Request ccg = CcgOf(3, 4, kF, false, kCount, Trials::Fixed(300));
  for (const Request& request : {classic, ccg}) {
    const Result result = Compute(set, nullptr, request);
    // The earliest stamp, 1250, lies in trial 4 of length 300, which starts at 1200, and the
    // latest, 2010, in trial 6, which ends at 2100. The trial [1500, 1800) between them holds no
    // event and is still counted.
    ASSERT_EQ(result.trials.size(), 3u) << MethodName(result.method);
    EXPECT_EQ(result.trials[0].onset, 1200);
    EXPECT_EQ(result.trials[2].offset, 2100);
  }
}

TEST(Ccg, RefusalsNameTheArgument) {
  const std::vector<std::vector<double>> channels = RandomChannels(2, 100, 3);
  const DataSet sampled = SampledSet(channels);
  const DataSet events = EventSet(kEdgy);
  const DataSet copy = EventSet(kEdgy);
  const Trains negative = {{-5, 3}};
  const DataSet early = EventSet(negative);
  // Each row starts from a request that is otherwise in order and changes what it names, so the
  // refusal can be traced to that change. Build new rows the same way; a second invalid argument
  // could trigger another message first.
  auto ccg = [](auto change) {
    Request request = CcgOf(2, 3, kC, false, kCount, Trials::Whole());
    change(request);
    return request;
  };
  // The message is a fragment that may stand anywhere in the error text. The row on wide lags asks
  // for 2^20 * 2^10 = 2^30 units, and the overlong span is written with 1ll because shifting a
  // 32-bit int by 32 is undefined.
  struct Case {
    const char* name;
    const DataSet* a;
    const DataSet* b;
    Request request;
    const char* message;
  } cases[] = {
      {"sampled A", &sampled, nullptr, ccg([](Request&) {}), "a: spike-train correlograms take event trains, not sampled"},
      {"sampled B", &events, &sampled, ccg([](Request&) {}), "b: spike-train correlograms take event trains, not sampled"},
      {"B = 0", &events, nullptr, ccg([](Request& r) { Ccg(r).bin = 0; }), "bin: the bin width B must be at least 1"},
      {"K = 0", &events, nullptr, ccg([](Request& r) { Ccg(r).half = 0; }), "half: K must be at least 1 bin"},
      {"convention", &events, nullptr, ccg([](Request& r) { Ccg(r).convention = static_cast<BinConvention>(7); }), "bins: unknown bin convention 7"},
      {"normalisation", &events, nullptr, ccg([](Request& r) { Ccg(r).normalize = static_cast<CcgNormalization>(9); }), "normalize: unknown normalisation 9"},
      {"rate without a rate", &events, nullptr, ccg([](Request& r) { Ccg(r).normalize = kRate; Ccg(r).sampling_rate = 0; }), "needs the sampling rate"},
      {"NaN rate", &events, nullptr, ccg([](Request& r) { Ccg(r).sampling_rate = std::nan(""); }), "sampling_rate: must be a finite number of Hz"},
      {"negative rate", &events, nullptr, ccg([](Request& r) { Ccg(r).sampling_rate = -1; }), "sampling_rate: must be a finite number of Hz"},
      {"infinite rate", &events, nullptr, ccg([](Request& r) { Ccg(r).sampling_rate = INFINITY; }), "sampling_rate: must be a finite number of Hz"},
      {"lags too wide", &events, nullptr, ccg([](Request& r) { Ccg(r).bin = 1 << 20; Ccg(r).half = 1 << 10; }), "reach lag"},
      {"upper and a list", &events, nullptr, ccg([](Request& r) { r.upper_pairs = true; r.pairs = {{0, 1}}; }), "pairs: the upper pairs (i <= j) and a list"},
      {"upper of two sets", &events, &copy, ccg([](Request& r) { r.upper_pairs = true; }), "omit b"},
      {"no trials", &events, nullptr, ccg([](Request& r) { r.trials = Trials(); }), "or the whole recording"},
      {"span before 0", &events, nullptr, ccg([](Request& r) { r.trials = Trials::Whole({-3, 9}); }), "span: [-3, 9) begins before 0"},
      {"span reversed", &events, nullptr, ccg([](Request& r) { r.trials = Trials::Whole({9, 3}); }), "span: [9, 3) must end after it begins"},
      {"span empty", &events, nullptr, ccg([](Request& r) { r.trials = Trials::Whole({9, 9}); }), "span: [9, 9) must end after it begins"},
      {"negative stamps", &early, nullptr, ccg([](Request&) {}), "earliest stamp is negative (-5)"},
      {"whole recording too long", &events, nullptr, ccg([](Request& r) { r.trials = Trials::Whole({0, 1ll << 32}); }), "a single trial must stay below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = RefusalOf(*c.a, c.b, c.request);
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
    // The kind is the same for every refusal, so the text is what shows that the intended check
    // answered and not another one.
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
  // The whole recording is for event trains alone, whatever the family.
  const Error error = RefusalOf(events, &sampled, ClassicRequest(5, Trials::Whole()));
  EXPECT_NE(std::string(error.what()).find("is for event trains alone"), std::string::npos)
      << error.what();
}

}  // namespace
}  // namespace corrkit::testing
