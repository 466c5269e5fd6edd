#include "core/scaled_correlogram.h"

#include <new>

namespace corrkit {

void ScaledCorrelogram::Setup(std::int32_t scale_segment_size,
                              std::int32_t correlation_window,
                              std::int32_t trial_length, std::int32_t& error) {
  // A refused Setup leaves the accumulator empty, as a fresh one.
  Release();
  error = 0;
  const double product = static_cast<double>(scale_segment_size) *
                         static_cast<double>(correlation_window) *
                         static_cast<double>(trial_length);
  // The sign tests alone let S and W both negative through with T positive;
  // such a W cannot size 2W + 1 bins, so it is a parameter error as well.
  if (scale_segment_size > trial_length || correlation_window > trial_length ||
      product <= 0.0 || correlation_window < 0) {
    error = 1;
    return;
  }
  const std::size_t bins = LagBinCount(correlation_window);
  scale_segment_size_ = scale_segment_size;
  correlation_window_ = correlation_window;
  trial_length_ = trial_length;
  use_fisher_z_transform_ = 0;
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  running_sums_.reset(new float[bins]);
  correlogram_.reset(new float[bins]);
  sums_.reset(new float[bins]);
  counts_.reset(new std::int64_t[bins]);
  bin_count_ = bins;
}

void ScaledCorrelogram::Release() {
  running_sums_.reset();
  correlogram_.reset();
  sums_.reset();
  counts_.reset();
  bin_count_ = 0;
}

void ScaledCorrelogram::ResetBins() {
  for (std::size_t k = 0; k < bin_count_; ++k) {
    running_sums_[k] = 0.0f;
    correlogram_[k] = 0.0f;
    sums_[k] = 0.0f;
    counts_[k] = 0;
  }
}

void ScaledCorrelogram::MarkBinsUndefined() {
  for (std::size_t k = 0; k < bin_count_; ++k) {
    correlogram_[k] = UNDEFINED_VALUE;
    sums_[k] = UNDEFINED_VALUE;
    counts_[k] = 0;
  }
}

namespace {

float ScaledTanh(float argument) {
  const float t = static_cast<float>(std::tanh(static_cast<double>(argument)));
  return static_cast<float>(FISHER_SCALE * static_cast<double>(t));
}

}  // namespace

void ScaledCorrelogram::Finalise() {
  for (std::size_t k = 0; k < bin_count_; ++k) {
    const std::int64_t count = counts_[k];
    if (count <= 0) {
      sums_[k] = UNDEFINED_VALUE;
      correlogram_[k] = UNDEFINED_VALUE;
    } else if (use_fisher_z_transform_ != 1) {
      sums_[k] = running_sums_[k];
      correlogram_[k] = running_sums_[k] / static_cast<float>(count);
    } else {
      const float sum_z = running_sums_[k];
      sums_[k] = ScaledTanh(sum_z);
      correlogram_[k] = ScaledTanh(sum_z / static_cast<float>(count));
    }
  }
}

}  // namespace corrkit
