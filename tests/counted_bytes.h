#pragma once

// Blocks that carry their size, for test programs that replace the
// allocator (tests/replaced_allocation.h, which this includes, and so, like
// it, belongs in exactly one source file of the program) to count the bytes
// the library holds: the live bytes now, and their peak since the test last
// reset it.
//
//   void* corrkit::testing::ReplacedAllocate(std::size_t size, std::size_t alignment) {
//     return CountedBlock(size, alignment);
//   }
//   void corrkit::testing::ReplacedFree(void* block) noexcept { FreeCounted(block); }

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/replaced_allocation.h"

namespace corrkit::testing {

inline std::atomic<long long> g_live_bytes{0};
inline std::atomic<long long> g_peak_bytes{0};

// Every block lies behind a header of max(16, alignment) bytes whose last
// 16 hold its size and the header's own length.
struct CountedHeader {
  std::size_t size;
  std::size_t offset;
};

inline void* CountedBlock(std::size_t size, std::size_t alignment) {
  const std::size_t offset = alignment > sizeof(CountedHeader) ? alignment : sizeof(CountedHeader);
  if (size > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  auto* base = static_cast<char*>(MallocBlock(size + offset, offset));
  char* block = base + offset;
  *reinterpret_cast<CountedHeader*>(block - sizeof(CountedHeader)) = {size, offset};
  const long long live = g_live_bytes.fetch_add(static_cast<long long>(size)) +
                         static_cast<long long>(size);
  long long peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}

inline void FreeCounted(void* block) noexcept {
  if (block == nullptr) return;
  const CountedHeader header =
      *reinterpret_cast<CountedHeader*>(static_cast<char*>(block) - sizeof(CountedHeader));
  g_live_bytes.fetch_sub(static_cast<long long>(header.size));
  std::free(static_cast<char*>(block) - header.offset);
}

}  // namespace corrkit::testing
