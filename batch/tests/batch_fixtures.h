#pragma once

// Random recordings and the plug-ins' own engines as the reference for the
// batch layer: a pair's rows from the engine's Compute, published as the
// plug-ins publish them (the undefined marker as NaN).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/arguments.h"
#include "core/constants.h"
#include "corrkit/corrkit.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_events/coincidence_correlogram.h"
#include "rawcorr_mixed/triggered_average.h"
#include "segcorr_analog/sample_pair_engine.h"
#include "segcorr_events/event_pair_engine.h"
#include "segcorr_mixed/mixed_pair_engine.h"

namespace corrkit::testing {

inline const double kNaN = std::nan("");

// Rows of one pair: r, and for the scaled methods sum and count.
struct Rows {
  std::vector<double> r, sum, count;
};

// Bit equality, NaN equal to NaN.
inline bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}
inline bool SameBits(const double* x, const std::vector<double>& y) {
  return y.empty() || std::memcmp(x, y.data(), y.size() * sizeof(double)) == 0;
}

// Channels of a random recording: an oscillation shared with a lag plus
// noise, in float64.
inline std::vector<std::vector<double>> RandomChannels(std::size_t count, std::size_t length,
                                                       std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::vector<double>> channels(count, std::vector<double>(length));
  for (std::size_t c = 0; c < count; ++c) {
    for (std::size_t i = 0; i < length; ++i) {
      channels[c][i] = std::sin(0.3 * static_cast<double>(i + 2 * c)) + 0.7 * noise(rng);
    }
  }
  return channels;
}

// Ascending trains with repeated stamps now and then, from time 0 to span.
inline std::vector<std::vector<std::int64_t>> RandomTrains(std::size_t count, std::int64_t span,
                                                           double rate, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<std::int64_t>> trains(count);
  for (std::size_t c = 0; c < count; ++c) {
    for (std::int64_t t = 0; t < span; ++t) {
      if (unit(rng) < rate) {
        trains[c].push_back(t);
        if (unit(rng) < 0.05) trains[c].push_back(t);
      }
    }
  }
  return trains;
}

// Requests of the two families with fixed parameters, as most tests make
// them.
inline Request ScaledRequest(std::int32_t s, std::int32_t w, Trials trials, bool fisher = false) {
  Request request;
  request.parameters = ScaledParameters{s, w, fisher};
  request.trials = std::move(trials);
  return request;
}
inline Request ClassicRequest(std::int32_t w, Trials trials,
                              ClassicNormalization normalize = ClassicNormalization::kUnnormalized,
                              ClassicAlgorithm algorithm = ClassicAlgorithm::kDirect) {
  Request request;
  request.parameters = ClassicParameters{w, normalize, algorithm};
  request.trials = std::move(trials);
  return request;
}
// A request of a scaled or classic family: S (scaled only), W, the flag
// (Fisher 0/1 for the scaled family, the normalisation's number for the
// classic one) and the summation (classic only).
inline Request RequestOf(Family family, std::int32_t s, std::int32_t w, std::int32_t flag,
                         Trials trials, ClassicAlgorithm algorithm = ClassicAlgorithm::kDirect) {
  return family == Family::kScaled
             ? ScaledRequest(s, w, std::move(trials), flag == 1)
             : ClassicRequest(w, std::move(trials), static_cast<ClassicNormalization>(flag),
                              algorithm);
}

// The parameters of a request of that family, to change one of them.
inline ScaledParameters& Scaled(Request& request) {
  return std::get<ScaledParameters>(request.parameters);
}
inline ClassicParameters& Classic(Request& request) {
  return std::get<ClassicParameters>(request.parameters);
}
inline CcgParameters& Ccg(Request& request) { return std::get<CcgParameters>(request.parameters); }

// Spike-train correlograms of trains sampled at 30 kHz.
inline Request CcgOf(std::int32_t bin, std::int32_t half, BinConvention convention,
                     bool self_pairs, CcgNormalization normalize, Trials trials) {
  Request request;
  CcgParameters& ccg = request.parameters.emplace<CcgParameters>();
  ccg.bin = bin;
  ccg.half = half;
  ccg.convention = convention;
  ccg.self_pairs = self_pairs;
  ccg.normalize = normalize;
  ccg.sampling_rate = 30000.0;
  request.trials = std::move(trials);
  return request;
}

inline RunOptions Threads(int threads) {
  RunOptions run;
  run.threads = threads;
  return run;
}

// The error with which Compute refuses the request; a failure of the test
// (and an error whose message says so) when it computes a result instead.
inline Error RefusalOf(const DataSet& a, const DataSet* b, const Request& request,
                       const RunOptions& run = {}) {
  try {
    Compute(a, b, request, run);
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "not refused";
  return Error(ErrorKind::kInvalidArgument, "not refused");
}

inline DataSet SampledSet(const std::vector<std::vector<double>>& channels) {
  std::vector<SampledChannel> list;
  for (const auto& c : channels) list.push_back({c.data(), SampleType::kFloat64});
  return DataSet::Sampled(list, channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()));
}

inline DataSet SampledSet32(const std::vector<std::vector<float>>& channels) {
  std::vector<SampledChannel> list;
  for (const auto& c : channels) list.push_back({c.data(), SampleType::kFloat32});
  return DataSet::Sampled(list, channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()));
}

inline DataSet EventSet(const std::vector<std::vector<std::int64_t>>& trains) {
  std::vector<EventTrain> list;
  for (const auto& t : trains) {
    list.push_back({t.data(), static_cast<std::int64_t>(t.size()), TimeType::kInt64});
  }
  return DataSet::Events(list);
}

inline std::vector<float> ToFloat(const std::vector<double>& x) {
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(x[i]);
  return y;
}

inline std::vector<std::int32_t> ToInt32(const std::vector<std::int64_t>& x) {
  return std::vector<std::int32_t>(x.begin(), x.end());
}

// The plug-in engine's rows for one pair with a fixed trial length T.
template <class Engine, class First, class Second>
Rows ScaledPluginRows(std::int32_t s, std::int32_t w, std::int32_t t, const std::vector<First>& a,
                      const std::vector<Second>& b, std::int32_t flag) {
  Engine engine;
  std::int32_t error = 0;
  engine.Setup(s, w, t, error);
  EXPECT_EQ(error, 0);
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  Rows rows;
  for (std::size_t k = 0; k < engine.BinCount(); ++k) {
    rows.r.push_back(PublishedValue(engine.Correlogram()[k], kNaN));
    rows.sum.push_back(PublishedValue(engine.Sums()[k], kNaN));
    rows.count.push_back(PublishedCount(engine.Counts()[k], kNaN));
  }
  return rows;
}

template <class Engine, class First, class Second>
Rows ClassicPluginRows(std::int32_t w, std::int32_t t, const std::vector<First>& a,
                       const std::vector<Second>& b, std::int32_t flag) {
  Engine engine;
  std::int32_t error = 0;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  Rows rows;
  for (std::size_t k = 0; k < engine.BinCount(); ++k) {
    rows.r.push_back(PublishedValue(engine.Correlogram()[k], kNaN));
  }
  return rows;
}

// The batch result's rows of pair p.
inline Rows BatchRows(const Result& result, std::size_t p) {
  Rows rows;
  const std::size_t bins = result.bins;
  rows.r.assign(result.r.begin() + static_cast<std::ptrdiff_t>(p * bins),
                result.r.begin() + static_cast<std::ptrdiff_t>((p + 1) * bins));
  if (!result.sum.empty()) {
    rows.sum.assign(result.sum.begin() + static_cast<std::ptrdiff_t>(p * bins),
                    result.sum.begin() + static_cast<std::ptrdiff_t>((p + 1) * bins));
    rows.count.assign(result.count.begin() + static_cast<std::ptrdiff_t>(p * bins),
                      result.count.begin() + static_cast<std::ptrdiff_t>((p + 1) * bins));
  }
  return rows;
}

inline void ExpectSameRows(const Rows& expected, const Rows& actual, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(SameBits(expected.r, actual.r)) << "r differs";
  if (!expected.sum.empty()) {
    EXPECT_TRUE(SameBits(expected.sum, actual.sum)) << "sum differs";
    EXPECT_TRUE(SameBits(expected.count, actual.count)) << "count differs";
  }
}

}  // namespace corrkit::testing
