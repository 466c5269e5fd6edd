// The FFT method of the lagged-product correlogram against the definition:
// per lag, the sum of the products A(t) B(t + d) of the samples as the
// direct method sees them (rounded to float32), taken in long double over
// every trial. The FFT's error at a lag must stay within a small multiple
// of the double epsilon times the sum of the lag's absolute products; the
// single-precision direct method's error on the same data is printed
// beside it. Pair counts, normalisations, per-trial rows, surrogates and
// refusals follow the direct method.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "batch/fft_products.h"
#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit {
namespace {

using testing::RandomChannels;
using testing::RandomTrains;
using testing::RefusalOf;
using testing::SameBits;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// The definition, per lag d = k - W: the sum over the trials of the
// products of the float32-rounded samples, and of their absolute values,
// at the given lags.
struct Reference {
  std::vector<long double> sum, magnitude;
  std::vector<std::int64_t> pairs;
  // The sum over the trials of the product of the two signals' norms,
  // which bounds an FFT's error at every lag alike.
  long double norms = 0.0L;
};

Reference Define(const std::vector<double>& a, const std::vector<double>& b,
                 const std::vector<TrialRange>& trials, std::int32_t w,
                 const std::vector<std::int32_t>& lags) {
  Reference ref;
  const std::size_t bins = static_cast<std::size_t>(2 * w + 1);
  ref.sum.assign(bins, 0.0L);
  ref.magnitude.assign(bins, 0.0L);
  ref.pairs.assign(bins, 0);
  for (const TrialRange& trial : trials) {
    const std::int64_t n = trial.offset - trial.onset;
    long double norm_a = 0.0L, norm_b = 0.0L;
    for (std::int64_t t = 0; t < n; ++t) {
      const long double x = static_cast<float>(a[static_cast<std::size_t>(trial.onset + t)]);
      const long double y = static_cast<float>(b[static_cast<std::size_t>(trial.onset + t)]);
      norm_a += x * x;
      norm_b += y * y;
    }
    ref.norms += std::sqrt(norm_a) * std::sqrt(norm_b);
    for (const std::int32_t d : lags) {
      const auto k = static_cast<std::size_t>(d + w);
      for (std::int64_t t = std::max<std::int64_t>(0, -d); t < n && t + d < n; ++t) {
        const long double x = static_cast<float>(a[static_cast<std::size_t>(trial.onset + t)]);
        const long double y = static_cast<float>(b[static_cast<std::size_t>(trial.onset + t + d)]);
        ref.sum[k] += x * y;
        ref.magnitude[k] += std::fabs(x * y);
        ++ref.pairs[k];
      }
    }
  }
  return ref;
}

// Every lag, or for wide windows on long recordings a spread of them that
// includes both ends and lag 0.
std::vector<std::int32_t> LagsToCheck(std::int32_t w, std::int64_t samples) {
  std::vector<std::int32_t> lags;
  const std::int64_t products = samples * (2 * static_cast<std::int64_t>(w) + 1);
  const std::int32_t step = products <= 40000000 ? 1 : std::max(1, (2 * w + 1) / 60);
  for (std::int32_t d = -w; d <= w; d += step) lags.push_back(d);
  for (const std::int32_t d : {-w + 1, -1, 0, 1, w - 1, w}) {
    if (d >= -w && d <= w && std::find(lags.begin(), lags.end(), d) == lags.end()) lags.push_back(d);
  }
  return lags;
}

struct Recording {
  const char* what;
  std::size_t length;
  Trials trials;
  std::int32_t window;
  bool float32 = false;
};

std::vector<Recording> Recordings() {
  return {
      {"1 kHz trials", 20000, Trials::Fixed(2000), 100},
      {"partial last trial", 10500, Trials::Fixed(2000), 150},
      {"W = T", 3000, Trials::Fixed(300), 300},
      {"30 kHz, W = 1500", 120000, Trials::Fixed(60000), 1500, true},
      {"one long trial in pieces", 300000, Trials::Fixed(300000), 40},
      {"a wide window, in pieces", 129000, Trials::Fixed(129000), 3000},
      {"trials of different lengths, some shorter than W", 20010,
       Trials::List({{0, 5000}, {5000, 5300}, {6000, 20000}, {20000, 20010}}), 200, true},
  };
}

std::vector<TrialRange> RangesOf(const Recording& rec) {
  if (rec.trials.kind() == Trials::Kind::kList) return rec.trials.ranges();
  std::vector<TrialRange> ranges;
  const auto n = static_cast<std::int64_t>(rec.length);
  for (std::int64_t t = 0; t < n; t += rec.trials.length()) {
    ranges.push_back({t, std::min(n, t + rec.trials.length())});
  }
  return ranges;
}

Request PairRequest(const Recording& rec, ClassicAlgorithm algorithm, std::int32_t flag) {
  Request request = testing::ClassicRequest(rec.window, rec.trials,
                                            static_cast<ClassicNormalization>(flag), algorithm);
  request.pairs = {{0, 1}};
  return request;
}

Result ComputePair(const Recording& rec, const std::vector<std::vector<double>>& channels,
           ClassicAlgorithm algorithm, std::int32_t flag) {
  if (rec.float32) {
    const std::vector<std::vector<float>> singles = {testing::ToFloat(channels[0]),
                                                     testing::ToFloat(channels[1])};
    return Compute(testing::SampledSet32(singles), nullptr, PairRequest(rec, algorithm, flag),
                   testing::Threads(2));
  }
  return Compute(testing::SampledSet(channels), nullptr, PairRequest(rec, algorithm, flag),
                 testing::Threads(2));
}

std::int64_t LongestTransform(const Recording& rec) {
  std::int64_t longest = 0;
  for (const TrialRange& t : RangesOf(rec)) {
    longest = std::max(longest, batch::FftLayoutFor(t.offset - t.onset, rec.window).length);
  }
  return longest;
}

// An FFT's rounding spreads over all lags alike, bounded by the norms of
// the signals: so the error of a lag is a small multiple of the double
// epsilon times its absolute products wherever most samples take part in
// the lag, and stays within that multiple of the norms at the far lags of
// short trials, where few products remain.
TEST(FftProducts, EveryLagWithinASmallMultipleOfTheDoubleEpsilonOfItsAbsoluteProducts) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  std::uint32_t seed = 11;
  for (const Recording& rec : Recordings()) {
    SCOPED_TRACE(rec.what);
    const auto channels = RandomChannels(2, rec.length, seed++);
    const std::vector<TrialRange> trials = RangesOf(rec);
    const std::vector<std::int32_t> lags = LagsToCheck(rec.window, static_cast<std::int64_t>(rec.length));
    const Reference ref = Define(channels[0], channels[1], trials, rec.window, lags);
    const Result fft = ComputePair(rec, channels, ClassicAlgorithm::kFft, 0);
    const Result direct = ComputePair(rec, channels, ClassicAlgorithm::kDirect, 0);
    const double c = 8.0 * std::log2(static_cast<double>(LongestTransform(rec)));
    std::int64_t samples = 0;
    for (const TrialRange& t : trials) samples += t.offset - t.onset;
    double worst_fft = 0.0, worst_direct = 0.0, worst_norms = 0.0;
    for (const std::int32_t d : lags) {
      SCOPED_TRACE(d);
      const auto k = static_cast<std::size_t>(d + rec.window);
      const double scale = static_cast<double>(ref.magnitude[k]);
      const double exact = static_cast<double>(ref.sum[k]);
      const double error = std::fabs(fft.r[k] - exact);
      if (ref.pairs[k] == 0) {
        EXPECT_EQ(fft.r[k], 0.0) << "a lag without pairs";
        continue;
      }
      EXPECT_LE(error, c * kEps * static_cast<double>(ref.norms));
      worst_norms = std::max(worst_norms, error / (kEps * static_cast<double>(ref.norms)));
      if (2 * ref.pairs[k] >= samples) {
        EXPECT_LE(error, c * kEps * scale);
        worst_fft = std::max(worst_fft, error / (kEps * scale));
        worst_direct = std::max(worst_direct, std::fabs(direct.r[k] - exact) / (kEps * scale));
      }
    }
    std::printf("[ accuracy ] %-50s per lag: FFT %5.2f eps, direct (float32) %.2e eps = %.1e of the "
                "absolute products; FFT %5.2f eps of the norms; bound %.0f eps\n",
                rec.what, worst_fft, worst_direct, worst_direct * kEps, worst_norms, c);
  }
}

// The normalisations of the direct method, with its pair counts, applied
// in double to the FFT's sums: checked against the definition.
TEST(FftProducts, NormalisationsAndPairCountsAreTheDirectMethods) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  const Recording rec = Recordings().back();  // trials shorter than W: lags without pairs
  const auto channels = RandomChannels(2, rec.length, 99);
  std::vector<std::int32_t> lags;
  for (std::int32_t d = -rec.window; d <= rec.window; ++d) lags.push_back(d);
  const Reference ref = Define(channels[0], channels[1], RangesOf(rec), rec.window, lags);
  const double c = 8.0 * std::log2(static_cast<double>(LongestTransform(rec)));
  const auto z = static_cast<double>(ref.pairs[static_cast<std::size_t>(rec.window)]);
  for (const std::int32_t flag : {0, 1, 2, 3}) {
    SCOPED_TRACE(flag);
    const Result fft = ComputePair(rec, channels, ClassicAlgorithm::kFft, flag);
    for (std::size_t k = 0; k < lags.size(); ++k) {
      const double s = static_cast<double>(ref.sum[k]);
      const auto pairs = static_cast<double>(ref.pairs[k]);
      double expected = s, scale = 1.0;
      if (flag == 1) {
        expected = s / z;
        scale = 1.0 / z;
      } else if ((flag == 2 || flag == 3) && pairs > 0) {
        scale = flag == 2 ? z / pairs : 1.0 / pairs;
        expected = s * scale;
      }
      const double bound = c * kEps * static_cast<double>(ref.magnitude[k]) * scale +
                           4 * kEps * std::fabs(expected);
      EXPECT_NEAR(fft.r[k], expected, bound) << "lag " << lags[k];
      if (pairs == 0) {
        EXPECT_EQ(fft.r[k], 0.0) << "lag " << lags[k];
      }
    }
  }
}

// Per-trial rows: the raw sums of each trial alone and exactly the direct
// method's pair counts.
TEST(FftProducts, PerTrialRowsHaveTheDirectPairCounts) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  const Recording rec = Recordings()[1];  // a partial last trial
  const auto channels = RandomChannels(3, rec.length, 5);
  Request request = PairRequest(rec, ClassicAlgorithm::kFft, 3);
  request.pairs.clear();
  request.keep_trials = true;
  const DataSet set = testing::SampledSet(channels);
  const Result fft = Compute(set, nullptr, request, testing::Threads(2));
  testing::Classic(request).algorithm = ClassicAlgorithm::kDirect;
  const Result direct = Compute(set, nullptr, request, testing::Threads(2));
  EXPECT_EQ(fft.trial_count, direct.trial_count);
  const std::vector<TrialRange> trials = RangesOf(rec);
  const std::size_t bins = fft.bins;
  std::vector<std::int32_t> lags;
  for (std::int32_t d = -rec.window; d <= rec.window; ++d) lags.push_back(d);
  for (std::size_t p = 0; p < fft.pairs.size(); ++p) {
    for (std::size_t t = 0; t < trials.size(); ++t) {
      SCOPED_TRACE(std::to_string(p) + ", trial " + std::to_string(t));
      const Reference ref = Define(channels[fft.pairs[p].a], channels[fft.pairs[p].b], {trials[t]},
                                   rec.window, lags);
      const double c = 8.0 * std::log2(static_cast<double>(
                                 batch::FftLayoutFor(trials[t].offset - trials[t].onset, rec.window).length));
      for (std::size_t k = 0; k < bins; ++k) {
        const double got = fft.trial_sum[(p * trials.size() + t) * bins + k];
        EXPECT_NEAR(got, static_cast<double>(ref.sum[k]),
                    c * kEps * static_cast<double>(ref.magnitude[k]));
      }
    }
  }
}

TEST(FftProducts, EveryThreadCountGivesTheSameBits) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  const auto channels = RandomChannels(5, 30000, 3);
  const DataSet set = testing::SampledSet(channels);
  // Four trials and a partial one.
  Request request = testing::ClassicRequest(700, Trials::Fixed(7000),
                                            ClassicNormalization::kUnnormalizedUnbiased,
                                            ClassicAlgorithm::kFft);
  request.keep_trials = true;
  const Result one = Compute(set, nullptr, request, testing::Threads(1));
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    const Result many = Compute(set, nullptr, request, testing::Threads(threads));
    EXPECT_TRUE(SameBits(one.r, many.r));
    EXPECT_TRUE(SameBits(one.trial_sum, many.trial_sum));
  }
}

// Surrogates pair trials of A with other trials of B over their common
// length; the FFT method gives the direct method's values to rounding.
TEST(FftProducts, SurrogatesFollowTheDirectMethod) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  const auto channels = RandomChannels(2, 9000, 21);
  const DataSet set = testing::SampledSet(channels);
  Request request = testing::ClassicRequest(
      60, Trials::List({{0, 2000}, {2000, 3500}, {3500, 6000}, {6000, 9000}}),
      ClassicNormalization::kUnnormalized, ClassicAlgorithm::kFft);
  request.pairs = {{0, 1}};
  request.surrogates.method = SurrogateMethod::kShift;
  const Result fft = Compute(set, nullptr, request);
  testing::Classic(request).algorithm = ClassicAlgorithm::kDirect;
  const Result direct = Compute(set, nullptr, request);
  ASSERT_EQ(fft.surrogate.count, direct.surrogate.count);
  double largest = 0.0;
  for (const double m : direct.surrogate.mean) largest = std::max(largest, std::fabs(m));
  for (std::size_t k = 0; k < fft.bins; ++k) {
    // The direct method's own single-precision rounding over 9000 products.
    EXPECT_NEAR(fft.surrogate.mean[k], direct.surrogate.mean[k], 1e-4 * largest) << k;
    EXPECT_NEAR(fft.corrected[k], direct.corrected[k], 2e-4 * largest) << k;
  }
}

TEST(FftProducts, EmptySignalsHaveNoValues) {
  if (!batch::FftAvailable()) GTEST_SKIP() << "built without FFTW";
  const std::vector<std::vector<double>> empty(2);
  const Request request = testing::ClassicRequest(3, Trials::Fixed(10),
                                                  ClassicNormalization::kUnnormalized,
                                                  ClassicAlgorithm::kFft);
  const Result result = Compute(testing::SampledSet(empty), nullptr, request);
  ASSERT_EQ(result.r.size(), 4 * result.bins);
  for (const double v : result.r) EXPECT_TRUE(std::isnan(v));
}

// Of the classic methods (the scaled family's parameters have no summation
// to choose).
TEST(FftProducts, OnlyTheLaggedProductCorrelogramTakesIt) {
  const auto channels = RandomChannels(2, 400, 1);
  const auto trains = RandomTrains(2, 400, 0.05, 2);
  const DataSet sampled = testing::SampledSet(channels);
  const DataSet events = testing::EventSet(trains);
  const struct { const char* what; const DataSet* a; const DataSet* b; } cases[] = {
      {"coincidence", &events, nullptr},
      {"triggered-average", &events, &sampled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Request request = testing::ClassicRequest(
        5, Trials::Fixed(100), ClassicNormalization::kUnnormalized, ClassicAlgorithm::kFft);
    const Error error = RefusalOf(*c.a, c.b, request);
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(std::string(error.what()),
              std::string("algorithm: fft is only for the lagged-product correlogram of two "
                          "sampled sets; this request computes the ") +
                  c.what + " correlogram");
  }
}

TEST(FftProducts, ABuildWithoutFftwRefusesIt) {
  if (batch::FftAvailable()) GTEST_SKIP() << "built with FFTW";
  const auto channels = RandomChannels(2, 400, 1);
  const Request request = testing::ClassicRequest(
      5, Trials::Fixed(100), ClassicNormalization::kUnnormalized, ClassicAlgorithm::kFft);
  const Error error = RefusalOf(testing::SampledSet(channels), nullptr, request);
  EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
  EXPECT_STREQ(error.what(), "algorithm: fft needs FFTW, and this corrkit was built without it");
}

TEST(FftProducts, TrialsAreTransformedWholeOrInPiecesWithRoomForTheLags) {
  const struct { std::int64_t n; std::int32_t w; std::int64_t length, piece; } cases[] = {
      {2000, 100, 2560, 2000},       // whole: 2^8 x 10 >= 2100
      {1, 1, 8, 1},
      {60000, 100, 2048, 1848},      // pieces of 2048 - 2W
      {60000, 1500, 24576, 21576},   // 2^11 x 12 >= 8 x 3001
      {20000, 1500, 24576, 20000},   // whole, at the piece length
      {300000, 40, 2048, 1968},
      {129000, 3000, 49152, 43152},  // 2^12 x 12 >= 8 x 6001; three pieces
      {130000, 3000, 163840, 130000},  // four pieces would cost more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + ", W = " + std::to_string(c.w));
    const batch::FftLayout layout = batch::FftLayoutFor(c.n, c.w);
    EXPECT_EQ(layout.length, c.length);
    EXPECT_EQ(layout.piece, c.piece);
    // Every lag of every piece stays clear of the wrap-around.
    if (layout.piece == c.n) {
      EXPECT_GE(layout.length, c.n + c.w);
    } else {
      EXPECT_EQ(layout.piece, layout.length - 2 * c.w);
    }
  }
  // Windows up to W = 2^26 - 1 fit a transform FFTW takes.
  EXPECT_EQ(batch::FftLayoutFor(100, 67108863).length, 83886080);  // 2^23 x 10
  EXPECT_EQ(batch::FftLayoutFor(100, 67108864).length, 0);
}

}  // namespace
}  // namespace corrkit
