#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "batch/plan.h"

// The per-thread side of a batch call: one worker per thread, holding its
// own engines (set up once, O(W + S) each) and the buffers of one trial.
// RunPair computes one pair's correlogram over all trials, in trial order,
// and writes its rows into the result; pairs never share a row, so workers
// run side by side without locks.

namespace corrkit::batch {

// Where a worker writes: the result's arrays, sized by ShapeOf.
struct Outputs {
  double* r = nullptr;
  double* sum = nullptr;    // scaled only
  double* count = nullptr;  // scaled only
  double* trial_sum = nullptr;    // with keep_trials
  double* trial_count = nullptr;  // with keep_trials
};

class PairWorker {
 public:
  virtual ~PairWorker() = default;
  // Computes pair p of the plan; returns early (leaving the rows unwritten)
  // once `stop` is set.
  virtual void RunPair(std::size_t p, const Outputs& out, const std::atomic<bool>& stop) = 0;
  // Computes the bins [first_bin, end_bin) of pair p only, with the bits
  // of RunPair, for plans that LagBlockWidth splits; blocks of one pair
  // never share a bin, so they too run side by side.
  virtual void RunPairBins(std::size_t p, std::size_t first_bin, std::size_t end_bin,
                           const Outputs& out, const std::atomic<bool>& stop) = 0;
};

std::unique_ptr<PairWorker> MakePairWorker(const Plan& plan);

// Pairs are the unit of parallel work; when there are fewer of them than
// threads, a method whose lags are independent sums (the lagged products)
// splits every pair into blocks of this many bins (the last block takes the
// rest), so that one wide correlogram still runs on all threads. The whole
// row (plan.bins) for every other plan.
std::size_t LagBlockWidth(const Plan& plan);

}  // namespace corrkit::batch
