#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/scaled_correlogram.h"

// Scaled correlogram of two event trains. Each train is a two-valued variable
// over the time units (sampling units): 1 where it has an event, 0 elsewhere.
// Within every trial in which both trains have events, and for every lag d,
// the time axis is cut into segments of S units on the grid o + m*S, with
// o = max(0, -d); the phi coefficient of every segment in which both trains
// have events is computed from the counts of coincident and lone events, and
// every coefficient that is defined and lies in [-1, 1] is accumulated.
// An event of the first train at t coincides at lag d with an event of the
// second train at t + d.
//
// Two implementations give the same bits. The reference walks lag by lag,
// merging the segments of the two trains with a division per event and lag.
// The default (for a trial whose events ascend in both trains; others take
// the reference) turns the walk around: at lags d >= 0 the first train's
// segments do not move (o = 0), at lags d < 0 the second train's do not
// (o = -d), so each segment of the train that stays put is swept over all
// lags of its half at once. The other train's events in the segment form a
// window that slides one unit per lag, its coincidences are the pairs of
// events at distance d, and lags at which the window is empty are skipped.
// Every bin still gets its coefficients in ascending segment order.

namespace corrkit {

// Phi coefficient of a 2 x 2 table: n11 coincidences, n10 lone events of the
// first train, n01 lone events of the second, n00 units with neither. The
// marginal sums are multiplied in double precision; UNDEFINED_VALUE when
// their product is not positive (one of the variables is constant). A table
// with a negative n00 (more events than units) can give a value outside
// [-1, 1], which the caller rejects.
float PhiCoefficient(std::int32_t n11, std::int32_t n10, std::int32_t n01,
                     std::int32_t n00);

class EventPairEngine : public ScaledCorrelogram {
 public:
  using FirstElement = std::int32_t;
  using SecondElement = std::int32_t;

  // The accumulator's Setup, plus the sweep's coincidence counts of W + 1
  // lags (so that the default path allocates nothing in Compute).
  void Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
             std::int32_t trial_length, std::int32_t& error);
  void Release();

  // Selects the reference path for later Compute calls.
  void UseReference(bool reference) { reference_ = reference; }

  // Borrows both trains (time stamps in sampling units, expected ascending;
  // never verified nor reordered) for the duration of the call. An empty or
  // absent train marks every bin undefined.
  void Compute(const std::int32_t* times_a, std::int32_t n_a,
               const std::int32_t* times_b, std::int32_t n_b,
               std::int32_t use_fisher_z_transform);

  // The same accumulation for callers that lay out the trials themselves:
  // Begin empties the bins, every AddTrial adds one trial given the two
  // trains' events of that trial (borrowed for the call), in the order the
  // sums are to be taken, and Finish forms the rows. Segments lie on the grid
  // of the times as given, so a caller that moves a trial's times must move
  // them by a multiple of S and keep them positive. A trial that only one
  // train reaches adds nothing.
  void Begin(std::int32_t use_fisher_z_transform);
  void AddTrial(const std::int32_t* times_a, std::int32_t n_a, const std::int32_t* times_b,
                std::int32_t n_b);
  void Finish() { Finalise(); }
  // A flag that, once set, ends AddTrial between two segments of the fixed
  // train (or two lags of the reference walk), leaving the bins partial:
  // a caller that stops discards them. Null: never.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  bool Stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  // Adds the coefficients of one paired trial, given the inclusive positions
  // of its events in the two trains: lag bins ascending, segments ascending.
  // Allocates one shifted copy of the trial's second-train events, freed on
  // return. Negative positions or empty ranges are ignored. Only valid
  // inside Compute.
  void ProcessTrial(std::int32_t first_a, std::int32_t last_a,
                    std::int32_t first_b, std::int32_t last_b);
  // The same, lag by lag with the shifted copy: the reference.
  void ProcessTrialReference(std::int32_t first_a, std::int32_t last_a,
                             std::int32_t first_b, std::int32_t last_b);

  // The lags of one half of the window for ascending trains: the segments of
  // `fixed` swept over the lags e = first_shift .. W at which `moving` is
  // later by e (d = e for the first train fixed, d = -e for the second).
  void SweepHalf(const std::int32_t* fixed, std::int64_t count_fixed,
                 const std::int32_t* moving, std::int64_t count_moving,
                 std::int64_t first_shift, bool first_train_fixed);

  // The lag bins of one trial's events a[0 .. count_a) and b[0 .. count_b),
  // with times held in Time (std::int32_t or std::int64_t).
  template <class Time>
  void AccumulateLags(const std::int32_t* a, std::int64_t count_a, const std::int32_t* b,
                      std::int64_t count_b);

  const std::int32_t* times_a_ = nullptr;
  const std::int32_t* times_b_ = nullptr;
  bool reference_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  // Coincidences of one segment per lag e (W + 1 entries), all 0 between
  // sweeps.
  std::unique_ptr<std::int64_t[]> coincidences_;
};

}  // namespace corrkit
