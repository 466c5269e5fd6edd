#pragma once

#include <cstdint>

#include "core/simd/declare.h"

// The coincidences of one trial of two ascending event trains, a vector of
// the second train's time stamps at a time.
//
// CountCoincidences(a, n_a, b, n_b, w, lag_counts, indices, tail,
// tail_capacity) adds one to lag_counts[b[j] - a[i] + w] for every pair with
// |b[j] - a[i]| <= w, i < n_a, j < n_b: the same counts as the scan from
// each reference event's window start, in another order (the counts are
// integers, so the order changes no bit). Requires n_a >= 1, n_b >= 1,
// w >= 1, both trains ascending, a[0] - w >= INT32_MIN and
// a[n_a - 1] + w < INT32_MAX; lag_counts holds 2w + 1 counts, indices
// kCoincidenceIndices values, tail tail_capacity + kCoincidencePadding
// values, tail_capacity >= kCoincidencePadding. Reads a[0 .. n_a) and
// b[0 .. n_b) only; allocates nothing.
//
// Every reference event finds its window start by comparing a vector of
// stamps with t - w and counting the lanes below it, and writes the bins of
// a vector of stamps, t - w subtracted, to the index buffer, whose fill then
// grows by the lanes at or below t + w: no branch depends on the number of
// partners unless a window holds more than a vector of them. In an ascending
// train those lanes are a prefix of the vector, so counting them is finding
// the first lane that fails. The buffer is added into the bins when it
// fills. Where the target permutes lanes (AVX2, AVX-512), two consecutive
// reference events share the vectors they load: their windows mostly
// overlap, and the chain of loads from one window start to the next runs
// once per pair. Near the trial's end, where a vector would read past the second
// train, the rest of the train is copied into `tail` followed by stamps
// beyond every window; should it not fit, the last reference events are
// scanned one stamp at a time.

namespace corrkit {

// Index buffer and padding sizes, for every target (the widest vector holds
// 16 stamps). Internal linkage, as the kernel sources include this header
// (see core/simd/dispatch.h).
constexpr int kCoincidenceIndices = 1024 + 64;
constexpr int kCoincidencePadding = 64;

using CoincidenceKernel = void (*)(const std::int32_t* a, std::int64_t n_a,
                                   const std::int32_t* b, std::int64_t n_b, std::int64_t w,
                                   std::int64_t* lag_counts, std::int32_t* indices,
                                   std::int32_t* tail, std::int64_t tail_capacity);

CORRKIT_SIMD_DECLARE(void CountCoincidences(const std::int32_t* a, std::int64_t n_a,
                                            const std::int32_t* b, std::int64_t n_b,
                                            std::int64_t w, std::int64_t* lag_counts,
                                            std::int32_t* indices, std::int32_t* tail,
                                            std::int64_t tail_capacity))

}  // namespace corrkit
