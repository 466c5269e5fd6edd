// SegcorrMixed as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments) is checked for all of them in tests/entry_points_test.cc.

#include "segcorr_mixed/segcorr_mixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::ScaledArguments;

TEST(SegcorrMixedEntry, PublishesThreeRowsOfTruncatedTimeStamps) {
  // Time stamps are truncated toward zero: 1.9 and 5.2 are the events 1 and 5.
  RecordingHost host(ScaledArguments(4.7, 1.9, 8, {1.9, 5.2}, {1, 5, 2, 3, 7, 4, 6, 8}, 0));
  ASSERT_EQ(RunSegcorrMixed(host), Outcome::kPublished);
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  const double r0 = static_cast<double>(0.76063877f), r1 = static_cast<double>(-0.58585012f);
  const std::vector<double> want = {NAN, NAN, 0, r0, r0, 1, r1, r1, 1};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(host.result_data()[i]));
    } else {
      EXPECT_EQ(host.result_data()[i], want[i]);
    }
  }
}

}  // namespace
}  // namespace corrkit
