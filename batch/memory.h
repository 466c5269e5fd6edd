#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large working and result arrays. Their first touch costs a page fault per
// page, which on a virtual machine measured about 3.5 us per 4 KiB page:
// 0.35 s for the 390 MB of all pairs of 1000 trains, longer than the
// counting itself on all cores. Transparent huge pages (where the system
// offers them on request) cut that to one fault per 2 MiB.

namespace corrkit::batch {

// Asks for huge pages over the 2 MiB-aligned interior of [data, data +
// bytes) before anything there is touched; a hint, ignored where
// unsupported.
inline void AdviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

// `values` copies of `value` in `out`, its storage advised onto huge pages
// before the fill touches it.
inline void AssignLarge(std::vector<double>& out, std::size_t values, double value) {
  out.clear();
  out.reserve(values);
  AdviseHugePages(out.data(), values * sizeof(double));
  out.assign(values, value);
}

// An array of trivial values left uninitialised, so that the threads that
// fill its parts are the ones that first touch them.
template <class T>
class Uninitialised {
 public:
  void Allocate(std::size_t size) {
    data_.reset(new T[size]);
    size_ = size;
    AdviseHugePages(data_.get(), size * sizeof(T));
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace corrkit::batch
