#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large blocks are first touched a page at a time, and a page fault costs
// microseconds on a virtual machine. Transparent huge pages (where the
// system offers them on request, as in its `madvise` mode) cut that to one
// fault per 2 MiB.

namespace corrkit {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for huge pages over the whole 2 MiB pages inside [data, data +
// bytes), before anything there is touched; nothing when none lies inside.
// A hint only: where the system has no transparent huge pages, the block
// keeps small pages.
inline void AdviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Storage of one call's working elements, freed with it. Blocks of
// kHugePageBytes and more are whole, aligned huge pages, marked for the
// kernel's transparent huge pages where the system offers them in
// `madvise` mode (Linux): the first touch of a fresh block then costs one
// page fault per 2 MiB instead of one per 4 KiB, which on tens of megabytes
// is most of the time the conversion takes. Smaller blocks come from the
// heap. Allocation failure throws std::bad_alloc either way.
class WorkingStorage {
 public:
  static constexpr std::size_t kHugePageBytes = corrkit::kHugePageBytes;

  WorkingStorage() = default;
  explicit WorkingStorage(std::size_t bytes);
  WorkingStorage(const WorkingStorage&) = delete;
  WorkingStorage& operator=(const WorkingStorage&) = delete;
  WorkingStorage(WorkingStorage&& other) noexcept;
  WorkingStorage& operator=(WorkingStorage&& other) noexcept;
  ~WorkingStorage();

  void* get() const { return block_; }
  bool on_huge_pages() const { return huge_; }

 private:
  void Release() noexcept;

  void* block_ = nullptr;
  bool huge_ = false;
};

}  // namespace corrkit
