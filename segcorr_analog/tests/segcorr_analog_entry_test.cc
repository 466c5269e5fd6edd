// SegcorrAnalog as a caller sees it, through the recording host.

#include "segcorr_analog/segcorr_analog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::ScaledArguments;
using testing::TestArray;

const char kEntry[] = "Entry in scaled correlogram-CC function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! SegcorrAnalog expects 6 parameters! See below...\n"
    " \t\t1. ScaleSegmentSize\t\t- Integer Number; Scalar",
    " \t\t6. UseFisherZTransform  - Integer Number; Scalar\t\t\t\t\t- Set to 1 to use",
    "- R(1,i) = R(2,i) / R(3,i); \n \t\t",
    1702};

TEST(SegcorrAnalogEntry, PrintsEchoesAndPublishesThreeRows) {
  RecordingHost host(
      ScaledArguments(4, 1.9, 8, {1, 5, 2, 3, 7, 4, 6, 8}, {2, 4, 1, 3, 8, 6, 5, 7}, 0));
  ASSERT_EQ(RunSegcorrAnalog(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(), (std::vector<std::string>{
                               kEntry, "Scale segment window size: 4\n", "Correlation window: 1\n",
                               "Trial length: 8\n", "Samples for the first channel: 8\n",
                               "Samples for the second channel: 8\n",
                               "Scaled correlogram computed successfully!\n"}));
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  // Lag 0: segments [1 5 2 3]/[2 4 1 3] and [7 4 6 8]/[8 6 5 7].
  EXPECT_EQ(host.result(2, 1), 2.0);
  EXPECT_EQ(host.result(0, 1), host.result(1, 1) / 2.0);
  // Lags -1 and +1: seven samples, one segment each.
  EXPECT_EQ(host.result(2, 0), 1.0);
  EXPECT_EQ(host.result(2, 2), 1.0);
}

TEST(SegcorrAnalogEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunSegcorrAnalog, {5}, kEntry, kHelp);
}

TEST(SegcorrAnalogEntry, RejectedParametersPrintTheErrorMessage) {
  const struct { double s, w, t; } cases[] = {{5, 11, 10}, {11, 5, 10}, {0, 5, 10}, {-2, -3, 10}};
  for (const auto& c : cases) {
    RecordingHost host(ScaledArguments(c.s, c.w, c.t, {1, 2}, {1, 2}, 0));
    testing::ExpectParametersRejected(
        RunSegcorrAnalog, host, 7, nullptr,
        "Erroneous parameters in the input... The scaled correlation computation cannot "
        "proceed.\nPlease check that the CorrelationWindow <= TrialLength\n");
  }
}

TEST(SegcorrAnalogEntry, EmptyVectorGivesNaNRowsAndZeroCounts) {
  RecordingHost host(ScaledArguments(2, 3, 10, {}, {1, 2, 3}, 0));
  ASSERT_EQ(RunSegcorrAnalog(host), Outcome::kPublished);
  EXPECT_EQ(host.prints()[4], "Samples for the first channel: 0\n");
  for (std::size_t c = 0; c < 7; ++c) {
    EXPECT_TRUE(std::isnan(host.result(0, c)));
    EXPECT_TRUE(std::isnan(host.result(1, c)));
    EXPECT_EQ(host.result(2, c), 0.0);
  }
}

TEST(SegcorrAnalogEntry, RefusedArgumentNamesItsPositionAndName) {
  auto args = ScaledArguments(2, 3, 10, {1, 2}, {1, 2}, 0);
  args[3] = TestArray::Other(1, 4);
  RecordingHost host(args);
  testing::ExpectArgumentRefused(RunSegcorrAnalog, host, kEntry,
                                 "SegcorrAnalog: argument 4 (SamplesA) must be a real vector");
}

}  // namespace
}  // namespace corrkit
