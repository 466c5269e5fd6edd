#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/constants.h"

// Helpers of the scaled engines' unit tests: the three result rows of one
// Compute, how to run an engine into them, and the last step of every slow
// oracle, the correlogram of the coefficients accepted at each lag.

namespace corrkit::testing {

struct ScaledResult {
  std::vector<float> correlogram, sums;
  std::vector<std::int32_t> counts;
};

// Setup (which must accept the parameters), one Compute, and a copy of the
// rows. `engine` comes configured (reference path, kernel) by the caller.
template <class Engine, class First, class Second>
ScaledResult RunScaledEngine(Engine& engine, std::int32_t s, std::int32_t w, std::int32_t t,
                             const std::vector<First>& a, const std::vector<Second>& b,
                             std::int32_t flag) {
  std::int32_t error = 0;
  engine.Setup(s, w, t, error);
  EXPECT_EQ(error, 0);
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.Sums(), engine.Sums() + bins},
          {engine.Counts(), engine.Counts() + bins}};
}

// Equal counts, and the same bit pattern in every bin of the other two rows
// (so -0 and +0 differ, and a NaN matches only the same NaN).
inline void ExpectSameBits(const ScaledResult& got, const ScaledResult& want) {
  ASSERT_EQ(got.counts, want.counts);
  ASSERT_EQ(got.correlogram.size(), want.correlogram.size());
  ASSERT_EQ(got.sums.size(), want.sums.size());
  for (std::size_t k = 0; k < want.counts.size(); ++k) {
    std::uint32_t got_bits[2], want_bits[2];
    std::memcpy(&got_bits[0], &got.correlogram[k], 4);
    std::memcpy(&got_bits[1], &got.sums[k], 4);
    std::memcpy(&want_bits[0], &want.correlogram[k], 4);
    std::memcpy(&want_bits[1], &want.sums[k], 4);
    EXPECT_EQ(got_bits[0], want_bits[0])
        << "bin " << k << ": " << got.correlogram[k] << " against " << want.correlogram[k];
    EXPECT_EQ(got_bits[1], want_bits[1])
        << "bin " << k << ": " << got.sums[k] << " against " << want.sums[k];
  }
}

// The rows from the coefficients accepted at each lag, in the order they
// were accepted: their sum added in single precision (of their Fisher Z
// values with flag 1, transformed back), the mean, and the count; lags
// without a coefficient are undefined with count 0.
inline ScaledResult ScaledRowsOf(const std::vector<std::vector<float>>& accepted, int flag) {
  ScaledResult out;
  for (const auto& list : accepted) {
    if (list.empty()) {
      out.correlogram.push_back(UNDEFINED_VALUE);
      out.sums.push_back(UNDEFINED_VALUE);
      out.counts.push_back(0);
      continue;
    }
    float sum = 0;
    for (float r : list) {
      if (flag == 1) {
        const double u = r / 1.12;
        sum += static_cast<float>(0.5 * std::log((1 + u) / (1 - u)));
      } else {
        sum += r;
      }
    }
    const float n = static_cast<float>(list.size());
    if (flag == 1) {
      out.sums.push_back(
          static_cast<float>(1.12 * static_cast<float>(std::tanh(static_cast<double>(sum)))));
      out.correlogram.push_back(
          static_cast<float>(1.12 * static_cast<float>(std::tanh(static_cast<double>(sum / n)))));
    } else {
      out.sums.push_back(sum);
      out.correlogram.push_back(sum / n);
    }
    out.counts.push_back(static_cast<std::int32_t>(list.size()));
  }
  return out;
}

}  // namespace corrkit::testing
