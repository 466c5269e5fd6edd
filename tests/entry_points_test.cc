// What every plug-in's entry point shows its caller, one table over the six
// plug-ins: the trace of a published call, the help text, the parameter
// error, empty inputs, refused arguments and bins too large to allocate. The
// results of each plug-in are checked in its own entry tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/entry_frame.h"
#include "core/testing/recording_host.h"
#include "tests/plugin_table.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

// The argument must be of class double, with at least eight bytes stored.
double ScalarValue(const TestArray& scalar) {
  double value = 0;
  std::memcpy(&value, scalar.bytes.data(), sizeof value);
  return value;
}

// The last three arguments are the two vectors and one closing scalar, so six arguments leave
// three leading scalars (S, W, T) and five leave two (W, T).
std::size_t LeadingScalars(const PluginCase& plugin) { return plugin.arguments.size() - 3; }

// The echo format with its %d replaced by the value.
std::string Echo(const char* format, std::int64_t value) {
  std::string line = format;
  const std::size_t at = line.find("%d");
  // A missing %d is reported without ending the test, so the next line must handle it and returns
  // the format unchanged.
  EXPECT_NE(at, std::string::npos) << format;
  return at == std::string::npos ? line : line.replace(at, 2, std::to_string(value));
}

// The entry line and the echo lines of a call with these arguments: the
// leading scalars truncated toward zero, then the vectors' element counts.
std::vector<std::string> EntryAndEchoes(const PluginCase& plugin,
                                        const std::vector<TestArray>& arguments) {
  std::vector<std::string> lines = {plugin.entry};
  const std::size_t scalars = LeadingScalars(plugin);
  for (std::size_t i = 0; i < scalars; ++i) {
    // Truncation turns 3.9 into 3 and -0.5 into 0. The conversion is defined only for values that
    // fit in 64 bits, so the table's scalars must be finite.
    lines.push_back(
        Echo(plugin.echoes[i], static_cast<std::int64_t>(std::trunc(ScalarValue(arguments[i])))));
  }
  for (std::size_t v = 0; v < 2; ++v) {
    const TestArray& vector = arguments[scalars + v];
    // Rows times columns gives the same count for a row and a column vector, and 0 for an empty
    // one.
    lines.push_back(Echo(plugin.echoes[scalars + v],
                         static_cast<std::int64_t>(vector.rows * vector.columns)));
  }
  return lines;
}

// The plug-in's arguments with the leading scalars replaced.
std::vector<TestArray> WithScalars(const PluginCase& plugin, const std::vector<double>& scalars) {
  // The vectors and the closing scalar keep the table's values, so a test that changes the scalars
  // has nothing else that could be refused.
  std::vector<TestArray> arguments = plugin.arguments;
  for (std::size_t i = 0; i < scalars.size(); ++i) arguments[i] = TestArray::Scalar(scalars[i]);
  return arguments;
}

TEST(EntryPoints, PublishedCallPrintsEntryEchoesAndSuccess) {
  for (const PluginCase& plugin : PluginCases()) {
    SCOPED_TRACE(plugin.name);
    // One echo for each leading scalar and one for each vector; the closing scalar has none. This
    // must hold before EntryAndEchoes indexes the echoes.
    ASSERT_EQ(plugin.echoes.size(), LeadingScalars(plugin) + 2);
    RecordingHost host(plugin.arguments);
    ASSERT_EQ(plugin.run(host), Outcome::kPublished);
    std::vector<std::string> want = EntryAndEchoes(plugin, plugin.arguments);
    want.push_back(plugin.success);
    EXPECT_EQ(host.prints(), want);
    // W is the last but one leading scalar, index 0 in (W, T) and index 1 in (S, W, T). It is
    // truncated as in the echo, so 3.9 would mean 7 columns.
    const double w = std::trunc(ScalarValue(plugin.arguments[LeadingScalars(plugin) - 2]));
    EXPECT_EQ(host.result_rows(), plugin.result_rows);
    EXPECT_EQ(host.result_columns(), static_cast<std::size_t>(2 * w + 1));
  }
}

TEST(EntryPoints, WrongArgumentCountPrintsTheHelpTextVerbatim) {
  for (const PluginCase& plugin : PluginCases()) {
    const std::size_t expected = plugin.arguments.size();
    // No argument at all, one too few and one too many.
    for (const std::size_t count : {std::size_t{0}, expected - 1, expected + 1}) {
      SCOPED_TRACE(::testing::Message() << plugin.name << ", " << count << " arguments");
      RecordingHost host(std::vector<TestArray>(count, TestArray::Scalar(1)));
      EXPECT_EQ(plugin.run(host), Outcome::kHelpShown);
      // No echo appears between the two lines, so the count has to be checked before any value is
      // reported.
      EXPECT_EQ(host.prints(), (std::vector<std::string>{plugin.entry, plugin.help}));
      EXPECT_FALSE(host.result_assigned());
    }
  }
}

TEST(EntryPoints, RejectedParametersEchoThenPrintTheErrorMessage) {
  for (const PluginCase& plugin : PluginCases()) {
    for (const std::vector<double>& scalars : plugin.rejected) {
      SCOPED_TRACE(::testing::Message() << plugin.name << ", " << scalars[0] << " " << scalars[1]
                                        << (scalars.size() > 2 ? " " : "")
                                        << (scalars.size() > 2 ? scalars[2] : 0));
      ASSERT_EQ(scalars.size(), LeadingScalars(plugin));
      // Only the scalars differ from the published call, so they alone can cause the rejection.
      const std::vector<TestArray> arguments = WithScalars(plugin, scalars);
      RecordingHost host(arguments);
      EXPECT_EQ(plugin.run(host), Outcome::kParametersRejected);
      // The expected echoes come from the rejected values themselves: the plug-in reports what it
      // received before it judges it.
      std::vector<std::string> want = EntryAndEchoes(plugin, arguments);
      want.push_back(plugin.error);
      EXPECT_EQ(host.prints(), want);
      EXPECT_FALSE(host.result_assigned());
    }
  }
}

TEST(EntryPoints, EmptyVectorGivesUndefinedRowsAndSucceeds) {
  for (const PluginCase& plugin : PluginCases()) {
    // The two vectors sit right behind the leading scalars; each is emptied in turn while the
    // other keeps its data.
    for (const std::size_t empty : {LeadingScalars(plugin), LeadingScalars(plugin) + 1}) {
      SCOPED_TRACE(::testing::Message() << plugin.name << ", argument " << empty + 1 << " empty");
      std::vector<TestArray> arguments = plugin.arguments;
      arguments[empty] = TestArray::Empty();
      RecordingHost host(arguments);
      // An empty vector is no error: the call must publish a result and end with the success line.
      ASSERT_EQ(plugin.run(host), Outcome::kPublished);
      std::vector<std::string> want = EntryAndEchoes(plugin, arguments);
      want.push_back(plugin.success);
      EXPECT_EQ(host.prints(), want);
      // Fatal on a mismatch, because the loop below reads rows by index.
      ASSERT_EQ(host.result_rows(), plugin.result_rows);
      for (std::size_t c = 0; c < host.result_columns(); ++c) {
        SCOPED_TRACE(::testing::Message() << "column " << c);
        EXPECT_TRUE(std::isnan(host.result(0, c)));
        // With three rows the first two are undefined but the third must be a true 0; with one row
        // only the check above applies.
        if (plugin.result_rows == 3) {
          EXPECT_TRUE(std::isnan(host.result(1, c)));
          EXPECT_EQ(host.result(2, c), 0.0);
        }
      }
    }
  }
}

TEST(EntryPoints, RefusedArgumentNamesItsPositionAndName) {
  for (const PluginCase& plugin : PluginCases()) {
    ASSERT_EQ(plugin.argument_names.size(), plugin.arguments.size());
    const std::size_t scalars = LeadingScalars(plugin);
    for (std::size_t position = 0; position < plugin.arguments.size(); ++position) {
      SCOPED_TRACE(::testing::Message() << plugin.name << ", argument " << position + 1);
      // All other positions, the closing one included, are scalars and get the scalar wording.
      const bool vector = position == scalars || position == scalars + 1;
      std::vector<TestArray> arguments = plugin.arguments;
      // Text for a vector; for a scalar, an empty matrix.
      arguments[position] = vector ? TestArray::Other(1, 4) : TestArray::Empty();
      RecordingHost host(arguments);
      // Positions count from 1 in the message, so index 0 reads "argument 1".
      const std::string want = std::string(plugin.name) + ": argument " +
                               std::to_string(position + 1) + " (" +
                               plugin.argument_names[position] + ") must be a real " +
                               (vector ? "vector" : "scalar");
      // A try block rather than EXPECT_THROW, because the text is compared too. An exception of
      // another type leaves the test body, and the framework reports it as a failure.
      try {
        plugin.run(host);
        ADD_FAILURE() << "no error raised";
      } catch (const InvalidArgumentError& error) {
        EXPECT_EQ(error.what(), want);
      }
      // The entry line stands alone even when the closing argument is the bad one, so every
      // argument has to be read before the first echo.
      EXPECT_EQ(host.prints(), std::vector<std::string>{plugin.entry});
      EXPECT_FALSE(host.result_assigned());
    }
  }
}

TEST(EntryPoints, BinsBeyondTheAllocationLimitAreOutOfMemory) {
  // W = T = 2^31 - 1 (and S = 1) pass every parameter test, but 2W + 1 bins
  // of four bytes exceed 2^32 bytes.
  for (const PluginCase& plugin : PluginCases()) {
    SCOPED_TRACE(plugin.name);
    // 2 * 2147483647 + 1 is 4294967295 bins, which still fits an unsigned 32-bit count; at four
    // bytes each they take 17179869180 bytes. A double holds 2147483647 exactly, so truncation
    // does not change it.
    std::vector<double> scalars(LeadingScalars(plugin), 2147483647.0);
    if (scalars.size() == 3) scalars[0] = 1;
    RecordingHost host(WithScalars(plugin, scalars));
    // The exception must pass through the entry point to the caller, with no result assigned on
    // the way.
    EXPECT_THROW(plugin.run(host), std::bad_alloc);
    EXPECT_FALSE(host.result_assigned());
  }
}

}  // namespace
}  // namespace corrkit
