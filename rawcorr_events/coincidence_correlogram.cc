#include "rawcorr_events/coincidence_correlogram.h"

#include <algorithm>
#include <limits>

#include "core/constants.h"
#include "core/event_trial_pairing.h"
#include "core/simd/dispatch.h"

namespace corrkit {

CoincidenceCorrelogram::CoincidenceCorrelogram()
    : kernel_(CORRKIT_SIMD_KERNELS(CountCoincidences).Best()) {}

void CoincidenceCorrelogram::Setup(std::int32_t correlation_window,
                                   std::int32_t trial_length,
                                   std::int32_t& error) {
  scratch_.reset();
  tail_capacity_ = 0;
  ClassicBins::Setup(correlation_window, trial_length, error);
  if (error != 0) return;
  // The kernel's copy of a trial's tail holds two windows' worth of stamps
  // and at most 2^16 of them; a tail with more is scanned instead.
  const auto bins = static_cast<std::int64_t>(BinCount());
  const std::int64_t capacity = std::min<std::int64_t>(
      std::max<std::int64_t>(2 * bins, kCoincidencePadding), std::int64_t{1} << 16);
  try {
    // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
    scratch_.reset(new std::int32_t[static_cast<std::size_t>(
        kCoincidenceIndices + capacity + kCoincidencePadding)]);
  } catch (...) {
    Release();
    throw;
  }
  tail_capacity_ = capacity;
}

void CoincidenceCorrelogram::Release() {
  scratch_.reset();
  tail_capacity_ = 0;
  ClassicBins::Release();
}

void CoincidenceCorrelogram::Compute(const std::int32_t* train_a, std::int32_t n_a,
                                     const std::int32_t* train_b, std::int32_t n_b,
                                     std::int32_t normalize_flag) {
  Begin();
  if (n_a <= 0 || n_b <= 0 || train_a == nullptr || train_b == nullptr) {
    MarkBinsUndefined();
    return;
  }
  train_a_ = train_a;
  train_b_ = train_b;
  EventTrialPairing(train_a, n_a, train_b, n_b, trial_length_,
                    [this](std::int32_t first_a, std::int32_t last_a, std::int32_t first_b,
                           std::int32_t last_b) { ProcessTrial(first_a, last_a, first_b, last_b); });
  train_a_ = nullptr;
  train_b_ = nullptr;
  Finish(normalize_flag);
}

void CoincidenceCorrelogram::Begin() {
  ResetBins();
  reference_events_ = 0;
}

void CoincidenceCorrelogram::AddTrial(const std::int32_t* train_a, std::int32_t n_a,
                                      const std::int32_t* train_b, std::int32_t n_b) {
  if (n_a <= 0 || n_b <= 0 || train_a == nullptr || train_b == nullptr) return;
  train_a_ = train_a;
  train_b_ = train_b;
  if (stop_ == nullptr || n_a <= kStretch || !std::is_sorted(train_a, train_a + n_a) ||
      !std::is_sorted(train_b, train_b + n_b)) {
    ProcessTrial(0, n_a - 1, 0, n_b - 1);
  } else {
    // Stretches of reference events, each against the second train's events
    // within W of it: the same pairs, counted in integers, so the same
    // counts, with the stop flag read between stretches.
    const std::int64_t w = correlation_window_;
    for (std::int32_t first = 0; first < n_a; first += kStretch) {
      if (stop_->load(std::memory_order_relaxed)) break;
      const std::int32_t last = first + std::min(kStretch, n_a - first) - 1;
      const auto first_b = static_cast<std::int32_t>(
          std::lower_bound(train_b, train_b + n_b, train_a[first] - w,
                           [](std::int32_t t, std::int64_t bound) { return t < bound; }) -
          train_b);
      const auto end_b = static_cast<std::int32_t>(
          std::upper_bound(train_b, train_b + n_b, train_a[last] + w,
                           [](std::int64_t bound, std::int32_t t) { return bound < t; }) -
          train_b);
      if (end_b > first_b) {
        ProcessTrial(first, last, first_b, end_b - 1);
      } else {
        reference_events_ += static_cast<std::int64_t>(last) - first + 1;
      }
    }
  }
  train_a_ = nullptr;
  train_b_ = nullptr;
}

void CoincidenceCorrelogram::Finish(std::int32_t normalize_flag) {
  if (normalize_flag == 1 && reference_events_ > 0) {
    // Counts and reference events below 2^24 are exact in single precision,
    // where a float division rounds the exact quotient once. The double
    // quotient rounded to float is that same value: double carries more than
    // 2 * 24 + 2 bits, so rounding twice cannot differ from rounding once.
    // The one formula therefore matches a float division exactly below 2^24
    // and stays rounded once above it, where the float operands would not be
    // exact. (Counts stay exact in double up to 2^53.)
    const double references = static_cast<double>(reference_events_);
    for (std::size_t k = 0; k < bin_count_; ++k) {
      published_[k] = CountPerReference(static_cast<double>(counts_[k]), references);
    }
  } else {
    for (std::size_t k = 0; k < bin_count_; ++k) {
      published_[k] = static_cast<double>(counts_[k]);
    }
  }
}

void CoincidenceCorrelogram::ProcessTrial(std::int32_t first_a, std::int32_t last_a,
                                          std::int32_t first_b, std::int32_t last_b) {
  if (reference_) {
    ProcessTrialReference(first_a, last_a, first_b, last_b);
    return;
  }
  if (first_a < 0 || last_a < 0 || first_b < 0 || last_b < 0 || first_a > last_a) return;
  if (last_b < first_b) {
    reference_events_ += static_cast<std::int64_t>(last_a) - first_a + 1;
    return;
  }
  if (!std::is_sorted(train_a_ + first_a, train_a_ + last_a + 1) ||
      !std::is_sorted(train_b_ + first_b, train_b_ + last_b + 1)) {
    ProcessTrialReference(first_a, last_a, first_b, last_b);
    return;
  }
  // The kernel and the blocks pay where a reference event has several
  // partners: the second train's events per 2W + 1 units of the trial's
  // span. With fewer, the plain scan's branches are predicted well enough
  // and it is faster.
  const std::int64_t span = std::max<std::int64_t>(
      1, std::max<std::int64_t>(train_a_[last_a], train_b_[last_b]) -
             std::min<std::int64_t>(train_a_[first_a], train_b_[first_b]));
  const double partners = static_cast<double>(last_b - first_b + 1) *
                          (2.0 * correlation_window_ + 1.0) / static_cast<double>(span);
  // The kernel compares 32-bit stamps with t - W and t + W and pads the
  // second train with INT32_MAX, so every reference event's window must lie
  // below INT32_MAX.
  const std::int64_t w = correlation_window_;
  const bool windows_inside =
      static_cast<std::int64_t>(train_a_[first_a]) - w >= std::numeric_limits<std::int32_t>::min() &&
      static_cast<std::int64_t>(train_a_[last_a]) + w < std::numeric_limits<std::int32_t>::max();
  if (partners < kKernelPartners) {
    ProcessTrialReference(first_a, last_a, first_b, last_b);
  } else if (windows_inside) {
    kernel_(train_a_ + first_a, static_cast<std::int64_t>(last_a) - first_a + 1,
            train_b_ + first_b, static_cast<std::int64_t>(last_b) - first_b + 1, w,
            counts_.get(), scratch_.get(), scratch_.get() + kCoincidenceIndices,
            tail_capacity_);
    reference_events_ += static_cast<std::int64_t>(last_a) - first_a + 1;
  } else {
    CountAscending<2>(first_a, last_a, first_b, last_b);
  }
}

template <int kBlock>
void CoincidenceCorrelogram::CountAscending(std::int64_t first_a, std::int64_t last_a,
                                            std::int64_t first_b, std::int64_t last_b) {
  static_assert(kBlock <= kSpareCounters, "one spare counter per position of a block");
  const std::int64_t w = correlation_window_;
  std::int64_t* const lag_counts = counts_.get() + w;  // indexed by the lag -W .. W
  std::int64_t* const spare = counts_.get() + bin_count_;
  const std::int32_t* const a = train_a_;
  const std::int32_t* const b = train_b_;
  const std::int64_t end_b = last_b + 1;
  std::int64_t start = first_b;  // the first event of the second train at or after t - W
  for (std::int64_t i = first_a; i <= last_a; ++i) {
    const std::int64_t t = a[i];
    // Two steps at a time: in an ascending train an event before t - W
    // follows only events before it.
    while (start + 2 <= end_b) {
      const std::int64_t first = b[start] < t - w;
      const std::int64_t second = b[start + 1] < t - w;
      start += first + second;
      if (second == 0) break;
    }
    while (start < end_b && b[start] < t - w) ++start;
    std::int64_t j = start;
    for (; j + kBlock <= end_b; j += kBlock) {
      std::int64_t found = 0;
      for (int u = 0; u < kBlock; ++u) {
        const std::int64_t d = static_cast<std::int64_t>(b[j + u]) - t;
        const bool partner = d <= w;
        ++*(partner ? lag_counts + d : spare + u);
        found += partner;
      }
      if (found < kBlock) break;
    }
    if (j + kBlock > end_b) {
      for (; j < end_b; ++j) {
        const std::int64_t d = static_cast<std::int64_t>(b[j]) - t;
        if (d > w) break;
        ++lag_counts[d];
      }
    }
  }
  reference_events_ += last_a - first_a + 1;
}

void CoincidenceCorrelogram::ProcessTrialReference(std::int32_t first_a, std::int32_t last_a,
                                                   std::int32_t first_b, std::int32_t last_b) {
  if (first_a < 0 || last_a < 0 || first_b < 0 || last_b < 0 || first_a > last_a) return;
  // Differences in 64 bits: two time stamps of one trial can lie almost 2^32
  // apart when T is near the 32-bit limit.
  const std::int64_t w = correlation_window_;
  std::int64_t* lag_counts = counts_.get() + w;  // indexed by the lag -W .. W
  const std::int32_t* a = train_a_;
  const std::int32_t* b = train_b_;
  const std::int64_t end_b = last_b;
  // Events of the second train more than W before a reference event are more
  // than W before every later reference event too, so the scan's start only
  // moves forward: one pass over the second train per trial plus the
  // coincidences themselves, instead of a rescan from the trial's first event
  // for every reference event. For ascending trains the counted pairs are the
  // same.
  std::int64_t start = first_b;
  for (std::int64_t i = first_a; i <= last_a; ++i) {
    const std::int64_t t = a[i];
    while (start <= end_b && static_cast<std::int64_t>(b[start]) - t < -w) ++start;
    for (std::int64_t j = start; j <= end_b; ++j) {
      const std::int64_t d = static_cast<std::int64_t>(b[j]) - t;
      // Every later event of an ascending train lies further away.
      if (d > w) break;
      // Only an unordered second train gets here with d < -W.
      if (d >= -w) ++lag_counts[d];
    }
    ++reference_events_;
  }
}

}  // namespace corrkit
