// SegcorrAnalog as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments) is checked for all of them in tests/entry_points_test.cc.

#include "segcorr_analog/segcorr_analog.h"

#include <gtest/gtest.h>

#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::ScaledArguments;

TEST(SegcorrAnalogEntry, PublishesTheSegmentsOfEachLagInThreeRows) {
  RecordingHost host(
      ScaledArguments(4, 1.9, 8, {1, 5, 2, 3, 7, 4, 6, 8}, {2, 4, 1, 3, 8, 6, 5, 7}, 0));
  ASSERT_EQ(RunSegcorrAnalog(host), Outcome::kPublished);
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  // Lag 0: segments [1 5 2 3]/[2 4 1 3] and [7 4 6 8]/[8 6 5 7].
  EXPECT_EQ(host.result(2, 1), 2.0);
  EXPECT_EQ(host.result(0, 1), host.result(1, 1) / 2.0);
  // Lags -1 and +1: seven samples, one segment each.
  EXPECT_EQ(host.result(2, 0), 1.0);
  EXPECT_EQ(host.result(2, 2), 1.0);
}

}  // namespace
}  // namespace corrkit
