// Compiled once per instruction-set target (cmake/CorrkitSimd.cmake); holds
// no code outside the target's namespace.

#include "core/simd/vectors.h"
#include "rawcorr_mixed/event_windows.h"

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {
namespace {

constexpr int kLanes = kFloatLanes;

// Vectors of bins per tile: ten running sums and a load in flight fit the 16
// vector registers of SSE2 and AVX2, and ten chains of additions hide the
// latency of each.
constexpr int kMaxVectors = 10;

// A tile over events[0 .. count), whose windows samples[t - w .. t + w] all
// lie inside the run's range: kVectors whole vectors of bins from bin `first`
// on, plus, if kRest, the vector that ends at the last bin and stores only
// the rest lanes past the whole vectors (its others repeat bins of the last
// whole vector, which stores them). The sums stay in registers from one event
// to the next, and every bin takes its samples in the order of the events.
template <int kVectors, bool kRest>
void AddTile(const float* samples, const std::int32_t* events, std::int64_t count,
             std::int64_t w, float* sums, std::int64_t first) {
  constexpr int kAll = kVectors + (kRest ? 1 : 0);
  const std::int64_t bins = 2 * w + 1;
  const std::int64_t rest = bins - kLanes;
  Floats s[kAll];
  for (int u = 0; u < kVectors; ++u) s[u] = Load<Floats>(sums + first + u * kLanes);
  if (kRest) s[kAll - 1] = Load<Floats>(sums + rest);
  for (std::int64_t j = 0; j < count; ++j) {
    const float* window = samples + (static_cast<std::int64_t>(events[j]) - w);
    for (int u = 0; u < kVectors; ++u) s[u] = s[u] + Load<Floats>(window + first + u * kLanes);
    if (kRest) s[kAll - 1] = s[kAll - 1] + Load<Floats>(window + rest);
  }
  for (int u = 0; u < kVectors; ++u) Store(sums + first + u * kLanes, s[u]);
  if (kRest) {
    const auto own = static_cast<std::int32_t>(kLanes - (bins - (first + kVectors * kLanes)));
    const Ints take = LaneIndex() >= Splat<Ints>(own);
    Store(sums + rest, take ? s[kAll - 1] : Load<Floats>(sums + rest));
  }
}

// Events whose windows all lie inside the run's range; at least one vector
// of bins. The odd number of bins leaves 1 .. kLanes - 1 of them past the
// last whole vector, which go with the last tile as its rest vector.
void AddWholeWindows(const float* samples, const std::int32_t* events, std::int64_t count,
                     std::int64_t w, float* sums) {
  ForEachTile<kMaxVectors>((2 * w + 1) / kLanes, [&](auto size, std::int64_t first_vector,
                                                     bool last) {
    constexpr int n = decltype(size)::kVectors;
    const std::int64_t first = first_vector * kLanes;
    if (last) {
      AddTile<n, true>(samples, events, count, w, sums, first);
    } else {
      AddTile<n, false>(samples, events, count, w, sums, first);
    }
  });
}

// One event's window, clipped: n consecutive samples x into n consecutive
// bins, one sample each.
void AddClippedWindow(const float* x, float* sums, std::int64_t n) {
  std::int64_t m = 0;
  for (; m + kLanes <= n; m += kLanes) {
    Store(sums + m, Load<Floats>(sums + m) + Load<Floats>(x + m));
  }
  for (; m < n; ++m) sums[m] = sums[m] + x[m];
}

}  // namespace

void AddEventWindows(const float* samples, std::int64_t start, std::int64_t end,
                     const std::int32_t* events, std::int64_t count, std::int64_t w,
                     float* sums) {
  const bool tiles = 2 * w + 1 >= kLanes;
  std::int64_t j = 0;
  while (j < count) {
    // A stretch of events with whole windows goes to the tiles.
    std::int64_t k = j;
    while (tiles && k < count && events[k] - w >= start && events[k] + w <= end) ++k;
    if (k > j) {
      AddWholeWindows(samples, events + j, k - j, w, sums);
      j = k;
      continue;
    }
    const std::int64_t t = events[j];
    const std::int64_t lo = Greater(t - w, start), hi = Lesser(t + w, end);
    if (lo <= hi) AddClippedWindow(samples + lo, sums + (lo - t + w), hi - lo + 1);
    ++j;
  }
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
