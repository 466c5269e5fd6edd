#pragma once

#include <cstdint>

#include "core/scaled_correlogram.h"

// Scaled correlogram of two sampled signals: within every trial and lag, the
// overlapping stretches of the two signals are cut into segments of S
// samples, the Pearson coefficient of each segment pair is computed and every
// coefficient that is defined and lies in [-1, 1] is accumulated.

namespace corrkit {

// Pearson coefficient of x[0 .. n) against y[0 .. n), n = min(nx, ny): sums in
// double precision of the samples and of their single-precision products, in
// index order. UNDEFINED_VALUE when n <= 0, when either segment is constant
// (all samples equal), or when the variance product is not positive. NaN or
// infinite samples give NaN.
float PearsonCoefficient(const float* x, std::int32_t nx, const float* y,
                         std::int32_t ny);

class SamplePairEngine : public ScaledCorrelogram {
 public:
  using FirstElement = float;
  using SecondElement = float;

  // Borrows both signals for the duration of the call. Empty inputs mark
  // every bin undefined. Allocates nothing.
  void Compute(const float* samples_a, std::int32_t n_a, const float* samples_b,
               std::int32_t n_b, std::int32_t use_fisher_z_transform);

  // Adds the coefficients of one trial, given the two signals' inclusive
  // trial ranges (both starting at the trial's first index).
  void AccumulateTrial(std::int32_t start_a, std::int32_t end_a,
                       std::int32_t start_b, std::int32_t end_b);

 private:
  const float* samples_a_ = nullptr;
  const float* samples_b_ = nullptr;
};

}  // namespace corrkit
