// Connections from binned correlograms: the hollowed Gaussian and its
// predictor against the definition, the Poisson mid-p values against
// direct sums, the rule on made-up correlograms, thread independence and
// the refusals. (The comparison with SciPy over counts up to 1e7, and
// simulated networks, are in the Python tests.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corrkit/connections.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

// The predictor from the definition: the reflected bin of every index, the
// weights made again, the sum in the order of x.
std::vector<double> DirectPredictor(const std::vector<double>& c, double sigma, double hollow) {
  // Signed, because k - x below runs into negative indices at the left edge.
  const auto n = static_cast<long>(c.size());
  // Sigma 0.3 gives ceil(0.9) = 1 and so 3 weights; sigma 3.4 gives ceil(10.2) = 11 and so 23.
  const auto m = static_cast<long>(std::ceil(3.0 * sigma));
  std::vector<double> g;
  double total = 0.0;
  for (long x = -m; x <= m; ++x) {
    double w = std::exp(-double(x * x) / (2.0 * sigma * sigma));
    // The centre shrinks before it enters the total, so the normalised weights still sum to 1.
    // With hollow = 1 a bin's own count has no say in its prediction.
    if (x == 0) w *= 1.0 - hollow;
    g.push_back(w);
    total += w;
  }
  // A single reflection stays inside the row only while m <= n. With n = 7 and m = 6, index -6
  // reads c[5] and index 12 reads c[1].
  auto at = [&](long i) {  // ..., c[1], c[0], | c[0], ..., c[n-1] |, c[n-1], c[n-2], ...
    if (i < 0) return c[static_cast<std::size_t>(-1 - i)];
    if (i >= n) return c[static_cast<std::size_t>(2 * n - 1 - i)];
    return c[static_cast<std::size_t>(i)];
  };
  std::vector<double> out(c.size());
  for (long k = 0; k < n; ++k) {
    long double sum = 0.0L;
    // Accumulating in long double, where that is wider than double, keeps the reference's own
    // rounding small beside the tolerance of the comparison.
    for (long x = -m; x <= m; ++x) sum += static_cast<long double>(g[static_cast<std::size_t>(x + m)] / total) * at(k - x);
    out[static_cast<std::size_t>(k)] = static_cast<double>(sum);
  }
  return out;
}

// Checks the weights first and then the predictor built from them, so that a failure shows which
// of the two steps went wrong.
TEST(Connections, PredictorIsTheHollowedGaussianOverTheReflectedCorrelogram) {
  struct Case {
    double sigma, hollow;
    // Sigma 2.0 over 7 bins is the tight case: m = 6, so the sums at both edges take most of their
    // terms from reflected bins.
    std::size_t bins;
  } cases[] = {{10.0, 0.6, 201}, {1.5, 0.0, 11}, {0.3, 1.0, 7}, {2.0, 0.6, 7}, {3.4, 0.25, 31}};
  std::mt19937 rng(4);
  std::poisson_distribution<int> draw(30.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sigma " << c.sigma << " hollow " << c.hollow << " bins " << c.bins);
    const std::vector<double> w = HollowGaussian(c.sigma, c.hollow);
    const auto m = static_cast<std::size_t>(std::ceil(3.0 * c.sigma));
    // Stops the test on a wrong size, since w[m] and w[m + 1] are read below.
    ASSERT_EQ(w.size(), 2 * m + 1);
    double sum = 0.0;
    for (double v : w) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-15);
    // The normalisation cancels in the ratio of the centre to its neighbour, which leaves the
    // hollowing alone. With hollow = 1 the ratio is 0.
    EXPECT_NEAR(w[m] / w[m + 1], (1.0 - c.hollow) / std::exp(-1.0 / (2.0 * c.sigma * c.sigma)), 1e-13);
    std::vector<double> counts(c.bins);
    for (double& v : counts) v = draw(rng);
    counts.front() = 400.0;  // edges far from the rest show the reflection
    counts.back() = 0.0;
    std::vector<double> out(c.bins);
    Predictor(counts.data(), c.bins, w, out.data());
    const std::vector<double> direct = DirectPredictor(counts, c.sigma, c.hollow);
    // The tolerance grows with the prediction, and the added 1 keeps it usable where the
    // prediction is near 0.
    for (std::size_t k = 0; k < c.bins; ++k) EXPECT_NEAR(out[k], direct[k], 1e-12 * (1.0 + direct[k])) << k;
  }
  // A flat correlogram predicts itself, edges included.
  const std::vector<double> flat(21, 7.0);
  std::vector<double> out(21);
  // The weights sum to 1 and reflection only brings in more sevens, so an edge bin that lost
  // weight outside the row would fall below 7.
  Predictor(flat.data(), flat.size(), HollowGaussian(2.5, 0.6), out.data());
  for (double v : out) EXPECT_NEAR(v, 7.0, 1e-13);
}

// Mid-p values by direct sums of the mass function in long double, from
// k = 0 (fine for small means and counts).
MidP DirectMidP(int n, double mean) {
  // Every tail summed on its own (for means <= 60 the terms beyond k = 600
  // are negligible), smallest terms first.
  std::vector<long double> f(600);
  f[0] = std::exp(-static_cast<long double>(mean));
  // Each mass follows from the one before, f[k] = f[k-1] * mean / k, which avoids factorials and
  // powers that would overflow.
  for (int k = 1; k < 600; ++k) f[k] = f[k - 1] * static_cast<long double>(mean) / k;
  long double below = 0.0L, above = 0.0L;
  // Does not run for n = 0, where nothing lies below the count.
  for (int k = n - 1; k >= 0; --k) below += f[k];
  for (int k = 599; k > n; --k) above += f[k];
  const long double at = f[n];
  // Half of the mass at n goes to each side, so the two values add up to 1. For n = 0 and mean 1
  // the mass at 0 is 0.368, which gives a deficit of 0.184 and an excess of 0.816.
  return MidP{static_cast<double>(above + at / 2), static_cast<double>(below + at / 2)};
}

// Crosses means with counts on both sides of them, so both tails are tested where they are tiny
// and where they are close to 1.
TEST(Connections, PoissonMidPAgainstDirectSums) {
  const double means[] = {1e-9, 0.01, 0.3, 1.0, 2.5, 7.0, 12.5, 30.0, 60.0};
  const int counts[] = {0, 1, 2, 3, 5, 8, 12, 13, 20, 35, 60, 90};
  for (double mean : means) {
    for (int n : counts) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " mean " << mean);
      const MidP got = PoissonMidP(n, mean), want = DirectMidP(n, mean);
      // The error is relative, so a tiny tail must be right in its leading digits too. For n = 90
      // and mean 1e-9 the expected excess underflows to 0 as a double, and the 1e-300 keeps the
      // tolerance above zero.
      EXPECT_NEAR(got.excess, want.excess, 1e-13 * want.excess + 1e-300);
      EXPECT_NEAR(got.deficit, want.deficit, 1e-13 * want.deficit + 1e-300);
    }
  }
  // No mean: all the mass at 0.
  EXPECT_EQ(PoissonMidP(0, 0.0).excess, 0.5);
  // With all the mass below the count nothing is left for the excess, and the deficit takes
  // everything.
  EXPECT_EQ(PoissonMidP(3, 0.0).excess, 0.0);
  EXPECT_EQ(PoissonMidP(3, 0.0).deficit, 1.0);
}

// A made-up correlogram of 41 centred bins (lags -20..20), flat at `level`
// with some bins changed.
struct Shape {
  const char* name;
  std::vector<std::pair<int, double>> changes;  // (lag, count)
  // The number of reference spikes. It divides the summed excess into the transmission and decides
  // whether the pair is testable.
  std::int64_t reference;
  ConnectionKind excitatory, inhibitory;
  int peak;  // the expected peak lag of the finding (0: none)
  bool zero_lag_peak;
};

// All shapes go into one call as consecutive rows, so shapes[p] is judged by entry p of each
// result. Where a finding is expected, its numbers are worked out again from the row and the
// returned predictor.
TEST(Connections, TheRuleOnMadeUpCorrelograms) {
  const double level = 100.0;
  ConnectionOptions options;
  // The Gaussian then reaches ceil(12) = 12 bins each side, well within the 41 bins.
  options.sigma = 4.0;
  options.threads = 2;
  const ConnectionKind none = ConnectionKind::kNone, exc = ConnectionKind::kExcitatory,
                       inh = ConnectionKind::kInhibitory, syn = ConnectionKind::kSynchrony;
  // The shadow cases turn on which change is larger. A trough to 40 (60 below the level) yields to
  // an opposite peak of 300 (200 above), while a trough to 5 (95 below) stands against a peak of
  // 160 (60 above). A trough next to a zero-lag peak is still reported among the inhibitory
  // findings, but as kSynchrony.
  const Shape shapes[] = {
      {"flat", {}, 1000, none, none, 0, false},
      {"peak after the reference", {{3, 190}}, 1000, exc, none, 3, false},
      {"the larger of two peaks", {{2, 160}, {4, 200}}, 1000, exc, none, 4, false},
      {"peak before the reference", {{-3, 190}}, 1000, none, none, 0, false},
      {"peak on both sides", {{3, 190}, {-4, 190}}, 1000, none, none, 0, false},
      {"peak higher than its mirror", {{3, 190}, {-4, 170}}, 1000, exc, none, 3, false},
      {"peaks outside the window (lag 1: a zero-lag peak)", {{1, 190}, {6, 190}}, 1000, none, none, 0, true},
      {"small peak", {{3, 125}}, 1000, none, none, 0, false},
      {"trough after the reference", {{5, 30}}, 1000, none, inh, 5, false},
      {"trough on both sides", {{5, 30}, {-7, 30}}, 1000, none, none, 0, false},
      {"trough outside the window", {{10, 30}}, 1000, none, none, 0, false},
      {"trough facing a stronger peak (its shadow)", {{-3, 300}, {5, 40}}, 1000, none, none, 0, false},
      {"peak facing a stronger trough (its shadow)", {{-5, 0}, {3, 150}}, 1000, none, none, 0, false},
      {"trough beside a stronger peak", {{2, 300}, {7, 40}}, 1000, exc, none, 2, false},
      {"reciprocal, the inhibition stronger", {{-3, 160}, {5, 5}}, 1000, none, inh, 5, false},
      {"troughs beside a zero-lag peak", {{0, 400}, {5, 30}, {-5, 40}}, 1000, none, syn, 5, true},
      {"zero-lag peak alone", {{0, 400}}, 1000, none, none, 0, true},
      {"too few reference spikes", {{3, 190}, {5, 30}}, 99, none, none, 0, false},
  };
  const std::size_t bins = 41;
  std::vector<double> counts;
  std::vector<std::int64_t> reference;
  for (const Shape& s : shapes) {
    std::vector<double> row(bins, level);
    // Bin 20 is lag 0, so lag -3 lands in bin 17 and lag 5 in bin 25.
    for (auto [lag, value] : s.changes) row[static_cast<std::size_t>(20 + lag)] = value;
    counts.insert(counts.end(), row.begin(), row.end());
    reference.push_back(s.reference);
  }
  const ConnectionResult result = TestConnections(counts.data(), std::size(shapes), bins, reference.data(), options);
  for (std::size_t p = 0; p < std::size(shapes); ++p) {
    const Shape& s = shapes[p];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(result.excitatory[p].kind, s.excitatory);
    EXPECT_EQ(result.inhibitory[p].kind, s.inhibitory);
    EXPECT_EQ(result.zero_lag_peak[p] != 0, s.zero_lag_peak);
    // The row with 99 reference spikes has a clear peak and a clear trough, so only the limit of
    // 100 can keep it from being reported.
    EXPECT_EQ(result.testable[p] != 0, s.reference >= 100);
    // No shape expects both kinds, so one reference serves for either. Where neither is expected
    // the choice is arbitrary and the next line skips the row.
    const ConnectionFinding& found = s.excitatory != none ? result.excitatory[p] : result.inhibitory[p];
    if (s.peak == 0) continue;
    EXPECT_EQ(found.peak_lag, s.peak);
    // The finding's numbers from the rows and the definitions.
    const double* c = counts.data() + p * bins;
    const double* pred = result.predictor.data() + p * bins;
    const bool excess = s.excitatory != none;
    // The window comes from the options, so these checks follow a change of its defaults.
    const int first = excess ? options.excitatory_first : options.inhibitory_first;
    const int last = excess ? options.excitatory_last : options.inhibitory_last;
    double sum = 0.0;
    // The whole window is summed, not just the peak bin, so the neighbours' small differences from
    // the predictor count as well.
    for (int k = first; k <= last; ++k) sum += c[20 + k] - pred[20 + k];
    EXPECT_EQ(found.count, c[20 + s.peak]);
    EXPECT_EQ(found.predictor, pred[20 + s.peak]);
    EXPECT_NEAR(found.transmission, sum / double(s.reference), 1e-12);
    // An excess gives a positive transmission and a deficit a negative one.
    EXPECT_EQ(excess, found.transmission > 0.0);
    const MidP mid = PoissonMidP(c[20 + s.peak], pred[20 + s.peak]);
    // The mid-p value at the peak is multiplied by the number of bins in the window, for having
    // searched them all, and capped at 1. A window of 4 bins turns 1e-6 into 4e-6. Exact equality
    // is fair because the inputs are the same doubles.
    EXPECT_EQ(found.p, std::min(1.0, (excess ? mid.excess : mid.deficit) * (last - first + 1)));
    EXPECT_LT(found.p, 0.001);
  }
}

// One thread gives the baseline, and runs with more threads must reproduce it bit for bit, not
// merely closely.
TEST(Connections, SameBitsForEveryThreadCount) {
  const std::size_t pairs = 300, bins = 201;
  std::mt19937 rng(9);
  std::vector<double> counts(pairs * bins);
  std::vector<std::int64_t> reference(pairs);
  for (std::size_t p = 0; p < pairs; ++p) {
    // Means run from 0.5 to 36.5 and repeat every 37 pairs, so sparse and dense rows are mixed
    // through the whole range of pairs.
    std::poisson_distribution<int> draw(0.5 + static_cast<double>(p % 37));
    for (std::size_t k = 0; k < bins; ++k) counts[p * bins + k] = draw(rng);
    // The centre is bin 100, so this is lag +2. The added counts are 0, 8, 16, 24 or 32, and one
    // pair in five gets none.
    counts[p * bins + 103] += static_cast<double>(p % 5) * 8.0;
    // Pairs 0 to 33 have at most 99 reference spikes and pair 0 has none, so rows on both sides of
    // the limit of 100 are compared.
    reference[p] = static_cast<std::int64_t>(p * 3);
  }
  ConnectionOptions options;
  options.threads = 1;
  const ConnectionResult one = TestConnections(counts.data(), pairs, bins, reference.data(), options);
  auto same = [](const ConnectionRows& x, const ConnectionRows& y) {
    // The sizes are compared first so that memcmp cannot read past the shorter rows. Comparing
    // bytes also tells 0.0 from -0.0 and accepts a NaN that has the same bits.
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  // 300 pairs do not divide evenly by 16, so that run cannot give every thread the same share.
  for (int threads : {3, 16}) {
    options.threads = threads;
    const ConnectionResult other = TestConnections(counts.data(), pairs, bins, reference.data(), options);
    EXPECT_TRUE(same(one.predictor, other.predictor)) << threads;
    EXPECT_TRUE(same(one.p_excess, other.p_excess)) << threads;
    EXPECT_TRUE(same(one.p_deficit, other.p_deficit)) << threads;
    EXPECT_EQ(one.testable, other.testable);
    for (std::size_t p = 0; p < pairs; ++p) {
      EXPECT_EQ(one.excitatory[p].kind, other.excitatory[p].kind);
      EXPECT_EQ(std::memcmp(&one.excitatory[p].transmission, &other.excitatory[p].transmission, sizeof(double)), 0);
    }
  }
  int found = 0;
  for (std::size_t p = 0; p < pairs; ++p) found += one.excitatory[p].kind == ConnectionKind::kExcitatory;
  // Without a finding the comparison of kinds above would pass on empty results.
  EXPECT_GT(found, 0);  // the planted excesses at lag +2
}

// Every value of the result's rows is written, at its pair's place: the
// rows of a result larger than a huge page (which the library leaves
// unfilled for its workers) against the pieces applied to each pair and
// bin on their own.
TEST(Connections, EveryRowIsItsPairsPredictorAndMidP) {
  // 1400 * 201 * 8 = 2,251,200 bytes, just over a huge page of 2 MiB (2,097,152 bytes).
  const std::size_t pairs = 1400, bins = 201;  // 2.25 MB per row set
  std::mt19937 rng(12);
  std::vector<double> counts(pairs * bins);
  for (std::size_t p = 0; p < pairs; ++p) {
    std::poisson_distribution<int> draw(0.2 + static_cast<double>(p % 90));
    for (std::size_t k = 0; k < bins; ++k) counts[p * bins + k] = draw(rng);
  }
  const std::vector<std::int64_t> reference(pairs, 1000);
  ConnectionOptions options;
  options.threads = 4;
  const ConnectionResult result = TestConnections(counts.data(), pairs, bins, reference.data(), options);
  // The loops below index up to pairs * bins, so a wrong size must end the test here.
  ASSERT_EQ(result.predictor.size(), pairs * bins);
  ASSERT_EQ(result.p_excess.size(), pairs * bins);
  ASSERT_EQ(result.p_deficit.size(), pairs * bins);
  // Made from the same options as the call, since other weights would change the bits of every
  // predictor.
  const std::vector<double> weights = HollowGaussian(options.sigma, options.hollow);
  std::vector<double> predictor(bins);
  std::size_t wrong = 0, first_wrong = pairs * bins;
  for (std::size_t p = 0; p < pairs; ++p) {
    Predictor(counts.data() + p * bins, bins, weights, predictor.data());
    for (std::size_t k = 0; k < bins; ++k) {
      const std::size_t at = p * bins + k;
      const MidP mid = PoissonMidP(counts[at], predictor[k]);
      const bool same = std::memcmp(&result.predictor[at], &predictor[k], sizeof(double)) == 0 &&
                        std::memcmp(&result.p_excess[at], &mid.excess, sizeof(double)) == 0 &&
                        std::memcmp(&result.p_deficit[at], &mid.deficit, sizeof(double)) == 0;
      // The count rises at every mismatch but the place is kept only for the first. This gives one
      // message in place of up to 281,400.
      if (!same && wrong++ == 0) first_wrong = at;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at pair " << first_wrong / bins << ", bin " << first_wrong % bins;
}

// Each case spoils one thing in an otherwise acceptable call and expects the exact message, so the
// wording and the reported numbers are part of what is tested.
TEST(Connections, Refusals) {
  std::vector<double> counts(2 * 21, 5.0);
  const std::vector<std::int64_t> reference{500, 500};
  struct Case {
    const char* name;
    std::size_t bins;
    double bad;  // written at pair 1, bin 4, when not 5
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(ConnectionOptions&);
    const char* message;
  } cases[] = {
      {"even bins", 20, 5.0, [](ConnectionOptions&) {}, "connections: the correlograms need centred bins (an odd number of bins), got 20"},
      {"negative count", 21, -1.0, [](ConnectionOptions&) {}, "connections: pair 1, bin 4: counts must be whole numbers >= 0, got -1.000000"},
      {"fractional count", 21, 2.5, [](ConnectionOptions&) {}, "connections: pair 1, bin 4: counts must be whole numbers >= 0, got 2.500000"},
      {"NaN count", 21, std::nan(""), [](ConnectionOptions&) {}, "connections: pair 1, bin 4: counts must be whole numbers >= 0, got nan"},
      {"window too wide", 21, 5.0, [](ConnectionOptions& o) { o.inhibitory_last = 11; }, "connections: inhibitory window: bins 2 .. 11 must satisfy 1 <= first <= last <= 10 (the correlogram's half-width in bins)"},
      {"window at lag 0", 21, 5.0, [](ConnectionOptions& o) { o.excitatory_first = 0; }, "connections: excitatory window: bins 0 .. 5 must satisfy 1 <= first <= last <= 10 (the correlogram's half-width in bins)"},
      {"alpha", 21, 5.0, [](ConnectionOptions& o) { o.alpha_inhibitory = 0.0; }, "connections: alpha_inhibitory: must lie in (0, 1), got 0.000000"},
      {"Gaussian wider than the correlogram", 21, 5.0, [](ConnectionOptions& o) { o.sigma = 7.5; }, "connections: sigma: the Gaussian reaches m = ceil(3 sigma) = 23 bins each side, more than the correlogram's 21 bins"},
      {"hollow", 21, 5.0, [](ConnectionOptions& o) { o.hollow = 1.5; }, "connections: hollow: the hollowed fraction must lie in [0, 1], got 1.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> data(2 * c.bins, 5.0);
    // Row 1 starts at c.bins, so this is pair 1, bin 4, the place named in the messages. Writing 5
    // leaves the data unchanged.
    data[c.bins + 4] = c.bad;
    ConnectionOptions options;
    // Set before the case's change, so that a case can override it. Sigma 2 reaches 6 bins and
    // fits, while 7.5 reaches ceil(22.5) = 23, more than the 21 bins.
    options.sigma = 2.0;
    c.change(options);
    try {
      TestConnections(data.data(), 2, c.bins, reference.data(), options);
      // Reached only if the call returns, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace corrkit::testing
