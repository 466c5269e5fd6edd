// Surrogates: their number and reproducibility, what each kind keeps of
// the data, the calibration of the bands under a true null, and the power
// to see a planted interaction but not a shared stimulus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

Request Coincidences(std::int32_t w, Trials trials, SurrogateRequest surrogates) {
  Request request = ClassicRequest(w, std::move(trials));
  request.surrogates = surrogates;
  return request;
}

// The jitter window J for the jitter surrogates, none for the others.
std::int64_t Window(SurrogateMethod method) { return method == SurrogateMethod::kJitter ? 5 : 0; }

SurrogateRequest Surrogates(SurrogateMethod method, std::int64_t count, std::uint64_t seed,
                            std::int64_t jitter = 0) {
  SurrogateRequest s;
  s.method = method;
  s.count = count;
  s.seed = seed;
  s.jitter = jitter;
  return s;
}

// Poisson trains in K trials of L units; `shared` > 0 adds a rate that both
// trains share, locked to the trial (a stimulus), `sync` the probability
// that an event of A has a partner in B `lag` units later.
std::vector<std::vector<std::int64_t>> Trains(std::size_t k, std::int64_t length, double rate,
                                              double shared, double sync, std::int64_t lag,
                                              std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<std::int64_t>> trains(2);
  for (std::size_t trial = 0; trial < k; ++trial) {
    const std::int64_t onset = static_cast<std::int64_t>(trial) * length;
    std::vector<std::int64_t> b_extra;
    for (std::int64_t t = 0; t < length; ++t) {
      const double locked = shared * std::exp(-0.5 * std::pow((t - length / 2) / 8.0, 2.0));
      const double p = rate + locked;
      if (unit(rng) < p) {
        trains[0].push_back(onset + t);
        if (sync > 0.0 && t + lag < length && unit(rng) < sync) b_extra.push_back(onset + t + lag);
      }
      if (unit(rng) < p) trains[1].push_back(onset + t);
    }
    trains[1].insert(trains[1].end(), b_extra.begin(), b_extra.end());
    std::sort(trains[1].begin() + 0, trains[1].end());
  }
  return trains;
}

// The two trains as one-train sets of their own (the sets borrow them).
struct TwoSets {
  explicit TwoSets(const std::vector<std::vector<std::int64_t>>& trains)
      : first{trains[0]}, second{trains[1]}, a(EventSet(first)), b(EventSet(second)) {}
  std::vector<std::vector<std::int64_t>> first, second;
  DataSet a, b;
};

TEST(Surrogates, CountSeedAndThreads) {
  const auto trains = Trains(6, 400, 0.05, 0.0, 0.0, 0, 3);
  const DataSet set = EventSet(trains);
  const TwoSets sets(trains);
  const DataSet &a = sets.a, &b = sets.b;
  // Shift: every shift of 6 trials, or some of them.
  const Result all_shifts = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(SurrogateMethod::kShift, 0, 1)), Threads(4));
  EXPECT_EQ(all_shifts.surrogate.count, 5u);
  const Result some = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(SurrogateMethod::kShift, 3, 1)), Threads(4));
  EXPECT_EQ(some.surrogate.count, 3u);
  for (SurrogateMethod method : {SurrogateMethod::kShuffle, SurrogateMethod::kJitter}) {
    SCOPED_TRACE(SurrogateName(method));
    const Result first = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(method, 50, 7, Window(method))), Threads(1));
    EXPECT_EQ(first.surrogate.count, 50u);
    for (int threads : {2, 5, 16}) {
      const Result again = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(method, 50, 7, Window(method))), Threads(threads));
      EXPECT_TRUE(SameBits(first.surrogate.mean, again.surrogate.mean)) << threads;
      EXPECT_TRUE(SameBits(first.surrogate.global_upper, again.surrogate.global_upper)) << threads;
      EXPECT_TRUE(SameBits(first.surrogate.p, again.surrogate.p)) << threads;
    }
    // Many pairs at once (whole pairs per thread) give each pair's own
    // bits. (Jitter streams follow the train's index in its set.)
    if (method == SurrogateMethod::kJitter) continue;
    const Result pairs = Compute(set, nullptr, Coincidences(10, Trials::Fixed(400), Surrogates(method, 50, 7, Window(method))), Threads(3));
    const std::size_t p = pairs.PairOf(0, 1), bins = pairs.bins;
    EXPECT_TRUE(SameBits(pairs.surrogate.mean.data() + p * bins, first.surrogate.mean));
  }
  for (SurrogateMethod method : {SurrogateMethod::kShuffle, SurrogateMethod::kJitter}) {
    const Result one = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(method, 50, 7, Window(method))), Threads(4));
    const Result other = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(method, 50, 8, Window(method))), Threads(4));
    EXPECT_FALSE(SameBits(one.surrogate.mean, other.surrogate.mean)) << SurrogateName(method);
  }
}

// A jittered event stays in its window: against a signal that holds each
// unit's window index, the mean at lag 0 over the events (a sum of small
// integers, exact in any order) is the same for every surrogate. With
// J = 1 nothing moves at all.
TEST(Surrogates, JitterKeepsEveryWindowsCount) {
  const std::int64_t length = 500, j = 7;
  const auto trains = Trains(8, length, 0.04, 0.0, 0.0, 0, 5);
  std::vector<std::vector<double>> window_index(1, std::vector<double>(8 * length));
  for (std::int64_t t = 0; t < 8 * length; ++t) window_index[0][t] = static_cast<double>((t % length) / j);
  const TwoSets sets(trains);
  const DataSet &events = sets.a, signal = SampledSet(window_index);
  Request request = Coincidences(4, Trials::Fixed(length), Surrogates(SurrogateMethod::kJitter, 40, 9, j));
  Classic(request).normalize = ClassicNormalization::kNormalized;
  const Result result = Compute(events, &signal, request, Threads(4));
  EXPECT_EQ(result.surrogate.mean[4], result.r[4]);
  EXPECT_EQ(result.surrogate.lower[4], result.r[4]);
  EXPECT_EQ(result.surrogate.upper[4], result.r[4]);
  EXPECT_NE(result.surrogate.lower[0], result.surrogate.upper[0]);  // other lags move

  const DataSet &a = sets.a, &b = sets.b;
  const Result still = Compute(a, &b, Coincidences(6, Trials::Fixed(length), Surrogates(SurrogateMethod::kJitter, 10, 9, 1)), Threads(4));
  EXPECT_TRUE(SameBits(still.surrogate.mean, still.r));
  EXPECT_TRUE(SameBits(still.surrogate.global_upper, still.r));
}

// Two independent trains in i.i.d. trials: the observed correlogram is one
// more draw from the shuffle distribution, so the pointwise band excludes
// about alpha of the lags and the global band is crossed in about alpha of
// the experiments.
TEST(Surrogates, BandsHoldTheirLevelUnderTheNull) {
  const int experiments = 60;
  const std::int32_t w = 10;
  int pointwise_out = 0, lags = 0, global_out = 0;
  for (int e = 0; e < experiments; ++e) {
    const auto trains = Trains(40, 300, 0.05, 0.0, 0.0, 0, 100 + e);
    const TwoSets sets(trains);
  const DataSet &a = sets.a, &b = sets.b;
    const Result result = Compute(a, &b, Coincidences(w, Trials::Fixed(300), Surrogates(SurrogateMethod::kShuffle, 400, e)), Threads(4));
    bool crossed = false;
    for (std::size_t k = 0; k < result.bins; ++k) {
      const double r = result.r[k];
      ++lags;
      if (r < result.surrogate.lower[k] || r > result.surrogate.upper[k]) ++pointwise_out;
      if (r < result.surrogate.global_lower[k] || r > result.surrogate.global_upper[k]) crossed = true;
    }
    global_out += crossed ? 1 : 0;
  }
  const double pointwise = double(pointwise_out) / lags, global = double(global_out) / experiments;
  // Ties of integer counts make the quantile band a little conservative.
  EXPECT_GT(pointwise, 0.01);
  EXPECT_LT(pointwise, 0.09);
  EXPECT_LE(global, 0.15);
}

TEST(Surrogates, SeePlantedSynchronyButNotASharedStimulus) {
  {
    const auto trains = Trains(40, 400, 0.03, 0.0, 0.3, 3, 21);
    const TwoSets sets(trains);
  const DataSet &a = sets.a, &b = sets.b;
    const Result result = Compute(a, &b, Coincidences(10, Trials::Fixed(400), Surrogates(SurrogateMethod::kJitter, 300, 1, 10)), Threads(4));
    EXPECT_GT(result.r[13], result.surrogate.global_upper[13]);  // lag +3
    EXPECT_LT(result.surrogate.p[13], 0.01);
  }
  {
    // Both trains follow one stimulus-locked rate, independently.
    const auto trains = Trains(40, 400, 0.01, 0.4, 0.0, 0, 23);
    const TwoSets sets(trains);
  const DataSet &a = sets.a, &b = sets.b;
    const Result result = Compute(a, &b, Coincidences(30, Trials::Fixed(400), Surrogates(SurrogateMethod::kShift, 0, 1)), Threads(4));
    EXPECT_GT(result.r[30], 2.0 * result.r[0]);  // the raw peak at lag 0
    int outside = 0;
    for (std::size_t k = 0; k < result.bins; ++k) {
      if (result.r[k] < result.surrogate.global_lower[k] || result.r[k] > result.surrogate.global_upper[k]) ++outside;
      EXPECT_NEAR(result.corrected[k], result.r[k] - result.surrogate.mean[k], 0.0);
    }
    EXPECT_EQ(outside, 0);
  }
}

TEST(Surrogates, LagsWithoutAnyDefinedSurrogateHaveNoBands) {
  // A constant channel has no Pearson coefficient in any pairing.
  std::vector<std::vector<double>> channels = RandomChannels(1, 1000, 3);
  channels.push_back(std::vector<double>(1000, 2.5));
  const std::vector<std::vector<double>> first{channels[0]}, second{channels[1]};
  const DataSet a = SampledSet(first), b = SampledSet(second);
  Request request = ScaledRequest(20, 5, Trials::Fixed(100));
  request.surrogates = Surrogates(SurrogateMethod::kShuffle, 20, 1);
  const Result result = Compute(a, &b, request, Threads(4));
  for (std::size_t k = 0; k < result.bins; ++k) {
    EXPECT_TRUE(std::isnan(result.surrogate.mean[k]));
    EXPECT_TRUE(std::isnan(result.surrogate.global_lower[k]));
    EXPECT_TRUE(std::isnan(result.surrogate.p[k]));
  }
}

// The global p-value from its definition: every shift surrogate (trial k
// of A against trial k + s of B) counted pair by pair, each lag's mean and
// spread, and every correlogram's largest standardised distance. The
// planted synchrony is as far as no shift gets; an empty train has no
// spread anywhere and so no p-value.
TEST(Surrogates, GlobalPValueIsTheMaxStatisticOfTheShifts) {
  const std::size_t trials = 24;
  const std::int64_t length = 300;
  const std::int32_t w = 8;
  const std::size_t bins = 2 * w + 1;
  struct Case {
    const char* name;
    double sync;
  } cases[] = {{"independent", 0.0}, {"planted synchrony", 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trains = Trains(trials, length, 0.05, 0.0, c.sync, 2, 31);
    // Counts at lags -w..w of A's trial `ta` against B's trial `tb`,
    // from the trials' onsets.
    auto counts = [&](std::size_t ta, std::size_t tb, std::vector<double>& row) {
      for (std::int64_t x : trains[0]) {
        if (x / length != static_cast<std::int64_t>(ta)) continue;
        for (std::int64_t y : trains[1]) {
          if (y / length != static_cast<std::int64_t>(tb)) continue;
          const std::int64_t d = (y % length) - (x % length);
          if (d >= -w && d <= w) row[static_cast<std::size_t>(d + w)] += 1.0;
        }
      }
    };
    std::vector<double> observed(bins, 0.0);
    for (std::size_t k = 0; k < trials; ++k) counts(k, k, observed);
    const std::size_t n = trials - 1;
    std::vector<std::vector<double>> x(n, std::vector<double>(bins, 0.0));
    for (std::size_t s = 1; s <= n; ++s) {
      for (std::size_t k = 0; k < trials; ++k) counts(k, (k + s) % trials, x[s - 1]);
    }
    std::vector<double> mean(bins), sd(bins);
    for (std::size_t k = 0; k < bins; ++k) {
      double sum = 0.0, squares = 0.0;
      for (std::size_t s = 0; s < n; ++s) sum += x[s][k];
      mean[k] = sum / static_cast<double>(n);
      for (std::size_t s = 0; s < n; ++s) squares += (x[s][k] - mean[k]) * (x[s][k] - mean[k]);
      sd[k] = std::sqrt(squares / static_cast<double>(n - 1));
    }
    auto largest = [&](const std::vector<double>& row) {
      double m = 0.0;
      for (std::size_t k = 0; k < bins; ++k) {
        if (sd[k] > 0.0) m = std::max(m, std::fabs(row[k] - mean[k]) / sd[k]);
      }
      return m;
    };
    std::size_t at_least = 0;
    for (std::size_t s = 0; s < n; ++s) at_least += largest(x[s]) >= largest(observed);
    const double expected = static_cast<double>(1 + at_least) / static_cast<double>(1 + n);

    const TwoSets sets(trains);
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      const Result result = Compute(sets.a, &sets.b, Coincidences(w, Trials::Fixed(length), Surrogates(SurrogateMethod::kShift, 0, 1)), Threads(threads));
      ASSERT_TRUE(SameBits(result.r, observed));
      ASSERT_EQ(result.surrogate.global_p.size(), 1u);
      EXPECT_EQ(result.surrogate.global_p[0], expected);
    }
    if (c.sync > 0.0) {
      EXPECT_EQ(expected, 1.0 / static_cast<double>(1 + n));
    }
  }
  // Many pairs at once: each its own value; a train without events none.
  auto trains = Trains(trials, length, 0.05, 0.0, 0.4, 2, 31);
  trains.push_back({});
  const DataSet set = EventSet(trains);
  const Result all = Compute(set, nullptr, Coincidences(w, Trials::Fixed(length), Surrogates(SurrogateMethod::kShift, 0, 1)), Threads(4));
  ASSERT_EQ(all.surrogate.global_p.size(), 9u);
  EXPECT_EQ(all.surrogate.global_p[all.PairOf(0, 1)], 1.0 / static_cast<double>(trials));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(all.surrogate.global_p[all.PairOf(i, 2)])) << i;
    EXPECT_TRUE(std::isnan(all.surrogate.global_p[all.PairOf(2, i)])) << i;
  }
  EXPECT_FALSE(std::isnan(all.surrogate.global_p[all.PairOf(0, 0)]));
}

TEST(Surrogates, RefusesWhatCannotBeDrawn) {
  const auto trains = Trains(3, 100, 0.05, 0.0, 0.0, 0, 1);
  const DataSet events = EventSet(trains);
  const std::vector<std::vector<double>> channels = RandomChannels(2, 300, 1);
  const DataSet sampled = SampledSet(channels);
  struct Case {
    const char* name;
    const DataSet* data;
    Trials trials;
    SurrogateRequest surrogates;
    const char* message;
  } cases[] = {
      {"jitter of signals", &sampled, Trials::Fixed(100), Surrogates(SurrogateMethod::kJitter, 10, 1, 5), "surrogate: jitter moves events and needs event trains in a"},
      {"no jitter window", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kJitter, 10, 1, 0), "jitter: the jitter surrogates need the window J, at least 1 sampling unit; got 0"},
      {"one trial", &events, Trials::List({{0, 300}}), Surrogates(SurrogateMethod::kShuffle, 10, 1), "surrogates: shuffle pairs different trials and needs at least 2, got 1"},
      {"too many shifts", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kShift, 3, 1), "surrogates: 3 shifts asked, but the trials allow 2"},
      {"negative count", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kShuffle, -1, 1), "surrogates: the count must not be negative, got -1"},
      {"a count without surrogates", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kNone, 10, 1), "surrogates: needs surrogate ('shift', 'shuffle' or 'jitter')"},
      {"a jitter window without surrogates", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kNone, 0, 1, 5), "jitter: needs surrogate 'jitter'"},
      {"a jitter window for shifts", &events, Trials::Fixed(100), Surrogates(SurrogateMethod::kShift, 0, 1, 5), "jitter: is only for surrogate 'jitter'"},
      {"alpha of 1.5", &events, Trials::Fixed(100), [] { SurrogateRequest s = Surrogates(SurrogateMethod::kShuffle, 10, 1); s.alpha = 1.5; return s; }(), "alpha: must lie between 0 and 1, got 1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Coincidences(5, c.trials, c.surrogates);
    if (c.data == &sampled) request.parameters = ScaledParameters{10, 5};
    const Error error = RefusalOf(*c.data, nullptr, request, Threads(4));
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(std::string(error.what()), c.message);
  }
  Request bad_alpha = Coincidences(5, Trials::Fixed(100), Surrogates(SurrogateMethod::kShuffle, 10, 1));
  bad_alpha.surrogates.alpha = 1.5;
  EXPECT_THROW(Compute(events, nullptr, bad_alpha, Threads(4)), Error);
  // Refused as invalid even where the result would not fit the machine.
  Request huge = Coincidences(1 << 28, Trials::Fixed((1 << 28) + 1),
                              Surrogates(SurrogateMethod::kShuffle, 10, 1));
  huge.surrogates.alpha = 1.5;
  const Error error = RefusalOf(events, nullptr, huge, Threads(4));
  EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument) << error.what();
}

}  // namespace
}  // namespace corrkit::testing
