#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// The parameter test of the classic engines (W, T) as every engine's unit
// tests run it: one table of cases, one set of checks.

namespace corrkit::testing {

struct ClassicSetupCase {
  std::int32_t w, t;
  std::int32_t error;  // the flag Setup must set: 0 accepted, 1 rejected
};

// Setup of a fresh engine per case: the flag; 2W + 1 bins and a correlogram
// when accepted, neither when rejected; and no bins after Release, which may
// be called twice.
template <class Engine, std::size_t kCases>
void ExpectClassicSetup(const ClassicSetupCase (&cases)[kCases]) {
  for (const ClassicSetupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W = " << c.w << ", T = " << c.t);
    Engine engine;
    std::int32_t error = -7;
    engine.Setup(c.w, c.t, error);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(engine.BinCount(), 2 * static_cast<std::size_t>(c.w) + 1);
      EXPECT_NE(engine.Correlogram(), nullptr);
    } else {
      EXPECT_EQ(engine.BinCount(), 0u);
      EXPECT_EQ(engine.Correlogram(), nullptr);
    }
    engine.Release();
    engine.Release();
    EXPECT_EQ(engine.BinCount(), 0u);
    EXPECT_EQ(engine.Correlogram(), nullptr);
  }
}

}  // namespace corrkit::testing
