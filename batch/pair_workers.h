#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "batch/plan.h"
#include "batch/runner.h"

// The per-thread side of a batch call: the runners of every method, and
// the PairWorker that runs whole pairs with one (and, for per-trial
// results, a second) runner; pairs never share a row, so workers run side
// by side without locks.

namespace corrkit::batch {

// raw: Finish leaves the classic methods' raw sums (no normalisation), for
// per-trial rows.
std::unique_ptr<CorrelogramRunner> MakeRunner(const Plan& plan, bool raw);

class PairWorker {
 public:
  explicit PairWorker(const Plan& plan);
  // Computes the bins [first_bin, end_bin) of pair p (all of them, or a
  // block of lags of a plan that LagBlockCount splits, with the bits of the
  // whole row: blocks of one pair never share a bin, so they run side by
  // side); returns early (rows unwritten) once `stop` is set.
  void RunPairBins(std::size_t p, std::size_t first_bin, std::size_t end_bin, const Outputs& out,
                   const std::atomic<bool>& stop);

 private:
  const Plan& plan_;
  std::unique_ptr<CorrelogramRunner> runner_;
  std::unique_ptr<CorrelogramRunner> trial_runner_;
};

// Pairs are the unit of parallel work; when there are fewer of them than
// threads, a method whose lags are independent sums (the lagged products)
// splits every pair into this many blocks of adjacent bins, so that one
// wide correlogram still runs on all threads. One (the whole row) for every
// other plan.
std::size_t LagBlockCount(const Plan& plan);

// The first bin of block k of `blocks` (k = blocks: the end of the row):
// widths that differ by at most one, in order.
inline std::size_t LagBlockStart(std::size_t bins, std::size_t blocks, std::size_t k) {
  return bins / blocks * k + std::min(k, bins % blocks);
}

}  // namespace corrkit::batch
