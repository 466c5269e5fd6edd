// The dispatcher's choice of instruction-set target: by default only targets
// that the test suite runs, and CORRKIT_SIMD to ask for a wider or a
// narrower one, never for one the CPU cannot run.

#include "core/simd/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/simd_targets.h"

namespace corrkit {
namespace {

using simd::ChooseInstructionSet;
using simd::InstructionSet;
using simd::Runnable;

constexpr InstructionSet kBaseline = InstructionSet::kBaseline;
constexpr InstructionSet kAvx2 = InstructionSet::kAvx2;
constexpr InstructionSet kAvx512 = InstructionSet::kAvx512;

Runnable Targets(bool avx2, bool avx512) {
  Runnable runnable;
  runnable.avx2 = avx2;
  runnable.avx512 = avx512;
  return runnable;
}

TEST(ChooseInstructionSet, FollowsTheVariableWithinWhatTheMachineRuns) {
  const Runnable all = Targets(true, true);
  const Runnable avx2_only = Targets(true, false);
  const Runnable none = Targets(false, false);
  const Runnable avx512_only = Targets(false, true);
  const struct {
    const char* request;  // nullptr: unset
    Runnable runnable;
    InstructionSet chosen;
  } cases[] = {
      // Unset: the widest tested target; AVX-512F is not chosen, even where
      // it runs.
      {nullptr, all, kAvx2},
      {nullptr, avx2_only, kAvx2},
      {nullptr, avx512_only, kBaseline},
      {nullptr, none, kBaseline},
      // Named: the widest runnable target up to the named one.
      {"avx512", all, kAvx512},
      {"avx512", avx2_only, kAvx2},
      {"avx512", avx512_only, kAvx512},
      {"avx512", none, kBaseline},
      {"avx2", all, kAvx2},
      {"avx2", avx512_only, kBaseline},
      {"avx2", none, kBaseline},
      {"baseline", all, kBaseline},
      {"baseline", avx2_only, kBaseline},
      // In any case.
      {"AVX512", all, kAvx512},
      {"Avx2", all, kAvx2},
      {"BASELINE", all, kBaseline},
      // Empty or not a target's name: as if unset.
      {"", all, kAvx2},
      {"", none, kBaseline},
      {"avx512f", all, kAvx2},
      {"avx51", all, kAvx2},
      {"avx5120", all, kAvx2},
      {"avx2 ", all, kAvx2},
      {" baseline", all, kAvx2},
      {"sse2", all, kAvx2},
      {"none", avx512_only, kBaseline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "CORRKIT_SIMD=" << (c.request == nullptr ? "(unset)" : c.request)
                 << " avx2=" << c.runnable.avx2 << " avx512=" << c.runnable.avx512);
    EXPECT_EQ(simd::InstructionSetName(ChooseInstructionSet(c.request, c.runnable)),
              std::string(simd::InstructionSetName(c.chosen)));
  }
}

// Best() reads the variable at each call and asks the real CPU: three
// stand-in kernels show which copy it hands out.
int BaselineCopy() { return 0; }
int Avx2Copy() { return 2; }
int Avx512Copy() { return 5; }

TEST(KernelTableBest, ReadsTheVariableAtEachCall) {
  const simd::KernelTable<int (*)()> kernels{&BaselineCopy, &Avx2Copy, &Avx512Copy};
  const bool avx2 = simd::CpuSupports(kAvx2);
  const bool avx512 = simd::CpuSupports(kAvx512);
  {
    const testing::ScopedInstructionSetVariable unset(nullptr);
    EXPECT_EQ(kernels.Best(), avx2 ? &Avx2Copy : &BaselineCopy);
  }
  {
    const testing::ScopedInstructionSetVariable variable("baseline");
    EXPECT_EQ(kernels.Best(), &BaselineCopy);
  }
  {
    const testing::ScopedInstructionSetVariable variable("avx2");
    EXPECT_EQ(kernels.Best(), avx2 ? &Avx2Copy : &BaselineCopy);
  }
  {
    const testing::ScopedInstructionSetVariable variable("avx512");
    EXPECT_EQ(kernels.Best(), avx512 ? &Avx512Copy : (avx2 ? &Avx2Copy : &BaselineCopy));
  }
  // A build without the wider copies hands out the baseline whatever is asked.
  const simd::KernelTable<int (*)()> baseline_only{&BaselineCopy, nullptr, nullptr};
  const testing::ScopedInstructionSetVariable variable("avx512");
  EXPECT_EQ(baseline_only.Best(), &BaselineCopy);
}

}  // namespace
}  // namespace corrkit
