#pragma once

// Numbered blocks, for test programs that replace the allocator
// (tests/replaced_allocation.h, which this includes, and so, like it,
// belongs in exactly one source file of the program) to refuse one
// allocation of a call and check that the call frees every block it took:
// the live blocks now, and the allocations numbered since the test last set
// g_allocations to 0, of which the one numbered g_fail_at (< 0: none) is
// refused with std::bad_alloc.
//
//   void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
//     return NumberedBlock(size, alignment, /*numbered=*/true);
//   }
//   void corrkit::testing::ReplacedFree(void* block) noexcept { FreeNumbered(block); }

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/replaced_allocation.h"

namespace corrkit::testing {

inline std::atomic<long> g_live{0};
inline std::atomic<long> g_allocations{0};
inline std::atomic<long> g_fail_at{-1};

// `numbered` false: a block the test does not count (its own bookkeeping).
inline void* NumberedBlock(std::size_t size, std::size_t alignment, bool numbered) {
  if (numbered && g_allocations.fetch_add(1) == g_fail_at.load()) throw std::bad_alloc();
  void* block = MallocBlock(size, alignment);
  ++g_live;
  return block;
}

inline void FreeNumbered(void* block) noexcept {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}

}  // namespace corrkit::testing
