#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/scaled_correlogram.h"
#include "segcorr_analog/pearson_sweep.h"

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

// Two implementations give the same bits: the reference walks lag by lag and
// segment by segment through PearsonCoefficient; the default hands all lags of
// one trial half and one segment index to a PearsonSweep kernel, the best
// instruction set of the CPU unless UseKernel chose another.
class SamplePairEngine : public ScaledCorrelogram {
 public:
  using FirstElement = float;
  using SecondElement = float;

  SamplePairEngine();

  // The accumulator's Setup, plus the sweeps' buffers of O(W) entries (so
  // that Compute allocates nothing).
  void Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
             std::int32_t trial_length, std::int32_t& error);
  void Release();

  // Selects the reference walk (true) or the dispatched kernel (false, the
  // default: the widest tested target the CPU runs, see core/simd/dispatch.h)
  // for later calls; UseKernel picks one kernel.
  void UseReference(bool reference);
  void UseKernel(PearsonSweepKernel kernel) { kernel_ = kernel; }

  // Borrows both signals for the duration of the call. Empty inputs mark
  // every bin undefined. Allocates nothing.
  void Compute(const float* samples_a, std::int32_t n_a, const float* samples_b,
               std::int32_t n_b, std::int32_t use_fisher_z_transform);

  // The same accumulation for callers that lay out the trials themselves:
  // Begin empties the bins, every AddTrial adds one trial given the two
  // signals' samples of that trial (borrowed for the call, both starting at
  // the trial's first sample), in the order the sums are to be taken, and
  // Finish forms the rows. Trials with an empty signal add nothing.
  void Begin(std::int32_t use_fisher_z_transform);
  void AddTrial(const float* samples_a, std::int32_t n_a, const float* samples_b,
                std::int32_t n_b);
  void Finish() { Finalise(); }

  // A flag that, once set, ends the AddTrial running and every later one
  // early, leaving the bins incomplete (the caller then discards them): it
  // is read before each segment index of a trial's lag sweep, so a long
  // trial stops within one sweep of all lags over one segment. Reading it
  // changes no bit. Null (the default): never read.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  // Adds the coefficients of one trial, given the two signals' inclusive
  // trial ranges (both starting at the trial's first index), through the
  // selected kernel.
  void AccumulateTrial(std::int32_t start_a, std::int32_t end_a,
                       std::int32_t start_b, std::int32_t end_b);
  // The same, one lag and one segment at a time: the reference.
  void AccumulateTrialReference(std::int32_t start_a, std::int32_t end_a,
                                std::int32_t start_b, std::int32_t end_b);

  struct LagWindows;
  LagWindows Windows(std::int64_t d, std::int64_t a0, std::int64_t a1, std::int64_t b0,
                     std::int64_t b1) const;
  void AccumulateLag(std::int32_t k, const LagWindows& windows);
  void SweepHalf(bool positive, std::int64_t a0, std::int64_t a1, std::int64_t b0,
                 std::int64_t b1);

  const float* samples_a_ = nullptr;
  const float* samples_b_ = nullptr;
  PearsonSweepKernel kernel_ = nullptr;
  std::unique_ptr<float[]> coefficients_;  // W + 1 lanes of one sweep
  std::unique_ptr<double[]> scratch_;      // the sweep kernel's scratch
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace corrkit
