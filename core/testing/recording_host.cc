#include "core/testing/recording_host.h"

#include <cstdio>

namespace corrkit::testing {

ArgumentView RecordingHost::Argument(int index) const {
  const TestArray& array = arguments_.at(static_cast<std::size_t>(index));
  ArgumentView view;
  view.type = array.type;
  view.is_complex = array.is_complex;
  view.is_sparse = array.is_sparse;
  view.rows = array.rows;
  view.columns = array.columns;
  view.elements = array.rows * array.columns;
  view.data = array.bytes.empty() ? nullptr : array.bytes.data();
  return view;
}

void RecordingHost::PrintInt(const char* format, std::int32_t value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
  prints_.emplace_back(buffer);
}

double* RecordingHost::CreateResult(std::size_t rows, std::size_t columns) {
  result_assigned_ = true;
  result_rows_ = rows;
  result_columns_ = columns;
  result_.assign(rows * columns, -12345.0);
  return result_.data();
}

std::string RecordingHost::output() const {
  std::string all;
  for (const std::string& text : prints_) all += text;
  return all;
}

}  // namespace corrkit::testing
