#pragma once

#include <cstdint>

#include "core/simd/declare.h"

// The samples around the events of one event run, all lags at once.
//
// AddEventWindows(samples, start, end, events, count, w, sums) adds, for
// every event t = events[j], j = 0 .. count - 1 in order, and every sample
// time i from max(t - w, start) to min(t + w, end) in ascending order,
//   sums[i - t + w] = sums[i - t + w] + samples[i]
// in single precision: each bin receives its samples in the order of the
// events, exactly as the one-event-at-a-time walk gives them. Reads
// samples[start .. end] and events[0 .. count) only, writes sums[0 .. 2w]
// only; requires 0 <= start <= end and w >= 1. Allocates nothing.
//
// Lanes are bins: a vector holds adjacent lags, which read adjacent samples.
// Over a stretch of events whose windows lie wholly inside [start, end], a
// tile of such vectors keeps its running sums in registers from one event to
// the next; an event nearer the edge adds its clipped window on its own.

namespace corrkit {

using EventWindowsKernel = void (*)(const float* samples, std::int64_t start, std::int64_t end,
                                    const std::int32_t* events, std::int64_t count,
                                    std::int64_t w, float* sums);

CORRKIT_SIMD_DECLARE(void AddEventWindows(const float* samples, std::int64_t start,
                                          std::int64_t end, const std::int32_t* events,
                                          std::int64_t count, std::int64_t w, float* sums))

}  // namespace corrkit
