#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/huge_pages.h"

// Large working and result arrays, advised onto huge pages before their
// first touch (core/huge_pages.h): the 390 MB of all pairs of 1000 trains
// took 0.35 s to touch in small pages on a virtual machine, longer than the
// counting itself on all cores.

namespace corrkit::batch {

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
