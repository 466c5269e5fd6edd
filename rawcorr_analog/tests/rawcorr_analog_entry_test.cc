// RawcorrAnalog as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments, bins too large to allocate) is checked for all of them in
// tests/entry_points_test.cc.

#include "rawcorr_analog/rawcorr_analog.h"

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
using testing::TestArray;

TEST(RawcorrAnalogEntry, PublishesOneRowWithZeroForLagsWithoutPairs) {
  RecordingHost host(ClassicArguments(3.9, 3, {1, 2}, {3, 4}, 3));
  ASSERT_EQ(RunRawcorrAnalog(host), Outcome::kPublished);
  // 1 x 7, lag 0 in column 4; lags without pairs are 0, not NaN.
  ASSERT_EQ(host.result_columns(), 7u);
  EXPECT_EQ(ResultRow(host), (std::vector<double>{0, 0, 6, 5.5, 4, 0, 0}));
}

TEST(RawcorrAnalogEntry, FlagIsTruncatedAndUnknownFlagsGiveRawSums) {
  const struct {
    double flag;
    std::vector<double> row;
  } cases[] = {
      {0, {15, 21, 11}},
      {1.7, {2.5, 3.5, static_cast<double>(11.0f / 6.0f)}},
      {2.9, {22.5, 21, 16.5}},
      {3, {3.75, 3.5, 2.75}},
      {-0.5, {15, 21, 11}},
      {-1, {15, 21, 11}},
      {4, {15, 21, 11}},
      {NAN, {15, 21, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    RecordingHost host(ClassicArguments(1, 4, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, c.flag));
    ASSERT_EQ(RunRawcorrAnalog(host), Outcome::kPublished);
    EXPECT_EQ(ResultRow(host), c.row);
  }
}

TEST(RawcorrAnalogEntry, ColumnVectorUsesAllItsSamples) {
  RecordingHost row(ClassicArguments(1, 4, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, 0));
  auto args = ClassicArguments(1, 4, {}, {1, 1, 1, 1, 1, 1}, 0);
  args[2] = TestArray::Column({1, 2, 3, 4, 5, 6});
  RecordingHost column(args);
  ASSERT_EQ(RunRawcorrAnalog(row), Outcome::kPublished);
  ASSERT_EQ(RunRawcorrAnalog(column), Outcome::kPublished);
  EXPECT_EQ(column.prints()[3], "Samples for the first signal: 6\n");
  EXPECT_EQ(ResultRow(column), ResultRow(row));
}

}  // namespace
}  // namespace corrkit
