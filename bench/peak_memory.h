#pragma once

// What the peak-memory programs share: the process's peak resident memory,
// and a set of event trains viewed where they lie.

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

}  // namespace corrkit::bench
