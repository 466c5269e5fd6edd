#pragma once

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

  // Setup (ClassicBins) allocates the 2W + 1 bin sums and pair counts.
  LaggedProductCorrelogram();
  ~LaggedProductCorrelogram() { Release(); }

  // Selects the reference walk (true) or the widest kernel of the CPU
  // (false, the default) for later calls; UseKernel picks one kernel.
  void UseReference(bool reference);
  void UseKernel(LaggedProductsKernel kernel) { kernel_ = kernel; }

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

  LagBins<float> sums_;
  LagBins<std::int64_t> counts_;
  const float* samples_a_ = nullptr;
  const float* samples_b_ = nullptr;
  LaggedProductsKernel kernel_ = nullptr;
};

}  // namespace corrkit
