// RawcorrEvents as a caller sees it, through the recording host.

#include "rawcorr_events/rawcorr_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

const char kEntry[] = "Entry in classic cross-correlogram-BB function...\n";
const char kSuccess[] = "Classical cross-correlogram computed successfully!\n";
const char kError[] =
    "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n";

std::vector<TestArray> Args(double w, double t, std::vector<double> a, std::vector<double> b,
                            double flag) {
  return {TestArray::Scalar(w), TestArray::Scalar(t), TestArray::Row(a), TestArray::Row(b),
          TestArray::Scalar(flag)};
}

std::vector<double> Row(const RecordingHost& host) {
  EXPECT_EQ(host.result_rows(), 1u);
  return host.result_data();
}

TEST(RawcorrEventsEntry, PrintsEchoesAndPublishesOneRow) {
  // Stamps are truncated toward zero: 10.9 is 10 and 12.5 is 12.
  RecordingHost host(Args(2.7, 100.2, {10.9, 11}, {10, 12.5}, 0));
  ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Correlation window: 2\n", "Trial length: 100\n",
                                      "Time stamps for the first binary variable: 2\n",
                                      "Time stamps for the second binary variable: 2\n",
                                      kSuccess}));
  ASSERT_EQ(host.result_columns(), 5u);
  EXPECT_EQ(Row(host), (std::vector<double>{0, 1, 1, 1, 1}));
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
    RecordingHost host(Args(2, 100, {10, 11}, {10, 12}, c.flag));
    ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
    EXPECT_EQ(Row(host), c.row);
  }
}

TEST(RawcorrEventsEntry, WrongArgumentCountPrintsTheHelpText) {
  for (const std::size_t count : {0u, 4u, 6u}) {
    SCOPED_TRACE(count);
    RecordingHost host(std::vector<TestArray>(count, TestArray::Scalar(1)));
    EXPECT_EQ(RunRawcorrEvents(host), Outcome::kHelpShown);
    ASSERT_EQ(host.prints().size(), 2u);
    EXPECT_EQ(host.prints()[0], kEntry);
    const std::string& help = host.prints()[1];
    EXPECT_EQ(help.rfind("Parameter number missmatch! RawcorrEvents expects 5 parameters! See "
                         "below...\n \t\t1. CorrelationWindow\t- Integer Number; Scalar",
                         0),
              0u);
    EXPECT_NE(help.find(" \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- "
                        "The vector holding the time stamps of the first binary variable\n"),
              std::string::npos);
    const std::string tail =
        "- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n \t\t";
    EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
    EXPECT_EQ(help.size(), 775u);
    EXPECT_FALSE(host.result_assigned());
  }
}

TEST(RawcorrEventsEntry, RejectedParametersEchoThenPrintTheErrorMessage) {
  const struct {
    double w, t;
  } cases[] = {{11, 10}, {0, 10}, {10, 0}, {-1, 10}, {-3, -2}, {0.9, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    RecordingHost host(Args(c.w, c.t, {1, 2}, {1, 2, 3}, 1));
    EXPECT_EQ(RunRawcorrEvents(host), Outcome::kParametersRejected);
    ASSERT_EQ(host.prints().size(), 6u);
    EXPECT_EQ(host.prints()[1], "Correlation window: " +
                                    std::to_string(static_cast<int>(c.w)) + "\n");
    EXPECT_EQ(host.prints()[4], "Time stamps for the second binary variable: 3\n");
    EXPECT_EQ(host.prints()[5], kError);
    EXPECT_FALSE(host.result_assigned());
  }
  RecordingHost equal(Args(10, 10, {0}, {-9, 9}, 0));
  ASSERT_EQ(RunRawcorrEvents(equal), Outcome::kPublished);
  ASSERT_EQ(equal.result_columns(), 21u);
  EXPECT_EQ(equal.result(0, 1), 1.0);
  EXPECT_EQ(equal.result(0, 19), 1.0);
}

TEST(RawcorrEventsEntry, EmptyTrainGivesAllNaNAndSucceeds) {
  for (const double flag : {0.0, 1.0}) {
    RecordingHost host(Args(2, 10, {1, 2, 3}, {}, flag));
    ASSERT_EQ(RunRawcorrEvents(host), Outcome::kPublished);
    EXPECT_EQ(host.prints()[4], "Time stamps for the second binary variable: 0\n");
    EXPECT_EQ(host.prints().back(), kSuccess);
    ASSERT_EQ(host.result_columns(), 5u);
    for (const double v : Row(host)) EXPECT_TRUE(std::isnan(v));
  }
}

TEST(RawcorrEventsEntry, ColumnsAndIntegerClassesAreTrainsOfTheirElements) {
  const std::vector<double> a = {-5, 3, 3, 40, 120}, b = {-2, 3, 7, 44, 130, 131};
  RecordingHost rows(Args(10, 100, a, b, 0));
  ASSERT_EQ(RunRawcorrEvents(rows), Outcome::kPublished);
  const std::vector<double> expected = Row(rows);
  EXPECT_EQ(expected[10], 2.0);  // 3 against 3, twice

  auto args = Args(10, 100, {}, {}, 0);
  args[2] = TestArray::Column(a);
  args[3] = TestArray::Of<std::int32_t>(ArgumentClass::kInt32, 1, b.size(),
                                        {-2, 3, 7, 44, 130, 131});
  RecordingHost mixed(args);
  ASSERT_EQ(RunRawcorrEvents(mixed), Outcome::kPublished);
  EXPECT_EQ(mixed.prints()[3], "Time stamps for the first binary variable: 5\n");
  EXPECT_EQ(Row(mixed), expected);
}

TEST(RawcorrEventsEntry, RefusedArgumentsAndOutOfMemoryAssignNothing) {
  auto args = Args(2, 10, {1, 2}, {1, 2}, 0);
  args[3] = TestArray::Other(1, 3);
  RecordingHost refused(args);
  try {
    RunRawcorrEvents(refused);
    FAIL() << "no error raised";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "RawcorrEvents: argument 4 (TimeStampsB) must be a real vector");
  }
  EXPECT_EQ(refused.prints(), std::vector<std::string>{kEntry});
  EXPECT_FALSE(refused.result_assigned());

  RecordingHost huge(Args(2147483647.0, 2147483647.0, {1, 2}, {1, 2}, 0));
  EXPECT_THROW(RunRawcorrEvents(huge), std::bad_alloc);
  EXPECT_FALSE(huge.result_assigned());
}

}  // namespace
}  // namespace corrkit
