/*
 * Allocates, moves and frees the blocks behind WorkingStorage; huge_ records which form of
 * operator new made block_, so that Release can choose the matching delete.
 */
#include "core/huge_pages.h"

#include <new>

namespace corrkit {

WorkingStorage::WorkingStorage(std::size_t bytes) {
  if (bytes < kHugePageBytes) {
    block_ = ::operator new(bytes);
    return;
  }
  // Whole pages, so that no small page is left at either end.
  const std::size_t pages = bytes / kHugePageBytes + (bytes % kHugePageBytes != 0 ? 1 : 0);
  // With a 64-bit size_t, 2^64 - 1 bytes round up to 2^43 pages, whose size in bytes would wrap to
  // 0.
  if (pages > static_cast<std::size_t>(-1) / kHugePageBytes) throw std::bad_alloc();
  const std::size_t rounded = pages * kHugePageBytes;
  block_ = ::operator new(rounded, std::align_val_t{kHugePageBytes});
  huge_ = true;
  AdviseHugePages(block_, rounded);
}

WorkingStorage::WorkingStorage(WorkingStorage&& other) noexcept
    : block_(other.block_), huge_(other.huge_) {
  // The source gives up the block, or both destructors would free it.
  other.block_ = nullptr;
  other.huge_ = false;
}

WorkingStorage& WorkingStorage::operator=(WorkingStorage&& other) noexcept {
  // A self-move would otherwise free the block and leave the object empty.
  if (this != &other) {
    Release();
    block_ = other.block_;
    huge_ = other.huge_;
    other.block_ = nullptr;
    other.huge_ = false;
  }
  return *this;
}

WorkingStorage::~WorkingStorage() { Release(); }

void WorkingStorage::Release() noexcept {
  if (block_ == nullptr) return;
  if (huge_) {
    ::operator delete(block_, std::align_val_t{kHugePageBytes});
  } else {
    ::operator delete(block_);
  }
  block_ = nullptr;
  huge_ = false;
}

}  // namespace corrkit
