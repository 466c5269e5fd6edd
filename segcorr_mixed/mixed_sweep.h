#pragma once

#include <cstdint>

#include "core/simd/declare.h"

// The point-biserial coefficients of one segment of an ascending event run
// at a run of consecutive lags: the work that the engine's reference path
// does lag by lag for this segment, with one lag per vector lane.
//
// MixedSweep(x, events, h, start, end, a0, s, d_first, lanes, cache, out)
// sets, for l = 0 .. lanes - 1 and the lag d = d_first + l,
//   out[l] = the coefficient of the segment group of lag d, or
//            UNDEFINED_VALUE when the segment gives none at that lag,
// bit for bit as MixedPairEngine::PointBiserial forms it. The segment covers
// the times a0 .. a0 + s - 1 of the trial [start, end] (a0 = start + m * s,
// m >= 0, a0 + s - 1 <= end); events[0 .. h) are all the run's events in it,
// ascending (h >= 1). Every lag of the sweep must keep the shifted segment
// inside the trial: start <= a0 + d and a0 + d + s - 1 <= end. At lag d the
// group is the events at or after start + max(d, 0); it is evaluated when
// the first of them lies at most end + min(d, 0) - s (it may lead).
//
// The statistics of the s samples x[s0 .. s0 + s) (their sum and standard
// deviation) depend on the window start s0 = a0 + d alone and are
// kept in `cache` across calls: consecutive segments share most of their
// windows. Windows are computed in ascending sample order as in the scalar
// code. The cache's arrays hold `capacity` >= lanes entries each and belong
// to the caller; count = 0 empties it. Nothing is allocated.

namespace corrkit {

struct MixedWindowCache {
  float* tot;             // sum of the window's samples
  float* sd;              // sample standard deviation, in single precision
  std::int64_t capacity;  // entries of each array
  std::int64_t first;     // window start of entry 0
  std::int64_t count;     // entries in use
};

using MixedSweepKernel = void (*)(const float* x, const std::int32_t* events, std::int32_t h,
                                  std::int64_t start, std::int64_t end, std::int64_t a0,
                                  std::int32_t s, std::int64_t d_first, std::int64_t lanes,
                                  MixedWindowCache* cache, float* out);

CORRKIT_SIMD_DECLARE(void MixedSweep(const float* x, const std::int32_t* events, std::int32_t h,
                                     std::int64_t start, std::int64_t end, std::int64_t a0,
                                     std::int32_t s, std::int64_t d_first, std::int64_t lanes,
                                     MixedWindowCache* cache, float* out))

}  // namespace corrkit
