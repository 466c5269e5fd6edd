#pragma once

#include "core/simd/declare.h"

// Runtime choice of an instruction-set target, so that one binary runs the
// best vector code of the machine it lands on.
//
// A kernel is a plain function written once in its own source file and
// compiled once per target by corrkit_add_simd_kernels (cmake/CorrkitSimd.cmake):
// baseline (SSE2 on x86-64), AVX2 and AVX-512F, each copy in its own
// namespace corrkit::simd_baseline, simd_avx2, simd_avx512. This header,
// included by ordinary (baseline) code only, tells which copies exist and
// which of them the CPU runs.
//
// Adopting it in an engine (segcorr_analog/ is the worked example):
//  1. Kernel source foo_kernel.cc: include "core/simd/vectors.h" and define
//     the kernel inside namespace corrkit { namespace CORRKIT_SIMD_NAMESPACE {
//     ... } }, using the vector types of vectors.h, whose width follows the
//     target.
//  2. Kernel header foo_kernel.h: include "core/simd/declare.h" (macros
//     only, safe in the kernel source) and declare the kernel for every target with
//     CORRKIT_SIMD_DECLARE(void FooKernel(const float*, std::int64_t, float*))
//     inside namespace corrkit.
//  3. CMakeLists.txt: corrkit_add_simd_kernels(corrkit_foo foo_kernel.cc).
//  4. Engine (baseline code): CORRKIT_SIMD_KERNELS(FooKernel) is the table of
//     compiled copies; .Best() is the one to run, .For(set) a given target
//     (nullptr when it was not compiled). Keep the scalar code as the
//     reference and let a null kernel select it.
//  5. Tests: loop over kInstructionSets; skip a target that For() does not
//     have or CpuSupports() refuses (GTEST_SKIP); compare it with the
//     reference bit for bit. core/testing/simd_targets.h has the fixture,
//     the skip reason and the bit comparison.
//
// Rules for kernel sources, which are compiled with -mavx2 or -mavx512f:
//  - Use no inline function or template that other code also uses (std::min,
//    <algorithm>, <cmath>, core headers with inline members): the linker keeps
//    one copy of such a function for the whole program and may keep the AVX2
//    one, which then faults on a CPU without AVX2. Intrinsics and the
//    builtins used by vectors.h are always inlined and safe; helpers belong in
//    the target namespace or an unnamed one.
//  - Results stay bit-exact: vectorise across independent lags, segments or
//    events, never inside one ordered sum, and never use fused multiply-add
//    (-ffp-contract=off holds for the kernels as for everything else).
//
// Selection happens per call (the CPU query costs nanoseconds), so the
// plug-ins keep no static state.

#if CORRKIT_SIMD_HAVE_AVX2
#define CORRKIT_SIMD_IF_AVX2(function) &::corrkit::simd_avx2::function
#else
#define CORRKIT_SIMD_IF_AVX2(function) nullptr
#endif
#if CORRKIT_SIMD_HAVE_AVX512
#define CORRKIT_SIMD_IF_AVX512(function) &::corrkit::simd_avx512::function
#else
#define CORRKIT_SIMD_IF_AVX512(function) nullptr
#endif

// The table of the compiled copies of a kernel declared by CORRKIT_SIMD_DECLARE.
#define CORRKIT_SIMD_KERNELS(function)                                       \
  (::corrkit::simd::KernelTable<decltype(&::corrkit::simd_baseline::function)>{ \
      &::corrkit::simd_baseline::function, CORRKIT_SIMD_IF_AVX2(function),   \
      CORRKIT_SIMD_IF_AVX512(function)})

namespace corrkit {
namespace simd {

enum class InstructionSet { kBaseline, kAvx2, kAvx512 };

// Every target, from the baseline up.
inline constexpr InstructionSet kInstructionSets[] = {
    InstructionSet::kBaseline, InstructionSet::kAvx2, InstructionSet::kAvx512};

inline const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::kAvx2:
      return "avx2";
    case InstructionSet::kAvx512:
      return "avx512";
    case InstructionSet::kBaseline:
      break;
  }
  return "baseline";
}

// Whether this CPU and operating system run the target's instructions (the
// compiler's CPU query also checks that the OS saves the vector registers).
inline bool CpuSupports(InstructionSet set) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case InstructionSet::kBaseline:
      break;
  }
  return true;
#else
  return set == InstructionSet::kBaseline;
#endif
}

template <class Function>
struct KernelTable {
  Function baseline;
  Function avx2;    // nullptr when not compiled
  Function avx512;  // nullptr when not compiled

  // The copy for one target, nullptr when this build has none.
  Function For(InstructionSet set) const {
    switch (set) {
      case InstructionSet::kAvx2:
        return avx2;
      case InstructionSet::kAvx512:
        return avx512;
      case InstructionSet::kBaseline:
        break;
    }
    return baseline;
  }

  // The widest compiled copy that this CPU runs.
  Function Best() const {
    if (avx512 != nullptr && CpuSupports(InstructionSet::kAvx512)) return avx512;
    if (avx2 != nullptr && CpuSupports(InstructionSet::kAvx2)) return avx2;
    return baseline;
  }
};

}  // namespace simd
}  // namespace corrkit
