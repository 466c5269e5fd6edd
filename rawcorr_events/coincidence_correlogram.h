#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/classic_bins.h"
#include "core/constants.h"
#include "rawcorr_events/coincidence_kernel.h"

// The classic cross-correlogram of two event trains: every event of the first
// train is a reference event, and for each reference event at t and each
// event of the second train at t + d with -W <= d <= W in the same trial, lag
// bin d counts one coincidence. Optionally the counts are divided by the
// number of reference events.
//
// Bin k holds lag d = k - W, so positive lags have the second train later.
// Time stamps are in sampling units and both trains are expected in
// ascending order (not verified; unordered trains miss coincidences but never
// touch memory outside the bins). Trials are paired with EventTrialPairing:
// events in a trial that only one train reaches are neither coincidences nor
// reference events.
//
// Coincidences are counted in 64-bit integers, so a bin stays exact however
// many coincidences it gathers, and the published values are doubles: the
// exact count, or the count divided by the reference event count rounded
// once to single precision.
//
// Two implementations count the same pairs. The reference scans the second
// train for every reference event from where the previous window began. The
// default takes it too for a trial whose trains do not both ascend or where
// a reference event has few partners on average, whose scan predicts its
// branches well. Denser ascending trials go to the coincidence kernel
// (coincidence_kernel.h, the dispatched target of core/simd/dispatch.h), or, when
// a window reaches the 32-bit limits of the kernel's stamps, to a scalar
// loop that moves the window's start two events at a time and counts the
// partners a block of positions at a time: a position of the block past the
// window adds its increment to a spare counter instead of a bin.

namespace corrkit {

// A coincidence count per reference event as the engine publishes it: the
// double quotient, rounded once to single precision (Finish tells why).
inline double CountPerReference(double count, double references) {
  return static_cast<double>(static_cast<float>(count / references));
}

class CoincidenceCorrelogram : public ClassicBins<CoincidenceCorrelogram> {
 public:
  using FirstElement = std::int32_t;
  using SecondElement = std::int32_t;

  CoincidenceCorrelogram();
  ~CoincidenceCorrelogram() { Release(); }

  // The shared Setup of the 2W + 1 counts and published values, plus the
  // kernel's buffers (O(W), at most 2^16 stamps); refused or failed, the
  // engine is empty.
  void Setup(std::int32_t correlation_window, std::int32_t trial_length,
             std::int32_t& error);
  void Release();

  // Selects the reference path (true) or the kernel paths (false, the
  // default) for later calls.
  void UseReference(bool reference) { reference_ = reference; }

  // Borrows both trains for the duration of the call and leaves the
  // correlogram in the bins. An empty or absent train marks every bin
  // undefined (UNDEFINED_VALUE as a double). With normalize_flag = 1 and at
  // least one reference event each bin is divided by the reference event
  // count; any other flag leaves the raw counts. Allocates nothing.
  void Compute(const std::int32_t* train_a, std::int32_t n_a,
               const std::int32_t* train_b, std::int32_t n_b,
               std::int32_t normalize_flag);

  // The same count for callers that lay out the trials themselves: Begin
  // empties the bins, every AddTrial adds one trial given the two trains'
  // events of that trial (borrowed for the call), and Finish publishes. A
  // trial that only one train reaches adds nothing, not even reference
  // events.
  void Begin();
  void AddTrial(const std::int32_t* train_a, std::int32_t n_a, const std::int32_t* train_b,
                std::int32_t n_b);
  void Finish(std::int32_t normalize_flag);
  // A flag that, once set, ends AddTrial between two stretches of the
  // trial's reference events, leaving the counts partial: a caller that
  // stops discards them. Null (the default): the trial in one go.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // The 2W + 1 published values.
  const double* Correlogram() const { return published_.get(); }
  // The 2W + 1 exact coincidence counts of the last Compute (0 after an
  // empty input); never published, read by the tests.
  const std::int64_t* CoincidenceCounts() const { return counts_.get(); }
  // Reference events of paired trials seen by the last Compute.
  std::int64_t ReferenceEventCount() const { return reference_events_; }

 private:
  friend class ClassicBins<CoincidenceCorrelogram>;
  template <class Visit>
  void Bins(Visit&& visit) {
    visit(counts_, std::int64_t{0}, std::int64_t{0});
    visit(published_, 0.0, static_cast<double>(UNDEFINED_VALUE));
  }

  // Adds the coincidences of one paired trial, given the inclusive positions
  // of its events in both trains, and counts its reference events. Called by
  // the trial walk of Compute and by AddTrial.
  void ProcessTrial(std::int32_t first_a, std::int32_t last_a,
                    std::int32_t first_b, std::int32_t last_b);
  void ProcessTrialReference(std::int32_t first_a, std::int32_t last_a,
                             std::int32_t first_b, std::int32_t last_b);
  // The path for dense ascending trials whose windows leave the kernel's
  // 32-bit range, kBlock positions of the second train at a time.
  template <int kBlock>
  void CountAscending(std::int64_t first_a, std::int64_t last_a, std::int64_t first_b,
                      std::int64_t last_b);

  // Counters beyond the bins that take the increments of the positions of a
  // block that are not partners.
  static constexpr int kSpareCounters = 2;
  // Expected partners per reference event from which the kernel and the
  // blocks beat the scan (measured on spike trains at 1 ms and 30 kHz).
  static constexpr double kKernelPartners = 3.0;
  // Reference events per stretch of a trial under a stop flag: a few
  // milliseconds of counting even where every event has a thousand partners.
  static constexpr std::int32_t kStretch = 8192;

  LagBins<std::int64_t> counts_{kSpareCounters};
  LagBins<double> published_;
  std::int64_t reference_events_ = 0;
  const std::int32_t* train_a_ = nullptr;
  const std::int32_t* train_b_ = nullptr;
  bool reference_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  std::unique_ptr<std::int32_t[]> scratch_;  // the kernel's index buffer and tail copy
  std::int64_t tail_capacity_ = 0;
  CoincidenceKernel kernel_ = nullptr;
};

}  // namespace corrkit
