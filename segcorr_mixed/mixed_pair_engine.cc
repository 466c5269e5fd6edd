#include "segcorr_mixed/mixed_pair_engine.h"

#include <algorithm>
#include <cmath>

#include "core/event_trial_split.h"
#include "core/simd/dispatch.h"

namespace corrkit {

float MixedPairEngine::PointBiserial(const std::int32_t* events, std::int32_t h,
                                     const float* samples, std::int32_t n,
                                     std::int32_t a0) {
  if (h <= 0 || n <= 0) return UNDEFINED_VALUE;
  // Events are added in their own order; one whose position lies outside the
  // segment (an unsorted train can put one there) is no event of it.
  float s1 = 0.0f;
  std::int32_t inside = 0;
  for (std::int32_t i = 0; i < h; ++i) {
    const std::int64_t position = static_cast<std::int64_t>(events[i]) - a0;
    if (position < 0 || position >= n) continue;
    s1 = s1 + samples[position];
    ++inside;
  }
  if (inside == 0 || inside > n) return UNDEFINED_VALUE;

  // A constant stretch of signal has no correlation with anything. Its
  // single-precision deviations from a rounded mean can leave a tiny
  // nonzero spread, so the test is made on the samples themselves.
  bool varies = false;
  for (std::int32_t i = 1; i < n; ++i) varies |= samples[i] != samples[0];
  if (!varies) return UNDEFINED_VALUE;

  float tot = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) tot = tot + samples[i];
  const float events_f = static_cast<float>(inside);
  const float n_f = static_cast<float>(n);
  const float mean0 = n - inside > 0 ? (tot - s1) / static_cast<float>(n - inside) : 0.0f;
  const float mean1 = s1 / events_f;
  const float mu = tot / n_f;

  float ss = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) {
    const float deviation = samples[i] - mu;
    ss = ss + deviation * deviation;
  }
  if (n > 1) ss = ss / static_cast<float>(n - 1);
  const float sd = static_cast<float>(std::sqrt(static_cast<double>(ss)));
  const float p = events_f / n_f;
  // A NaN deviation passes this test and makes the coefficient NaN.
  if (sd == 0.0f) return UNDEFINED_VALUE;
  const float q = static_cast<float>(std::sqrt(static_cast<double>((1.0f - p) * p)));
  return (q * (mean1 - mean0)) / sd;
}

MixedPairEngine::MixedPairEngine() : kernel_(CORRKIT_SIMD_KERNELS(MixedSweep).Best()) {}

void MixedPairEngine::UseReference(bool reference) {
  kernel_ = reference ? nullptr : CORRKIT_SIMD_KERNELS(MixedSweep).Best();
}

void MixedPairEngine::Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
                            std::int32_t trial_length, std::int32_t& error) {
  Release();
  ScaledCorrelogram::Setup(scale_segment_size, correlation_window, trial_length, error);
  if (error != 0) return;
  const std::size_t lanes = BinCount();
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  coefficients_.reset(new float[lanes]);
  window_sums_.reset(new float[lanes]);
  window_deviations_.reset(new float[lanes]);
  cache_ = {window_sums_.get(), window_deviations_.get(), static_cast<std::int64_t>(lanes), 0, 0};
}

void MixedPairEngine::Release() {
  coefficients_.reset();
  window_sums_.reset();
  window_deviations_.reset();
  cache_ = {nullptr, nullptr, 0, 0, 0};
  ScaledCorrelogram::Release();
}

void MixedPairEngine::Compute(const std::int32_t* events, std::int32_t m,
                              const float* samples, std::int32_t n,
                              std::int32_t use_fisher_z_transform) {
  ResetBins();
  if (m <= 0 || n <= 0 || events == nullptr || samples == nullptr) {
    MarkBinsUndefined();
    return;
  }
  SetFisherFlag(use_fisher_z_transform);
  events_ = events;
  samples_ = samples;
  cache_.count = 0;
  EventTrialSplit(events, m, n, TrialLength(),
                  [this](std::int32_t first, std::int32_t last, std::int32_t start,
                         std::int32_t end) { ProcessTrial(first, last, start, end); });
  Finalise();
}

void MixedPairEngine::Begin(std::int32_t use_fisher_z_transform) {
  ResetBins();
  SetFisherFlag(use_fisher_z_transform);
}

void MixedPairEngine::AddTrial(const std::int32_t* events, std::int32_t m,
                               const float* samples, std::int32_t n) {
  if (m <= 0 || n < 2 || events == nullptr || samples == nullptr) return;
  events_ = events;
  samples_ = samples;
  // The window cache is keyed by sample position, which restarts with
  // every trial's own samples.
  cache_.count = 0;
  ProcessTrial(0, m - 1, 0, n - 1);
}

// For an ascending run every segment holds one group per lag: the events of
// the segment from start + max(d, 0) on (the earlier ones fail the leader
// test, and the group runs to the segment's end). So the segments can be
// taken one after the other, each with all its lags at once; every bin still
// receives its coefficients in ascending segment order, as in the reference.
// A segment that reaches past the trial's end gives nothing at any lag, nor
// does any later one; at lag d a segment is evaluated only if its shifted
// copy starts at or after start (d >= -m*S) and ends by end.
void MixedPairEngine::ProcessTrial(std::int32_t first, std::int32_t last, std::int32_t start,
                                   std::int32_t end) {
  if (kernel_ == nullptr || coefficients_ == nullptr) {
    ProcessTrialReference(first, last, start, end);
    return;
  }
  if (first < 0 || last < 0 || start < 0 || end < 0) return;
  for (std::int32_t j = first; j < last; ++j) {
    if (events_[j + 1] < events_[j]) {
      ProcessTrialReference(first, last, start, end);
      return;
    }
  }
  const std::int64_t s = ScaleSegmentSize();
  const std::int64_t w = CorrelationWindow();
  float* const coefficients = coefficients_.get();
  std::int32_t j = first;
  // Events before the trial's first sample (negative times of trial 0)
  // never join a group.
  while (j <= last && events_[j] < start) ++j;
  while (j <= last) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return;
    const std::int64_t a0 = start + (static_cast<std::int64_t>(events_[j]) - start) / s * s;
    if (a0 + s - 1 > end) break;
    std::int32_t g = j + 1;
    while (g <= last && events_[g] <= a0 + s - 1) ++g;
    const std::int64_t d_first = std::max(-w, start - a0);
    const std::int64_t d_last = std::min(w, end - s + 1 - a0);
    if (d_first <= d_last) {
      const std::int64_t lanes = d_last - d_first + 1;
      kernel_(samples_, events_ + j, g - j, start, end, a0, ScaleSegmentSize(), d_first, lanes,
              &cache_, coefficients);
      for (std::int64_t l = 0; l < lanes; ++l) {
        const float r = coefficients[l];
        if (r != UNDEFINED_VALUE && r >= -1.0f && r <= 1.0f) {
          AddCoefficient(static_cast<std::int32_t>(w + d_first + l), r);
        }
      }
    }
    j = g;
  }
}

// The segment grid starts at the trial's first sample, start = c*T.
void MixedPairEngine::ProcessTrialReference(std::int32_t first, std::int32_t last,
                                            std::int32_t start, std::int32_t end) {
  if (first < 0 || last < 0 || start < 0 || end < 0) return;
  const std::int32_t segment = ScaleSegmentSize();
  // Sample times near the end of a long signal plus a lag can leave 32 bits,
  // so the window arithmetic is done in 64 bits.
  const std::int64_t s = segment;
  const std::int64_t w = CorrelationWindow();
  const std::int64_t origin = start;
  const std::int64_t bins = 2 * w + 1;
  for (std::int64_t k = 0; k < bins; ++k) {
    const std::int64_t d = k - w;
    // The sample times s for which both s and s - d lie in [start, end].
    const std::int64_t lo = origin + std::max<std::int64_t>(d, 0);
    const std::int64_t hi = static_cast<std::int64_t>(end) + std::min<std::int64_t>(d, 0);
    if (lo > hi) continue;
    const std::int64_t last_leader = hi - s;
    std::int32_t j = first;
    while (j <= last) {
      const std::int64_t t = events_[j];
      if (t < lo || t > last_leader) {
        ++j;
        continue;
      }
      // The group: the leader and the events that follow it in the array
      // within the same segment (index truncating toward zero).
      const std::int64_t index = (t - origin) / s;
      std::int32_t g = j + 1;
      while (g <= last && (static_cast<std::int64_t>(events_[g]) - origin) / s == index) ++g;
      const std::int64_t a0 = origin + index * s;
      const std::int64_t s0 = a0 + d;
      // Only a shifted segment wholly inside the overlap window is evaluated.
      if (s0 >= lo && s0 + s - 1 <= hi) {
        const float r = PointBiserial(events_ + j, g - j, samples_ + s0, segment,
                                      static_cast<std::int32_t>(a0));
        // NaN fails both comparisons: a missing sample removes only its own
        // segment from the bin.
        if (r != UNDEFINED_VALUE && r >= -1.0f && r <= 1.0f) {
          AddCoefficient(static_cast<std::int32_t>(k), r);
        }
      }
      j = g;
    }
  }
}

}  // namespace corrkit
