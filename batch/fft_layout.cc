#include "batch/fft_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corrkit::batch {

#if CORRKIT_HAVE_FFTW
bool FftAvailable() { return true; }
#else
bool FftAvailable() { return false; }
#endif

namespace {

// The smallest length 2^k x {8, 10, 12} of at least x.
std::int64_t FastLength(std::int64_t x) {
  for (std::int64_t p = 1;; p *= 2) {
    for (const std::int64_t m : {8, 10, 12}) {
      if (m * p >= x) return m * p;
    }
  }
}

// The work of one transform, for choosing between lengths: N log2 N, and
// 1.4 times that beyond 32768 points, where the transform leaves the
// second-level cache (measured with FFTW on x86-64).
double TransformCost(std::int64_t length) {
  const auto n = static_cast<double>(length);
  return (length > 32768 ? 1.4 : 1.0) * n * std::log2(n);
}

// FFTW takes lengths as int; well below that, transforms of 2^30 doubles
// are more than any machine this runs on wants per thread.
constexpr std::int64_t kLongestTransform = std::int64_t{1} << 30;

}  // namespace

FftLayout FftLayoutFor(std::int64_t n, std::int32_t window) {
  FftLayout layout;
  if (window < 1 || n < 1) return layout;
  const std::int64_t w = window;
  // Pieces at least 6W long (with 2W of context, transforms of 8 (2W + 1)
  // or 2048 points), so that the context costs at most a third more.
  const std::int64_t piece_length = FastLength(std::max<std::int64_t>(2048, 8 * (2 * w + 1)));
  if (piece_length > kLongestTransform) return layout;
  const std::int64_t whole = FastLength(n + w);
  if (whole <= piece_length) return {whole, n};
  const std::int64_t piece = piece_length - 2 * w;
  const std::int64_t pieces = (n + piece - 1) / piece;
  if (whole <= kLongestTransform &&
      TransformCost(whole) <= static_cast<double>(pieces) * TransformCost(piece_length)) {
    return {whole, n};
  }
  return {piece_length, piece};
}

std::size_t FftTileSide(const std::vector<std::int64_t>& lengths, bool keep_trials,
                        std::size_t pairs, int threads) {
  // Bytes of an fftw_complex, which this file may not see (builds without
  // FFTW compile it too).
  constexpr std::size_t kComplexBytes = 2 * sizeof(double);
  double pair_bytes = 0.0;
  for (const std::int64_t length : lengths) {
    pair_bytes += static_cast<double>(length / 2 + 1) * kComplexBytes * (keep_trials ? 2 : 1);
  }
  const auto side_for_memory =
      static_cast<std::size_t>(std::sqrt(16.0 * 1048576.0 / std::max(pair_bytes, 1.0)));
  const auto side_for_threads = static_cast<std::size_t>(
      std::sqrt(static_cast<double>(pairs) / (3.0 * static_cast<double>(std::max(threads, 1)))));
  return std::max<std::size_t>(1, std::min({side_for_memory, side_for_threads, std::size_t{16}}));
}

std::int32_t FftLargestWindow() {
  // The layouts stop at one window, W grows the transforms monotonically:
  // bisection for the last W with a layout.
  std::int64_t fits = 1, fails = std::numeric_limits<std::int32_t>::max();
  while (fails - fits > 1) {
    const std::int64_t w = fits + (fails - fits) / 2;
    (FftLayoutFor(1, static_cast<std::int32_t>(w)).length > 0 ? fits : fails) = w;
  }
  return static_cast<std::int32_t>(fits);
}

}  // namespace corrkit::batch
