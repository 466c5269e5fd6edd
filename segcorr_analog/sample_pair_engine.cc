#include "segcorr_analog/sample_pair_engine.h"

#include <algorithm>
#include <cmath>

#include "core/sampled_trial_division.h"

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

void SamplePairEngine::AccumulateTrial(std::int32_t start_a, std::int32_t end_a,
                                       std::int32_t start_b, std::int32_t end_b) {
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0) return;
  const std::int64_t a0 = start_a, a1 = end_a, b0 = start_b, b1 = end_b;
  const std::int32_t s = ScaleSegmentSize();
  const std::int32_t w = CorrelationWindow();
  for (std::int32_t k = 0; k <= 2 * w; ++k) {
    const std::int64_t d = static_cast<std::int64_t>(k) - w;
    // The first signal's stretch cut to the second's range shifted by -d,
    // and the second's cut to its own range shifted by +d; clamped so that
    // at |d| beyond the range both shrink to single elements at the ends.
    const std::int64_t first_start = std::min(std::max(a0, b0 - d), a1);
    const std::int64_t first_end = std::max(std::min(a1, b1 - d), a0);
    const std::int64_t second_start = std::min(std::max(b0, b0 + d), b1);
    const std::int64_t second_end = std::max(std::min(b1, b1 + d), b0);
    if (first_start > first_end || second_start > second_end) continue;
    const std::int64_t segments =
        std::min((first_end - first_start + 1) / s, (second_end - second_start + 1) / s);
    const float* x = samples_a_ + first_start;
    const float* y = samples_b_ + second_start;
    for (std::int64_t j = 0; j < segments; ++j) {
      const float r = PearsonCoefficient(x + j * s, s, y + j * s, s);
      if (r != UNDEFINED_VALUE && r >= -1.0f && r <= 1.0f) AddCoefficient(k, r);
    }
  }
}

}  // namespace corrkit
