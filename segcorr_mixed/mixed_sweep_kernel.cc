// Compiled once per instruction-set target (cmake/CorrkitSimd.cmake); holds
// no code outside the target's namespace.

#include "core/simd/vectors.h"
#include "segcorr_mixed/mixed_sweep.h"

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {
namespace {

// Equal to UNDEFINED_VALUE of core/constants.h, restated so that this source
// includes no shared header with code in it.
constexpr float kUndefined = -100000000.0f;

// A full register of floats or of 32-bit integers: one lane per lag (or per
// window start).
constexpr int kLanes = kFloatLanes;

// float(sqrt(double(v))) lane by lane, as the scalar code rounds it.
inline Floats SqrtThroughDouble(Floats v) {
  HalfFloats low, high;
  __builtin_memcpy(&low, &v, sizeof low);
  __builtin_memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
  low = Narrow(Sqrt(Widen(low)));
  high = Narrow(Sqrt(Widen(high)));
  Floats out;
  __builtin_memcpy(&out, &low, sizeof low);
  __builtin_memcpy(reinterpret_cast<char*>(&out) + sizeof low, &high, sizeof high);
  return out;
}

// Sum and standard deviation of the windows p[e .. e + s) for kUnits *
// kLanes adjacent window starts e: each lane's sums in ascending sample
// order, as the scalar code forms them.
template <int kUnits>
void WindowBlock(const float* p, std::int32_t s, float* tot, float* sd) {
  Floats sum[kUnits], mean[kUnits], squares[kUnits];
  for (int u = 0; u < kUnits; ++u) sum[u] = squares[u] = Floats{};
  for (std::int32_t i = 0; i < s; ++i) {
    for (int u = 0; u < kUnits; ++u) sum[u] = sum[u] + Load<Floats>(p + i + u * kLanes);
  }
  const Floats n = Splat<Floats>(static_cast<float>(s));
  for (int u = 0; u < kUnits; ++u) mean[u] = sum[u] / n;
  for (std::int32_t i = 0; i < s; ++i) {
    for (int u = 0; u < kUnits; ++u) {
      const Floats deviation = Load<Floats>(p + i + u * kLanes) - mean[u];
      squares[u] = squares[u] + deviation * deviation;
    }
  }
  const Floats divisor = Splat<Floats>(static_cast<float>(s - 1));
  for (int u = 0; u < kUnits; ++u) {
    if (s > 1) squares[u] = squares[u] / divisor;
    Store(tot + u * kLanes, sum[u]);
    Store(sd + u * kLanes, SqrtThroughDouble(squares[u]));
  }
}

// One window start, the scalar code restated.
void WindowLane(const float* p, std::int32_t s, float* tot, float* sd) {
  float sum = 0.0f;
  for (std::int32_t i = 0; i < s; ++i) sum = sum + p[i];
  const float mean = sum / static_cast<float>(s);
  float squares = 0.0f;
  for (std::int32_t i = 0; i < s; ++i) {
    const float deviation = p[i] - mean;
    squares = squares + deviation * deviation;
  }
  if (s > 1) squares = squares / static_cast<float>(s - 1);
  *tot = sum;
  *sd = static_cast<float>(__builtin_sqrt(static_cast<double>(squares)));
}

// The windows starting at x[first + l], l = 0 .. count - 1, into entries
// offset + l of the cache. Blocks that would pass the end are moved back to
// end at the last window; the windows they repeat get the same values again.
void ComputeWindows(const float* x, std::int32_t s, std::int64_t first, std::int64_t count,
                    MixedWindowCache* cache, std::int64_t offset) {
  float* const tot = cache->tot + offset;
  float* const sd = cache->sd + offset;
  const float* const p = x + first;
  constexpr int kUnits = 4;
  constexpr std::int64_t kWide = kUnits * kLanes;
  if (count >= kWide) {
    for (std::int64_t e = 0; e < count; e += kWide) {
      if (e + kWide > count) e = count - kWide;
      WindowBlock<kUnits>(p + e, s, tot + e, sd + e);
    }
  } else if (count >= kLanes) {
    for (std::int64_t e = 0; e < count; e += kLanes) {
      if (e + kLanes > count) e = count - kLanes;
      WindowBlock<1>(p + e, s, tot + e, sd + e);
    }
  } else {
    for (std::int64_t e = 0; e < count; ++e) WindowLane(p + e, s, tot + e, sd + e);
  }
  // A window whose samples are all equal gives no coefficient, whatever
  // rounding residue its spread holds: mark it with a spread of 0. Equal
  // neighbours throughout mean all equal (a NaN is unequal to everything);
  // the number of unequal neighbour pairs slides with the window.
  std::int64_t changes = 0;
  for (std::int64_t i = 0; i + 1 < s; ++i) changes += p[i] != p[i + 1];
  for (std::int64_t e = 0; e < count; ++e) {
    if (changes == 0) sd[e] = 0.0f;
    if (e + 1 < count && s > 1) {
      changes -= p[e] != p[e + 1];
      changes += p[e + s - 1] != p[e + s];
    }
  }
}

// Makes entries 0 .. lanes - 1 of the cache hold the windows starting at
// first .. first + lanes - 1, keeping what an earlier call left that is
// still wanted.
void CoverWindows(const float* x, std::int32_t s, std::int64_t first, std::int64_t lanes,
                  MixedWindowCache* cache) {
  std::int64_t kept = 0;
  const std::int64_t cached_end = cache->first + cache->count;
  if (cache->count > 0 && first >= cache->first && first < cached_end) {
    const std::int64_t drop = first - cache->first;
    kept = cached_end - first;
    if (kept > lanes) kept = lanes;
    if (drop > 0) {
      const auto bytes = static_cast<unsigned long>(kept) * sizeof(float);
      __builtin_memmove(cache->tot, cache->tot + drop, bytes);
      __builtin_memmove(cache->sd, cache->sd + drop, bytes);
    }
  }
  if (kept < lanes) ComputeWindows(x, s, first + kept, lanes - kept, cache, kept);
  cache->first = first;
  cache->count = lanes;
}

// The coefficients of kLanes adjacent lags from d (lane l: lag d + l), as
// MixedPairEngine::PointBiserial forms them, with the window statistics of
// those lags.
void SweepBlock(const float* x, const std::int32_t* events, std::int32_t h, std::int64_t start,
                std::int32_t last_leader, std::int32_t s, std::int64_t d, const float* tot,
                const float* sd, float* out) {
  const Ints lag = Splat<Ints>(static_cast<std::int32_t>(d)) + LaneIndex();
  const Ints zero = Ints{};
  // Events from start + max(d, 0) on belong to the group; its first one may
  // lead when it lies at most last_leader + min(d, 0) after start.
  const Ints group_from = lag > zero ? lag : zero;
  const Ints lead_until = Splat<Ints>(last_leader) + (lag < zero ? lag : zero);
  Floats s1 = Floats{};
  Ints count = zero, leads = zero;
  for (std::int32_t i = 0; i < h; ++i) {
    const std::int64_t t = events[i];
    const Ints position = Splat<Ints>(static_cast<std::int32_t>(t - start));
    const Ints in_group = position >= group_from;
    // The sample at t + d of every lane, adjacent in memory.
    const Floats y = Load<Floats>(x + (t + d));
    s1 = in_group ? s1 + y : s1;
    count -= in_group;
    leads |= in_group & (position <= lead_until);
  }
  const Floats one = Splat<Floats>(1.0f);
  const Floats n = Splat<Floats>(static_cast<float>(s));
  const Floats sum = Load<Floats>(tot), deviation = Load<Floats>(sd);
  const Ints rest = Splat<Ints>(s) - count;
  const Ints has_rest = rest > zero, has_events = count > zero;
  const Floats events_f = __builtin_convertvector(count, Floats);
  const Floats rest_f = __builtin_convertvector(rest, Floats);
  const Floats mean0 = has_rest ? (sum - s1) / (has_rest ? rest_f : one) : Floats{};
  const Floats mean1 = s1 / (has_events ? events_f : one);
  const Floats p = events_f / n;
  const Floats q = SqrtThroughDouble((one - p) * p);
  const Ints flat = deviation == Floats{};
  const Floats r = (q * (mean1 - mean0)) / (flat ? one : deviation);
  const Ints undefined = (leads == zero) | (has_events == zero) | (count > Splat<Ints>(s)) | flat;
  Store(out, undefined ? Splat<Floats>(kUndefined) : r);
}

// One lag, the scalar code restated.
float SweepLane(const float* x, const std::int32_t* events, std::int32_t h, std::int64_t start,
                std::int32_t last_leader, std::int32_t s, std::int64_t d, float tot, float sd) {
  const std::int64_t group_from = d > 0 ? d : 0;
  const std::int64_t lead_until = last_leader + (d < 0 ? d : 0);
  float s1 = 0.0f;
  std::int32_t count = 0;
  bool leads = false;
  for (std::int32_t i = 0; i < h; ++i) {
    const std::int64_t t = events[i];
    if (t - start < group_from) continue;
    leads |= t - start <= lead_until;
    s1 = s1 + x[t + d];
    ++count;
  }
  if (!leads || count == 0 || count > s) return kUndefined;
  const float events_f = static_cast<float>(count);
  const float mean0 = s - count > 0 ? (tot - s1) / static_cast<float>(s - count) : 0.0f;
  const float mean1 = s1 / events_f;
  const float p = events_f / static_cast<float>(s);
  if (sd == 0.0f) return kUndefined;
  const float q = static_cast<float>(__builtin_sqrt(static_cast<double>((1.0f - p) * p)));
  return (q * (mean1 - mean0)) / sd;
}

}  // namespace

void MixedSweep(const float* x, const std::int32_t* events, std::int32_t h, std::int64_t start,
                std::int64_t end, std::int64_t a0, std::int32_t s, std::int64_t d_first,
                std::int64_t lanes, MixedWindowCache* cache, float* out) {
  if (lanes <= 0 || h <= 0) return;
  CoverWindows(x, s, a0 + d_first, lanes, cache);
  // The latest leader, relative to start, at lags d >= 0 (the trial's last
  // window of s samples begins there).
  const auto last_leader = static_cast<std::int32_t>(end - start - s);
  if (lanes < kLanes) {
    for (std::int64_t l = 0; l < lanes; ++l) {
      out[l] = SweepLane(x, events, h, start, last_leader, s, d_first + l, cache->tot[l],
                         cache->sd[l]);
    }
    return;
  }
  for (std::int64_t e = 0; e < lanes; e += kLanes) {
    if (e + kLanes > lanes) e = lanes - kLanes;
    SweepBlock(x, events, h, start, last_leader, s, d_first + e, cache->tot + e, cache->sd + e,
               out + e);
  }
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
