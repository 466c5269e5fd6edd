// RawcorrEvents as a caller sees it, through the recording host.

#include "rawcorr_events/rawcorr_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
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

const char kEntry[] = "Entry in classic cross-correlogram-BB function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! RawcorrEvents expects 5 parameters! See "
    "below...\n \t\t1. CorrelationWindow\t- Integer Number; Scalar",
    " \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- "
    "The vector holding the time stamps of the first binary variable\n",
    "- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n \t\t",
    775};
const char kSuccess[] = "Classical cross-correlogram computed successfully!\n";
const char kError[] =
    "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n";

TEST(RawcorrEventsEntry, PrintsEchoesAndPublishesOneRow) {
  // Stamps are truncated toward zero: 10.9 is 10 and 12.5 is 12.
  RecordingHost host(ClassicArguments(2.7, 100.2, {10.9, 11}, {10, 12.5}, 0));
  ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Correlation window: 2\n", "Trial length: 100\n",
                                      "Time stamps for the first binary variable: 2\n",
                                      "Time stamps for the second binary variable: 2\n",
                                      kSuccess}));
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

TEST(RawcorrEventsEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunRawcorrEvents, {0, 4, 6}, kEntry, kHelp);
}

TEST(RawcorrEventsEntry, RejectedParametersEchoThenPrintTheErrorMessage) {
  const struct {
    double w, t;
  } cases[] = {{11, 10}, {0, 10}, {10, 0}, {-1, 10}, {-3, -2}, {0.9, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    RecordingHost host(ClassicArguments(c.w, c.t, {1, 2}, {1, 2, 3}, 1));
    testing::ExpectParametersRejected(RunRawcorrEvents, host, 6,
                                      "Time stamps for the second binary variable: 3\n", kError);
    EXPECT_EQ(host.prints()[1], "Correlation window: " +
                                    std::to_string(static_cast<int>(c.w)) + "\n");
  }
  RecordingHost equal(ClassicArguments(10, 10, {0}, {-9, 9}, 0));
  ASSERT_EQ(RunRawcorrEvents(equal), Outcome::kPublished);
  ASSERT_EQ(equal.result_columns(), 21u);
  EXPECT_EQ(equal.result(0, 1), 1.0);
  EXPECT_EQ(equal.result(0, 19), 1.0);
}

TEST(RawcorrEventsEntry, EmptyTrainGivesAllNaNAndSucceeds) {
  for (const double flag : {0.0, 1.0}) {
    RecordingHost host(ClassicArguments(2, 10, {1, 2, 3}, {}, flag));
    ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
    EXPECT_EQ(host.prints()[4], "Time stamps for the second binary variable: 0\n");
    EXPECT_EQ(host.prints().back(), kSuccess);
    ASSERT_EQ(host.result_columns(), 5u);
    for (const double v : ResultRow(host)) EXPECT_TRUE(std::isnan(v));
  }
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

TEST(RawcorrEventsEntry, RefusedArgumentsAndOutOfMemoryAssignNothing) {
  auto args = ClassicArguments(2, 10, {1, 2}, {1, 2}, 0);
  args[3] = TestArray::Other(1, 3);
  RecordingHost refused(args);
  testing::ExpectArgumentRefused(RunRawcorrEvents, refused, kEntry,
                                 "RawcorrEvents: argument 4 (TimeStampsB) must be a real vector");

  RecordingHost huge(ClassicArguments(2147483647.0, 2147483647.0, {1, 2}, {1, 2}, 0));
  EXPECT_THROW(RunRawcorrEvents(huge), std::bad_alloc);
  EXPECT_FALSE(huge.result_assigned());
}

}  // namespace
}  // namespace corrkit
