#pragma once

// What the peak-memory programs share: the process's peak resident memory,
// a set of event trains viewed where they lie, and their request.

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corrkit/corrkit.h"

namespace corrkit::bench {

// The peak resident memory so far, in MiB.
inline double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The trains as a borrowed set (they must outlive it), and their spikes.
inline DataSet EventSetOf(const std::vector<std::vector<std::int32_t>>& trains, std::size_t& spikes) {
  std::vector<EventTrain> list;
  spikes = 0;
  for (const auto& t : trains) {
    list.push_back({t.data(), static_cast<std::int64_t>(t.size()), TimeType::kInt32});
    spikes += t.size();
  }
  return DataSet::Events(std::move(list));
}

// Sorted units' correlograms at 30 kHz: 1 ms centred bins to +-50 ms, the
// whole recording (`span`, or from the first stamp to the last) as one
// trial.
inline Request UnitsCcg(TrialRange span = {}) {
  Request request;
  CcgParameters& bins = request.parameters.emplace<CcgParameters>();
  bins.bin = 30;
  bins.half = 50;
  bins.convention = BinConvention::kCentered;
  request.trials = Trials::Whole(span);
  return request;
}

}  // namespace corrkit::bench
