#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/host.h"

// An in-memory host for driving the entry frame without MATLAB or Octave:
// holds argument arrays, records every print as a string and keeps the
// result matrix that the frame creates in output slot 0.

namespace corrkit::testing {

// One argument array: its class, shape and raw element bytes.
struct TestArray {
  ArgumentClass type = ArgumentClass::kDouble;
  bool is_complex = false;
  bool is_sparse = false;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<unsigned char> bytes;

  // A rows x columns array of `values` (storage order) of element type T.
  template <class T>
  static TestArray Of(ArgumentClass type, std::size_t rows, std::size_t columns,
                      const std::vector<T>& values) {
    TestArray array;
    array.type = type;
    array.rows = rows;
    array.columns = columns;
    array.bytes.resize(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(array.bytes.data(), values.data(), array.bytes.size());
    return array;
  }
  static TestArray Scalar(double value) { return Of<double>(ArgumentClass::kDouble, 1, 1, {value}); }
  static TestArray Row(const std::vector<double>& values) {
    return Of<double>(ArgumentClass::kDouble, 1, values.size(), values);
  }
  static TestArray Column(const std::vector<double>& values) {
    return Of<double>(ArgumentClass::kDouble, values.size(), 1, values);
  }
  static TestArray Empty() { return Of<double>(ArgumentClass::kDouble, 0, 0, {}); }
  // A non-numeric argument (char, cell, struct ...) of the given shape.
  static TestArray Other(std::size_t rows, std::size_t columns) {
    TestArray array = Of<double>(ArgumentClass::kDouble, rows, columns,
                                 std::vector<double>(rows * columns, 0.0));
    array.type = ArgumentClass::kOther;
    return array;
  }
};

// The view a host gives of the array.
ArgumentView ViewOf(const TestArray& array);

class RecordingHost final : public Host {
 public:
  // Non-zero while one of this host's operations runs, on this thread: lets an
  // allocation-failure test fail only the allocations of the frame and the
  // engine, not the host's own bookkeeping (a real host does not throw
  // std::bad_alloc from a print).
  static thread_local int host_depth;

  RecordingHost() = default;
  explicit RecordingHost(std::vector<TestArray> arguments) : arguments_(std::move(arguments)) {}

  int ArgumentCount() const override { return static_cast<int>(arguments_.size()); }
  ArgumentView Argument(int index) const override;
  void Print(const char* text) override;
  void PrintInt(const char* format, std::int32_t value) override;
  double* CreateResult(std::size_t rows, std::size_t columns) override;
  double NaN() const override { return std::numeric_limits<double>::quiet_NaN(); }

  // The argument at `index` as the host holds it: the storage the frame
  // reads, in place or not, during a call.
  const TestArray& argument(std::size_t index) const { return arguments_.at(index); }
  // Everything printed, in order, one entry per print operation.
  const std::vector<std::string>& prints() const { return prints_; }
  std::string output() const;
  bool result_assigned() const { return result_assigned_; }
  std::size_t result_rows() const { return result_rows_; }
  std::size_t result_columns() const { return result_columns_; }
  // Element at zero-based row r, column c of the result.
  double result(std::size_t r, std::size_t c) const { return result_[r + result_rows_ * c]; }
  const std::vector<double>& result_data() const { return result_; }

 private:
  std::vector<TestArray> arguments_;
  std::vector<std::string> prints_;
  bool result_assigned_ = false;
  std::size_t result_rows_ = 0;
  std::size_t result_columns_ = 0;
  std::vector<double> result_;
};

}  // namespace corrkit::testing
