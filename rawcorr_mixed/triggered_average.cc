#include "rawcorr_mixed/triggered_average.h"

#include <algorithm>

#include "core/constants.h"
#include "core/event_trial_split.h"
#include "core/simd/dispatch.h"

namespace corrkit {
namespace {

// One event's window: n consecutive samples x into n consecutive bins, one
// sample per bin. The bins are independent, so the loop runs them side by
// side in vector lanes without changing what any one bin adds.
void AddWindow(float* __restrict sums, std::int32_t* __restrict counts,
               const float* __restrict x, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    sums[i] = sums[i] + x[i];
    counts[i] = counts[i] + 1;
  }
}

}  // namespace

TriggeredAverage::TriggeredAverage()
    : kernel_(CORRKIT_SIMD_KERNELS(AddEventWindows).Best()) {}

void TriggeredAverage::UseReference(bool reference) {
  kernel_ = reference ? nullptr : CORRKIT_SIMD_KERNELS(AddEventWindows).Best();
}

void TriggeredAverage::Compute(const std::int32_t* events, std::int32_t m,
                               const float* samples, std::int32_t n,
                               std::int32_t normalize) {
  ResetBins();
  if (n <= 0 || m <= 0 || events == nullptr || samples == nullptr) {
    MarkBinsUndefined();
    return;
  }
  events_ = events;
  samples_ = samples;
  EventTrialSplit(events, m, n, trial_length_,
                  [this](std::int32_t first, std::int32_t last, std::int32_t start,
                         std::int32_t end) { ProcessTrial(first, last, start, end); });
  Finish(normalize);
  events_ = nullptr;
  samples_ = nullptr;
}

void TriggeredAverage::AddTrial(const std::int32_t* events, std::int32_t m,
                                const float* samples, std::int32_t n) {
  if (m <= 0 || n < 2 || events == nullptr || samples == nullptr) return;
  events_ = events;
  samples_ = samples;
  if (stop_ == nullptr) {
    ProcessTrial(0, m - 1, 0, n - 1);
  } else {
    for (std::int32_t first = 0; first < m; first += kStretch) {
      if (stop_->load(std::memory_order_relaxed)) break;
      ProcessTrial(first, first + std::min(kStretch, m - first) - 1, 0, n - 1);
    }
  }
  events_ = nullptr;
  samples_ = nullptr;
}

void TriggeredAverage::Finish(std::int32_t normalize) {
  CompleteCounts();
  Normalise(normalize);
}

void TriggeredAverage::CompleteCounts() {
  // The counts the kernel path left as window ends. Each running sum lies
  // between 0 and the number of events.
  std::int32_t running = 0;
  for (std::size_t k = 0; k < bin_count_; ++k) {
    running += count_steps_[k];
    counts_[k] += running;
    count_steps_[k] = 0;
  }
}

void TriggeredAverage::ProcessTrial(std::int32_t first, std::int32_t last,
                                    std::int32_t start, std::int32_t end) {
  if (kernel_ == nullptr) {
    ProcessTrialReference(first, last, start, end);
    return;
  }
  if (first < 0 || last < 0 || start < 0 || end < 0 || first > last) return;
  const std::int64_t w = correlation_window_;
  // Most windows start at bin 0: those are tallied in a register, so that
  // the walk is not a chain of increments of one memory cell.
  std::int32_t from_first_bin = 0;
  for (std::int32_t j = first; j <= last; ++j) {
    const std::int64_t t = events_[j];
    const std::int64_t lo = std::max<std::int64_t>(t - w, start);
    const std::int64_t hi = std::min<std::int64_t>(t + w, end);
    // The window covers bins lo - t + W .. hi - t + W, inside [0, 2W].
    if (lo > hi) continue;
    if (lo - t + w == 0) {
      ++from_first_bin;
    } else {
      ++count_steps_[lo - t + w];
    }
    if (hi - t + w < 2 * w) --count_steps_[hi - t + w + 1];
  }
  count_steps_[0] += from_first_bin;
  kernel_(samples_, start, end, events_ + first, static_cast<std::int64_t>(last) - first + 1, w,
          sums_.get());
  processed_events_ += last - first + 1;
}

void TriggeredAverage::ProcessTrialReference(std::int32_t first, std::int32_t last,
                                             std::int32_t start, std::int32_t end) {
  if (first < 0 || last < 0 || start < 0 || end < 0 || first > last) return;
  // 64-bit time arithmetic: t - W and t + W leave the 32-bit range for
  // events near the ends of a long trial.
  const std::int64_t w = correlation_window_;
  float* sums = sums_.get();
  std::int32_t* counts = counts_.get();
  for (std::int32_t j = first; j <= last; ++j) {
    const std::int64_t t = events_[j];
    const std::int64_t lo = std::max<std::int64_t>(t - w, start);
    const std::int64_t hi = std::min<std::int64_t>(t + w, end);
    // lo - t + W lies in [0, 2W] and lo in [start, end] whenever lo <= hi.
    if (lo <= hi) AddWindow(sums + (lo - t + w), counts + (lo - t + w), samples_ + lo, hi - lo + 1);
    ++processed_events_;
  }
}

void TriggeredAverage::Normalise(std::int32_t normalize) {
  const float processed = static_cast<float>(processed_events_);
  for (std::size_t k = 0; k < bin_count_; ++k) {
    if (counts_[k] <= 0) {
      sums_[k] = UNDEFINED_VALUE;
      continue;
    }
    const float count = static_cast<float>(counts_[k]);
    if (normalize == 1) {
      sums_[k] = sums_[k] / count;
    } else {
      // The product first, then the division: (Np * s) / C, not Np * (s / C).
      sums_[k] = (processed * sums_[k]) / count;
    }
  }
}

}  // namespace corrkit
