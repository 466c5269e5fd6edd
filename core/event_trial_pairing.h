#pragma once

#include <cstdint>

// Trial pairing of two event trains on one time axis. A time stamp t lies in
// trial t / T (truncating toward zero, so trial 0 spans -(T-1) ... T-1). An
// event run is a maximal stretch of consecutive events with one trial index;
// a paired trial is one in which both trains have a run.
//
// EventTrialPairing calls process(firstA, lastA, firstB, lastB) once for
// every paired trial, in ascending trial order, with the absolute inclusive
// positions of the two runs. Runs of trials that only one train reaches are
// passed over. The walk ends as soon as one train is exhausted. It allocates
// nothing, assumes ascending trains (not verified) and requires nA, nB >= 1,
// T >= 1.

namespace corrkit {

namespace detail {

// The time stamps t with t / T == trial (truncating toward zero), as an
// inclusive range: [cT, cT + T - 1] for c > 0, [-(T - 1), T - 1] for c = 0,
// [cT - T + 1, cT] for c < 0. Comparing with it finds the end of a run
// without a division per event.
struct TrialTimes {
  std::int64_t low, high;
};

inline TrialTimes TimesOfTrial(std::int32_t trial, std::int32_t trial_length) {
  const std::int64_t origin = static_cast<std::int64_t>(trial) * trial_length;
  const std::int64_t reach = static_cast<std::int64_t>(trial_length) - 1;
  return {trial < 0 ? origin - reach : (trial == 0 ? -reach : origin),
          trial > 0 ? origin + reach : (trial == 0 ? reach : origin)};
}

// Last position of the run that begins at `first`.
inline std::int32_t RunEnd(const std::int32_t* times, std::int32_t n,
                           std::int32_t first, std::int32_t trial,
                           std::int32_t trial_length) {
  const TrialTimes range = TimesOfTrial(trial, trial_length);
  std::int32_t last = first;
  while (last + 1 < n && times[last + 1] >= range.low && times[last + 1] <= range.high) ++last;
  return last;
}

}  // namespace detail

template <class Process>
void EventTrialPairing(const std::int32_t* a, std::int32_t n_a,
                       const std::int32_t* b, std::int32_t n_b,
                       std::int32_t trial_length, Process&& process) {
  std::int32_t i = 0;
  std::int32_t j = 0;
  while (i < n_a && j < n_b) {
    const std::int32_t trial_a = a[i] / trial_length;
    const std::int32_t trial_b = b[j] / trial_length;
    if (trial_a < trial_b) {
      i = detail::RunEnd(a, n_a, i, trial_a, trial_length) + 1;
    } else if (trial_a > trial_b) {
      j = detail::RunEnd(b, n_b, j, trial_b, trial_length) + 1;
    } else {
      const std::int32_t last_a = detail::RunEnd(a, n_a, i, trial_a, trial_length);
      const std::int32_t last_b = detail::RunEnd(b, n_b, j, trial_b, trial_length);
      process(i, last_a, j, last_b);
      i = last_a + 1;
      j = last_b + 1;
    }
  }
}

}  // namespace corrkit
