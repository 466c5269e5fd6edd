#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/testing/recording_host.h"

// Helpers of the entry-point tests: the argument lists of the two call
// shapes and the row a classic plug-in publishes.

namespace corrkit::testing {

// (W, T, A, B, flag) of the classic plug-ins, the vectors as rows.
inline std::vector<TestArray> ClassicArguments(double w, double t, const std::vector<double>& a,
                                               const std::vector<double>& b, double flag) {
  return {TestArray::Scalar(w), TestArray::Scalar(t), TestArray::Row(a), TestArray::Row(b),
          TestArray::Scalar(flag)};
}

// (S, W, T, A, B, flag) of the scaled plug-ins, the vectors as rows.
inline std::vector<TestArray> ScaledArguments(double s, double w, double t,
                                              const std::vector<double>& a,
                                              const std::vector<double>& b, double flag) {
  return {TestArray::Scalar(s), TestArray::Scalar(w), TestArray::Scalar(t),
          TestArray::Row(a),    TestArray::Row(b),    TestArray::Scalar(flag)};
}

// The one row a classic plug-in publishes.
inline std::vector<double> ResultRow(const RecordingHost& host) {
  EXPECT_EQ(host.result_rows(), 1u);
  return host.result_data();
}

}  // namespace corrkit::testing
