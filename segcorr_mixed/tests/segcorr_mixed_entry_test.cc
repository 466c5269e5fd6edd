// SegcorrMixed as a caller sees it, through the recording host.

#include "segcorr_mixed/segcorr_mixed.h"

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

const char kEntry[] = "Entry in scaled STA function...\n";
const testing::HelpText kHelp = {
    "Parameter number missmatch! SegcorrMixed expects 6 parameters! See below...\n"
    " \t\t1. ScaleWindow\t\t\t - Integer Number; Scalar",
    " \t\t6. UseFisherZTransform   - Integer Number; Scalar\t\t\t\t\t- Flag that",
    "- R(1,i) = R(2,i) / R(3,i); \n \t\t",
    1758};

TEST(SegcorrMixedEntry, PrintsEchoesAndPublishesThreeRows) {
  // Time stamps are truncated toward zero: 1.9 and 5.2 are the events 1 and 5.
  RecordingHost host(ScaledArguments(4.7, 1.9, 8, {1.9, 5.2}, {1, 5, 2, 3, 7, 4, 6, 8}, 0));
  ASSERT_EQ(RunSegcorrMixed(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(), (std::vector<std::string>{
                               kEntry, "Scale segment size: 4\n", "Correlation window: 1\n",
                               "Trial length: 8\n", "Time stamps: 2\n", "Samples: 8\n",
                               "Scaled correlation computed successfully!\n"}));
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

TEST(SegcorrMixedEntry, WrongArgumentCountPrintsTheHelpText) {
  testing::ExpectHelpForCounts(RunSegcorrMixed, {7}, kEntry, kHelp);
}

TEST(SegcorrMixedEntry, RejectedParametersPrintTheErrorMessage) {
  const struct { double s, w, t; } cases[] = {{5, 11, 10}, {11, 5, 10}, {0, 5, 10}, {5, 5, 0},
                                              {-2, -3, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.s << " " << c.w << " " << c.t);
    RecordingHost host(ScaledArguments(c.s, c.w, c.t, {1, 2}, {1, 2}, 0));
    testing::ExpectParametersRejected(
        RunSegcorrMixed, host, 7, "Samples: 2\n",
        "Erroneous parameters in the input... The scaled correlation computation cannot "
        "proceed.\nPlease check that the CorrelationWindow <= TrialLength and ScaleWindow "
        "<= TrialLength\n");
  }
}

TEST(SegcorrMixedEntry, RefusedArgumentNamesItsPositionAndName) {
  auto args = ScaledArguments(2, 3, 10, {1, 2}, {1, 2}, 0);
  args[3] = TestArray::Other(1, 4);
  RecordingHost host(args);
  testing::ExpectArgumentRefused(RunSegcorrMixed, host, kEntry,
                                 "SegcorrMixed: argument 4 (TimeStampsA) must be a real vector");
}

}  // namespace
}  // namespace corrkit
