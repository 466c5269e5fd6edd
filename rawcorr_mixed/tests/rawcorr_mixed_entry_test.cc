// RawcorrMixed as a caller sees it, through the recording host.

#include "rawcorr_mixed/rawcorr_mixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

const char kEntry[] = "Entry in classic STA function...\n";
const char kSuccess[] = "Spike triggered average computed successfully!\n";
const char kError[] =
    "Erroneous parameters in the input... The STA computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n";
const std::vector<double> kRamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::vector<TestArray> Args(double w, double t, std::vector<double> events,
                            std::vector<double> samples, double flag) {
  return {TestArray::Scalar(w), TestArray::Scalar(t), TestArray::Row(events),
          TestArray::Row(samples), TestArray::Scalar(flag)};
}

std::vector<double> Row(const RecordingHost& host) {
  EXPECT_EQ(host.result_rows(), 1u);
  return host.result_data();
}

TEST(RawcorrMixedEntry, PrintsEchoesAndPublishesOneRow) {
  RecordingHost host(Args(1.9, 10, {2.7, 5}, kRamp, 1));
  ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
  EXPECT_EQ(host.prints(),
            (std::vector<std::string>{kEntry, "Correlation window: 1\n", "Trial length: 10\n",
                                      "Time stamps: 2\n", "Samples: 10\n", kSuccess}));
  // 1 x 3, lag 0 in column 2.
  ASSERT_EQ(host.result_columns(), 3u);
  EXPECT_EQ(Row(host), (std::vector<double>{3.5, 4.5, 5.5}));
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
    RecordingHost host(Args(1, 10, {2, 5, 9}, kRamp, c.flag));
    ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
    EXPECT_EQ(Row(host), std::vector<double>(c.row.begin(), c.row.end()));
  }
}

TEST(RawcorrMixedEntry, WrongArgumentCountPrintsTheHelpText) {
  for (const std::size_t count : {0u, 4u, 6u}) {
    SCOPED_TRACE(count);
    RecordingHost host(std::vector<TestArray>(count, TestArray::Scalar(1)));
    EXPECT_EQ(RunRawcorrMixed(host), Outcome::kHelpShown);
    ASSERT_EQ(host.prints().size(), 2u);
    EXPECT_EQ(host.prints()[0], kEntry);
    const std::string& help = host.prints()[1];
    EXPECT_EQ(help.rfind("Parameter number missmatch! RawcorrMixed expects 5 parameters! See "
                         "below...\n \t\t1. CorrelationWindow\t- Integer Number; Scalar",
                         0),
              0u);
    const std::string tail =
        "\t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to "
        "normalize the correlogram or to 0 otherwise\n \t\t";
    EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
    EXPECT_EQ(help.size(), 745u);
    EXPECT_FALSE(host.result_assigned());
  }
}

TEST(RawcorrMixedEntry, RejectedParametersEchoThenPrintTheErrorMessage) {
  const struct {
    double w, t;
  } cases[] = {{5, 4}, {0, 4}, {4, 0}, {-1, 4}, {-4, -1}, {0.9, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    RecordingHost host(Args(c.w, c.t, {1, 2}, {1, 2}, 0));
    EXPECT_EQ(RunRawcorrMixed(host), Outcome::kParametersRejected);
    ASSERT_EQ(host.prints().size(), 6u);
    EXPECT_EQ(host.prints()[4], "Samples: 2\n");
    EXPECT_EQ(host.prints()[5], kError);
    EXPECT_FALSE(host.result_assigned());
  }
}

TEST(RawcorrMixedEntry, EmptyVectorGivesAllNaNAndSucceeds) {
  RecordingHost host(Args(2, 10, {}, kRamp, 1));
  ASSERT_EQ(RunRawcorrMixed(host), Outcome::kPublished);
  EXPECT_EQ(host.prints()[3], "Time stamps: 0\n");
  EXPECT_EQ(host.prints().back(), kSuccess);
  ASSERT_EQ(host.result_columns(), 5u);
  for (const double v : Row(host)) EXPECT_TRUE(std::isnan(v));
}

TEST(RawcorrMixedEntry, RefusedArgumentsAndOutOfMemoryAssignNothing) {
  auto args = Args(2, 10, {1, 2}, {1, 2}, 0);
  args[2] = TestArray::Other(1, 3);
  RecordingHost refused(args);
  try {
    RunRawcorrMixed(refused);
    FAIL() << "no error raised";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "RawcorrMixed: argument 3 (TimeStampsA) must be a real vector");
  }
  EXPECT_EQ(refused.prints(), std::vector<std::string>{kEntry});
  EXPECT_FALSE(refused.result_assigned());

  RecordingHost huge(Args(2147483647.0, 2147483647.0, {1, 2}, {1, 2}, 0));
  EXPECT_THROW(RunRawcorrMixed(huge), std::bad_alloc);
  EXPECT_FALSE(huge.result_assigned());
}

}  // namespace
}  // namespace corrkit
