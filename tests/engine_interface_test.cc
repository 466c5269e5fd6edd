// What every engine promises alike: a refused Setup leaves it empty, as a
// fresh one, and a trial with an empty side adds nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_steps.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_events/coincidence_correlogram.h"
#include "rawcorr_mixed/triggered_average.h"
#include "segcorr_analog/sample_pair_engine.h"
#include "segcorr_events/event_pair_engine.h"
#include "segcorr_mixed/mixed_pair_engine.h"

namespace corrkit {
namespace {

// The fixture holds no state. Each typed test builds its own engine, so the cases share nothing
// but the helpers below.
template <class Engine>
class EngineInterface : public ::testing::Test {};

using Engines = ::testing::Types<SamplePairEngine, EventPairEngine, MixedPairEngine,
                                 LaggedProductCorrelogram, CoincidenceCorrelogram, TriggeredAverage>;
// The empty last argument stands for the optional name generator; leaving out the comma draws a
// variadic macro warning from some compilers.
TYPED_TEST_SUITE(EngineInterface, Engines, );

// S = 2 for the scaled engines.
template <class Engine>
void SetUp(Engine& engine, std::int32_t w, std::int32_t t, std::int32_t& error) {
  const std::int32_t leading[] = {2, w, t};
  // Stepping past the first element drops S, so an unscaled engine receives {w, t} and a scaled
  // one {2, w, t}.
  SetupEngine(engine, kScaledEngine<Engine> ? leading : leading + 1, error);
}

template <class Engine>
std::vector<unsigned char> Row(const Engine& engine) {
  // Copies the raw bytes so that rows compare bit for bit: a NaN equals the same NaN, which a
  // comparison of floating-point values would deny.
  const auto* row = engine.Correlogram();
  std::vector<unsigned char> bytes(engine.BinCount() * sizeof(*row));
  std::memcpy(bytes.data(), row, bytes.size());
  return bytes;
}

TYPED_TEST(EngineInterface, ARefusedSetupLeavesTheEngineEmpty) {
  TypeParam engine;
  // Starts at 1 so that the check below passes only if Setup really writes 0.
  std::int32_t error = 1;
  SetUp(engine, 3, 10, error);
  ASSERT_EQ(error, 0);
  // W = 3 gives lags -3 to 3, 2 * 3 + 1 = 7 bins.
  EXPECT_EQ(engine.BinCount(), 7u);
  // Reuses the engine that already holds 7 bins, so the refusal has to clear them.
  SetUp(engine, 11, 10, error);  // W > T
  EXPECT_EQ(error, 1);
  EXPECT_EQ(engine.BinCount(), 0u);
  EXPECT_EQ(engine.Correlogram(), nullptr);
}

TYPED_TEST(EngineInterface, ATrialWithAnEmptySideAddsNothing) {
  using First = typename TypeParam::FirstElement;
  using Second = typename TypeParam::SecondElement;
  TypeParam engine;
  std::int32_t error = 1;
  SetUp(engine, 2, 10, error);
  ASSERT_EQ(error, 0);
  // No trial lies between begin and finish here, which makes this row the reference for the second
  // run.
  BeginEngine(engine, 0);
  FinishEngine(engine, 0);
  const std::vector<unsigned char> nothing = Row(engine);

  const std::vector<First> first = {1, 4, 6, 8};
  const std::vector<Second> second = {2, 3, 5, 6};
  BeginEngine(engine, 0);
  // The first two calls pass valid pointers with a count of 0, the last two a null pointer with a
  // count of 4; either form must count as an empty side.
  engine.AddTrial(first.data(), 0, second.data(), 4);
  engine.AddTrial(first.data(), 4, second.data(), 0);
  engine.AddTrial(nullptr, 4, second.data(), 4);
  engine.AddTrial(first.data(), 4, nullptr, 4);
  FinishEngine(engine, 0);
  EXPECT_EQ(Row(engine), nothing);
}

}  // namespace
}  // namespace corrkit
