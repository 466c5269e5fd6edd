#include "rawcorr_analog/lagged_product_correlogram.h"

#include <algorithm>

#include "core/constants.h"
#include "core/sampled_trial_division.h"
#include "core/scaled_correlogram.h"

namespace corrkit {
namespace {

// One sample x of the first signal against n consecutive samples b of the
// second: bin i gets x * b[i]. The bins are independent, so the loop runs
// them side by side in vector lanes; each bin still gets exactly one product.
void AddProducts(float* __restrict sums, const float* __restrict b, float x,
                 std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    sums[i] = sums[i] + x * b[i];
  }
}

// Four consecutive samples x[0..3] of the first signal, each against its full
// window of n bins: bin i gets x[0] * b[i], then x[1] * b[i + 1], x[2] *
// b[i + 2] and x[3] * b[i + 3], in that order, which is the order of
// ascending time that a one-sample-at-a-time walk gives it. Keeping the
// running sum in a register for four products saves three loads and stores
// of every bin.
void AddProducts4(float* __restrict sums, const float* __restrict b,
                  const float* __restrict x, std::int64_t n) {
  const float x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  for (std::int64_t i = 0; i < n; ++i) {
    float s = sums[i];
    s = s + x0 * b[i];
    s = s + x1 * b[i + 1];
    s = s + x2 * b[i + 2];
    s = s + x3 * b[i + 3];
    sums[i] = s;
  }
}

}  // namespace

void LaggedProductCorrelogram::Setup(std::int32_t correlation_window,
                                     std::int32_t trial_length,
                                     std::int32_t& error) {
  sums_.reset();
  counts_.reset();
  bin_count_ = 0;
  error = 0;
  const double product =
      static_cast<double>(correlation_window) * static_cast<double>(trial_length);
  // The sign test alone lets W <= T < 0 through; such a W cannot size 2W + 1
  // bins, so it is a parameter error as well.
  if (correlation_window > trial_length || product <= 0.0 || correlation_window < 0) {
    error = 1;
    return;
  }
  const std::size_t bins = LagBinCount(correlation_window);
  correlation_window_ = correlation_window;
  trial_length_ = trial_length;
  sums_.reset(new float[bins]);
  counts_.reset(new std::int32_t[bins]);
  bin_count_ = bins;
}

void LaggedProductCorrelogram::Release() {
  sums_.reset();
  counts_.reset();
  bin_count_ = 0;
}

void LaggedProductCorrelogram::ResetBins() {
  for (std::size_t k = 0; k < bin_count_; ++k) {
    sums_[k] = 0.0f;
    counts_[k] = 0;
  }
}

void LaggedProductCorrelogram::MarkBinsUndefined() {
  for (std::size_t k = 0; k < bin_count_; ++k) {
    sums_[k] = UNDEFINED_VALUE;
    counts_[k] = 0;
  }
}

void LaggedProductCorrelogram::Compute(const float* samples_a, std::int32_t n_a,
                                       const float* samples_b, std::int32_t n_b,
                                       std::int32_t normalize_flag) {
  ResetBins();
  if (n_a <= 0 || n_b <= 0 || samples_a == nullptr || samples_b == nullptr) {
    MarkBinsUndefined();
    return;
  }
  samples_a_ = samples_a;
  samples_b_ = samples_b;
  SampledTrialDivision(n_a, n_b, trial_length_,
                       [this](std::int32_t a0, std::int32_t a1, std::int32_t b0,
                              std::int32_t b1) { AccumulateLaggedProducts(a0, a1, b0, b1); });
  ApplyNormalization(normalize_flag);
  samples_a_ = nullptr;
  samples_b_ = nullptr;
}

void LaggedProductCorrelogram::AccumulateLaggedProducts(std::int32_t start_a,
                                                        std::int32_t end_a,
                                                        std::int32_t start_b,
                                                        std::int32_t end_b) {
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0 || start_a != start_b) return;
  // 64-bit index arithmetic: a + W can leave the 32-bit range.
  const std::int64_t w = correlation_window_;
  const std::int64_t a0 = start_a, a1 = end_a, b0 = start_b, b1 = end_b;

  // Pair counts in closed form: lag d pairs every a in [a0, a1] whose partner
  // a + d lies in [b0, b1]. The same numbers the pair-by-pair walk counts.
  for (std::int64_t k = 0; k <= 2 * w; ++k) {
    const std::int64_t d = k - w;
    const std::int64_t first = std::max(a0, b0 - d);
    const std::int64_t last = std::min(a1, b1 - d);
    if (first <= last) {
      counts_[k] = static_cast<std::int32_t>(counts_[k] + (last - first + 1));
    }
  }

  const float* a_samples = samples_a_;
  const float* b_samples = samples_b_;
  float* sums = sums_.get();
  // Sample a pairs with b in [max(b0, a - W), min(b1, a + W)], landing in
  // bins from lo - a + W on.
  const auto clipped = [&](std::int64_t a) {
    const std::int64_t lo = std::max(b0, a - w);
    const std::int64_t hi = std::min(b1, a + w);
    if (lo <= hi) AddProducts(sums + (lo - a + w), b_samples + lo, a_samples[a], hi - lo + 1);
  };
  // Samples whose whole window a - W .. a + W lies inside [b0, b1] reach
  // all 2W + 1 bins; they go four at a time. Those near the trial's edges
  // are clipped one by one. The walk stays in ascending a throughout.
  const std::int64_t full_first = std::max(a0, b0 + w);
  const std::int64_t full_last = std::min(a1, b1 - w);
  std::int64_t a = a0;
  if (full_first <= full_last) {
    for (; a < full_first; ++a) clipped(a);
    for (; a + 3 <= full_last; a += 4) {
      AddProducts4(sums, b_samples + (a - w), a_samples + a, 2 * w + 1);
    }
  }
  for (; a <= a1; ++a) clipped(a);
}

void LaggedProductCorrelogram::ApplyNormalization(std::int32_t normalize_flag) {
  const std::int32_t lag0_pairs = counts_[correlation_window_];
  const float z = static_cast<float>(lag0_pairs);
  float* sums = sums_.get();
  const std::int32_t* counts = counts_.get();
  switch (normalize_flag) {
    case 1:
      if (lag0_pairs == 0) return;
      for (std::size_t k = 0; k < bin_count_; ++k) sums[k] = sums[k] / z;
      return;
    case 2:
      for (std::size_t k = 0; k < bin_count_; ++k) {
        if (counts[k] == 0) continue;
        const float mean = sums[k] / static_cast<float>(counts[k]);
        sums[k] = mean * z;
      }
      return;
    case 3:
      for (std::size_t k = 0; k < bin_count_; ++k) {
        if (counts[k] == 0) continue;
        sums[k] = sums[k] / static_cast<float>(counts[k]);
      }
      return;
    default:
      return;  // 0 and every other value: the raw sums
  }
}

}  // namespace corrkit
