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

// Where a block finds the shifted samples: either widened in advance
// (widened[q] = double(g[q]), squares[q] = double(g[q] * g[q]), varies[l] = 0
// for a constant lane), or only the floats, widened and compared on the fly.
struct Shifted {
  const float* g;
  const double* widened;
  const double* squares;
  const double* varies;
};

// The coefficient of lane l from its sums, as in the scalar code.
inline Doubles Coefficients(Doubles sum_g, Doubles sum_gg, Doubles sum_fg, Longs constant,
                            const FixedSums& fixed) {
  const Doubles n = Splat<Doubles>(fixed.n);
  const Doubles term_g = n * sum_gg - sum_g * sum_g;
  const Doubles d = term_g * Splat<Doubles>(fixed.variance_term);
  const Doubles r = (n * sum_fg - Splat<Doubles>(fixed.sum) * sum_g) / Sqrt(d);
  // A constant shifted segment, or no positive variance product, has no
  // coefficient; a NaN product runs on to a NaN coefficient.
  const Longs undefined = constant | (d <= 0.0);
  return undefined ? Splat<Doubles>(static_cast<double>(kUndefined)) : r;
}

// Coefficients of kUnits * kDoubleLanes adjacent lanes starting at lane e.
// Lane l keeps the five sums of the scalar code for the shifted segment at
// g + e + l, each added in ascending sample order.
template <int kUnits, bool kWidened>
void SweepBlock(const float* f, const Shifted& in, std::int64_t e, std::int32_t s,
                const FixedSums& fixed, float* out) {
  constexpr int kLanes = kDoubleLanes;
  const float* g = in.g + e;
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
      if constexpr (kWidened) {
        sum_g[u] += Load<Doubles>(in.widened + e + i + u * kLanes);
        sum_gg[u] += Load<Doubles>(in.squares + e + i + u * kLanes);
      } else {
        varies[u] |= gi != first[u];
        sum_g[u] += Widen(gi);
        sum_gg[u] += Widen(gi * gi);
      }
      sum_fg[u] += Widen(fi * gi);
    }
  }
  for (int u = 0; u < kUnits; ++u) {
    Longs constant;
    if constexpr (kWidened) {
      constant = Load<Doubles>(in.varies + e + u * kLanes) == 0.0;
    } else {
      constant = WidenMask(varies[u]) == 0;
    }
    Store(out + e + u * kLanes,
          Narrow(Coefficients(sum_g[u], sum_gg[u], sum_fg[u], constant, fixed)));
  }
}

// Blocks of kUnits vectors of lanes over [0, lanes), lanes >= the block
// width. The last block is moved back to end at the last lane: the lanes it
// repeats get the same values again.
template <int kUnits, bool kWidened>
void SweepBlocks(const float* f, const Shifted& in, std::int32_t s, std::int64_t lanes,
                 const FixedSums& fixed, float* out) {
  constexpr std::int64_t kWidth = kUnits * kDoubleLanes;
  for (std::int64_t e = 0; e < lanes; e += kWidth) {
    if (e + kWidth > lanes) e = lanes - kWidth;
    SweepBlock<kUnits, kWidened>(f, in, e, s, fixed, out);
  }
}

template <bool kWidened>
void SweepAll(const float* f, const Shifted& in, std::int32_t s, std::int64_t lanes,
              const FixedSums& fixed, float* out) {
  constexpr int kUnitsPerBlock = 4;
  if (lanes >= kUnitsPerBlock * kDoubleLanes) {
    SweepBlocks<kUnitsPerBlock, kWidened>(f, in, s, lanes, fixed, out);
  } else {
    SweepBlocks<1, kWidened>(f, in, s, lanes, fixed, out);
  }
}

// One lane, the scalar code restated, for sweeps narrower than a vector.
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

// varies[l] = 1 when g[l .. l + s) holds two different samples, else 0.
// Lane l is constant exactly when no neighbouring pair inside it differs,
// so a running count of differing pairs over the sliding lane gives every
// lane at once. (A NaN differs from everything, itself included, as in the
// scalar test; s >= 2.)
void MarkVaryingLanes(const float* g, std::int32_t s, std::int64_t lanes, double* varies) {
  std::int64_t changes = 0;
  for (std::int64_t q = 0; q + 1 < s; ++q) changes += g[q] != g[q + 1];
  for (std::int64_t l = 0;; ++l) {
    varies[l] = changes != 0 ? 1.0 : 0.0;
    if (l + 1 == lanes) break;
    changes += (g[l + s - 1] != g[l + s]) - (g[l] != g[l + 1]);
  }
}

}  // namespace

void PearsonSweep(const float* fixed, const float* shifted, std::int32_t s,
                  std::int64_t lanes, float* out, double* scratch) {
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
  if (lanes < kDoubleLanes || s == 1) {
    for (std::int64_t e = 0; e < lanes; ++e) out[e] = SweepLane(fixed, shifted + e, s, sums);
    return;
  }
  if (s > kPearsonSweepWidened) {
    SweepAll<false>(fixed, Shifted{shifted, nullptr, nullptr, nullptr}, s, lanes, sums, out);
    return;
  }
  const std::int64_t span = lanes + s - 1;
  double* const lane_varies = scratch;
  double* const widened = scratch + lanes;
  double* const squares = widened + span;
  MarkVaryingLanes(shifted, s, lanes, lane_varies);
  for (std::int64_t q = 0; q < span; ++q) {
    const float g = shifted[q];
    widened[q] = static_cast<double>(g);
    squares[q] = static_cast<double>(g * g);
  }
  SweepAll<true>(fixed, Shifted{shifted, widened, squares, lane_varies}, s, lanes, sums, out);
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
