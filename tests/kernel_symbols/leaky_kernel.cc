// A kernel source that breaks the rule of core/simd/dispatch.h on purpose,
// the fixture of the symbol check's own test (cmake/CorrkitSimd.cmake). It is
// compiled as if for AVX2, without the flag, and never linked: only its
// symbol table matters. Every definition outside corrkit::simd_avx2 is one
// that the check must report.

#include <algorithm>

// An ordinary inline helper and an inline table of a shared header: every
// object that uses them defines them, weak, and the linker keeps one copy.
namespace corrkit {
inline int SharedHelper(int x) { return x + 1; }
inline const int kSharedTable[4] = {1, 2, 3, 4};
}  // namespace corrkit

// A global function in another target's namespace: it would clash with the
// real baseline copy, or stand in for it.
namespace corrkit {
namespace simd_baseline {
int WrongTarget(int x) { return x - 1; }
}  // namespace simd_baseline
}  // namespace corrkit

// A global function outside every namespace.
extern "C" int LeakyKernelWithCLinkage(int x) { return x * 2; }

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {

// Allowed: a weak template and a global function of the target's own
// namespace, which no other object defines.
template <class T>
T InTargetTwice(T x) {
  return x + x;
}

int LeakyKernel(const int* values, int n) {
  // std::max_element is instantiated here, weak, with the target's flags.
  const int* largest = std::max_element(values, values + n);
  return InTargetTwice(SharedHelper(*largest)) + kSharedTable[n & 3];
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
