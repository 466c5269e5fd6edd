// Compiled once per instruction-set target (cmake/CorrkitSimd.cmake); holds
// no code outside the target's namespace.

#include "core/simd/vectors.h"
#include "rawcorr_analog/lagged_products.h"

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {
namespace {

constexpr int kLanes = kFloatLanes;

// Vectors of bins per tile: their running sums and the few broadcasts and
// loads in flight fit the 16 vector registers of SSE2 and AVX2, and ten
// chains of additions hide the latency of each.
constexpr int kMaxVectors = 10;

// Copies of the first and last kLanes samples of b, each with kLanes zeros on
// its outer side, for the steps at which a vector's partners reach past b:
// such a load lies wholly inside one of them, and the lanes it fills with
// zeros are the ones that have no partner and add nothing.
struct Edges {
  float low[2 * kLanes];   // b[j] for j = -kLanes .. kLanes - 1
  float high[2 * kLanes];  // b[j] for j = length_b - kLanes .. length_b + kLanes - 1
};

void FillEdges(const float* b, std::int64_t length_b, Edges& edges) {
  for (std::int64_t m = 0; m < 2 * kLanes; ++m) {
    const std::int64_t low = m - kLanes, high = length_b - kLanes + m;
    edges.low[m] = low >= 0 && low < length_b ? b[low] : 0.0f;
    edges.high[m] = high >= 0 && high < length_b ? b[high] : 0.0f;
  }
}

// One vector of bins with lags d .. d + kLanes - 1: step i adds a[i] *
// b[i + d + l] to lane l where that partner exists. Its steps run from
// any_begin to any_end; between all_begin and all_end every lane has its
// partner.
struct Vector {
  std::int64_t d, any_begin, any_end, all_begin, all_end;
};

inline Vector VectorOf(std::int64_t d, std::int64_t length_a, std::int64_t length_b) {
  return {d, Greater(0, -(d + kLanes - 1)), Lesser(length_a - 1, length_b - 1 - d),
          Greater(0, -d), Lesser(length_a - 1, length_b - 1 - (d + kLanes - 1))};
}

// Step i of a vector wherever it falls: nothing outside its steps, the plain
// step where every lane has its partner, else the step through the edge
// copies with the lanes that have no partner left as they are.
inline Floats AddStep(const float* a, const float* b, std::int64_t length_b, const Edges& edges,
                      const Vector& v, std::int64_t i, Floats s) {
  if (i < v.any_begin || i > v.any_end) return s;
  const Floats x = Splat<Floats>(a[i]);
  const std::int64_t j = i + v.d;  // partner of lane 0
  if (j >= 0 && j + kLanes <= length_b) return s + x * Load<Floats>(b + j);
  const float* partners = j < 0 ? edges.low + (j + kLanes) : edges.high + (j - length_b + kLanes);
  const Ints lane = LaneIndex();
  const auto lo = static_cast<std::int32_t>(Greater(0, -j));
  const auto hi = static_cast<std::int32_t>(Lesser(kLanes - 1, length_b - 1 - j));
  const Ints take = (lane >= Splat<Ints>(lo)) & (lane <= Splat<Ints>(hi));
  return take ? s + x * Load<Floats>(partners) : s;
}

// Steps from .. to of a tile in which every vector takes its step alone.
template <int kAll>
void AddStepsAlone(const float* a, const float* b, std::int64_t length_b, const Edges& edges,
                   const Vector (&vectors)[kAll], const std::int64_t (&lag)[kAll],
                   std::int64_t from, std::int64_t to, Floats (&sums)[kAll]) {
  if (from > to) return;
  Floats s[kAll];
  for (int u = 0; u < kAll; ++u) s[u] = sums[u];
  for (std::int64_t p = from; p <= to; ++p) {
    for (int u = 0; u < kAll; ++u) {
      s[u] = AddStep(a, b, length_b, edges, vectors[u], p - lag[u], s[u]);
    }
  }
  for (int u = 0; u < kAll; ++u) sums[u] = s[u];
}

// The main steps p0 .. p1 of a tile (see AddTile), on a copy of the sums
// that the compiler can keep in registers.
template <int kVectors, bool kRest, int kStagger>
void AddMainSteps(const float* a, const float* b, std::int64_t d_first, std::int64_t d_rest,
                  std::int64_t p0, std::int64_t p1, Floats* sums) {
  constexpr int kGroups = (kVectors + kStagger - 1) / kStagger;
  constexpr int kAll = kVectors + (kRest ? 1 : 0);
  Floats s[kAll];
  for (int u = 0; u < kAll; ++u) s[u] = sums[u];
  for (std::int64_t p = p0; p <= p1; ++p) {
    Floats partners[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      partners[g] = Load<Floats>(b + (p + d_first + kLanes * kStagger * g));
    }
    for (int v = 0; v < kStagger; ++v) {
      const Floats x = Splat<Floats>(a[p - kLanes * v]);
      for (int g = 0; g < kGroups; ++g) {
        const int u = kStagger * g + v;
        if (u < kVectors) s[u] = s[u] + x * partners[g];
      }
      if (kRest && v == 0) s[kAll - 1] = s[kAll - 1] + x * Load<Floats>(b + (p + d_rest));
    }
  }
  for (int u = 0; u < kAll; ++u) sums[u] = s[u];
}

// A tile: kVectors adjacent whole vectors of bins from bin `first` on, plus,
// if kRest, the vector that ends at the last bin and stores only the rest
// lanes past the whole vectors (its others repeat bins of the last whole
// vector). All their sums stay in registers over the whole trial.
//
// Each vector must take its steps in ascending i, but the vectors need not
// keep in step with one another: vector u = kStagger * g + v runs kLanes * v
// steps behind the first of its group g. At step p it then reads the
// partners b[p + d_first + kLanes * kStagger * g + l], the same for its whole
// group, and the sample a[p - kLanes * v], the same for that v in every
// group, so kGroups + kStagger loads serve kVectors products. The rest
// vector keeps pace with the first of each group and loads its own
// partners. Where some vector is outside its every-lane steps, at the ends
// of the trial, every vector takes the step that falls to it on its own.
template <int kVectors, bool kRest>
void AddTile(const float* a, std::int64_t length_a, const float* b, std::int64_t length_b,
             const Edges& edges, std::int64_t w, float* sums, std::int64_t first) {
  constexpr int kStagger = kVectors <= 4 ? kVectors : (kVectors + 1) / 2;
  constexpr int kAll = kVectors + (kRest ? 1 : 0);
  const std::int64_t bins = 2 * w + 1;
  const std::int64_t d_first = first - w;
  Floats s[kAll];
  Vector vectors[kAll];
  std::int64_t lag[kAll];
  for (int u = 0; u < kAll; ++u) {
    const std::int64_t bin = u < kVectors ? first + u * kLanes : bins - kLanes;
    s[u] = Load<Floats>(sums + bin);
    vectors[u] = VectorOf(bin - w, length_a, length_b);
    lag[u] = u < kVectors ? static_cast<std::int64_t>(kLanes) * (u % kStagger) : 0;
  }
  // Main steps p0 .. p1: every vector at an every-lane step. Steps pa .. pb:
  // some vector at one of its steps.
  std::int64_t p0 = 0, p1 = length_a - 1 + kLanes * kStagger;
  std::int64_t pa = p1, pb = 0;
  for (int u = 0; u < kAll; ++u) {
    p0 = Greater(p0, vectors[u].all_begin + lag[u]);
    p1 = Lesser(p1, vectors[u].all_end + lag[u]);
    pa = Lesser(pa, vectors[u].any_begin + lag[u]);
    pb = Greater(pb, vectors[u].any_end + lag[u]);
  }
  if (p0 > p1) {
    AddStepsAlone<kAll>(a, b, length_b, edges, vectors, lag, pa, pb, s);
  } else {
    AddStepsAlone<kAll>(a, b, length_b, edges, vectors, lag, pa, p0 - 1, s);
    AddMainSteps<kVectors, kRest, kStagger>(a, b, d_first, vectors[kAll - 1].d, p0, p1, s);
    AddStepsAlone<kAll>(a, b, length_b, edges, vectors, lag, p1 + 1, pb, s);
  }
  for (int u = 0; u < kVectors; ++u) Store(sums + first + u * kLanes, s[u]);
  if (kRest) {
    float* const last = sums + (bins - kLanes);
    const auto own = static_cast<std::int32_t>(kLanes - (bins - (first + kVectors * kLanes)));
    const Ints take = LaneIndex() >= Splat<Ints>(own);
    Store(last, take ? s[kAll - 1] : Load<Floats>(last));
  }
}

// Fewer bins than a vector has lanes: one bin at a time.
void AddBinByBin(const float* a, std::int64_t length_a, const float* b, std::int64_t length_b,
                 std::int64_t w, float* sums) {
  for (std::int64_t k = 0; k <= 2 * w; ++k) {
    const std::int64_t d = k - w;
    const std::int64_t end = Lesser(length_a - 1, length_b - 1 - d);
    float s = sums[k];
    for (std::int64_t i = Greater(0, -d); i <= end; ++i) s = s + a[i] * b[i + d];
    sums[k] = s;
  }
}

// Tiles of fewer vectors measured about 2.5 times slower per lag-sample
// (AVX2: 8.8e9 lag-samples/s at W = 24, 6 vectors a tile, against 3.8e10
// at W = 32, 8 vectors).
constexpr int kMinFullSpeedVectors = 7;

}  // namespace

bool AddsLaggedProductsAtFullSpeed(std::int64_t w) {
  const std::int64_t whole = (2 * w + 1) / kLanes;
  return whole >= kMinFullSpeedVectors &&
         SmallestTile<kMaxVectors>(whole) >= kMinFullSpeedVectors;
}

void AddLaggedProducts(const float* a, std::int64_t length_a, const float* b,
                       std::int64_t length_b, std::int64_t w, float* sums) {
  const std::int64_t bins = 2 * w + 1;
  if (bins < kLanes) {
    AddBinByBin(a, length_a, b, length_b, w, sums);
    return;
  }
  // The odd number of bins leaves 1 .. kLanes - 1 of them past the last
  // whole vector: they go with the last tile as its rest vector.
  Edges edges;
  FillEdges(b, length_b, edges);
  ForEachTile<kMaxVectors>(bins / kLanes, [&](auto size, std::int64_t first_vector, bool last) {
    constexpr int n = decltype(size)::kVectors;
    const std::int64_t first = first_vector * kLanes;
    if (last) {
      AddTile<n, true>(a, length_a, b, length_b, edges, w, sums, first);
    } else {
      AddTile<n, false>(a, length_a, b, length_b, edges, w, sums, first);
    }
  });
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
