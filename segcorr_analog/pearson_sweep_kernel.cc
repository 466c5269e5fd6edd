// Compiled once per instruction-set target (cmake/CorrkitSimd.cmake); holds
// no code outside the target's namespace.

#include "core/simd/vectors.h"
#include "segcorr_analog/pearson_sweep.h"

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {
namespace {

// Equal to UNDEFINED_VALUE of core/constants.h, restated so that this source
// includes no shared header with code in it.
constexpr float kUndefined = -100000000.0f;

// The sums of the fixed segment, shared by every lane.
struct FixedSums {
  double n, sum, variance_term;  // variance_term = n * sum(f^2) - sum^2
};

// Coefficients of `kUnits * kDoubleLanes` adjacent lanes. Lane l holds
// the five sums of the scalar code for the shifted segment at g + l, each
// added in ascending sample order; only whole lanes run side by side.
template <int kUnits>
void SweepBlock(const float* f, const float* g, std::int32_t s, const FixedSums& fixed,
                float* out) {
  constexpr int kLanes = kDoubleLanes;
  Doubles sum_g[kUnits], sum_gg[kUnits], sum_fg[kUnits];
  HalfFloats first[kUnits];
  HalfInts varies[kUnits];
  for (int u = 0; u < kUnits; ++u) {
    sum_g[u] = sum_gg[u] = sum_fg[u] = Doubles{};
    first[u] = Load<HalfFloats>(g + u * kLanes);
    varies[u] = HalfInts{};
  }
  for (std::int32_t i = 0; i < s; ++i) {
    const HalfFloats fi = Splat<HalfFloats>(f[i]);
    for (int u = 0; u < kUnits; ++u) {
      const HalfFloats gi = Load<HalfFloats>(g + i + u * kLanes);
      varies[u] |= gi != first[u];
      sum_g[u] += Widen(gi);
      sum_gg[u] += Widen(gi * gi);
      sum_fg[u] += Widen(fi * gi);
    }
  }
  const Doubles n = Splat<Doubles>(fixed.n);
  const Doubles sum_f = Splat<Doubles>(fixed.sum);
  const Doubles term_f = Splat<Doubles>(fixed.variance_term);
  const Doubles undefined = Splat<Doubles>(static_cast<double>(kUndefined));
  for (int u = 0; u < kUnits; ++u) {
    const Doubles term_g = n * sum_gg[u] - sum_g[u] * sum_g[u];
    const Doubles d = term_g * term_f;
    const Doubles r = (n * sum_fg[u] - sum_f * sum_g[u]) / Sqrt(d);
    // A constant shifted segment, or no positive variance product, has no
    // coefficient; a NaN product runs on to a NaN coefficient.
    const Longs undefined_lane = (WidenMask(varies[u]) == 0) | (d <= 0.0);
    Store(out + u * kLanes, Narrow(undefined_lane ? undefined : r));
  }
}

// One lane at a time, the scalar code restated for the shortest sweeps.
float SweepLane(const float* f, const float* g, std::int32_t s, const FixedSums& fixed) {
  double sum_g = 0.0, sum_gg = 0.0, sum_fg = 0.0;
  bool varies = false;
  const float first = g[0];
  for (std::int32_t i = 0; i < s; ++i) {
    const float gi = g[i];
    varies |= gi != first;
    sum_g += static_cast<double>(gi);
    sum_gg += static_cast<double>(gi * gi);
    sum_fg += static_cast<double>(f[i] * gi);
  }
  if (!varies) return kUndefined;
  const double d = (fixed.n * sum_gg - sum_g * sum_g) * fixed.variance_term;
  if (d <= 0.0) return kUndefined;
  return static_cast<float>((fixed.n * sum_fg - fixed.sum * sum_g) / __builtin_sqrt(d));
}

// Runs blocks of kUnits vectors of lanes over [0, lanes), lanes >= the block
// width. The last block is moved back to end at the last lane: the lanes it
// repeats get the same values again.
template <int kUnits>
void SweepBlocks(const float* f, const float* g, std::int32_t s, std::int64_t lanes,
                 const FixedSums& fixed, float* out) {
  constexpr std::int64_t kWidth = kUnits * kDoubleLanes;
  for (std::int64_t e = 0; e < lanes; e += kWidth) {
    if (e + kWidth > lanes) e = lanes - kWidth;
    SweepBlock<kUnits>(f, g + e, s, fixed, out + e);
  }
}

constexpr int kUnitsPerBlock = 2;

}  // namespace

void PearsonSweep(const float* fixed, const float* shifted, std::int32_t s,
                  std::int64_t lanes, float* out) {
  if (lanes <= 0) return;
  double sum = 0.0, sum_squares = 0.0;
  bool varies = false;
  const float first = fixed[0];
  for (std::int32_t i = 0; i < s; ++i) {
    const float fi = fixed[i];
    varies |= fi != first;
    sum += static_cast<double>(fi);
    sum_squares += static_cast<double>(fi * fi);
  }
  if (!varies) {
    for (std::int64_t e = 0; e < lanes; ++e) out[e] = kUndefined;
    return;
  }
  const double n = static_cast<double>(s);
  const FixedSums sums = {n, sum, n * sum_squares - sum * sum};
  if (lanes >= kUnitsPerBlock * kDoubleLanes) {
    SweepBlocks<kUnitsPerBlock>(fixed, shifted, s, lanes, sums, out);
  } else if (lanes >= kDoubleLanes) {
    SweepBlocks<1>(fixed, shifted, s, lanes, sums, out);
  } else {
    for (std::int64_t e = 0; e < lanes; ++e) out[e] = SweepLane(fixed, shifted + e, s, sums);
  }
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
