#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/simd/dispatch.h"

// Scaffolding shared by the kernel tests: every instruction-set target
// of a kernel runs against the scalar reference, bit for bit. Test code
// only (it includes GoogleTest); kernel sources never include it.

namespace corrkit::testing {

// The bits of a float, for comparisons that tell -0 from +0.
inline std::uint32_t Bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The bits of every element, for comparing whole rows.
inline std::vector<std::uint32_t> Bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  bits.reserve(values.size());
  for (const float v : values) bits.push_back(Bits(v));
  return bits;
}

// The same bits, except that any NaN equals any NaN (a NaN's payload is not
// part of a result).
inline bool SameBits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return Bits(a) == Bits(b);
}

// The target's copy from a CORRKIT_SIMD_KERNELS table, or nullptr with the
// reason to skip: not compiled into this build, or not run by this CPU.
template <class Function>
Function KernelFor(const simd::KernelTable<Function>& kernels, simd::InstructionSet set,
                   const char** skip) {
  const Function kernel = kernels.For(set);
  if (kernel == nullptr) {
    *skip = "not compiled into this build";
  } else if (!simd::CpuSupports(set)) {
    *skip = "not supported by this CPU";
    return nullptr;
  }
  return kernel;
}

// Sets CORRKIT_SIMD (or unsets it, for nullptr) while in scope, so that a
// test of the dispatcher's choice does not depend on the environment it was
// started in; restores the variable's former value after.
class ScopedInstructionSetVariable {
 public:
  explicit ScopedInstructionSetVariable(const char* value) {
    const char* former = std::getenv(simd::kInstructionSetVariable);
    had_value_ = former != nullptr;
    if (had_value_) former_ = former;
    Set(value);
  }
  ~ScopedInstructionSetVariable() { Set(had_value_ ? former_.c_str() : nullptr); }
  ScopedInstructionSetVariable(const ScopedInstructionSetVariable&) = delete;
  ScopedInstructionSetVariable& operator=(const ScopedInstructionSetVariable&) = delete;

 private:
  static void Set(const char* value) {
    if (value == nullptr) {
      unsetenv(simd::kInstructionSetVariable);
    } else {
      setenv(simd::kInstructionSetVariable, value, 1);
    }
  }

  bool had_value_ = false;
  std::string former_;
};

// The fixture of a kernel's target tests: derive one suite from it per
// kernel and instantiate it with CORRKIT_INSTANTIATE_FOR_EVERY_TARGET.
class TargetTest : public ::testing::TestWithParam<simd::InstructionSet> {};

// Test names end in the target's name (".../avx2").
inline std::string TargetName(const ::testing::TestParamInfo<simd::InstructionSet>& info) {
  return simd::InstructionSetName(info.param);
}

#define CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(suite)                            \
  INSTANTIATE_TEST_SUITE_P(AllTargets, suite,                                  \
                           ::testing::ValuesIn(::corrkit::simd::kInstructionSets), \
                           ::corrkit::testing::TargetName)

// Noise whose sums round differently in another order, with signed zeros,
// values a million times larger, repeated values and, when asked, NaN and
// infinite samples.
inline std::vector<float> RoundingNoise(std::mt19937& rng, std::int64_t n, bool holes) {
  std::normal_distribution<float> normal(0.0f, 3.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) {
    const int p = pick(rng);
    x = normal(rng);
    if (p < 3) x = p == 0 ? 0.0f : -0.0f;
    if (p == 3) x = 1.0e6f * normal(rng);
    if (holes && p == 4) x = NAN;
    if (holes && p == 5) x = INFINITY;
    if (holes && p == 6) x = -INFINITY;
  }
  return v;
}

}  // namespace corrkit::testing
