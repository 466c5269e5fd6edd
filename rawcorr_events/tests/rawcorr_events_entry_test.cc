// RawcorrEvents as a caller sees it, through the recording host. What every
// plug-in shows (trace, help text, parameter error, empty and refused
// arguments, bins too large to allocate) is checked for all of them in
// tests/entry_points_test.cc.

#include "rawcorr_events/rawcorr_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/arguments.h"
#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::ClassicArguments;
using testing::RecordingHost;
using testing::ResultRow;
using testing::TestArray;

TEST(RawcorrEventsEntry, PublishesOneRowOfTruncatedTimeStamps) {
  // Stamps are truncated toward zero: 10.9 is 10 and 12.5 is 12.
  RecordingHost host(ClassicArguments(2.7, 100.2, {10.9, 11}, {10, 12.5}, 0));
  ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
  ASSERT_EQ(host.result_columns(), 5u);
  EXPECT_EQ(ResultRow(host), (std::vector<double>{0, 1, 1, 1, 1}));
}

TEST(RawcorrEventsEntry, FlagIsTruncatedAndOnlyOneNormalises) {
  const struct {
    double flag;
    std::vector<double> row;
  } cases[] = {
      {0, {0, 1, 1, 1, 1}},      {1, {0, 0.5, 0.5, 0.5, 0.5}}, {1.9, {0, 0.5, 0.5, 0.5, 0.5}},
      {2, {0, 1, 1, 1, 1}},      {-1, {0, 1, 1, 1, 1}},        {-0.5, {0, 1, 1, 1, 1}},
      {NAN, {0, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    RecordingHost host(ClassicArguments(2, 100, {10, 11}, {10, 12}, c.flag));
    ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
    EXPECT_EQ(ResultRow(host), c.row);
  }
}

TEST(RawcorrEventsEntry, WindowAsWideAsTheTrialIsAccepted) {
  // Trial 0 spans -9 .. 9: both events lie 9 units from the reference event.
  RecordingHost equal(ClassicArguments(10, 10, {0}, {-9, 9}, 0));
  ASSERT_EQ(RunRawcorrEvents(equal), Outcome::kPublished);
  ASSERT_EQ(equal.result_columns(), 21u);
  EXPECT_EQ(equal.result(0, 1), 1.0);
  EXPECT_EQ(equal.result(0, 19), 1.0);
}

TEST(RawcorrEventsEntry, ColumnsAndIntegerClassesAreTrainsOfTheirElements) {
  const std::vector<double> a = {-5, 3, 3, 40, 120}, b = {-2, 3, 7, 44, 130, 131};
  RecordingHost rows(ClassicArguments(10, 100, a, b, 0));
  ASSERT_EQ(RunRawcorrEvents(rows), Outcome::kPublished);
  const std::vector<double> expected = ResultRow(rows);
  EXPECT_EQ(expected[10], 2.0);  // 3 against 3, twice

  auto args = ClassicArguments(10, 100, {}, {}, 0);
  args[2] = TestArray::Column(a);
  args[3] = TestArray::Of<std::int32_t>(ArgumentClass::kInt32, 1, b.size(),
                                        {-2, 3, 7, 44, 130, 131});
  RecordingHost mixed(args);
  ASSERT_EQ(RunRawcorrEvents(mixed), Outcome::kPublished);
  EXPECT_EQ(mixed.prints()[3], "Time stamps for the first binary variable: 5\n");
  EXPECT_EQ(ResultRow(mixed), expected);
}

}  // namespace
}  // namespace corrkit
