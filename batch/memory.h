#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/huge_pages.h"

#if defined(__linux__)
#include <unistd.h>
#endif

// Large working and result arrays, advised onto huge pages before their
// first touch (core/huge_pages.h): the 390 MB of all pairs of 1000 trains
// took 0.35 s to touch in small pages on a virtual machine, longer than the
// counting itself on all cores.

namespace corrkit::batch {

// The machine's physical memory in bytes, for refusing at once what could
// never fit instead of paging the machine to a halt; 0 when unknown (then
// nothing is refused for it).
inline double MachineMemoryBytes() {
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    return static_cast<double>(pages) * static_cast<double>(page_size);
  }
#endif
  return 0.0;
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
// fill its parts are the ones that first touch them; large ones on whole
// huge pages (WorkingStorage).
template <class T>
class Uninitialised {
  static_assert(std::is_trivial_v<T>, "values the array may leave uninitialised");

 public:
  void Allocate(std::size_t size) {
    if (size > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    storage_ = WorkingStorage(size * sizeof(T));
    data_ = static_cast<T*>(storage_.get());
    std::uninitialized_default_construct_n(data_, size);  // trivial: no writes
    size_ = size;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  WorkingStorage storage_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace corrkit::batch
