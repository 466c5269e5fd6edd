/*
 * Backs the host interface with memory the tests can inspect. Arguments go out as views of the
 * stored bytes, not copies, so a view is good only while the host keeps its arrays. Prints become
 * one string each, and the result is a vector whose storage is handed out for filling.
 */
#include "core/testing/recording_host.h"

#include <cstdio>

namespace corrkit::testing {

thread_local int RecordingHost::host_depth = 0;

namespace {

struct InHost {
  InHost() { ++RecordingHost::host_depth; }
  ~InHost() { --RecordingHost::host_depth; }
};

}  // namespace

ArgumentView ViewOf(const TestArray& array) {
  ArgumentView view;
  view.type = array.type;
  view.is_complex = array.is_complex;
  view.is_sparse = array.is_sparse;
  view.rows = array.rows;
  view.columns = array.columns;
  view.elements = array.rows * array.columns;
  // A 0 x 3 array yields elements 0 and a null data pointer.
  view.data = array.bytes.empty() ? nullptr : array.bytes.data();
  return view;
}

ArgumentView RecordingHost::Argument(int index) const {
  InHost in_host;
  return ViewOf(arguments_.at(static_cast<std::size_t>(index)));
}

void RecordingHost::Print(const char* text) {
  InHost in_host;
  prints_.emplace_back(text);
}

void RecordingHost::PrintInt(const char* format, std::int32_t value) {
  InHost in_host;
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
  prints_.emplace_back(buffer);
}

double* RecordingHost::CreateResult(std::size_t rows, std::size_t columns) {
  InHost in_host;
  // The non-zero fill makes an element that the caller never writes differ from an expected 0 or
  // NaN.
  result_.assign(rows * columns, -12345.0);
  result_rows_ = rows;
  result_columns_ = columns;
  result_assigned_ = true;
  return result_.data();
}

std::string RecordingHost::output() const {
  std::string all;
  for (const std::string& text : prints_) all += text;
  return all;
}

}  // namespace corrkit::testing
