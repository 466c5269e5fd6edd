#pragma once

#include <cstddef>
#include <cstdint>

// The four normalisations of the lagged-product correlogram, in the scalar
// type of its sums: float for the direct sums (the plug-in's bits), double
// for the FFT method's. With Z the pair count of lag 0 and c each bin's own
// pair count:
//   1: s / Z            2: (s / c) * Z          3: s / c
//   anything else: the raw sums. Bins without pairs keep their sum.

namespace corrkit {

template <class T>
void NormalizeLaggedProducts(T* sums, const std::int64_t* counts, std::size_t bins,
                             std::size_t lag0, std::int32_t flag) {
  const std::int64_t lag0_pairs = counts[lag0];
  const T z = static_cast<T>(lag0_pairs);
  switch (flag) {
    case 1:
      if (lag0_pairs == 0) return;
      for (std::size_t k = 0; k < bins; ++k) sums[k] = sums[k] / z;
      return;
    case 2:
      for (std::size_t k = 0; k < bins; ++k) {
        if (counts[k] == 0) continue;
        const T mean = sums[k] / static_cast<T>(counts[k]);
        sums[k] = mean * z;
      }
      return;
    case 3:
      for (std::size_t k = 0; k < bins; ++k) {
        if (counts[k] == 0) continue;
        sums[k] = sums[k] / static_cast<T>(counts[k]);
      }
      return;
    default:
      return;  // 0 and every other value: the raw sums
  }
}

}  // namespace corrkit
