/*
 * Checks the bin storage and arithmetic of the scaled correlogram without a full engine. The steps
 * run in a fixed order: Setup sizes 2W+1 bins, ResetBins clears them, coefficients are added by
 * bin index, and Finalise turns running sums into the published rows.
 */
#include "core/scaled_correlogram.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace corrkit {
namespace {

// The accumulator's steps, which only engines use, opened for the tests.
class Accumulator : public ScaledCorrelogram {
 public:
  using ScaledCorrelogram::AddCoefficient;
  using ScaledCorrelogram::Finalise;
  using ScaledCorrelogram::MarkBinsUndefined;
  using ScaledCorrelogram::ResetBins;
  void UseFlag(std::int32_t flag) { SetFisherFlag(flag); }
};

TEST(ScaledCorrelogramSetup, AcceptsOnlyParametersThatSizeTheBins) {
  // The accepted rows have three positive values with neither s nor w above t; each rejected row
  // breaks that.
  const struct { std::int32_t s, w, t; bool accepted; } cases[] = {
      {10, 10, 10, true},  {1, 1, 1, true},    {20, 10, 100, true},
      {11, 5, 10, false},  {5, 11, 10, false}, {5, 0, 10, false},
      {0, 5, 10, false},   {5, 5, 0, false},   {-2, -3, 10, false},  // product > 0, 2W+1 < 0
      {-1, -1, -1, false}, {2, -3, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.s << " " << c.w << " " << c.t);
    ScaledCorrelogram engine;
    // Starts at a value that is neither answer, so Setup must write error in both cases.
    std::int32_t error = -1;
    engine.Setup(c.s, c.w, c.t, error);
    EXPECT_EQ(error, c.accepted ? 0 : 1);
    EXPECT_EQ(engine.Correlogram() != nullptr, c.accepted);
    EXPECT_EQ(engine.BinCount(), c.accepted ? static_cast<std::size_t>(2 * c.w + 1) : 0u);
    engine.Release();
    // A second Release must be harmless, also after a rejected Setup.
    engine.Release();
    EXPECT_EQ(engine.Counts(), nullptr);
  }
}

// W of 1000000000 asks for 2000000001 bins. That number still fits an int32, but one row of 4-byte
// values would take about 8 GB. The failed Setup must leave no correlogram behind.
TEST(ScaledCorrelogramSetup, BinsBeyondFourGigabytesAreOutOfMemory) {
  ScaledCorrelogram engine;
  std::int32_t error = 0;
  EXPECT_THROW(engine.Setup(1, 1000000000, 1000000000, error), std::bad_alloc);
  EXPECT_EQ(engine.Correlogram(), nullptr);
}

struct Row { float correlogram, sum; std::int64_t count; };

// W = 1 gives three bins, and every coefficient goes into the middle one.
Row Accumulate(std::int32_t flag, const std::vector<float>& coefficients) {
  Accumulator acc;
  std::int32_t error = 0;
  acc.Setup(1, 1, 10, error);
  acc.ResetBins();
  acc.UseFlag(flag);
  for (float r : coefficients) acc.AddCoefficient(1, r);
  acc.Finalise();
  return {acc.Correlogram()[1], acc.Sums()[1], acc.Counts()[1]};
}

// With flag 1, each 0.5 becomes atanh(0.5 / 1.12), about 0.48023. The sum 0.96046 goes back
// through 1.12 * tanh to 0.83382, while the mean goes back to 0.5. The scale also keeps a
// coefficient of 1 finite, since 1 / 1.12 is below 1.
TEST(ScaledCorrelogram, PlainAndFisherRowsMatchWorkedNumbers) {
  const struct { std::int32_t flag; std::vector<float> in; Row out; } cases[] = {
      {0, {0.5f, 0.5f}, {0.5f, 1.0f, 2}},
      {2, {0.5f, 0.5f}, {0.5f, 1.0f, 2}},   // every flag but 1 is plain
      {-1, {0.5f, 0.5f}, {0.5f, 1.0f, 2}},
      {1, {0.5f, 0.5f}, {0.5f, 0.83382082f, 2}},
      {1, {0.3f, -0.2f, 0.9f}, {0.42639220f, 0.93459982f, 3}},
      {1, {1.0f}, {1.0f, 1.0f, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << c.flag << ", " << c.in.size() << " values");
    const Row row = Accumulate(c.flag, c.in);
    EXPECT_EQ(row.correlogram, c.out.correlogram);
    EXPECT_EQ(row.sum, c.out.sum);
    EXPECT_EQ(row.count, c.out.count);
  }
}

TEST(ScaledCorrelogram, FisherSumOfZIsFormedInSinglePrecision) {
  Accumulator acc;
  std::int32_t error = 0;
  acc.Setup(1, 1, 10, error);
  acc.ResetBins();
  acc.UseFlag(1);
  acc.AddCoefficient(0, 0.5f);
  acc.AddCoefficient(0, 0.5f);
  // Read before Finalise, so this is still the sum of the Z values, not yet transformed back.
  EXPECT_EQ(acc.RunningSums()[0], 0.96046197f);
}

TEST(ScaledCorrelogram, BinsWithoutCoefficientsAreUndefined) {
  Accumulator acc;
  std::int32_t error = 0;
  acc.Setup(1, 1, 10, error);
  acc.ResetBins();
  acc.AddCoefficient(0, 0.25f);
  acc.AddCoefficient(2, -0.75f);
  acc.Finalise();
  EXPECT_EQ(acc.Correlogram()[1], UNDEFINED_VALUE);
  EXPECT_EQ(acc.Sums()[1], UNDEFINED_VALUE);
  EXPECT_EQ(acc.Counts()[1], 0);
  EXPECT_EQ(acc.Correlogram()[0], 0.25f);
  EXPECT_EQ(acc.Correlogram()[2], -0.75f);

  // Bins 0 and 2 hold results at this point, so the loop shows that they are overwritten too.
  acc.MarkBinsUndefined();
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(acc.Correlogram()[k], UNDEFINED_VALUE);
    EXPECT_EQ(acc.Sums()[k], UNDEFINED_VALUE);
    EXPECT_EQ(acc.Counts()[k], 0);
  }
}

}  // namespace
}  // namespace corrkit
