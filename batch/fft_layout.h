#pragma once

#include <cstdint>

// How the FFT method of the lagged-product correlogram cuts a trial into
// transforms: a function of the trial's length and the window alone, which
// the plan checks requests against and the FFT runners follow.

namespace corrkit::batch {

// False when corrkit was built without FFTW; requests for the FFT method
// are then refused.
bool FftAvailable();

// How a stretch of n samples is transformed at window W: whole, with a
// transform of `length` >= n + W, or in pieces of `piece` = length - 2W
// samples (the last one shorter). Lengths are 2^k x {8, 10, 12}, FFTW's
// fast sizes; the choice is the cheaper of the two by N log N, with
// transforms beyond 32768 points (out of the second-level cache) counted
// 1.4 times dearer. length = 0 when W is too wide for any transform.
struct FftLayout {
  std::int64_t length = 0;
  std::int64_t piece = 0;
};
FftLayout FftLayoutFor(std::int64_t n, std::int32_t window);
// The widest window FftLayoutFor lays out (its length is 0 beyond it).
std::int32_t FftLargestWindow();

}  // namespace corrkit::batch
