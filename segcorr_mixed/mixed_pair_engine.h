#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/scaled_correlogram.h"
#include "segcorr_mixed/mixed_sweep.h"

// Scaled correlogram of an event train against a sampled signal. The train is
// a two-valued variable: 1 at its time stamps, 0 elsewhere. Within every trial
// that holds events, and for every lag d, the trial is cut into segments of S
// time units on a grid starting at the trial's first sample; the point-
// biserial coefficient of a segment's events against the S samples shifted by
// d is computed, and every coefficient that is defined and lies in [-1, 1] is
// accumulated. An event at time t is paired with the sample at t + d.
//
// Two implementations give the same bits: the reference walks lag by lag and
// segment group by segment group through PointBiserial; the default takes an
// ascending run segment by segment and hands all lags of a segment to a
// MixedSweep kernel (the best instruction set of the CPU unless UseKernel
// chose another), which shares the statistics of each window of samples
// between the segments that meet it. Runs that are not ascending take the
// reference.

namespace corrkit {

class MixedPairEngine : public ScaledCorrelogram {
 public:
  using FirstElement = std::int32_t;
  using SecondElement = float;

  MixedPairEngine();

  // The accumulator's Setup, plus the sweeps' buffers of O(W) entries (so
  // that Compute allocates nothing).
  void Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
             std::int32_t trial_length, std::int32_t& error);
  void Release();

  // Selects the reference walk (true) or the dispatched kernel (false, the
  // default: the widest tested target the CPU runs, see core/simd/dispatch.h)
  // for later calls; UseKernel picks one kernel.
  void UseReference(bool reference);
  void UseKernel(MixedSweepKernel kernel) { kernel_ = kernel; }

  // Borrows the event train E[0 .. m) (time stamps in sampling units,
  // expected ascending; never reordered) and the signal X[0 .. n) for the
  // duration of the call. An empty or absent input marks every bin
  // undefined. Allocates nothing.
  void Compute(const std::int32_t* events, std::int32_t m, const float* samples,
               std::int32_t n, std::int32_t use_fisher_z_transform);

  // The same accumulation for callers that lay out the trials themselves:
  // Begin empties the bins, every AddTrial adds one trial given its events
  // (times from the trial's first sample) and its samples (borrowed for the
  // call), in the order the sums are to be taken, and Finish forms the rows.
  // A trial without events or with fewer than two samples adds nothing.
  void Begin(std::int32_t use_fisher_z_transform);
  void AddTrial(const std::int32_t* events, std::int32_t m, const float* samples,
                std::int32_t n);
  void Finish() { Finalise(); }

  // A flag that, once set, ends the AddTrial running and every later one
  // early, leaving the bins incomplete (the caller then discards them): it
  // is read before each segment's sweep of all lags, so a long trial stops
  // within one such sweep. Reading it changes no bit. Null (the default):
  // never read.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // Point-biserial coefficient of one segment: the events x[0 .. h) mark the
  // samples y[x_i - a0] of the n samples y (a repeated time stamp counts
  // twice); every other position is a non-event. The sample standard
  // deviation uses the divisor n - 1. Single-precision arithmetic, square
  // roots taken in double. Events whose position falls outside [0, n) are
  // ignored. UNDEFINED_VALUE when no event remains, when more events than
  // samples remain, or when the samples are all equal; a non-finite sample
  // gives NaN.
  static float PointBiserial(const std::int32_t* events, std::int32_t h,
                             const float* samples, std::int32_t n,
                             std::int32_t a0);

 private:
  // Adds the coefficients of one event run E[first .. last] whose trial
  // covers the samples [start, end] (start = c*T, end <= n - 1), lag bin by
  // lag bin, segment group by segment group in array order. Runs with a
  // negative position or range are ignored. Only valid inside Compute or
  // AddTrial.
  // Through the selected kernel for an ascending run.
  void ProcessTrial(std::int32_t first, std::int32_t last, std::int32_t start,
                    std::int32_t end);
  // The same, lag by lag and group by group: the reference.
  void ProcessTrialReference(std::int32_t first, std::int32_t last, std::int32_t start,
                             std::int32_t end);

  const std::int32_t* events_ = nullptr;
  const float* samples_ = nullptr;
  MixedSweepKernel kernel_ = nullptr;
  std::unique_ptr<float[]> coefficients_;  // 2W + 1 lanes of one sweep
  std::unique_ptr<float[]> window_sums_;   // the window cache, 2W + 1 entries each
  std::unique_ptr<float[]> window_deviations_;
  MixedWindowCache cache_ = {nullptr, nullptr, 0, 0, 0};
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace corrkit
