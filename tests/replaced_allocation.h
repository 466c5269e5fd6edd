#pragma once

// Replaces every form of the global allocation and deallocation functions of
// a test program, all on malloc and free, with the program's own policy:
// any form left to the runtime (such as the nothrow new that GoogleTest
// uses) would hand out blocks of its own allocator that then come back
// through the replaced delete, which the sanitizers report as a mismatch.
//
// Include it in exactly one source file of the program (replacement
// functions may not be inline), which defines
//
//   void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment);
//   void corrkit::testing::ReplacedFree(void* block) noexcept;
//
// ReplacedAllocate throws std::bad_alloc to refuse a block and may use
// MallocBlock for the block itself; ReplacedFree is given every block,
// null included.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace corrkit::testing {

void* ReplacedAllocate(std::size_t size, std::size_t alignment);
void ReplacedFree(void* block) noexcept;

// A block of at least one byte from malloc, or aligned_alloc (which wants
// the size in whole multiples of the alignment); std::bad_alloc when there
// is none.
inline void* MallocBlock(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

namespace replaced_allocation {

constexpr std::size_t kPlain = alignof(std::max_align_t);

inline void* OrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return ReplacedAllocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

inline std::size_t Of(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace replaced_allocation
}  // namespace corrkit::testing

namespace replaced = corrkit::testing::replaced_allocation;

void* operator new(std::size_t size) { return corrkit::testing::ReplacedAllocate(size, replaced::kPlain); }
void* operator new[](std::size_t size) {
  return corrkit::testing::ReplacedAllocate(size, replaced::kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return replaced::OrNull(size, replaced::kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return replaced::OrNull(size, replaced::kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return corrkit::testing::ReplacedAllocate(size, replaced::Of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return corrkit::testing::ReplacedAllocate(size, replaced::Of(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return replaced::OrNull(size, replaced::Of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return replaced::OrNull(size, replaced::Of(alignment));
}

void operator delete(void* block) noexcept { corrkit::testing::ReplacedFree(block); }
void operator delete[](void* block) noexcept { corrkit::testing::ReplacedFree(block); }
void operator delete(void* block, std::size_t) noexcept { corrkit::testing::ReplacedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { corrkit::testing::ReplacedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete(void* block, std::align_val_t) noexcept { corrkit::testing::ReplacedFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  corrkit::testing::ReplacedFree(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  corrkit::testing::ReplacedFree(block);
}
