#pragma once

#include <cstdint>

// Vector types for kernel sources compiled by corrkit_add_simd_kernels: the
// compiler's vector extensions at the widest width of the target being built
// (16 bytes for the baseline, 32 for AVX2, 64 for AVX-512F). Element-wise
// operators are the IEEE operations of the scalar code, lane by lane, so a
// kernel written with them gives the same bits as its scalar model as long as
// it keeps each lane's order of operations.
//
// Include from kernel sources only (see core/simd/dispatch.h for the rules);
// everything here lives in the target's namespace.

#ifndef CORRKIT_SIMD_NAMESPACE
#error "vectors.h is for kernel sources built by corrkit_add_simd_kernels"
#endif

#if defined(__AVX512F__) || defined(__AVX__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {

#if defined(__AVX512F__)
inline constexpr int kVectorBytes = 64;
#elif defined(__AVX__)
inline constexpr int kVectorBytes = 32;
#else
inline constexpr int kVectorBytes = 16;
#endif

// One register of doubles, and as many floats, 32-bit and 64-bit integers
// (the floats fill half a register: they convert to exactly one Doubles).
inline constexpr int kDoubleLanes = kVectorBytes / 8;
typedef double Doubles __attribute__((vector_size(kVectorBytes)));
typedef std::int64_t Longs __attribute__((vector_size(kVectorBytes)));
typedef float HalfFloats __attribute__((vector_size(kVectorBytes / 2)));
typedef std::int32_t HalfInts __attribute__((vector_size(kVectorBytes / 2)));

// A whole register of floats and of 32-bit integers.
inline constexpr int kFloatLanes = kVectorBytes / 4;
typedef float Floats __attribute__((vector_size(kVectorBytes)));
typedef std::int32_t Ints __attribute__((vector_size(kVectorBytes)));

// 0, 1, ..., kFloatLanes - 1: each lane's own index.
inline Ints LaneIndex() {
  Ints v = {};
  for (int l = 0; l < kFloatLanes; ++l) v[l] = l;
  return v;
}

// The smaller and the larger of two positions, for kernels, which may not
// use std::min and std::max.
inline std::int64_t Lesser(std::int64_t x, std::int64_t y) { return x < y ? x : y; }
inline std::int64_t Greater(std::int64_t x, std::int64_t y) { return x > y ? x : y; }

// Register tiles of bins: `whole` vectors of bins, at bins 0, kFloatLanes,
// 2 kFloatLanes, ..., shared out as evenly as possible over the fewest tiles
// of at most kMaxVectors vectors. tile(size, first_vector, last) is called
// for each tile in ascending order, where decltype(size)::kVectors is the
// tile's vector count as a constant (so that the kernel's tile can keep its
// sums in registers) and `last` marks the final tile.
template <int n>
struct TileSize {
  static constexpr int kVectors = n;
};

template <int n, int kMaxVectors, class Tile>
inline void CallTile(std::int64_t vectors, std::int64_t first_vector, bool last, Tile& tile) {
  if constexpr (n < kMaxVectors) {
    if (vectors != n) return CallTile<n + 1, kMaxVectors>(vectors, first_vector, last, tile);
  }
  tile(TileSize<n>{}, first_vector, last);
}

// How ForEachTile splits `whole` vectors: the fewest tiles of at most
// kMaxVectors, their sizes differing by at most one.
template <int kMaxVectors>
constexpr std::int64_t TileCount(std::int64_t whole) {
  return (whole + kMaxVectors - 1) / kMaxVectors;
}
template <int kMaxVectors>
constexpr std::int64_t SmallestTile(std::int64_t whole) {
  return whole / TileCount<kMaxVectors>(whole);
}

template <int kMaxVectors, class Tile>
inline void ForEachTile(std::int64_t whole, Tile&& tile) {
  const std::int64_t tiles = TileCount<kMaxVectors>(whole);
  std::int64_t next = 0;
  for (std::int64_t t = 0; t < tiles; ++t) {
    const std::int64_t vectors = whole / tiles + (t < whole % tiles ? 1 : 0);
    CallTile<1, kMaxVectors>(vectors, next, t + 1 == tiles, tile);
    next += vectors;
  }
}

// Every lane equal to value. value - (+0.0) is value exactly (-0.0 and NaN
// included), and the compiler folds it into a broadcast.
template <class Vector, class Scalar>
inline Vector Splat(Scalar value) {
  return value - Vector{};
}

// Unaligned loads and stores.
template <class Vector, class Scalar>
inline Vector Load(const Scalar* p) {
  Vector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class Vector, class Scalar>
inline void Store(Scalar* p, Vector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Floats to doubles in one instruction where the target has it (GCC 12 splits
// the generic conversion into halves). The AVX-512 intrinsics are the
// zero-masked forms with every lane selected: the plain ones trip GCC 12's
// uninitialised-value warning inside its own header.
inline Doubles Widen(HalfFloats v) {
#if defined(__AVX512F__)
  return reinterpret_cast<Doubles>(
      _mm512_maskz_cvtps_pd(static_cast<__mmask8>(0xFF), reinterpret_cast<__m256>(v)));
#elif defined(__AVX__)
  return reinterpret_cast<Doubles>(_mm256_cvtps_pd(reinterpret_cast<__m128>(v)));
#else
  return __builtin_convertvector(v, Doubles);
#endif
}
inline HalfFloats Narrow(Doubles v) { return __builtin_convertvector(v, HalfFloats); }
inline Longs WidenMask(HalfInts m) { return __builtin_convertvector(m, Longs); }

// Correctly rounded square root, lane by lane.
inline Doubles Sqrt(Doubles v) {
#if defined(__AVX512F__)
  return reinterpret_cast<Doubles>(
      _mm512_maskz_sqrt_pd(static_cast<__mmask8>(0xFF), reinterpret_cast<__m512d>(v)));
#elif defined(__AVX__)
  return reinterpret_cast<Doubles>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
#elif defined(__SSE2__)
  return reinterpret_cast<Doubles>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
#else
  for (int i = 0; i < kDoubleLanes; ++i) v[i] = __builtin_sqrt(v[i]);
  return v;
#endif
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
