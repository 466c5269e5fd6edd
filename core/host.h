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

// A borrowed description of one argument, valid during the call.
struct ArgumentView {
  ArgumentClass type = ArgumentClass::kOther;
  bool is_complex = false;
  bool is_sparse = false;
  std::size_t rows = 0;      // the first dimension
  std::size_t columns = 0;   // the product of all further dimensions
  std::size_t elements = 0;  // rows x columns
  // The real data, `elements` values of `type` in storage (column) order;
  // logicals are one byte each. May be null when there are no elements.
  const void* data = nullptr;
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
