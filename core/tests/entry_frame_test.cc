// The entry frame, driven through the recording host with a fake engine that
// records what it receives and publishes bins chosen by the test.

#include "core/entry_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/testing/recording_host.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

// What the fake engines saw during one call.
struct EngineLog {
  int setups = 0;
  std::vector<std::int32_t> parameters;
  int computes = 0;
  // Doubles hold every int32 and every float exactly, so one log type serves both fakes without
  // losing a bit.
  std::vector<double> first;
  std::vector<double> second;
  std::int32_t flag = 0;
  int destroyed = 0;
  // The test sets the fields from here on before the call, and the fake acts on them; those above
  // are filled in by the fake.
  bool reject = false;
  bool throw_in_setup = false;
  // The bins to publish. The three vectors must have equal lengths, because the fake's bin count
  // is taken from this one alone.
  std::vector<float> correlogram;
  std::vector<float> sums;
  std::vector<std::int32_t> counts;
};
// The frame is given an engine type, not an object, so a test has no instance to question. This
// global carries settings in and observations out.
EngineLog g_log;

// Stands in for an engine of either call shape: Scalars is the number of leading scalar arguments,
// Rows the number of result rows. It computes nothing; it logs its input and hands back the bins
// in g_log.
template <int Scalars, int Rows, class First, class Second>
class FakeEngine {
 public:
  static constexpr int kLeadingScalars = Scalars;
  static constexpr int kResultRows = Rows;
  using FirstElement = First;
  using SecondElement = Second;

  // Counting destructions shows that the engine is released on every way out of the frame, an
  // exception included.
  ~FakeEngine() { ++g_log.destroyed; }
  // Both overloads exist in every instantiation; the number of scalars that the caller passes
  // picks one.
  void Setup(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t& error) {
    Record({a, b, c}, error);
  }
  void Setup(std::int32_t a, std::int32_t b, std::int32_t& error) { Record({a, b}, error); }
  // Copies the elements, since the test looks at them only after the frame has returned. A length
  // of 0 gives an empty range and clears what an earlier call left.
  void Compute(const First* a, std::int32_t na, const Second* b, std::int32_t nb,
               std::int32_t flag) {
    ++g_log.computes;
    g_log.first.assign(a, a + na);
    g_log.second.assign(b, b + nb);
    g_log.flag = flag;
  }
  std::size_t BinCount() const { return g_log.correlogram.size(); }
  const float* Correlogram() const { return g_log.correlogram.data(); }
  const float* Sums() const { return g_log.sums.data(); }
  const std::int32_t* Counts() const { return g_log.counts.data(); }

 private:
  // Logs the call before it throws, so even a failed setup is counted. Otherwise error is written
  // on both paths, 1 for rejected and 0 for accepted.
  void Record(std::vector<std::int32_t> parameters, std::int32_t& error) {
    ++g_log.setups;
    g_log.parameters = std::move(parameters);
    if (g_log.throw_in_setup) throw std::bad_alloc();
    error = g_log.reject ? 1 : 0;
  }
};

using ScaledFake = FakeEngine<3, 3, float, std::int32_t>;
using ClassicFake = FakeEngine<2, 1, std::int32_t, float>;

// Each text is distinct, so the list of prints shows which step ran and in what order. The classic
// fake takes two scalars and echoes only the S and W entries.
const EntryProfile kProfile = {
    "Fake",
    "entry\n",
    "help\n",
    {{"S", "S=%d\n"}, {"W", "W=%d\n"}, {"T", "T=%d\n"}},
    {"VecA", "nA=%d\n"},
    {"VecB", "nB=%d\n"},
    "Flag",
    "rejected\n",
    "done\n",
};

// Gives each test a fresh log and three bins, and supplies a valid argument list that tests alter
// in one place or more.
class EntryFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is global and would otherwise carry counts and switches over from the previous test.
    g_log = EngineLog();
    // One ordinary bin, one undefined bin, and one whose correlogram lies next to the undefined
    // marker, so that a comparison with a tolerance would be noticed.
    g_log.correlogram = {0.5f, UNDEFINED_VALUE, -99999992.0f};
    g_log.sums = {1.0f, UNDEFINED_VALUE, std::nanf("")};
    g_log.counts = {2, 0, 7};
  }
  // W and the flag have fractions so that truncation shows: 80.9 must arrive as 80 and 1.7 as 1.
  static std::vector<TestArray> ScaledArgs() {
    return {TestArray::Scalar(4), TestArray::Scalar(80.9), TestArray::Scalar(100),
            TestArray::Row({1, 2, 3}), TestArray::Row({4, 5}), TestArray::Scalar(1.7)};
  }
};

TEST_F(EntryFrameTest, WrongArgumentCountPrintsHelpAndReadsNothing) {
  // The scaled shape takes six arguments: three scalars, two vectors and the flag. So 5 and 7 are
  // the nearest wrong counts.
  for (std::size_t count : {0u, 5u, 7u}) {
    SCOPED_TRACE(count);
    g_log = EngineLog();
    // Unreadable arguments: the count alone decides.
    RecordingHost host(std::vector<TestArray>(count, TestArray::Other(2, 2)));
    EXPECT_EQ(RunEntryFrame<ScaledFake>(kProfile, host), Outcome::kHelpShown);
    EXPECT_EQ(host.prints(), (std::vector<std::string>{"entry\n", "help\n"}));
    EXPECT_FALSE(host.result_assigned());
    EXPECT_EQ(g_log.setups, 0);
    // With setups also 0, this shows that no engine was even constructed for the help text.
    EXPECT_EQ(g_log.destroyed, 0);
  }
}

// Follows one good call from end to end: the echoes, what reaches the engine, and the published
// matrix.
TEST_F(EntryFrameTest, PublishesTruncatedParametersAndConvertedBins) {
  RecordingHost host(ScaledArgs());
  ASSERT_EQ(RunEntryFrame<ScaledFake>(kProfile, host), Outcome::kPublished);
  EXPECT_EQ(host.prints(), (std::vector<std::string>{"entry\n", "S=4\n", "W=80\n", "T=100\n",
                                                     "nA=3\n", "nB=2\n", "done\n"}));
  EXPECT_EQ(g_log.parameters, (std::vector<std::int32_t>{4, 80, 100}));
  EXPECT_EQ(g_log.computes, 1);
  EXPECT_EQ(g_log.flag, 1);
  EXPECT_EQ(g_log.first, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(g_log.second, (std::vector<double>{4, 5}));
  EXPECT_EQ(g_log.destroyed, 1);

  ASSERT_TRUE(host.result_assigned());
  ASSERT_EQ(host.result_rows(), 3u);
  ASSERT_EQ(host.result_columns(), 3u);
  // Rows are correlogram, sums and counts, and columns are bins, so column 0 reads 0.5, 1 and 2.
  EXPECT_EQ(host.result(0, 0), 0.5);
  EXPECT_EQ(host.result(1, 0), 1.0);
  EXPECT_EQ(host.result(2, 0), 2.0);
  EXPECT_TRUE(std::isnan(host.result(0, 1)));  // UNDEFINED_VALUE
  EXPECT_TRUE(std::isnan(host.result(1, 1)));
  // Only the two float rows turn the undefined marker into NaN; the count of an undefined bin
  // stays 0.
  EXPECT_EQ(host.result(2, 1), 0.0);
  EXPECT_EQ(host.result(0, 2), -99999992.0);  // next float: published as is
  EXPECT_TRUE(std::isnan(host.result(1, 2)));  // NaN stays NaN
  EXPECT_EQ(host.result(2, 2), 7.0);
}

TEST_F(EntryFrameTest, FlagIsTruncatedTowardZero) {
  // NaN and 1e10 have no int32 value and arrive as INT32_MIN, which is neither 0 nor 1.
  const struct { double flag; std::int32_t seen; } cases[] = {
      {1.7, 1}, {-0.5, 0}, {2.9, 2}, {-1.2, -1}, {NAN, INT32_MIN}, {1e10, INT32_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    auto args = ScaledArgs();
    args[5] = TestArray::Scalar(c.flag);
    RecordingHost host(args);
    RunEntryFrame<ScaledFake>(kProfile, host);
    EXPECT_EQ(g_log.flag, c.seen);
  }
}

// The echoes come before the verdict of Setup, so a user sees the values that were refused.
// Compute must not run after a rejection.
TEST_F(EntryFrameTest, RejectedParametersPrintEchoesThenErrorAndNoResult) {
  g_log.reject = true;
  RecordingHost host(ScaledArgs());
  EXPECT_EQ(RunEntryFrame<ScaledFake>(kProfile, host), Outcome::kParametersRejected);
  EXPECT_EQ(host.prints(), (std::vector<std::string>{"entry\n", "S=4\n", "W=80\n", "T=100\n",
                                                     "nA=3\n", "nB=2\n", "rejected\n"}));
  EXPECT_FALSE(host.result_assigned());
  EXPECT_EQ(g_log.computes, 0);
  EXPECT_EQ(g_log.destroyed, 1);
}

// The frame lets the exception through to its caller instead of turning it into an outcome, and
// the engine is still destroyed exactly once.
TEST_F(EntryFrameTest, OutOfMemoryLeavesAsBadAllocWithoutResult) {
  g_log.throw_in_setup = true;
  RecordingHost host(ScaledArgs());
  EXPECT_THROW(RunEntryFrame<ScaledFake>(kProfile, host), std::bad_alloc);
  EXPECT_FALSE(host.result_assigned());
  EXPECT_EQ(g_log.destroyed, 1);
}

// The length is rows times columns, so 0x3 and 3x0 count as empty vectors and are published like
// any others, not refused.
TEST_F(EntryFrameTest, VectorLengthIsTheElementCountOfRowsColumnsAndEmpties) {
  const struct { const char* what; TestArray vector; std::size_t count; } cases[] = {
      {"row", TestArray::Row({1, 2, 3, 4}), 4},
      {"column", TestArray::Column({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10},
      {"0x0", TestArray::Empty(), 0},
      {"0x3", TestArray::Of<double>(ArgumentClass::kDouble, 0, 3, {}), 0},
      {"3x0", TestArray::Of<double>(ArgumentClass::kDouble, 3, 0, {}), 0},
      {"1x1", TestArray::Scalar(5), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto args = ScaledArgs();
    args[3] = c.vector;
    RecordingHost host(args);
    ASSERT_EQ(RunEntryFrame<ScaledFake>(kProfile, host), Outcome::kPublished);
    EXPECT_EQ(g_log.first.size(), c.count);
    // Index 4 follows the entry line and the three scalar echoes.
    EXPECT_EQ(host.prints()[4], "nA=" + std::to_string(c.count) + "\n");
  }
}

// Spoils one argument at a time in an otherwise valid list. The message must name the one-based
// position and the argument's name from the profile.
TEST_F(EntryFrameTest, RefusesUnreadableArgumentsBeforeReadingAny) {
  TestArray complex_vector = TestArray::Row({1, 2});
  complex_vector.is_complex = true;
  TestArray sparse_vector = TestArray::Row({1, 2});
  sparse_vector.is_sparse = true;
  TestArray complex_scalar = TestArray::Scalar(1);
  complex_scalar.is_complex = true;
  // Scalars are refused when empty, non-numeric or complex; vectors when complex, sparse,
  // non-numeric or a true matrix such as 3 x 4.
  const struct { int position; TestArray argument; const char* message; } cases[] = {
      {0, TestArray::Empty(), "Fake: argument 1 (S) must be a real scalar"},
      {1, TestArray::Other(1, 1), "Fake: argument 2 (W) must be a real scalar"},
      {2, complex_scalar, "Fake: argument 3 (T) must be a real scalar"},
      {3, TestArray::Of<double>(ArgumentClass::kDouble, 3, 4, std::vector<double>(12, 1.0)),
       "Fake: argument 4 (VecA) must be a real vector"},
      {3, complex_vector, "Fake: argument 4 (VecA) must be a real vector"},
      {4, sparse_vector, "Fake: argument 5 (VecB) must be a real vector"},
      {4, TestArray::Other(1, 5), "Fake: argument 5 (VecB) must be a real vector"},
      {5, TestArray::Empty(), "Fake: argument 6 (Flag) must be a real scalar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    g_log = EngineLog();
    auto args = ScaledArgs();
    args[static_cast<std::size_t>(c.position)] = c.argument;
    RecordingHost host(args);
    // A plain catch is used because both texts of the exception are compared, not just its type.
    try {
      RunEntryFrame<ScaledFake>(kProfile, host);
      ADD_FAILURE() << "no error raised";
    } catch (const InvalidArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
      // The detail is the same message without the "Fake: " prefix, which the pointer offset
      // skips.
      EXPECT_STREQ(error.detail(), c.message + std::strlen("Fake: "));
    }
    // Even a bad flag, the last argument, leaves only the entry line. All arguments are therefore
    // checked before the first echo.
    EXPECT_EQ(host.prints(), std::vector<std::string>{"entry\n"});
    EXPECT_FALSE(host.result_assigned());
    EXPECT_EQ(g_log.setups, 0);
  }
}

// A scalar argument may hold more than one element: the row {6.9, 100, 100} counts as 6.9 and is
// truncated to 6.
TEST_F(EntryFrameTest, ScalarsAreTheFirstElementOfAnyNumericClass) {
  auto args = ScaledArgs();
  args[0] = TestArray::Row({6.9, 100, 100});
  args[1] = TestArray::Of<std::int16_t>(ArgumentClass::kInt16, 1, 1, {-3});
  args[2] = TestArray::Of<unsigned char>(ArgumentClass::kLogical, 1, 1, {1});
  args[5] = TestArray::Of<float>(ArgumentClass::kSingle, 1, 1, {2.5f});
  RecordingHost host(args);
  RunEntryFrame<ScaledFake>(kProfile, host);
  EXPECT_EQ(g_log.parameters, (std::vector<std::int32_t>{6, -3, 1}));
  EXPECT_EQ(g_log.flag, 2);
}

// Every numeric class is taken value by value as a double and converted by
// the element kind's rule: nearest float for samples (the classic fake's
// second vector), truncation for time stamps (its first vector).
TEST_F(EntryFrameTest, VectorsOfEveryNumericClassAreConvertedLikeDoubles) {
  // Each array has two expected results. For example, uint32 4000000000 is exact as a float sample
  // but too large for int32, so as a time stamp it becomes INT32_MIN; 16777217 survives as a stamp
  // but rounds to 16777216 as a sample.
  const struct { const char* what; TestArray vector; std::vector<double> samples; std::vector<double> stamps; } cases[] = {
      {"double", TestArray::Row({0.1, 1e40, -7.99, NAN}),
       {double(0.1f), INFINITY, double(-7.99f), NAN}, {0, INT32_MIN, -7, INT32_MIN}},
      {"single", TestArray::Of<float>(ArgumentClass::kSingle, 1, 2, {7.99f, -1.5f}),
       {double(7.99f), -1.5}, {7, -1}},
      {"int8", TestArray::Of<std::int8_t>(ArgumentClass::kInt8, 2, 1, {-128, 127}), {-128, 127}, {-128, 127}},
      {"uint8", TestArray::Of<std::uint8_t>(ArgumentClass::kUInt8, 1, 1, {255}), {255}, {255}},
      {"int16", TestArray::Of<std::int16_t>(ArgumentClass::kInt16, 1, 1, {-32768}), {-32768}, {-32768}},
      {"uint16", TestArray::Of<std::uint16_t>(ArgumentClass::kUInt16, 1, 1, {65535}), {65535}, {65535}},
      {"int32", TestArray::Of<std::int32_t>(ArgumentClass::kInt32, 1, 2, {INT32_MIN, INT32_MAX}),
       {double(float(INT32_MIN)), double(float(INT32_MAX))}, {INT32_MIN, INT32_MAX}},
      {"uint32", TestArray::Of<std::uint32_t>(ArgumentClass::kUInt32, 1, 2, {16777217u, 4000000000u}),
       {16777216.0, 4e9}, {16777217, INT32_MIN}},
      {"int64", TestArray::Of<std::int64_t>(ArgumentClass::kInt64, 1, 2, {-5, INT64_MIN}),
       {-5, double(float(INT64_MIN))}, {-5, INT32_MIN}},
      {"uint64", TestArray::Of<std::uint64_t>(ArgumentClass::kUInt64, 1, 1, {123456789ull}),
       {double(123456789.0f)}, {123456789}},
      {"logical", TestArray::Of<unsigned char>(ArgumentClass::kLogical, 1, 3, {1, 0, 1}), {1, 0, 1}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same array goes into both vector slots, so one call tests both conversion rules.
    std::vector<TestArray> args = {TestArray::Scalar(2), TestArray::Scalar(10), c.vector,
                                   c.vector, TestArray::Scalar(0)};
    RecordingHost host(args);
    ASSERT_EQ(RunEntryFrame<ClassicFake>(kProfile, host), Outcome::kPublished);
    ASSERT_EQ(g_log.first.size(), c.stamps.size());
    ASSERT_EQ(g_log.second.size(), c.samples.size());
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
      EXPECT_EQ(g_log.first[i], c.stamps[i]) << i;
      // NaN compares unequal to itself, so it needs its own check.
      if (std::isnan(c.samples[i])) {
        EXPECT_TRUE(std::isnan(g_log.second[i])) << i;
      } else {
        EXPECT_EQ(g_log.second[i], c.samples[i]) << i;
      }
    }
  }
}

// Here the shape is two scalars, two vectors and a flag, five arguments in all, and the sums and
// counts in the log are left out of the result.
TEST_F(EntryFrameTest, ClassicFrameTakesTwoScalarsAndPublishesOneRow) {
  std::vector<TestArray> args = {TestArray::Scalar(1), TestArray::Scalar(4),
                                 TestArray::Row({1, 2}), TestArray::Row({3}), TestArray::Scalar(3)};
  RecordingHost host(args);
  ASSERT_EQ(RunEntryFrame<ClassicFake>(kProfile, host), Outcome::kPublished);
  EXPECT_EQ(host.prints(), (std::vector<std::string>{"entry\n", "S=1\n", "W=4\n", "nA=2\n",
                                                     "nB=1\n", "done\n"}));
  EXPECT_EQ(g_log.parameters, (std::vector<std::int32_t>{1, 4}));
  ASSERT_EQ(host.result_rows(), 1u);
  ASSERT_EQ(host.result_columns(), 3u);
  EXPECT_EQ(host.result(0, 0), 0.5);
  EXPECT_TRUE(std::isnan(host.result(0, 1)));
  EXPECT_EQ(host.result(0, 2), -99999992.0);

  // Six arguments suit the scaled shape but are one too many here, so the expected count must come
  // from the engine type.
  RecordingHost wrong(std::vector<TestArray>(6, TestArray::Scalar(1)));
  EXPECT_EQ(RunEntryFrame<ClassicFake>(kProfile, wrong), Outcome::kHelpShown);
}

}  // namespace
}  // namespace corrkit
