#pragma once

#include <cstddef>
#include <cstdint>

// The narrow seam between the entry frame and the program that loaded the
// plug-in. The MEX adapter (core/mex/) implements it over the MEX API; the
// recording test host (core/testing/) implements it in memory.

namespace corrkit {

// The classes of argument the frame can read. Everything that is not a real
// numeric or logical array (char, cell, struct, function handle, ...) is
// kOther and is refused.
enum class ArgumentClass {
  kDouble,
  kSingle,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64,
  kLogical,
  kOther,
};

// The argument class whose elements are stored as T, for the element types
// the engines work in: single-precision samples and 32-bit time stamps.
template <class T>
struct StoredAs;
template <>
struct StoredAs<float> {
  static constexpr ArgumentClass kClass = ArgumentClass::kSingle;
};
template <>
struct StoredAs<std::int32_t> {
  static constexpr ArgumentClass kClass = ArgumentClass::kInt32;
};

// A borrowed description of one argument, valid during the call.
struct ArgumentView {
  ArgumentClass type = ArgumentClass::kOther;
  bool is_complex = false;
  bool is_sparse = false;
  std::size_t rows = 0;      // the first dimension
  std::size_t columns = 0;   // the product of all further dimensions
  std::size_t elements = 0;  // rows x columns
  // The real data, `elements` values of `type` in storage (column) order;
  // logicals are one byte each, every other class aligned for its type.
  // May be null when there are no elements. It is the host's own storage,
  // not a copy: it stays in place and unchanged for the whole call, and the
  // frame only reads it.
  const void* data = nullptr;

  // The data as elements of T when the argument's class stores exactly T
  // (single as float, int32 as std::int32_t); null otherwise, or when there
  // are no elements. The frame hands such arrays to the engines in place.
  template <class T>
  const T* ElementsAs() const {
    if (type != StoredAs<T>::kClass || is_complex || is_sparse || elements == 0) return nullptr;
    return static_cast<const T*>(data);
  }
};

class Host {
 public:
  // Number of arguments the caller passed.
  virtual int ArgumentCount() const = 0;
  // Argument at zero-based position `index` < ArgumentCount().
  virtual ArgumentView Argument(int index) const = 0;
  // Shows `text` verbatim in the command window.
  virtual void Print(const char* text) = 0;
  // Shows `format` with its single %d replaced by `value`.
  virtual void PrintInt(const char* format, std::int32_t value) = 0;
  // Creates a real double matrix of the given shape, stores it in output
  // slot 0 at once and returns its data (column-major, rows x columns
  // doubles), which the frame fills. The matrix belongs to the host.
  virtual double* CreateResult(std::size_t rows, std::size_t columns) = 0;
  // The NaN value written for an undefined bin.
  virtual double NaN() const = 0;

 protected:
  ~Host() = default;
};

}  // namespace corrkit
