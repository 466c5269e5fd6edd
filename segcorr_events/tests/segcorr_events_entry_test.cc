// SegcorrEvents as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments) is checked for all of them in tests/entry_points_test.cc.

#include "segcorr_events/segcorr_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/arguments.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

std::vector<TestArray> Args(double s, double w, double t, TestArray a, TestArray b, double flag) {
  return {TestArray::Scalar(s), TestArray::Scalar(w), TestArray::Scalar(t),
          std::move(a),         std::move(b),         TestArray::Scalar(flag)};
}

TEST(SegcorrEventsEntry, PublishesThreeRowsFromARowAndAColumn) {
  RecordingHost host(Args(5, 1.9, 100, TestArray::Row({0, 3, 5, 6.9}),
                          TestArray::Column({1, 3, 6, 9}), 0));
  ASSERT_EQ(RunSegcorrEvents(host), Outcome::kPublished);
  // A column counts all its elements.
  EXPECT_EQ(host.prints()[5], "Time stamps for the second binary variable: 4\n");
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  const std::vector<double> expected = {
      -0.70412415f, -1.4082483f, 2, 0.16666667f, 0.33333334f, 2, 0.16666667f, 0.33333334f, 2};
  EXPECT_EQ(host.result_data(), expected);
}

TEST(SegcorrEventsEntry, TimeStampClassesGiveTheSameResult) {
  const std::vector<double> a = {-7.5, 0, 3, 5, 6, 130, 131, 140};
  const std::vector<double> b = {1, 3, 6, 9, 129, 133, 141};
  RecordingHost reference(Args(5, 3, 100, TestArray::Row(a), TestArray::Row(b), 0));
  ASSERT_EQ(RunSegcorrEvents(reference), Outcome::kPublished);
  std::vector<std::int32_t> a32(a.begin(), a.end()), b32(b.begin(), b.end());
  std::vector<std::int64_t> b64(b.begin(), b.end());
  RecordingHost typed(Args(5, 3, 100, TestArray::Of(ArgumentClass::kInt32, 1, a32.size(), a32),
                           TestArray::Of(ArgumentClass::kInt64, b64.size(), 1, b64), 0));
  ASSERT_EQ(RunSegcorrEvents(typed), Outcome::kPublished);
  EXPECT_EQ(typed.result_data(), reference.result_data());
}

}  // namespace
}  // namespace corrkit
