#pragma once

#include <algorithm>
#include <cstdint>

#include "core/event_trial_pairing.h"

// Trial division of an event train against a sampled signal. The train is
// cut into event runs (maximal stretches of consecutive events with the same
// trial index c = t / T, truncating toward zero); each run is given the
// sample range of its trial, [c*T, min((c+1)*T - 1, N - 1)], clipped to the
// signal's last sample.
//
// Every run is considered by itself: it is handed over when its range holds
// at least two samples (start < end) and skipped otherwise, and the walk
// always goes on to the next run. So a short or empty range (a trial clipped
// by the end of the signal, or lying wholly past it) never hides the runs
// that follow it. Runs of negative trials are handed over with a negative
// start; the engines ignore them.
//
// process(first, last, start, end) receives the inclusive positions of the
// run in the train and its inclusive sample range (start = c*T < end <=
// N - 1, so start alone places the trial). Runs come in array order; a trial that recurs in an
// unsorted train is handed over once per run. Requires M >= 1, N >= 1,
// T >= 1; allocates nothing.

namespace corrkit {

template <class Process>
void EventTrialSplit(const std::int32_t* events, std::int32_t m,
                     std::int32_t n, std::int32_t trial_length,
                     Process&& process) {
  std::int32_t first = 0;
  while (first < m) {
    const std::int32_t trial = events[first] / trial_length;
    const std::int32_t last = detail::RunEnd(events, m, first, trial, trial_length);
    // |trial * T| <= |time stamp|, so start fits 32 bits; the trial's end
    // may not, until it is clipped to the signal.
    const std::int64_t start = static_cast<std::int64_t>(trial) * trial_length;
    const std::int64_t end =
        std::min<std::int64_t>(start + trial_length - 1, static_cast<std::int64_t>(n) - 1);
    if (start < end) {
      process(first, last, static_cast<std::int32_t>(start),
              static_cast<std::int32_t>(end));
    }
    first = last + 1;
  }
}

}  // namespace corrkit
