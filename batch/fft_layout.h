#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The distinct transform lengths of `count` trials, trial k of
// samples_of(k) samples (none for trials without samples), in the order
// first met: the FFT runner keeps one cross spectrum per length, and the
// working-memory estimate counts them from the same list.
template <class SamplesOf>
std::vector<std::int64_t> FftDistinctLengths(std::size_t count, std::int32_t window,
                                             SamplesOf samples_of) {
  std::vector<std::int64_t> lengths;
  for (std::size_t k = 0; k < count; ++k) {
    const std::int64_t n = samples_of(k);
    if (n <= 0) continue;
    const std::int64_t length = FftLayoutFor(n, window).length;
    if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) {
      lengths.push_back(length);
    }
  }
  return lengths;
}

// The side of the square tiles of pairs the FFT runner works through, for
// `pairs` pairs on `threads` threads with transforms of `lengths`
// (distinct). Memory: each pair of a tile holds one cross spectrum per
// length (two with per-trial rows); at most 16 MiB of them per tile.
// Work: a few tiles per thread, so that the threads finish together.
std::size_t FftTileSide(const std::vector<std::int64_t>& lengths, bool keep_trials,
                        std::size_t pairs, int threads);

}  // namespace corrkit::batch
