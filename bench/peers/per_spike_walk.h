#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The all-pairs cross-correlogram of many spike trains as spike-sorting
// tool chains compute it (compiled with numba there, in C++ here): all
// spikes merged into one time-sorted list, a walk forward from each spike
// over the spikes within the window, and 1 added into an N x N x (2W + 1)
// array for each meeting, in both directions. Lag d of (i, j) counts the
// spikes of j that lie d units after a spike of i, as corrkit's coincidence
// counts do: counts[(i * N + j) * (2W + 1) + W + d].
//
// The array is touched at random, one counter per meeting, so the walk is
// bound by cache misses once N x N x (2W + 1) outgrows the caches; its
// increments collide between spikes, so it cannot be split across threads
// without atomic adds or one array per thread.

namespace corrkit::bench {

struct Spike {
  std::int32_t time;
  std::int32_t unit;
};

// The merge: every spike of every train, by time, ties by unit.
inline std::vector<Spike> MergeSpikes(const std::vector<std::vector<std::int32_t>>& trains) {
  std::size_t total = 0;
  for (const auto& train : trains) total += train.size();
  std::vector<Spike> spikes;
  spikes.reserve(total);
  for (std::size_t u = 0; u < trains.size(); ++u) {
    for (std::int32_t t : trains[u]) spikes.push_back({t, static_cast<std::int32_t>(u)});
  }
  std::sort(spikes.begin(), spikes.end(), [](const Spike& x, const Spike& y) {
    return x.time != y.time ? x.time < y.time : x.unit < y.unit;
  });
  return spikes;
}

// The walk over merged spikes of `units` trains.
inline std::vector<int> PerSpikeWalk(const std::vector<Spike>& spikes, std::size_t units,
                                     std::int32_t w) {
  const std::size_t bins = 2 * static_cast<std::size_t>(w) + 1;
  std::vector<int> counts(units * units * bins, 0);
  const std::size_t n = spikes.size();
  for (std::size_t s = 0; s < n; ++s) {
    const Spike x = spikes[s];
    const std::size_t i = static_cast<std::size_t>(x.unit);
    ++counts[(i * units + i) * bins + static_cast<std::size_t>(w)];  // the spike itself
    for (std::size_t e = s + 1; e < n && spikes[e].time - x.time <= w; ++e) {
      const std::size_t j = static_cast<std::size_t>(spikes[e].unit);
      const auto d = static_cast<std::size_t>(spikes[e].time - x.time);
      ++counts[(i * units + j) * bins + static_cast<std::size_t>(w) + d];
      ++counts[(j * units + i) * bins + static_cast<std::size_t>(w) - d];
    }
  }
  return counts;
}

}  // namespace corrkit::bench
