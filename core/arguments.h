#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/constants.h"
#include "core/entry_profile.h"
#include "core/host.h"

// Reading the host's arguments: the checks that decide whether an argument
// can be read at all, the conversions into working arrays, and the
// conversions of engine values into published doubles.

namespace corrkit {

// An argument the frame refuses to read. Raised before anything is read or
// allocated; carries its message in a fixed buffer so that raising and
// copying it never allocates.
class InvalidArgumentError : public std::exception {
 public:
  InvalidArgumentError(const char* function_name, int position,
                       const char* argument_name, const char* requirement);
  // "<Function>: argument <n> (<Name>) <requirement>".
  const char* what() const noexcept override { return message_; }
  // The same without the leading "<Function>: ", for hosts that put the
  // function's name in front of an error message themselves.
  const char* detail() const noexcept { return message_ + detail_offset_; }

 private:
  char message_[256];
  int detail_offset_ = 0;
};

// Scalars: a real, non-sparse numeric or logical array with at least one
// element. Throws InvalidArgumentError otherwise. `position` is zero-based.
void CheckScalarArgument(const EntryProfile& profile, const ArgumentView& arg,
                         int position, const char* name);

// Vectors: a real, non-sparse numeric or logical array that does not have
// both more than one row and more than one column, with at most INT32_MAX
// elements. Empty arrays of any shape are empty vectors.
void CheckVectorArgument(const EntryProfile& profile, const ArgumentView& arg,
                         int position, const char* name);

// The first element of a checked scalar argument, as a double.
double ReadScalar(const ArgumentView& arg);

// Converts the `count` elements of a checked vector argument: each value is
// taken as a double and converted by the element kind's rule (nearest float
// for samples, truncation toward zero for time stamps).
void ConvertElements(const ArgumentView& arg, float* out, std::int32_t count);
void ConvertElements(const ArgumentView& arg, std::int32_t* out,
                     std::int32_t count);

// The per-call copy of one input vector in the engine's element type. Owns
// its storage; allocation failure throws std::bad_alloc.
template <class T>
class WorkingArray {
 public:
  explicit WorkingArray(const ArgumentView& arg)
      : size_(static_cast<std::int32_t>(arg.elements)),
        data_(new T[static_cast<std::size_t>(size_)]) {
    ConvertElements(arg, data_.get(), size_);
  }
  const T* data() const { return data_.get(); }
  std::int32_t size() const { return size_; }

 private:
  std::int32_t size_;
  std::unique_ptr<T[]> data_;
};

inline double PublishedValue(float value, double nan) {
  return value == UNDEFINED_VALUE ? nan : static_cast<double>(value);
}

// Engines whose bins must hold more than a float can count exactly publish
// doubles; the undefined marker is the same value.
inline double PublishedValue(double value, double nan) {
  return value == static_cast<double>(UNDEFINED_VALUE) ? nan : value;
}

inline double PublishedCount(std::int64_t count, double nan) {
  return static_cast<float>(count) == UNDEFINED_VALUE
             ? nan
             : static_cast<double>(count);
}

}  // namespace corrkit
