// RawcorrMixed as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments, bins too large to allocate) is checked for all of them in
// tests/entry_points_test.cc.

#include "rawcorr_mixed/rawcorr_mixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::ClassicArguments;
using testing::RecordingHost;
using testing::ResultRow;

const std::vector<double> kRamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(RawcorrMixedEntry, PublishesOneRowOfTruncatedTimeStamps) {
  // The event at 2.7 is the event at 2.
  RecordingHost host(ClassicArguments(1.9, 10, {2.7, 5}, kRamp, 1));
  ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
  // 1 x 3, lag 0 in column 2.
  ASSERT_EQ(host.result_columns(), 3u);
  EXPECT_EQ(ResultRow(host), (std::vector<double>{3.5, 4.5, 5.5}));
}

TEST(RawcorrMixedEntry, OnlyFlagOneGivesThePlainMean) {
  // Events at 2 and 5, and at 9, which reaches no sample above lag 0 but
  // raises the scaling factor of every bin to 3.
  const struct {
    double flag;
    std::vector<float> row;
  } cases[] = {
      {1, {16.0f / 3, 19.0f / 3, 5.5f}},
      {1.9, {16.0f / 3, 19.0f / 3, 5.5f}},
      {0, {16, 19, 16.5}},
      {2, {16, 19, 16.5}},
      {-1, {16, 19, 16.5}},
      {-0.5, {16, 19, 16.5}},
      {NAN, {16, 19, 16.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    RecordingHost host(ClassicArguments(1, 10, {2, 5, 9}, kRamp, c.flag));
    ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
    EXPECT_EQ(ResultRow(host), std::vector<double>(c.row.begin(), c.row.end()));
  }
}

}  // namespace
}  // namespace corrkit
