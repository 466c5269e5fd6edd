#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/classic_bins.h"
#include "core/constants.h"
#include "rawcorr_analog/lagged_products.h"

// The classic cross-correlogram of two sampled signals: for every lag d in
// -W..+W the sum of the products A(t) * B(t + d) over all times t at which
// both samples lie in the same trial, then one of four normalisations.
//
// Bin k holds lag d = k - W, so positive lags have the second signal later.
// Each product is rounded to single precision and added to its bin in single
// precision, and every bin receives its products in ascending t, trial after
// trial: the sums depend on that order, which the fast loops keep.
//
// Two implementations give the same bits: the reference walks the products
// four samples at a time in plain C++; the default hands each trial to an
// AddLaggedProducts kernel, the best instruction set of the CPU unless
// UseKernel chose another.

namespace corrkit {

class LaggedProductCorrelogram : public ClassicBins<LaggedProductCorrelogram> {
 public:
  using FirstElement = float;
  using SecondElement = float;

  // The shared Setup of the 2W + 1 bin sums and pair counts, which also
  // lifts any restriction of the lags; refused or failed, the engine is
  // empty.
  LaggedProductCorrelogram();
  ~LaggedProductCorrelogram() { Release(); }
  void Setup(std::int32_t correlation_window, std::int32_t trial_length, std::int32_t& error);
  void Release();

  // Selects the reference walk (true) or the dispatched kernel (false, the
  // default: the widest tested target the CPU runs, see core/simd/dispatch.h)
  // for later calls; UseKernel picks one kernel.
  void UseReference(bool reference);
  void UseKernel(LaggedProductsKernel kernel) { kernel_ = kernel; }

  // Restricts the sums of later trials to the bins first_bin .. last_bin
  // (0 <= first_bin <= last_bin <= 2W), so that several engines can share
  // one wide correlogram, each a block of its lags: the other bins keep
  // what Begin left in them. Every bin of the block takes the same products
  // in the same order as without the restriction, so its bits do not depend
  // on the block; the pair counts stay complete, and Finish normalises the
  // block's bins as it would normalise them in the whole row. Setup lifts
  // the restriction; so does a block of every bin. Allocates 2W + 1 floats
  // once; throws std::bad_alloc when that fails.
  void RestrictLags(std::int32_t first_bin, std::int32_t last_bin);

  // Borrows both signals for the duration of the call and leaves the
  // normalised correlogram in the bin sums. An empty or absent signal marks
  // every bin undefined. The flag selects the normalisation, with Z the pair
  // count of lag 0 and c each bin's own pair count:
  //   1: s / Z            2: (s / c) * Z          3: s / c
  //   anything else: the raw sums. Bins without pairs keep their sum of 0.
  void Compute(const float* samples_a, std::int32_t n_a, const float* samples_b,
               std::int32_t n_b, std::int32_t normalize_flag);

  // The same accumulation for callers that lay out the trials themselves:
  // Begin empties the bins, every AddTrial adds one trial given the two
  // signals' samples of that trial (borrowed for the call, both starting at
  // the trial's first sample), in the order the sums are to be taken, and
  // Finish applies the normalisation.
  void Begin() { ResetBins(); }
  void AddTrial(const float* samples_a, std::int32_t n_a, const float* samples_b,
                std::int32_t n_b);
  void Finish(std::int32_t normalize_flag) { ApplyNormalization(normalize_flag); }

  // A flag that, once set, ends the AddTrial running and every later one
  // early, leaving the sums incomplete (the caller then discards them).
  // With a flag, AddTrial walks a long trial in stretches of samples and
  // blocks of lags and reads the flag before each (a few milliseconds of
  // work; a trial of less work than that goes in one pass): every bin
  // still takes its products one by one in ascending time, so the bits are
  // those of the one-pass walk, and the time is within a few percent of it
  // (the pairs at a stretch's edges that the kernel cannot reach). Allocates
  // 2W + 1 floats once; throws std::bad_alloc when that fails. Null (the
  // default) walks each trial in one pass.
  void SetStopFlag(const std::atomic<bool>* stop);

  // The 2W + 1 bin sums: the published row.
  const float* Correlogram() const { return sums_.get(); }
  // The 2W + 1 pair counts; never published. 64-bit: a long recording cut
  // into many trials can pair more than 2^31 samples at one lag.
  const std::int64_t* PairCounts() const { return counts_.get(); }

 private:
  friend class ClassicBins<LaggedProductCorrelogram>;
  template <class Visit>
  void Bins(Visit&& visit) {
    visit(sums_, 0.0f, UNDEFINED_VALUE);
    visit(counts_, std::int64_t{0}, std::int64_t{0});
  }

  // Adds the products of one trial, given the two signals' inclusive trial
  // ranges. Does nothing unless both ranges start at the same non-negative
  // index and no bound is negative. Runs the selected kernel.
  void AccumulateLaggedProducts(std::int32_t start_a, std::int32_t end_a,
                                std::int32_t start_b, std::int32_t end_b);
  // The same through the reference walk.
  void AccumulateLaggedProductsReference(std::int32_t start_a, std::int32_t end_a,
                                         std::int32_t start_b, std::int32_t end_b);
  void ApplyNormalization(std::int32_t normalize_flag);
  // Pair counts of one trial, the same for both implementations.
  void AddPairCounts(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1);
  // The products of one trial for the restricted bins only.
  void AccumulateLagBlock(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1);
  // The same in stretches and blocks, reading the stop flag after each.
  void AccumulatePolled(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1);
  // The products a[i] * b[i + d] of the bins d0 .. d1 (lags) for the times
  // from <= i < to with 0 <= i + d < lb, given that every bin already holds
  // its products of the times before `from`.
  void AccumulateLagRange(const float* a, const float* b, std::int64_t lb, std::int64_t from,
                          std::int64_t to, std::int64_t d0, std::int64_t d1);
  bool Restricted() const {
    return first_bin_ != 0 || last_bin_ + 1 != static_cast<std::int64_t>(bin_count_);
  }

  LagBins<float> sums_;
  LagBins<std::int64_t> counts_;
  const float* samples_a_ = nullptr;
  const float* samples_b_ = nullptr;
  LaggedProductsKernel kernel_ = nullptr;
  std::int64_t first_bin_ = 0, last_bin_ = 0;  // the bins RestrictLags left
  std::unique_ptr<float[]> block_sums_;        // a kernel call's block of bins
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace corrkit
