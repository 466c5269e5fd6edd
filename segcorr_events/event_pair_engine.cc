#include "segcorr_events/event_pair_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "core/event_trial_pairing.h"

namespace corrkit {

namespace {

// The coefficient from 64-bit counts. For counts of 32-bit tables the
// marginal sums equal their 32-bit values, and a segment that holds more
// than 2^31 events (possible only with repeated time stamps) still has a
// defined table instead of an overflowing one.
float Phi(std::int64_t n11, std::int64_t n10, std::int64_t n01, std::int64_t n00) {
  const double v = static_cast<double>(n00 + n10) * static_cast<double>(n11 + n01) *
                   static_cast<double>(n00 + n01) * static_cast<double>(n10 + n11);
  if (!(v > 0.0)) return UNDEFINED_VALUE;
  const double numerator = static_cast<double>(n00) * static_cast<double>(n11) -
                           static_cast<double>(n10) * static_cast<double>(n01);
  return static_cast<float>(numerator / std::sqrt(v));
}

// The segment index of a time. Time is std::int32_t when every time of the
// trial, shifted by a lag and measured from the origin, stays inside 32 bits,
// and std::int64_t otherwise (time stamps within 2W of the 32-bit limits);
// both give the same quotient wherever the 32-bit arithmetic is exact.
template <class Time>
inline Time SegmentIndex(Time time, Time origin, Time segment_size) {
  return static_cast<Time>((time - origin) / segment_size);
}

// The position after the run of elements that share `segment` with
// times[first], and in `next_segment` the index of the element found there
// (left unchanged when the run reaches n).
template <class Time, class Element>
std::int64_t SegmentRunEnd(const Element* times, std::int64_t n, std::int64_t first,
                           Time segment, Time origin, Time segment_size, Time& next_segment) {
  std::int64_t p = first + 1;
  for (; p < n; ++p) {
    const Time m = SegmentIndex<Time>(times[p], origin, segment_size);
    if (m != segment) {
      next_segment = m;
      break;
    }
  }
  return p;
}

}  // namespace

float PhiCoefficient(std::int32_t n11, std::int32_t n10, std::int32_t n01,
                     std::int32_t n00) {
  return Phi(n11, n10, n01, n00);
}

void EventPairEngine::Setup(std::int32_t scale_segment_size, std::int32_t correlation_window,
                            std::int32_t trial_length, std::int32_t& error) {
  Release();
  ScaledCorrelogram::Setup(scale_segment_size, correlation_window, trial_length, error);
  if (error != 0) return;
  const std::size_t lags = static_cast<std::size_t>(correlation_window) + 1;
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  coincidences_.reset(new std::int64_t[lags]);
  for (std::size_t e = 0; e < lags; ++e) coincidences_[e] = 0;
}

void EventPairEngine::Release() {
  coincidences_.reset();
  ScaledCorrelogram::Release();
}

void EventPairEngine::Compute(const std::int32_t* times_a, std::int32_t n_a,
                              const std::int32_t* times_b, std::int32_t n_b,
                              std::int32_t use_fisher_z_transform) {
  ResetBins();
  if (n_a <= 0 || n_b <= 0 || times_a == nullptr || times_b == nullptr) {
    MarkBinsUndefined();
    return;
  }
  SetFisherFlag(use_fisher_z_transform);
  times_a_ = times_a;
  times_b_ = times_b;
  EventTrialPairing(times_a, n_a, times_b, n_b, TrialLength(),
                    [this](std::int32_t first_a, std::int32_t last_a,
                           std::int32_t first_b, std::int32_t last_b) {
                      ProcessTrial(first_a, last_a, first_b, last_b);
                    });
  Finalise();
}

void EventPairEngine::Begin(std::int32_t use_fisher_z_transform) {
  ResetBins();
  SetFisherFlag(use_fisher_z_transform);
}

void EventPairEngine::AddTrial(const std::int32_t* times_a, std::int32_t n_a,
                               const std::int32_t* times_b, std::int32_t n_b) {
  if (n_a <= 0 || n_b <= 0 || times_a == nullptr || times_b == nullptr) return;
  times_a_ = times_a;
  times_b_ = times_b;
  ProcessTrial(0, n_a - 1, 0, n_b - 1);
}

void EventPairEngine::ProcessTrial(std::int32_t first_a, std::int32_t last_a,
                                   std::int32_t first_b, std::int32_t last_b) {
  if (reference_ || coincidences_ == nullptr) {
    ProcessTrialReference(first_a, last_a, first_b, last_b);
    return;
  }
  if (first_a < 0 || last_a < 0 || first_b < 0 || last_b < 0 || last_a < first_a ||
      last_b < first_b) {
    return;
  }
  const std::int32_t* a = times_a_ + first_a;
  const std::int32_t* b = times_b_ + first_b;
  const std::int64_t count_a = static_cast<std::int64_t>(last_a) - first_a + 1;
  const std::int64_t count_b = static_cast<std::int64_t>(last_b) - first_b + 1;
  if (!std::is_sorted(a, a + count_a) || !std::is_sorted(b, b + count_b)) {
    ProcessTrialReference(first_a, last_a, first_b, last_b);
    return;
  }
  SweepHalf(a, count_a, b, count_b, 0, true);
  SweepHalf(b, count_b, a, count_a, 1, false);
}

// With o = 0, segment m of the fixed train covers [low, high]: m*S .. m*S +
// S - 1 for m > 0, -S + 1 .. S - 1 for m = 0, m*S - S + 1 .. m*S for m < 0.
// At lag e the moving train's events in that segment are those in [low + e,
// high + e], and a coincidence is a moving event at a fixed event's time plus
// e. Times are exact in 64 bits, as in the reference.
void EventPairEngine::SweepHalf(const std::int32_t* fixed, std::int64_t count_fixed,
                                const std::int32_t* moving, std::int64_t count_moving,
                                std::int64_t first_shift, bool first_train_fixed) {
  const std::int64_t s = ScaleSegmentSize();
  const std::int64_t w = CorrelationWindow();
  std::int64_t* const coincidences = coincidences_.get();
  std::int64_t window_start = 0;  // first moving event >= low + first_shift
  std::int64_t pair_start = 0;    // first moving event >= a fixed time + first_shift
  for (std::int64_t i = 0; i < count_fixed;) {
    // Between two segments every lag's coincidence count is back at 0; a
    // segment's sweep is at least its W lags, so one relaxed load is noise.
    if (Stopped()) return;
    const std::int64_t m = fixed[i] / s;
    const std::int64_t low = m > 0 ? m * s : m * s - s + 1;
    const std::int64_t high = m < 0 ? m * s : m * s + s - 1;
    std::int64_t g = i + 1;
    while (g < count_fixed && fixed[g] <= high) ++g;
    const std::int64_t n_fixed = g - i;

    // Coincidences per lag, from the pairs of distinct times at distance
    // first_shift .. W; an event meets at most one partner, so equal times
    // meet min(count, count) times.
    for (std::int64_t p = i; p < g;) {
      const std::int64_t v = fixed[p];
      std::int64_t p_end = p + 1;
      while (p_end < g && fixed[p_end] == v) ++p_end;
      while (pair_start < count_moving && moving[pair_start] < v + first_shift) ++pair_start;
      for (std::int64_t q = pair_start; q < count_moving && moving[q] <= v + w;) {
        const std::int64_t u = moving[q];
        std::int64_t q_end = q + 1;
        while (q_end < count_moving && moving[q_end] == u) ++q_end;
        coincidences[u - v] += std::min(p_end - p, q_end - q);
        q = q_end;
      }
      p = p_end;
    }

    while (window_start < count_moving && moving[window_start] < low + first_shift) {
      ++window_start;
    }
    std::int64_t begin = window_start, end = window_start;  // the window [begin, end)
    std::int64_t last_n11 = -1, last_n_moving = -1;
    float r = UNDEFINED_VALUE;
    for (std::int64_t e = first_shift; e <= w; ++e) {
      while (begin < count_moving && moving[begin] < low + e) ++begin;
      if (end < begin) end = begin;
      while (end < count_moving && moving[end] <= high + e) ++end;
      if (begin == end) {
        // Empty until the next moving event enters at lag moving[end] - high.
        if (end == count_moving) break;
        const std::int64_t next = moving[end] - high;
        if (next > w) break;
        e = next - 1;
        continue;
      }
      const std::int64_t n11 = coincidences[e];
      coincidences[e] = 0;
      const std::int64_t n_moving = end - begin;
      // Neighbouring lags mostly see the same table.
      if (n11 != last_n11 || n_moving != last_n_moving) {
        const std::int64_t lone_fixed = n_fixed - n11, lone_moving = n_moving - n11;
        // Units with neither event, over the full segment length.
        const std::int64_t n00 = s - lone_fixed - lone_moving - n11;
        r = first_train_fixed ? Phi(n11, lone_fixed, lone_moving, n00)
                              : Phi(n11, lone_moving, lone_fixed, n00);
        last_n11 = n11;
        last_n_moving = n_moving;
      }
      if (r >= -1.0f && r <= 1.0f) {
        AddCoefficient(static_cast<std::int32_t>(first_train_fixed ? w + e : w - e), r);
      }
    }
    i = g;
  }
}

void EventPairEngine::ProcessTrialReference(std::int32_t first_a, std::int32_t last_a,
                                            std::int32_t first_b, std::int32_t last_b) {
  if (first_a < 0 || last_a < 0 || first_b < 0 || last_b < 0 || last_a < first_a ||
      last_b < first_b) {
    return;
  }
  const std::int64_t count_a = static_cast<std::int64_t>(last_a) - first_a + 1;
  const std::int64_t count_b = static_cast<std::int64_t>(last_b) - first_b + 1;
  const std::int32_t* a = times_a_ + first_a;
  const std::int32_t* b = times_b_ + first_b;
  // A shifted time lies within W of its time stamp and its distance from the
  // origin within 2W, so 32-bit arithmetic (faster divisions) suffices unless
  // a time stamp of the trial lies within 2W of the limits. The bounds are
  // taken over all events, as the order of the trains is not verified.
  std::int32_t low = a[0], high = a[0];
  for (std::int64_t p = 0; p < count_a; ++p) {
    low = std::min(low, a[p]);
    high = std::max(high, a[p]);
  }
  for (std::int64_t q = 0; q < count_b; ++q) {
    low = std::min(low, b[q]);
    high = std::max(high, b[q]);
  }
  const std::int64_t margin = 2 * static_cast<std::int64_t>(CorrelationWindow());
  if (low >= std::numeric_limits<std::int32_t>::min() + margin &&
      high <= std::numeric_limits<std::int32_t>::max() - margin) {
    AccumulateLags<std::int32_t>(a, count_a, b, count_b);
  } else {
    AccumulateLags<std::int64_t>(a, count_a, b, count_b);
  }
}

template <class Time>
void EventPairEngine::AccumulateLags(const std::int32_t* a, std::int64_t count_a,
                                     const std::int32_t* b, std::int64_t count_b) {
  // The second train's events of this trial, moved by -d for the lag at hand,
  // so that a coincidence at lag d is an equality of times.
  // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
  const std::unique_ptr<Time[]> shifted(new Time[static_cast<std::size_t>(count_b)]);
  const Time s = static_cast<Time>(ScaleSegmentSize());
  const std::int32_t w = CorrelationWindow();
  for (std::int32_t k = 0; k <= 2 * w; ++k) {
    if (Stopped()) return;
    const Time shift = static_cast<Time>(w - k);
    for (std::int64_t q = 0; q < count_b; ++q) shifted[q] = static_cast<Time>(b[q] + shift);
    const Time origin = shift > 0 ? shift : 0;

    // Both lists ascend, so do their segment indices: one merge over the
    // runs of equal index finds the segments that both lists reach.
    std::int64_t i = 0;
    std::int64_t j = 0;
    Time segment_a = SegmentIndex<Time>(a[0], origin, s);
    Time segment_b = SegmentIndex<Time>(shifted[0], origin, s);
    while (i < count_a && j < count_b) {
      if (segment_a < segment_b) {
        i = SegmentRunEnd(a, count_a, i, segment_a, origin, s, segment_a);
      } else if (segment_a > segment_b) {
        j = SegmentRunEnd(shifted.get(), count_b, j, segment_b, origin, s, segment_b);
      } else {
        const std::int64_t end_a = SegmentRunEnd(a, count_a, i, segment_a, origin, s, segment_a);
        const std::int64_t end_b =
            SegmentRunEnd(shifted.get(), count_b, j, segment_b, origin, s, segment_b);
        // Coincidences by one merge of the two runs; an event meets at most
        // one partner, so a repeated time stamp beyond its partner is lone.
        std::int64_t n11 = 0, n10 = 0, n01 = 0;
        std::int64_t p = i, q = j;
        while (p < end_a && q < end_b) {
          if (a[p] < shifted[q]) {
            ++n10;
            ++p;
          } else if (a[p] > shifted[q]) {
            ++n01;
            ++q;
          } else {
            ++n11;
            ++p;
            ++q;
          }
        }
        n10 += end_a - p;
        n01 += end_b - q;
        // Units with neither event, counted over the full segment length even
        // where the segment reaches past the trial or is one of the wider
        // segments at the origin; negative when the events outnumber units.
        const std::int64_t n00 = s - n10 - n01 - n11;
        const float r = Phi(n11, n10, n01, n00);
        if (r >= -1.0f && r <= 1.0f) AddCoefficient(k, r);
        i = end_a;
        j = end_b;
      }
    }
  }
}

template void EventPairEngine::AccumulateLags<std::int32_t>(const std::int32_t*, std::int64_t,
                                                            const std::int32_t*, std::int64_t);
template void EventPairEngine::AccumulateLags<std::int64_t>(const std::int32_t*, std::int64_t,
                                                            const std::int32_t*, std::int64_t);

}  // namespace corrkit
