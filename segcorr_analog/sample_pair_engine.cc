#include "segcorr_analog/sample_pair_engine.h"

#include <algorithm>
#include <cmath>

#include "core/sampled_trial_division.h"
#include "core/simd/dispatch.h"

namespace corrkit {

float PearsonCoefficient(const float* x, std::int32_t nx, const float* y,
                         std::int32_t ny) {
  if (nx <= 0 || ny <= 0) return UNDEFINED_VALUE;
  const std::int32_t n = std::min(nx, ny);
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  bool x_varies = false, y_varies = false;
  const float x0 = x[0], y0 = y[0];
  for (std::int32_t i = 0; i < n; ++i) {
    const float xi = x[i], yi = y[i];
    x_varies |= xi != x0;
    y_varies |= yi != y0;
    sx += static_cast<double>(xi);
    sy += static_cast<double>(yi);
    sxx += static_cast<double>(xi * xi);
    syy += static_cast<double>(yi * yi);
    sxy += static_cast<double>(xi * yi);
  }
  // A constant segment has no correlation. Its single-precision squares can
  // leave a variance term that is a rounding residue instead of zero, so the
  // test is made on the samples themselves.
  if (!x_varies || !y_varies) return UNDEFINED_VALUE;
  const double dn = static_cast<double>(n);
  const double d = (dn * syy - sy * sy) * (dn * sxx - sx * sx);
  if (d <= 0.0) return UNDEFINED_VALUE;
  return static_cast<float>((dn * sxy - sx * sy) / std::sqrt(d));
}

SamplePairEngine::SamplePairEngine() : kernel_(CORRKIT_SIMD_KERNELS(PearsonSweep).Best()) {}

void SamplePairEngine::UseReference(bool reference) {
  kernel_ = reference ? nullptr : CORRKIT_SIMD_KERNELS(PearsonSweep).Best();
}

void SamplePairEngine::Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
                             std::int32_t trial_length, std::int32_t& error) {
  coefficients_.reset();
  scratch_.reset();
  ScaledCorrelogram::Setup(scale_segment_size, correlation_window, trial_length, error);
  if (error != 0) return;
  const std::int64_t lanes = static_cast<std::int64_t>(correlation_window) + 1;
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  coefficients_.reset(new float[static_cast<std::size_t>(lanes)]);
  scratch_.reset(new double[static_cast<std::size_t>(PearsonSweepScratch(lanes))]);
}

void SamplePairEngine::Release() {
  coefficients_.reset();
  scratch_.reset();
  ScaledCorrelogram::Release();
}

void SamplePairEngine::Compute(const float* samples_a, std::int32_t n_a,
                               const float* samples_b, std::int32_t n_b,
                               std::int32_t use_fisher_z_transform) {
  ResetBins();
  if (n_a <= 0 || n_b <= 0 || samples_a == nullptr || samples_b == nullptr) {
    MarkBinsUndefined();
    return;
  }
  SetFisherFlag(use_fisher_z_transform);
  samples_a_ = samples_a;
  samples_b_ = samples_b;
  SampledTrialDivision(n_a, n_b, TrialLength(),
                       [this](std::int32_t a0, std::int32_t a1, std::int32_t b0,
                              std::int32_t b1) { AccumulateTrial(a0, a1, b0, b1); });
  Finalise();
}

void SamplePairEngine::Begin(std::int32_t use_fisher_z_transform) {
  ResetBins();
  SetFisherFlag(use_fisher_z_transform);
}

void SamplePairEngine::AddTrial(const float* samples_a, std::int32_t n_a,
                                const float* samples_b, std::int32_t n_b) {
  if (n_a <= 0 || n_b <= 0 || samples_a == nullptr || samples_b == nullptr) return;
  samples_a_ = samples_a;
  samples_b_ = samples_b;
  AccumulateTrial(0, n_a - 1, 0, n_b - 1);
}

struct SamplePairEngine::LagWindows {
  std::int64_t first_start, first_end, second_start, second_end, segments;
};

SamplePairEngine::LagWindows SamplePairEngine::Windows(std::int64_t d, std::int64_t a0,
                                                       std::int64_t a1, std::int64_t b0,
                                                       std::int64_t b1) const {
  // The first signal's stretch cut to the second's range shifted by -d,
  // and the second's cut to its own range shifted by +d; clamped so that
  // at |d| beyond the range both shrink to single elements at the ends.
  LagWindows w;
  w.first_start = std::min(std::max(a0, b0 - d), a1);
  w.first_end = std::max(std::min(a1, b1 - d), a0);
  w.second_start = std::min(std::max(b0, b0 + d), b1);
  w.second_end = std::max(std::min(b1, b1 + d), b0);
  const std::int64_t s = ScaleSegmentSize();
  w.segments = (w.first_start > w.first_end || w.second_start > w.second_end)
                   ? 0
                   : std::min((w.first_end - w.first_start + 1) / s,
                              (w.second_end - w.second_start + 1) / s);
  return w;
}

void SamplePairEngine::AccumulateLag(std::int32_t k, const LagWindows& windows) {
  const std::int32_t s = ScaleSegmentSize();
  const float* x = samples_a_ + windows.first_start;
  const float* y = samples_b_ + windows.second_start;
  for (std::int64_t j = 0; j < windows.segments; ++j) {
    const float r = PearsonCoefficient(x + j * s, s, y + j * s, s);
    if (r != UNDEFINED_VALUE && r >= -1.0f && r <= 1.0f) AddCoefficient(k, r);
  }
}

void SamplePairEngine::AccumulateTrialReference(std::int32_t start_a, std::int32_t end_a,
                                                std::int32_t start_b, std::int32_t end_b) {
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0) return;
  const std::int32_t w = CorrelationWindow();
  for (std::int32_t k = 0; k <= 2 * w; ++k) {
    AccumulateLag(k, Windows(static_cast<std::int64_t>(k) - w, start_a, end_a, start_b, end_b));
  }
}

void SamplePairEngine::AccumulateTrial(std::int32_t start_a, std::int32_t end_a,
                                       std::int32_t start_b, std::int32_t end_b) {
  if (kernel_ == nullptr || coefficients_ == nullptr) {
    AccumulateTrialReference(start_a, end_a, start_b, end_b);
    return;
  }
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0) return;
  SweepHalf(true, start_a, end_a, start_b, end_b);
  SweepHalf(false, start_a, end_a, start_b, end_b);
}

// The lags d = e >= 0 (positive) or d = -e < 0 of one trial. While the lag
// windows are unclamped, the first signal's window starts at the trial start
// for every d >= 0 and the second's at the trial start plus d, so segment j
// of lag e pairs one fixed segment with the segment e samples further on;
// for d < 0 the roles swap. Such lags form a run e_begin <= e < e_end, whose
// segment counts do not grow with e (both windows shrink), so the lags that
// still have a segment j are a run e_begin <= e < end. Every swept bin gets
// its coefficients in ascending j, as in the reference; lags past the run are
// left to the reference.
void SamplePairEngine::SweepHalf(bool positive, std::int64_t a0, std::int64_t a1,
                                 std::int64_t b0, std::int64_t b1) {
  const std::int64_t w = CorrelationWindow();
  const std::int64_t s = ScaleSegmentSize();
  const std::int64_t e_begin = positive ? 0 : 1;
  auto windows = [&](std::int64_t e) { return Windows(positive ? e : -e, a0, a1, b0, b1); };
  auto bin = [&](std::int64_t e) { return static_cast<std::int32_t>(positive ? w + e : w - e); };
  auto swept = [&](std::int64_t e, const LagWindows& lag) {
    const bool unclamped = positive ? lag.first_start == a0 && lag.second_start == b0 + e
                                    : lag.first_start == a0 + e && lag.second_start == b0;
    return unclamped && lag.segments > 0;
  };

  std::int64_t e_end = e_begin;
  for (; e_end <= w; ++e_end) {
    if (!swept(e_end, windows(e_end))) break;
  }
  for (std::int64_t e = e_end; e <= w; ++e) AccumulateLag(bin(e), windows(e));

  const float* fixed = positive ? samples_a_ + a0 : samples_b_ + b0;
  const float* shifted = (positive ? samples_b_ + b0 : samples_a_ + a0) + e_begin;
  float* const coefficients = coefficients_.get();
  std::int64_t end = e_end;
  for (std::int64_t j = 0;; ++j) {
    while (end > e_begin && windows(end - 1).segments <= j) --end;
    if (end == e_begin) break;
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return;
    const std::int64_t offset = j * s;
    kernel_(fixed + offset, shifted + offset, static_cast<std::int32_t>(s), end - e_begin,
            coefficients, scratch_.get());
    for (std::int64_t e = e_begin; e < end; ++e) {
      const float r = coefficients[e - e_begin];
      if (r != UNDEFINED_VALUE && r >= -1.0f && r <= 1.0f) AddCoefficient(bin(e), r);
    }
  }
}

}  // namespace corrkit
