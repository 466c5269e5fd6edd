#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/constants.h"
#include "core/lag_bins.h"

// The lag accumulator of the three scaled-correlation engines: parameter
// validation, the plain or Fisher-Z running sums of the segment coefficients
// and their counts per lag bin, and the three rows of 2W+1 bins that Finalise
// forms from them.
//
// Bin k holds lag d = k - W (second input at t + d against the first at t).
// Coefficients must be offered in the order trial, lag bin, segment: the
// running sums are single precision and depend on that order.

namespace corrkit {

class ScaledCorrelogram {
 public:
  static constexpr int kLeadingScalars = 3;
  static constexpr int kResultRows = 3;

  ScaledCorrelogram() = default;
  ScaledCorrelogram(const ScaledCorrelogram&) = delete;
  ScaledCorrelogram& operator=(const ScaledCorrelogram&) = delete;
  ~ScaledCorrelogram() { Release(); }

  // Accepts 1 <= S <= T and 1 <= W <= T (error = 0) and allocates the bins,
  // uninitialised; otherwise error = 1 and no bins. Parameters whose bins
  // cannot be sized (2W + 1 <= 0) are rejected too. Bins of more than 2^32
  // bytes throw std::bad_alloc, as does a failed allocation.
  void Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
             std::int32_t trial_length, std::int32_t& error);
  // Frees the bins; safe without bins and when called twice.
  void Release();

  // The published rows. The correlogram and the sums hold their values once
  // Finalise or MarkBinsUndefined has run; a count grows with every
  // coefficient of its bin.
  const float* Correlogram() const { return correlogram_.get(); }
  const float* Sums() const { return sums_.get(); }
  // Counts are 64-bit: a long recording cut into many trials can gather more
  // than 2^31 coefficients in one bin.
  const std::int64_t* Counts() const { return counts_.get(); }
  std::size_t BinCount() const { return bin_count_; }

  std::int32_t ScaleSegmentSize() const { return scale_segment_size_; }
  std::int32_t CorrelationWindow() const { return correlation_window_; }
  std::int32_t TrialLength() const { return trial_length_; }

  // Per bin, the sum of the coefficients added so far (of their z values in
  // Fisher mode), from which Finalise forms the rows.
  const float* RunningSums() const { return running_sums_.get(); }

 protected:
  // The steps of every engine's accumulation, for the engines alone.
  void ResetBins();
  void MarkBinsUndefined();

  // Adds an accepted coefficient r to bin k (0 <= k <= 2W): r itself in
  // plain mode, its Fisher z value of r / FISHER_SCALE when the flag is 1.
  void AddCoefficient(std::int32_t k, float r) {
    if (use_fisher_z_transform_ == 1) {
      const double u = static_cast<double>(r) / FISHER_SCALE;
      const float z = static_cast<float>(0.5 * std::log((1.0 + u) / (1.0 - u)));
      running_sums_[k] = z + running_sums_[k];
    } else {
      running_sums_[k] = running_sums_[k] + r;
    }
    counts_[k] = counts_[k] + 1;
  }

  // Turns the running sums into rows 1 (mean, or back-transformed mean z),
  // 2 (sum, or FISHER_SCALE x tanh of the summed z) and 3 (count).
  void Finalise();

  // The flag is fixed for one accumulation.
  void SetFisherFlag(std::int32_t flag) { use_fisher_z_transform_ = flag; }

 private:
  std::int32_t scale_segment_size_ = 0;
  std::int32_t correlation_window_ = 0;
  std::int32_t trial_length_ = 0;
  std::size_t bin_count_ = 0;
  std::unique_ptr<float[]> running_sums_;
  std::unique_ptr<float[]> correlogram_;
  std::unique_ptr<float[]> sums_;
  std::unique_ptr<std::int64_t[]> counts_;
  std::int32_t use_fisher_z_transform_ = 0;
};

}  // namespace corrkit
