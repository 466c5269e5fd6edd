#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/constants.h"
#include "core/entry_profile.h"
#include "core/host.h"
#include "core/huge_pages.h"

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
  // The refused argument's zero-based position.
  int position() const noexcept { return position_; }

 private:
  char message_[256];
  int detail_offset_ = 0;
  int position_ = 0;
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

// Converts `count` elements of a checked vector argument from position
// `first` on: each value is taken as a double and converted by the element
// kind's rule (nearest float for samples, truncation toward zero for time
// stamps). Requires first + count <= arg.elements.
void ConvertElements(const ArgumentView& arg, std::size_t first, float* out,
                     std::int32_t count);
void ConvertElements(const ArgumentView& arg, std::size_t first, std::int32_t* out,
                     std::int32_t count);

// One input vector in the engine's element type for the whole call. An
// argument that already holds that type (single samples, int32 time stamps)
// is used in place, the host's own storage; any other class is converted
// into working storage.
template <class T>
class WorkingArray {
 public:
  explicit WorkingArray(const ArgumentView& arg)
      : size_(static_cast<std::int32_t>(arg.elements)), data_(arg.ElementsAs<T>()) {
    if (data_ == nullptr && size_ > 0) {
      storage_ = WorkingStorage(static_cast<std::size_t>(size_) * sizeof(T));
      T* out = static_cast<T*>(storage_.get());
      ConvertElements(arg, 0, out, size_);
      data_ = out;
    }
  }
  // Null for an empty vector.
  const T* data() const { return data_; }
  std::int32_t size() const { return size_; }
  bool in_place() const { return storage_.get() == nullptr; }

 private:
  std::int32_t size_;
  const T* data_;
  WorkingStorage storage_;
};

// One input vector read a block at a time (a trial, or the part of one an
// engine reads), for engines that take their trials one by one: an argument
// that holds the engine's element type is read in place, any other is
// converted block by block into one buffer of the longest block. The
// converted elements then stay in the caches while the engine works on
// them, and the call never touches a fresh array of the input's size.
template <class T>
class BlockReader {
 public:
  // Blocks of at most `longest` elements.
  BlockReader(const ArgumentView& arg, std::size_t longest)
      : arg_(arg), in_place_(arg.ElementsAs<T>()) {
    if (in_place_ == nullptr && longest > 0) buffer_ = WorkingStorage(longest * sizeof(T));
  }
  bool in_place() const { return in_place_ != nullptr; }

  // Elements [first, first + count) of the vector, valid until the next
  // Read. Requires 1 <= count <= longest and first + count <= elements.
  const T* Read(std::size_t first, std::int32_t count) {
    if (in_place_ != nullptr) return in_place_ + first;
    T* out = static_cast<T*>(buffer_.get());
    ConvertElements(arg_, first, out, count);
    return out;
  }

 private:
  ArgumentView arg_;
  const T* in_place_;
  WorkingStorage buffer_;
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
