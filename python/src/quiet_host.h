#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/host.h"

// A host for calling the six plug-ins' entry frames from Python: the
// arguments are views the binding prepared from NumPy arrays, prints are
// discarded (a Python function does not chatter on stdout), and the result
// matrix is kept in memory until the binding hands it over. Touches nothing
// of Python, so the frame runs with the interpreter lock released.

namespace corrkit::python {

class QuietHost final : public Host {
 public:
  explicit QuietHost(std::vector<ArgumentView> arguments) : arguments_(std::move(arguments)) {}

  int ArgumentCount() const override { return static_cast<int>(arguments_.size()); }
  ArgumentView Argument(int index) const override {
    return arguments_[static_cast<std::size_t>(index)];
  }
  void Print(const char*) override {}
  void PrintInt(const char*, std::int32_t) override {}
  double* CreateResult(std::size_t rows, std::size_t columns) override {
    result_.assign(rows * columns, 0.0);
    rows_ = rows;
    columns_ = columns;
    return result_.data();
  }
  double NaN() const override { return std::numeric_limits<double>::quiet_NaN(); }

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  // Element (r, c) of the result, which the frame wrote column by column.
  double result(std::size_t r, std::size_t c) const { return result_[r + rows_ * c]; }

 private:
  std::vector<ArgumentView> arguments_;
  std::vector<double> result_;
  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
};

}  // namespace corrkit::python
