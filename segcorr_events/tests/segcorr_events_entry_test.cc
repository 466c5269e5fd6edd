// SegcorrEvents as a caller sees it, through the recording host.

#include "segcorr_events/segcorr_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/testing/entry_checks.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

const char kEntry[] = "Entry into compute scaled correlogram-BB function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! SegcorrEvents expects 6 parameters! See below...\n"
    " \t\t1. ScaleSegmentSize\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the "
    "scale segment used to compute the scaled correlation\n",
    " \t\t4. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector "
    "holding the time stamps of the first binary variable\n",
    "- R(1,i) = R(2,i) / R(3,i); \n \t\t",
    1750};

std::vector<TestArray> Args(double s, double w, double t, TestArray a, TestArray b, double flag) {
  return {TestArray::Scalar(s), TestArray::Scalar(w), TestArray::Scalar(t),
          std::move(a),         std::move(b),         TestArray::Scalar(flag)};
}

TEST(SegcorrEventsEntry, PrintsEchoesAndPublishesThreeRows) {
  RecordingHost host(Args(5, 1.9, 100, TestArray::Row({0, 3, 5, 6.9}),
                          TestArray::Column({1, 3, 6, 9}), 0));
  ASSERT_EQ(RunSegcorrEvents(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Scale segment window size: 5\n",
                                      "Correlation window: 1\n", "Trial length: 100\n",
                                      "Time stamps for the first binary variable: 4\n",
                                      "Time stamps for the second binary variable: 4\n",
                                      "Scaled correlogram computed successfully!\n"}));
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  const std::vector<double> expected = {
      -0.70412415f, -1.4082483f, 2, 0.16666667f, 0.33333334f, 2, 0.16666667f, 0.33333334f, 2};
  EXPECT_EQ(host.result_data(), expected);
}

TEST(SegcorrEventsEntry, TimeStampClassesGiveTheSameResult) {
  const std::vector<double> a = {-7.5, 0, 3, 5, 6, 130, 131, 140};
  const std::vector<double> b = {1, 3, 6, 9, 129, 133, 141};
  RecordingHost reference(Args(5, 3, 100, TestArray::Row(a), TestArray::Row(b), 0));
  ASSERT_EQ(RunSegcorrEvents(reference), Outcome::kPublished);
  std::vector<std::int32_t> a32(a.begin(), a.end()), b32(b.begin(), b.end());
  std::vector<std::int64_t> b64(b.begin(), b.end());
  RecordingHost typed(Args(5, 3, 100, TestArray::Of(ArgumentClass::kInt32, 1, a32.size(), a32),
                           TestArray::Of(ArgumentClass::kInt64, b64.size(), 1, b64), 0));
  ASSERT_EQ(RunSegcorrEvents(typed), Outcome::kPublished);
  EXPECT_EQ(typed.result_data(), reference.result_data());
}

TEST(SegcorrEventsEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunSegcorrEvents, {5, 7}, kEntry, kHelp);
}

TEST(SegcorrEventsEntry, RejectedParametersPrintTheErrorMessage) {
  const struct { double s, w, t; } cases[] = {{5, 11, 10}, {11, 5, 10}, {2, 0, 10}, {-2, -3, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.s << " " << c.w << " " << c.t);
    RecordingHost host(Args(c.s, c.w, c.t, TestArray::Row({1, 2}), TestArray::Row({1, 2}), 0));
    testing::ExpectParametersRejected(
        RunSegcorrEvents, host, 7, "Time stamps for the second binary variable: 2\n",
        "Erroneous parameters in the input... The scaled correlation computation cannot "
        "proceed.\nPlease check the input parameters' value.\n");
  }
}

TEST(SegcorrEventsEntry, EmptyTrainGivesNaNRowsAndZeroCounts) {
  RecordingHost host(Args(2, 3, 10, TestArray::Row({1, 2, 3}), TestArray::Empty(), 1));
  ASSERT_EQ(RunSegcorrEvents(host), Outcome::kPublished);
  EXPECT_EQ(host.prints()[5], "Time stamps for the second binary variable: 0\n");
  for (std::size_t c = 0; c < 7; ++c) {
    EXPECT_TRUE(std::isnan(host.result(0, c)));
    EXPECT_TRUE(std::isnan(host.result(1, c)));
    EXPECT_EQ(host.result(2, c), 0.0);
  }
}

TEST(SegcorrEventsEntry, RefusedArgumentNamesItsPositionAndName) {
  auto args = Args(2, 3, 10, TestArray::Row({1, 2}), TestArray::Other(1, 4), 0);
  RecordingHost host(args);
  testing::ExpectArgumentRefused(RunSegcorrEvents, host, kEntry,
                                 "SegcorrEvents: argument 5 (TimeStampsB) must be a real vector");
}

}  // namespace
}  // namespace corrkit
