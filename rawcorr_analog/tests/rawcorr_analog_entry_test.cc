// RawcorrAnalog as a caller sees it, through the recording host.

#include "rawcorr_analog/rawcorr_analog.h"

#include <gtest/gtest.h>

#include <cmath>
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

const char kEntry[] = "Entry in classic cross-correlogram-CC function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! RawcorrAnalog expects 5 parameters! See "
    "below...\n \t\t1. CorrelationWindow\t- Integer Number; Scalar",
    nullptr,
    "2 - unnormalized, unbiased; 3 - normalized, unbiased\n \t\t",
    828};
const char kError[] =
    "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n";

TEST(RawcorrAnalogEntry, PrintsEchoesAndPublishesOneRow) {
  RecordingHost host(ClassicArguments(3.9, 3, {1, 2}, {3, 4}, 3));
  ASSERT_EQ(RunRawcorrAnalog(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Correlation window: 3\n", "Trial length: 3\n",
                                      "Samples for the first signal: 2\n",
                                      "Samples for the second signal: 2\n",
                                      "Classical cross-correlogram computed successfully!\n"}));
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

TEST(RawcorrAnalogEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunRawcorrAnalog, {0, 4, 6}, kEntry, kHelp);
}

TEST(RawcorrAnalogEntry, RejectedParametersEchoThenPrintTheErrorMessage) {
  const struct {
    double w, t;
  } cases[] = {{5, 4}, {0, 4}, {4, 0}, {-1, 4}, {-4, -1}, {0.9, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    RecordingHost host(ClassicArguments(c.w, c.t, {1, 2}, {1, 2}, 0));
    testing::ExpectParametersRejected(RunRawcorrAnalog, host, 6,
                                      "Samples for the second signal: 2\n", kError);
  }
}

TEST(RawcorrAnalogEntry, EmptyVectorGivesAllNaNAndSucceeds) {
  RecordingHost host(ClassicArguments(2, 10, {}, {1, 2, 3}, 1));
  ASSERT_EQ(RunRawcorrAnalog(host), Outcome::kPublished);
  EXPECT_EQ(host.prints()[3], "Samples for the first signal: 0\n");
  EXPECT_EQ(host.prints().back(), "Classical cross-correlogram computed successfully!\n");
  ASSERT_EQ(host.result_columns(), 5u);
  for (const double v : ResultRow(host)) EXPECT_TRUE(std::isnan(v));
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

TEST(RawcorrAnalogEntry, RefusedArgumentsAndOutOfMemoryAssignNothing) {
  auto args = ClassicArguments(2, 10, {1, 2}, {1, 2}, 0);
  args[4] = TestArray::Empty();
  RecordingHost refused(args);
  testing::ExpectArgumentRefused(RunRawcorrAnalog, refused, kEntry,
                                 "RawcorrAnalog: argument 5 (NormalizeFlag) must be a real scalar");

  RecordingHost huge(ClassicArguments(2147483647.0, 2147483647.0, {1, 2}, {1, 2}, 0));
  EXPECT_THROW(RunRawcorrAnalog(huge), std::bad_alloc);
  EXPECT_FALSE(huge.result_assigned());
}

}  // namespace
}  // namespace corrkit
