#pragma once

#include <algorithm>
#include <cstdint>

// Trial division of two sampled signals recorded side by side. Trial i covers
// the indices i*T ... (i+1)*T - 1 of both signals; each signal's range ends at
// its own last sample in a partial last trial. The number of trials is the
// smaller of the two trial counts ceil(n / T), so samples of the longer
// signal past the shorter one's last trial are never used.
//
// Trial counts are exact integer ceilings. Below 2^24 samples these equal the
// single-precision quotients; above, the exact count keeps every trial range
// inside both signals.

namespace corrkit {

inline std::int64_t SampledTrialCount(std::int32_t n, std::int32_t trial_length) {
  if (n <= 0 || trial_length <= 0) return 0;
  return (static_cast<std::int64_t>(n) + trial_length - 1) / trial_length;
}

// Calls visit(startA, endA, startB, endB) for every trial in ascending order;
// both ranges are inclusive and start at i*T. Requires T >= 1.
template <class Visit>
void SampledTrialDivision(std::int32_t n_a, std::int32_t n_b,
                          std::int32_t trial_length, Visit&& visit) {
  const std::int64_t trials = std::min(SampledTrialCount(n_a, trial_length),
                                       SampledTrialCount(n_b, trial_length));
  for (std::int64_t i = 0; i < trials; ++i) {
    const std::int64_t start = i * trial_length;
    const std::int64_t next = start + trial_length;
    const auto end_a = static_cast<std::int32_t>(std::min<std::int64_t>(n_a, next) - 1);
    const auto end_b = static_cast<std::int32_t>(std::min<std::int64_t>(n_b, next) - 1);
    visit(static_cast<std::int32_t>(start), end_a, static_cast<std::int32_t>(start),
          end_b);
  }
}

}  // namespace corrkit
