#pragma once

#include <cstdint>

#include "core/simd/declare.h"

// The Pearson coefficient of one segment against a run of segments that
// start one sample apart: the work of all lags of one trial half at one
// segment index, which the engine hands out lag by lag.
//
// PearsonSweep(fixed, shifted, s, lanes, out, scratch) sets, for
// e = 0 .. lanes - 1,
//   out[e] = PearsonCoefficient(fixed, s, shifted + e, s)
// bit for bit (either argument order gives the same bits; NaN stays NaN).
// Reads fixed[0 .. s) and shifted[0 .. lanes + s - 1); requires s >= 1.
// scratch holds PearsonSweepScratch(lanes) doubles, owned by the caller; the
// kernel allocates nothing. Lanes are independent: each lane's five sums run
// in ascending sample order as in the scalar code, several lanes per vector.
// The shifted samples, which neighbouring lanes share, are widened to double
// (and squared) once per call when s <= kPearsonSweepWidened, on the fly
// otherwise.

namespace corrkit {

// The kernel sources, compiled for wider instruction sets, include this
// header too: what it defines has internal linkage, so that no object
// compiled for AVX2 or AVX-512F supplies the copy that ordinary code links to.
constexpr std::int32_t kPearsonSweepWidened = 4096;

// Doubles of scratch for a sweep of up to max_lanes lanes.
static constexpr std::int64_t PearsonSweepScratch(std::int64_t max_lanes) {
  return 3 * max_lanes + 2 * static_cast<std::int64_t>(kPearsonSweepWidened);
}

using PearsonSweepKernel = void (*)(const float* fixed, const float* shifted,
                                    std::int32_t s, std::int64_t lanes, float* out,
                                    double* scratch);

CORRKIT_SIMD_DECLARE(void PearsonSweep(const float* fixed, const float* shifted,
                                       std::int32_t s, std::int64_t lanes, float* out,
                                       double* scratch))

}  // namespace corrkit
