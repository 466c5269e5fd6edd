#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "batch/plan.h"

// What a runner of one method is to the batch layer: a CorrelogramRunner
// holds one method's engine (set up once, O(W + S)) and the buffers of one
// trial; it accumulates a pair's correlogram trial by trial, in the order
// it is given the trials, and writes the rows. The engines' runners
// (pair_workers.cc) and the FFT runner (fft_products.cc) implement it; the
// pair workers and the surrogates drive it.

namespace corrkit::batch {

// Where results are written: the result's arrays, sized by ShapeOf.
struct Outputs {
  double* r = nullptr;
  double* sum = nullptr;    // scaled only
  double* count = nullptr;  // scaled only
  double* trial_sum = nullptr;    // with keep_trials
  double* trial_count = nullptr;  // with keep_trials
  // The merged walk of centred spike-train correlograms within one set:
  // per row (x, y) at [x * n + y], the mirrored lags of its centre bin.
  double* centre_parts = nullptr;
};

// Moves every event of a train to a uniform time within its own window of
// J units, counted from the onset of the train's trial (the last window
// stops at the trial's end).
struct Jitter {
  std::int64_t window = 0;  // J
  std::uint64_t key = 0;    // the surrogate's stream
};

// One trial as a runner takes it: trial `trial_a` of A against trial
// `trial_b` of B, over `length` units from their onsets, B's data laid onto
// A's trial. The observed correlogram pairs every trial with itself over its
// whole length (length < 0).
struct TrialPairing {
  std::size_t trial_a = 0;
  std::size_t trial_b = 0;
  std::int64_t length = -1;
  const Jitter* jitter = nullptr;
};

class CorrelogramRunner {
 public:
  virtual ~CorrelogramRunner() = default;
  // Restricts later correlograms to the bins [first, end) (the lagged
  // products only; the other methods always compute the whole row): only
  // those are summed and written.
  virtual void RestrictBins(std::size_t first, std::size_t end) {
    (void)first;
    (void)end;
  }
  // A flag that, once set, makes a long AddTrial return early (the rows
  // are then incomplete and never written); the engines that walk a
  // trial in long stretches read it inside the trial. Null: never read.
  virtual void SetStopFlag(const std::atomic<bool>* stop) { (void)stop; }
  virtual void Begin() = 0;
  virtual void AddTrial(const PairIndex& pair, const TrialPairing& trial) = 0;
  virtual void Finish() = 0;
  // The published rows (sum and count only for the scaled methods; null
  // pointers skip them). NaN where the bin has no value.
  virtual void WriteRows(const PairIndex& pair, double* r, double* sum, double* count) = 0;
  // One trial's own rows, after Begin, AddTrial of that trial alone and
  // Finish: scaled sum and count; classic raw sum and pair count.
  virtual void WriteTrialRows(double* sum, double* count) = 0;
};

}  // namespace corrkit::batch
