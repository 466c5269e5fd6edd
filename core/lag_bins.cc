#include "core/lag_bins.h"

#include <new>

namespace corrkit {

std::size_t LagBinCount(std::int32_t correlation_window) {
  const std::int64_t bins = 2 * static_cast<std::int64_t>(correlation_window) + 1;
  // Bins are sized in bytes of a 32-bit count; larger requests cannot be met.
  if (bins <= 0 || 4 * bins > static_cast<std::int64_t>(0xFFFFFFFFu)) {
    throw std::bad_alloc();
  }
  return static_cast<std::size_t>(bins);
}

}  // namespace corrkit
