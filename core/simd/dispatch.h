#pragma once

#include <cstdlib>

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
//     compiled copies; .Best() is the one to run (see ChooseInstructionSet),
//     .For(set) a given target (nullptr when it was not compiled). Keep the
//     scalar code as the reference and let a null kernel select it.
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
//    the target namespace or an unnamed one. Constants and helpers that a
//    kernel header shares with ordinary code have internal linkage (constexpr
//    variables, static constexpr functions), so that each object keeps its
//    own copy. The kernel_symbols tests (cmake/CheckKernelSymbols.cmake) hold
//    every kernel object to this: no global or weak symbol outside its own
//    target's namespace.
//  - Results stay bit-exact: vectorise across independent lags, segments or
//    events, never inside one ordered sum, and never use fused multiply-add
//    (-ffp-contract=off holds for the kernels as for everything else).
//
// Which target runs: the widest that the build compiled, the CPU runs and
// the test suite has run, unless the environment variable CORRKIT_SIMD names
// a target (see ChooseInstructionSet). Selection happens per call (the CPU
// query and the variable's look-up cost little next to a correlogram), so
// the plug-ins keep no static state and a change of the variable takes
// effect at the next call.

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

// Ordered from the narrowest: a wider target runs all the instructions of a
// narrower one.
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

// The targets whose kernels the test suite runs, bit for bit against the
// scalar reference, on the machines it is run on: baseline and AVX2. None of
// them has AVX-512F, and no emulator that Debian ships executes it (the
// user-mode QEMU 7.2 of Debian 12 stops at AVX2), so the AVX-512F copies are
// compiled but have never run; they run only where CORRKIT_SIMD asks for
// them. Add a target here once the suite runs on a machine that has it.
inline constexpr bool IsTested(InstructionSet set) { return set != InstructionSet::kAvx512; }

// The environment variable that overrides the choice of target.
inline constexpr char kInstructionSetVariable[] = "CORRKIT_SIMD";

// The target named by `text` ("baseline", "avx2" or "avx512", in any case);
// false for anything else.
inline bool ParseInstructionSet(const char* text, InstructionSet* set) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const InstructionSet candidate : kInstructionSets) {
    const char* name = InstructionSetName(candidate);
    const char* t = text;
    while (*name != '\0' && lower(*t) == *name) {
      ++t;
      ++name;
    }
    if (*name == '\0' && *t == '\0') {
      *set = candidate;
      return true;
    }
  }
  return false;
}

// Which targets beyond the baseline a kernel can run here: compiled into
// the build and run by this CPU.
struct Runnable {
  bool avx2 = false;
  bool avx512 = false;

  bool Has(InstructionSet set) const {
    switch (set) {
      case InstructionSet::kAvx2:
        return avx2;
      case InstructionSet::kAvx512:
        return avx512;
      case InstructionSet::kBaseline:
        break;
    }
    return true;
  }
};

// The target to run, from the value of CORRKIT_SIMD (`request`, nullptr when
// unset) and what can run here:
//  - unset, empty or not a target's name: the widest runnable target that
//    the test suite runs (IsTested), so that by default no untested code
//    runs and a misspelt value changes nothing;
//  - a target's name: the widest runnable target up to and including that
//    one, tested or not. "avx512" opts in to the AVX-512F copies; "avx2" and
//    "baseline" keep to narrower code than the CPU could run. A target the
//    CPU cannot run is never chosen, whatever the variable says.
inline InstructionSet ChooseInstructionSet(const char* request, Runnable runnable) {
  InstructionSet ceiling = InstructionSet::kBaseline;
  const bool named = request != nullptr && ParseInstructionSet(request, &ceiling);
  const InstructionSet widest_first[] = {InstructionSet::kAvx512, InstructionSet::kAvx2};
  for (const InstructionSet set : widest_first) {
    if (runnable.Has(set) && (named ? set <= ceiling : IsTested(set))) return set;
  }
  return InstructionSet::kBaseline;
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

  // The copy to run on this machine: ChooseInstructionSet over the copies
  // compiled and run by this CPU, with the value of CORRKIT_SIMD.
  Function Best() const {
    Runnable runnable;
    runnable.avx2 = avx2 != nullptr && CpuSupports(InstructionSet::kAvx2);
    runnable.avx512 = avx512 != nullptr && CpuSupports(InstructionSet::kAvx512);
    return For(ChooseInstructionSet(std::getenv(kInstructionSetVariable), runnable));
  }
};

}  // namespace simd
}  // namespace corrkit
