#include "rawcorr_analog/lagged_product_correlogram.h"

#include <algorithm>

#include "core/constants.h"
#include "core/sampled_trial_division.h"
#include "core/simd/dispatch.h"
#include "rawcorr_analog/lagged_product_normalization.h"

namespace corrkit {
namespace {

// Samples of the first signal per step of the product walk. Four measured
// fastest on x86-64 SSE2 (eight and sixteen lengthen each bin's chain of
// dependent additions without saving more memory traffic).
constexpr int kBlock = 4;

// One sample x of the first signal against n consecutive samples b of the
// second: bin i gets x * b[i]. The bins are independent, so the loop runs
// them side by side in vector lanes; each bin still gets exactly one product.
void AddProducts(float* __restrict sums, const float* __restrict b, float x,
                 std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    sums[i] = sums[i] + x * b[i];
  }
}

// kSamples consecutive samples x[0 .. kSamples) of the first signal, each
// against n bins that all of them reach: bin i gets x[0] * b[i], then
// x[1] * b[i + 1], ... in that order, which is the order of ascending time
// that a one-sample-at-a-time walk gives it. Keeping the running sum in a
// register over the block saves kSamples - 1 loads and stores of every bin.
template <int kSamples>
void AddBlockProducts(float* __restrict sums, const float* __restrict b,
                      const float* __restrict x, std::int64_t n) {
  float xs[kSamples];
  for (int m = 0; m < kSamples; ++m) xs[m] = x[m];
  for (std::int64_t i = 0; i < n; ++i) {
    float s = sums[i];
    for (int m = 0; m < kSamples; ++m) s = s + xs[m] * b[i + m];
    sums[i] = s;
  }
}

}  // namespace

LaggedProductCorrelogram::LaggedProductCorrelogram()
    : kernel_(CORRKIT_SIMD_KERNELS(AddLaggedProducts).Best()) {}

void LaggedProductCorrelogram::UseReference(bool reference) {
  kernel_ = reference ? nullptr : CORRKIT_SIMD_KERNELS(AddLaggedProducts).Best();
}

void LaggedProductCorrelogram::Setup(std::int32_t correlation_window, std::int32_t trial_length,
                                     std::int32_t& error) {
  block_sums_.reset();
  ClassicBins::Setup(correlation_window, trial_length, error);
  first_bin_ = 0;
  last_bin_ = static_cast<std::int64_t>(bin_count_) - 1;
}

void LaggedProductCorrelogram::RestrictLags(std::int32_t first_bin, std::int32_t last_bin) {
  first_bin_ = std::max<std::int64_t>(0, first_bin);
  last_bin_ = std::min<std::int64_t>(static_cast<std::int64_t>(bin_count_) - 1, last_bin);
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  if (Restricted() && !block_sums_) block_sums_.reset(new float[bin_count_]);
}

void LaggedProductCorrelogram::SetStopFlag(const std::atomic<bool>* stop) {
  stop_ = stop;
  if (stop_ != nullptr && !block_sums_) block_sums_.reset(new float[bin_count_]);
}

void LaggedProductCorrelogram::Release() {
  block_sums_.reset();
  ClassicBins::Release();
  first_bin_ = 0;
  last_bin_ = -1;
}

void LaggedProductCorrelogram::Compute(const float* samples_a, std::int32_t n_a,
                                       const float* samples_b, std::int32_t n_b,
                                       std::int32_t normalize_flag) {
  ResetBins();
  if (n_a <= 0 || n_b <= 0 || samples_a == nullptr || samples_b == nullptr) {
    MarkBinsUndefined();
    return;
  }
  samples_a_ = samples_a;
  samples_b_ = samples_b;
  SampledTrialDivision(n_a, n_b, trial_length_,
                       [this](std::int32_t a0, std::int32_t a1, std::int32_t b0,
                              std::int32_t b1) { AccumulateLaggedProducts(a0, a1, b0, b1); });
  ApplyNormalization(normalize_flag);
  samples_a_ = nullptr;
  samples_b_ = nullptr;
}

void LaggedProductCorrelogram::AddTrial(const float* samples_a, std::int32_t n_a,
                                        const float* samples_b, std::int32_t n_b) {
  if (n_a <= 0 || n_b <= 0 || samples_a == nullptr || samples_b == nullptr) return;
  samples_a_ = samples_a;
  samples_b_ = samples_b;
  AccumulateLaggedProducts(0, n_a - 1, 0, n_b - 1);
  samples_a_ = nullptr;
  samples_b_ = nullptr;
}

void LaggedProductCorrelogram::AddPairCounts(std::int64_t a0, std::int64_t a1,
                                             std::int64_t b0, std::int64_t b1) {
  const std::int64_t w = correlation_window_;
  // Pair counts in closed form: lag d pairs every a in [a0, a1] whose partner
  // a + d lies in [b0, b1]. The same numbers the pair-by-pair walk counts.
  for (std::int64_t k = 0; k <= 2 * w; ++k) {
    const std::int64_t d = k - w;
    const std::int64_t first = std::max(a0, b0 - d);
    const std::int64_t last = std::min(a1, b1 - d);
    if (first <= last) {
      counts_[k] += last - first + 1;
    }
  }
}

void LaggedProductCorrelogram::AccumulateLaggedProducts(std::int32_t start_a,
                                                        std::int32_t end_a,
                                                        std::int32_t start_b,
                                                        std::int32_t end_b) {
  if (kernel_ == nullptr && !Restricted()) {
    AccumulateLaggedProductsReference(start_a, end_a, start_b, end_b);
    return;
  }
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0 || start_a != start_b) return;
  const std::int64_t a0 = start_a, a1 = end_a, b0 = start_b, b1 = end_b;
  AddPairCounts(a0, a1, b0, b1);
  if (stop_ != nullptr) {
    AccumulatePolled(a0, a1, b0, b1);
    return;
  }
  if (Restricted()) {
    AccumulateLagBlock(a0, a1, b0, b1);
    return;
  }
  kernel_(samples_a_ + a0, a1 - a0 + 1, samples_b_ + b0, b1 - b0 + 1, correlation_window_,
          sums_.get());
}

void LaggedProductCorrelogram::AccumulateLagBlock(std::int64_t a0, std::int64_t a1,
                                                  std::int64_t b0, std::int64_t b1) {
  const std::int64_t w = correlation_window_;
  AccumulateLagRange(samples_a_ + a0, samples_b_ + b0, b1 - b0 + 1, 0, a1 - a0 + 1,
                     first_bin_ - w, last_bin_ - w);
}

void LaggedProductCorrelogram::AccumulateLagRange(const float* a, const float* b,
                                                  std::int64_t lb, std::int64_t from,
                                                  std::int64_t to, std::int64_t d0,
                                                  std::int64_t d1) {
  // The trial's samples from its first one: a[i], b[j], i < to, j < lb;
  // bin k takes a[i] * b[i + d] (d = k - W) in ascending i.
  const std::int64_t w = correlation_window_;
  float* sums = sums_.get();
  // The kernel runs the lags c - h .. c + h (covering the block, h >= 1)
  // as a window of half width h around a centre c: it is handed a from p
  // on and b from q = p + c on. It thus sees the pairs with i >= p and
  // j >= q only; the others of the block's bins in [from, to), i < p or
  // i + d < q, come first in each bin's ascending i and are added before
  // it: time by time, each time's products into the run of bins that
  // take one (independent bins, so the loop runs them in vector lanes).
  const std::int64_t h = std::max<std::int64_t>(1, (d1 - d0 + 1) / 2);
  const std::int64_t c = d0 + h;
  std::int64_t p = std::max<std::int64_t>(from, -c), q = p + c;
  const bool kernel = kernel_ != nullptr && p < to && q < lb;
  // Without the kernel (the reference, or a centre lag that pairs
  // nothing), every pair of the block goes this way.
  if (!kernel) p = to;
  const std::int64_t before_end = std::min(to, std::max(p, q - d0));
  for (std::int64_t i = from; i < before_end; ++i) {
    const std::int64_t lo = std::max(d0, -i);
    std::int64_t hi = std::min(d1, lb - 1 - i);
    if (i >= p) hi = std::min(hi, q - i - 1);
    if (lo <= hi) AddProducts(sums + (lo + w), b + (i + lo), a[i], hi - lo + 1);
  }
  if (!kernel) return;
  float* block = block_sums_.get();
  const std::int64_t block_bins = 2 * h + 1;
  for (std::int64_t x = 0; x < block_bins; ++x) {
    const std::int64_t d = c - h + x;
    block[x] = d <= d1 ? sums[d + w] : 0.0f;
  }
  kernel_(a + p, to - p, b + q, lb - q, h, block);
  for (std::int64_t d = d0; d <= d1; ++d) sums[d + w] = block[d - (c - h)];
}

void LaggedProductCorrelogram::AccumulatePolled(std::int64_t a0, std::int64_t a1,
                                                std::int64_t b0, std::int64_t b1) {
  // Stretches of 2^17 samples against blocks of 641 lags (whole tiles of
  // the kernel's widest vectors at every target): about 8.4e7
  // lag-samples, a few milliseconds of the vector kernel, between two
  // readings of the flag. The pairs at the edges of a stretch that the
  // kernel cannot reach (a triangle of about 5e4 per block) go through
  // the vector loop of AccumulateLagRange, a few percent of the work at
  // most. A trial of less work than one such step goes in one pass.
  constexpr std::int64_t kStretch = std::int64_t{1} << 17;
  constexpr std::int64_t kBlockBins = 641;
  const std::int64_t w = correlation_window_;
  const float* a = samples_a_ + a0;
  const float* b = samples_b_ + b0;
  const std::int64_t la = a1 - a0 + 1, lb = b1 - b0 + 1;
  const std::int64_t first = first_bin_ - w, last = last_bin_ - w;
  if (stop_->load(std::memory_order_relaxed)) return;
  if (la * (last - first + 1) <= kStretch * kBlockBins) {
    if (!Restricted() && kernel_ != nullptr) {
      kernel_(a, la, b, lb, w, sums_.get());
    } else {
      AccumulateLagRange(a, b, lb, 0, la, first, last);
    }
    return;
  }
  for (std::int64_t from = 0; from < la; from += kStretch) {
    const std::int64_t to = std::min(la, from + kStretch);
    for (std::int64_t d0 = first; d0 <= last; d0 += kBlockBins) {
      if (stop_->load(std::memory_order_relaxed)) return;
      AccumulateLagRange(a, b, lb, from, to, d0, std::min(last, d0 + kBlockBins - 1));
    }
  }
}

void LaggedProductCorrelogram::AccumulateLaggedProductsReference(std::int32_t start_a,
                                                                 std::int32_t end_a,
                                                                 std::int32_t start_b,
                                                                 std::int32_t end_b) {
  if (start_a < 0 || end_a < 0 || start_b < 0 || end_b < 0 || start_a != start_b) return;
  // 64-bit index arithmetic: a + W can leave the 32-bit range.
  const std::int64_t w = correlation_window_;
  const std::int64_t a0 = start_a, a1 = end_a, b0 = start_b, b1 = end_b;

  AddPairCounts(a0, a1, b0, b1);

  const float* a_samples = samples_a_;
  const float* b_samples = samples_b_;
  float* sums = sums_.get();
  // One sample a on its own (the last few of a trial): it pairs with b in
  // [max(b0, a - W), min(b1, a + W)], landing in bins from lo - a + W on.
  const auto single = [&](std::int64_t a) {
    const std::int64_t lo = std::max(b0, a - w);
    const std::int64_t hi = std::min(b1, a + w);
    if (lo <= hi) AddProducts(sums + (lo - a + w), b_samples + lo, a_samples[a], hi - lo + 1);
  };
  // The walk goes kBlock samples at a time, in ascending a. Within a block,
  // the bins that every sample reaches go through the block kernel; the few
  // at the window's clipped ends take their products one by one, still in
  // ascending a. Each bin thus sees the same sequence of additions as in a
  // one-sample-at-a-time walk.
  const auto block_edge = [&](std::int64_t a, std::int64_t k_first, std::int64_t k_last) {
    for (std::int64_t k = k_first; k <= k_last; ++k) {
      for (std::int64_t m = 0; m < kBlock; ++m) {
        const std::int64_t j = a + m + k - w;
        if (j >= b0 && j <= b1) sums[k] = sums[k] + a_samples[a + m] * b_samples[j];
      }
    }
  };
  std::int64_t a = a0;
  for (; a + (kBlock - 1) <= a1; a += kBlock) {
    // Bins reached by some sample of the block, and by all of them.
    const std::int64_t some_first = std::max<std::int64_t>(0, b0 - a - (kBlock - 1) + w);
    const std::int64_t some_last = std::min(2 * w, b1 - a + w);
    const std::int64_t all_first = std::max<std::int64_t>(0, b0 - a + w);
    const std::int64_t all_last = std::min(2 * w, b1 - a - (kBlock - 1) + w);
    if (all_first > all_last) {
      block_edge(a, some_first, some_last);
      continue;
    }
    block_edge(a, some_first, all_first - 1);
    AddBlockProducts<kBlock>(sums + all_first, b_samples + (a + all_first - w),
                             a_samples + a, all_last - all_first + 1);
    block_edge(a, all_last + 1, some_last);
  }
  for (; a <= a1; ++a) single(a);
}

void LaggedProductCorrelogram::ApplyNormalization(std::int32_t normalize_flag) {
  NormalizeLaggedProducts(sums_.get(), counts_.get(), bin_count_,
                          static_cast<std::size_t>(correlation_window_), normalize_flag);
}

}  // namespace corrkit
