#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Arrays of one value per lag bin, and the bin count every engine shares.

namespace corrkit {

// The number of lag bins 2W + 1 for an accepted W, with the allocation limit
// shared by every engine: bins of more than 2^32 bytes throw std::bad_alloc.
std::size_t LagBinCount(std::int32_t correlation_window);

// One value per lag bin, plus `extra` spare entries an engine may need.
template <class T>
class LagBins {
 public:
  explicit LagBins(std::size_t extra = 0) : extra_(extra) {}
  void Allocate(std::size_t bins) { data_.reset(new T[bins + extra_]); }
  void Free() { data_.reset(); }
  void Fill(T value, std::size_t bins) {
    for (std::size_t k = 0; k < bins + extra_; ++k) data_[k] = value;
  }
  T* get() { return data_.get(); }
  const T* get() const { return data_.get(); }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }

 private:
  std::size_t extra_;
  std::unique_ptr<T[]> data_;
};

}  // namespace corrkit
