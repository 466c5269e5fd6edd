// RawcorrMixed as a caller sees it, through the recording host.

#include "rawcorr_mixed/rawcorr_mixed.h"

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

const char kEntry[] = "Entry in classic STA function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! RawcorrMixed expects 5 parameters! See "
    "below...\n \t\t1. CorrelationWindow\t- Integer Number; Scalar",
    nullptr,
    "\t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to "
    "normalize the correlogram or to 0 otherwise\n \t\t",
    745};
const char kSuccess[] = "Spike triggered average computed successfully!\n";
const char kError[] =
    "Erroneous parameters in the input... The STA computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n";
const std::vector<double> kRamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(RawcorrMixedEntry, PrintsEchoesAndPublishesOneRow) {
  RecordingHost host(ClassicArguments(1.9, 10, {2.7, 5}, kRamp, 1));
  ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Correlation window: 1\n", "Trial length: 10\n",
                                      "Time stamps: 2\n", "Samples: 10\n", kSuccess}));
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

TEST(RawcorrMixedEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunRawcorrMixed, {0, 4, 6}, kEntry, kHelp);
}

TEST(RawcorrMixedEntry, RejectedParametersEchoThenPrintTheErrorMessage) {
  const struct {
    double w, t;
  } cases[] = {{5, 4}, {0, 4}, {4, 0}, {-1, 4}, {-4, -1}, {0.9, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    RecordingHost host(ClassicArguments(c.w, c.t, {1, 2}, {1, 2}, 0));
    testing::ExpectParametersRejected(RunRawcorrMixed, host, 6, "Samples: 2\n", kError);
  }
}

TEST(RawcorrMixedEntry, EmptyVectorGivesAllNaNAndSucceeds) {
  RecordingHost host(ClassicArguments(2, 10, {}, kRamp, 1));
  ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
  EXPECT_EQ(host.prints()[3], "Time stamps: 0\n");
  EXPECT_EQ(host.prints().back(), kSuccess);
  ASSERT_EQ(host.result_columns(), 5u);
  for (const double v : ResultRow(host)) EXPECT_TRUE(std::isnan(v));
}

TEST(RawcorrMixedEntry, RefusedArgumentsAndOutOfMemoryAssignNothing) {
  auto args = ClassicArguments(2, 10, {1, 2}, {1, 2}, 0);
  args[2] = TestArray::Other(1, 3);
  RecordingHost refused(args);
  testing::ExpectArgumentRefused(RunRawcorrMixed, refused, kEntry,
                                 "RawcorrMixed: argument 3 (TimeStampsA) must be a real vector");

  RecordingHost huge(ClassicArguments(2147483647.0, 2147483647.0, {1, 2}, {1, 2}, 0));
  EXPECT_THROW(RunRawcorrMixed(huge), std::bad_alloc);
  EXPECT_FALSE(huge.result_assigned());
}

}  // namespace
}  // namespace corrkit
