#pragma once

#include <cstdint>

#include "core/simd/declare.h"

// The lagged products of one trial, all lags at once.
//
// AddLaggedProducts(a, length_a, b, length_b, w, sums) adds, for every bin
// k = 0 .. 2w (lag d = k - w) and every i = 0 .. length_a - 1 in ascending
// order with 0 <= i + d < length_b,
//   sums[k] = sums[k] + a[i] * b[i + d]
// each product rounded to single precision before the addition, exactly as
// the one-product-at-a-time walk does. Reads a[0 .. length_a) and
// b[0 .. length_b) only, writes sums[0 .. 2w] only; requires length_a >= 1,
// length_b >= 1 and w >= 1. Allocates nothing.
//
// Lanes are bins: a vector holds adjacent lags, which read adjacent samples
// of b, and a tile of such vectors keeps its running sums in registers while
// i runs over the whole trial, so every bin still takes its products one by
// one in ascending i. Near the ends of the trial, where only some lanes of a
// tile have a partner, the others are left untouched by a lane mask.

namespace corrkit {

using LaggedProductsKernel = void (*)(const float* a, std::int64_t length_a, const float* b,
                                      std::int64_t length_b, std::int64_t w, float* sums);

CORRKIT_SIMD_DECLARE(void AddLaggedProducts(const float* a, std::int64_t length_a,
                                            const float* b, std::int64_t length_b,
                                            std::int64_t w, float* sums))

// Whether AddLaggedProducts of the same target runs a window of half width
// w at its full speed per lag-sample, for callers that choose the windows
// (blocks of lags): its tiles of vectors are then all wide enough.
using LaggedProductsSpeedCheck = bool (*)(std::int64_t w);

CORRKIT_SIMD_DECLARE(bool AddsLaggedProductsAtFullSpeed(std::int64_t w))

}  // namespace corrkit
