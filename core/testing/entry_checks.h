#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/entry_frame.h"
#include "core/testing/recording_host.h"

// Helpers of the entry-point tests: the argument lists of the two call
// shapes, and the checks that every plug-in's help text and refused
// arguments share.

namespace corrkit::testing {

// (W, T, A, B, flag) of the classic plug-ins, the vectors as rows.
inline std::vector<TestArray> ClassicArguments(double w, double t, const std::vector<double>& a,
                                               const std::vector<double>& b, double flag) {
  return {TestArray::Scalar(w), TestArray::Scalar(t), TestArray::Row(a), TestArray::Row(b),
          TestArray::Scalar(flag)};
}

// (S, W, T, A, B, flag) of the scaled plug-ins, the vectors as rows.
inline std::vector<TestArray> ScaledArguments(double s, double w, double t,
                                              const std::vector<double>& a,
                                              const std::vector<double>& b, double flag) {
  return {TestArray::Scalar(s), TestArray::Scalar(w), TestArray::Scalar(t),
          TestArray::Row(a),    TestArray::Row(b),    TestArray::Scalar(flag)};
}

// The one row a classic plug-in publishes.
inline std::vector<double> ResultRow(const RecordingHost& host) {
  EXPECT_EQ(host.result_rows(), 1u);
  return host.result_data();
}

// What the tests pin of a help text: how it starts, a passage inside it
// (nullptr for none), how it ends and its length.
struct HelpText {
  const char* head;
  const char* inside;
  const char* tail;
  std::size_t size;
};

// The call printed the entry line and then the help text, and assigned no
// result.
inline void ExpectHelpText(const RecordingHost& host, const char* entry, const HelpText& want) {
  ASSERT_EQ(host.prints().size(), 2u);
  EXPECT_EQ(host.prints()[0], entry);
  const std::string& help = host.prints()[1];
  EXPECT_EQ(help.rfind(want.head, 0), 0u);
  if (want.inside != nullptr) {
    EXPECT_NE(help.find(want.inside), std::string::npos);
  }
  const std::string tail = want.tail;
  ASSERT_GE(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
  EXPECT_EQ(help.size(), want.size);
  EXPECT_FALSE(host.result_assigned());
}

// For each argument count, run(host) on that many scalars printed the entry
// line and the help text, and assigned no result.
template <class Run>
void ExpectHelpForCounts(Run run, std::initializer_list<std::size_t> counts, const char* entry,
                         const HelpText& want) {
  for (const std::size_t count : counts) {
    SCOPED_TRACE(::testing::Message() << count << " arguments");
    RecordingHost host(std::vector<TestArray>(count, TestArray::Scalar(1)));
    EXPECT_EQ(run(host), Outcome::kHelpShown);
    ExpectHelpText(host, entry, want);
  }
}

// run(host) rejected the parameters: it printed `prints` lines, the echo of
// the second vector's length (`last_echo`, nullptr to leave it unchecked)
// and then `error` last, and assigned no result.
template <class Run>
void ExpectParametersRejected(Run run, RecordingHost& host, std::size_t prints,
                              const char* last_echo, const char* error) {
  EXPECT_EQ(run(host), Outcome::kParametersRejected);
  ASSERT_EQ(host.prints().size(), prints);
  if (last_echo != nullptr) {
    EXPECT_EQ(host.prints()[prints - 2], last_echo);
  }
  EXPECT_EQ(host.prints().back(), error);
  EXPECT_FALSE(host.result_assigned());
}

// run(host) raised the argument error `message` after printing the entry
// line only, and assigned no result.
template <class Run>
void ExpectArgumentRefused(Run run, RecordingHost& host, const char* entry, const char* message) {
  try {
    run(host);
    ADD_FAILURE() << "no error raised";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), message);
  }
  EXPECT_EQ(host.prints(), std::vector<std::string>{entry});
  EXPECT_FALSE(host.result_assigned());
}

}  // namespace corrkit::testing
