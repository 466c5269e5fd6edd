// Compiled once per instruction-set target (cmake/CorrkitSimd.cmake); holds
// no code outside the target's namespace.

#include "rawcorr_events/coincidence_kernel.h"

#include "core/simd/vectors.h"

namespace corrkit {
namespace CORRKIT_SIMD_NAMESPACE {
namespace {

// A vector of time stamps, and the lanes of one that pass a comparison with
// a broadcast stamp as the low bits of a mask.
#if defined(__AVX512F__)
constexpr int kLanes = 16;
using Stamps = __m512i;
inline Stamps LoadStamps(const std::int32_t* p) { return _mm512_loadu_si512(p); }
inline Stamps Broadcast(std::int64_t x) { return _mm512_set1_epi32(static_cast<std::int32_t>(x)); }
inline unsigned Below(Stamps v, Stamps x) { return _mm512_cmplt_epi32_mask(v, x); }
inline unsigned AtMost(Stamps v, Stamps x) { return _mm512_cmple_epi32_mask(v, x); }
inline void StoreOffsets(std::int32_t* p, Stamps v, Stamps low) {
  _mm512_storeu_si512(p, _mm512_sub_epi32(v, low));
}
// Lanes from `skip` on move to the front (those beyond are left undefined).
constexpr bool kPairs = true;
inline void StoreOffsetsFrom(std::int32_t* p, Stamps v, Stamps low, std::int64_t skip) {
  const Stamps lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const Stamps from = _mm512_add_epi32(lanes, Broadcast(skip));
  // The zero-masked form with every lane selected: the plain one trips
  // GCC 12's uninitialised-value warning inside its own header.
  _mm512_storeu_si512(p, _mm512_maskz_permutexvar_epi32(static_cast<__mmask16>(0xFFFF), from,
                                                        _mm512_sub_epi32(v, low)));
}
#elif defined(__AVX2__)
constexpr int kLanes = 8;
using Stamps = __m256i;
inline Stamps LoadStamps(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline Stamps Broadcast(std::int64_t x) { return _mm256_set1_epi32(static_cast<std::int32_t>(x)); }
inline unsigned Mask(Stamps m) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}
inline unsigned Below(Stamps v, Stamps x) { return Mask(_mm256_cmpgt_epi32(x, v)); }
inline unsigned AtMost(Stamps v, Stamps x) { return ~Mask(_mm256_cmpgt_epi32(v, x)) & 0xFFu; }
inline void StoreOffsets(std::int32_t* p, Stamps v, Stamps low) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_sub_epi32(v, low));
}
// Lanes from `skip` on move to the front (those beyond are left undefined).
constexpr bool kPairs = true;
inline void StoreOffsetsFrom(std::int32_t* p, Stamps v, Stamps low, std::int64_t skip) {
  const Stamps from = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), Broadcast(skip));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                      _mm256_permutevar8x32_epi32(_mm256_sub_epi32(v, low), from));
}
#else
constexpr int kLanes = 4;
using Stamps = __m128i;
inline Stamps LoadStamps(const std::int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline Stamps Broadcast(std::int64_t x) { return _mm_set1_epi32(static_cast<std::int32_t>(x)); }
inline unsigned Mask(Stamps m) {
  return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
}
inline unsigned Below(Stamps v, Stamps x) { return Mask(_mm_cmplt_epi32(v, x)); }
inline unsigned AtMost(Stamps v, Stamps x) { return ~Mask(_mm_cmpgt_epi32(v, x)) & 0xFu; }
inline void StoreOffsets(std::int32_t* p, Stamps v, Stamps low) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_sub_epi32(v, low));
}
// Without a lane permutation each reference event loads its own vectors.
constexpr bool kPairs = false;
[[maybe_unused]] inline void StoreOffsetsFrom(std::int32_t*, Stamps, Stamps, std::int64_t) {}
#endif
static_assert(kLanes <= kCoincidencePadding, "the padding covers a whole vector");

// The lanes of an ascending vector that pass a comparison are its first
// ones: their number is the position of the first lane that fails.
inline std::int64_t Leading(unsigned mask) {
  return __builtin_ctz(~mask | (1u << kLanes));
}

// Reference events that share their loads where the target permutes lanes:
// consecutive windows overlap, so the vectors of two events are mostly the
// same, and the chain of loads from one window start to the next then runs
// once per pair.
constexpr int kTogether = 2;

// The index buffer is added into the bins once its fill passes this; a
// store of one vector beyond it stays inside the buffer.
constexpr std::int64_t kFlushAt = kCoincidenceIndices - kCoincidencePadding;

struct Bins {
  std::int64_t* lag_counts;
  std::int32_t* indices;
  std::int64_t fill;

  void Flush() {
    for (std::int64_t k = 0; k < fill; ++k) ++lag_counts[indices[k]];
    fill = 0;
  }
};

// One reference event at t. `start` is at or before its window's start and
// moves there. The stamps must hold one above t + w at least a vector before
// their end: the loads below stop at the vector that holds the first stamp
// above t + w, and the first of them that reaches the window's start.
[[maybe_unused]] inline void CountEvent(std::int64_t t, const std::int32_t* b, std::int64_t& start,
                       std::int64_t w, Bins& bins) {
  const Stamps low = Broadcast(t - w);
  for (;;) {
    const std::int64_t below = Leading(Below(LoadStamps(b + start), low));
    start += below;
    if (below < kLanes) break;
  }
  const Stamps high = Broadcast(t + w);
  for (std::int64_t j = start;; j += kLanes) {
    const Stamps v = LoadStamps(b + j);
    const std::int64_t partners = Leading(AtMost(v, high));
    StoreOffsets(bins.indices + bins.fill, v, low);
    bins.fill += partners;
    if (bins.fill > kFlushAt) bins.Flush();
    if (partners < kLanes) break;
  }
}

// kTogether consecutive reference events from the same vectors: those of
// the first event's window and on, up to the one past the last event's.
// `start` moves to the first event's window start; the stamps must hold one
// above the last event's t + w at least a vector before their end.
template <int kTogether>
inline void CountTogether(const std::int32_t* t, const std::int32_t* b, std::int64_t& start,
                          std::int64_t w, Bins& bins) {
  const Stamps low0 = Broadcast(t[0] - w);
  for (;;) {
    const std::int64_t below = Leading(Below(LoadStamps(b + start), low0));
    start += below;
    if (below < kLanes) break;
  }
  Stamps low[kTogether], high[kTogether];
  for (int e = 0; e < kTogether; ++e) {
    low[e] = Broadcast(static_cast<std::int64_t>(t[e]) - w);
    high[e] = Broadcast(static_cast<std::int64_t>(t[e]) + w);
  }
  for (std::int64_t j = start;; j += kLanes) {
    const Stamps v = LoadStamps(b + j);
    StoreOffsets(bins.indices + bins.fill, v, low[0]);
    bins.fill += Leading(AtMost(v, high[0]));
    std::int64_t through = 0;
    for (int e = 1; e < kTogether; ++e) {
      const std::int64_t before = Leading(Below(v, low[e]));
      through = Leading(AtMost(v, high[e]));
      StoreOffsetsFrom(bins.indices + bins.fill, v, low[e], before);
      bins.fill += through - before;
    }
    if (bins.fill > kFlushAt) bins.Flush();
    if (through < kLanes) break;
  }
}

// Reference events from a[i] on, while the last one handled plus w stays
// below `limit`.
inline void CountWhileBelow(const std::int32_t* a, std::int64_t n_a, std::int64_t& i,
                            const std::int32_t* b, std::int64_t& start, std::int64_t limit,
                            std::int64_t w, Bins& bins) {
  if constexpr (kPairs) {
    while (i + kTogether <= n_a &&
           static_cast<std::int64_t>(a[i + kTogether - 1]) + w < limit) {
      CountTogether<kTogether>(a + i, b, start, w, bins);
      i += kTogether;
    }
  } else {
    while (i < n_a && static_cast<std::int64_t>(a[i]) + w < limit) {
      CountEvent(a[i], b, start, w, bins);
      ++i;
    }
  }
}

// The remaining reference events, one stamp at a time, from a window start
// that no later event's window precedes.
void ScanEvents(const std::int32_t* a, std::int64_t n_a, std::int64_t i,
                const std::int32_t* b, std::int64_t n_b, std::int64_t start, std::int64_t w,
                std::int64_t* lag_counts) {
  for (; i < n_a; ++i) {
    const std::int64_t t = a[i];
    while (start < n_b && static_cast<std::int64_t>(b[start]) < t - w) ++start;
    for (std::int64_t j = start; j < n_b; ++j) {
      const std::int64_t d = static_cast<std::int64_t>(b[j]) - t;
      if (d > w) break;
      ++lag_counts[d + w];
    }
  }
}

}  // namespace

void CountCoincidences(const std::int32_t* a, std::int64_t n_a, const std::int32_t* b,
                       std::int64_t n_b, std::int64_t w, std::int64_t* lag_counts,
                       std::int32_t* indices, std::int32_t* tail, std::int64_t tail_capacity) {
  // The first stamp at or after the first window's start, which no later
  // window precedes either.
  std::int64_t first = 0, past = n_b;
  while (first < past) {
    const std::int64_t middle = first + (past - first) / 2;
    if (static_cast<std::int64_t>(b[middle]) < static_cast<std::int64_t>(a[0]) - w) {
      first = middle + 1;
    } else {
      past = middle;
    }
  }
  std::int64_t start = first;
  Bins bins{lag_counts, indices, 0};
  std::int64_t i = 0;
  // Straight from the train while a stamp a vector before its end lies
  // beyond the last window: every vector loaded ends at or before it.
  if (n_b >= kLanes) CountWhileBelow(a, n_a, i, b, start, b[n_b - kLanes], w, bins);

  const std::int64_t rest = n_b - start;
  if (rest <= tail_capacity) {
    // The padding lies beyond every window (a[n_a - 1] + w < INT32_MAX), so
    // every loop over the copy stops inside it.
    for (std::int64_t j = 0; j < rest; ++j) tail[j] = b[start + j];
    for (std::int64_t j = rest; j < rest + kLanes; ++j) tail[j] = INT32_MAX;
    std::int64_t tail_start = 0;
    CountWhileBelow(a, n_a, i, tail, tail_start, INT64_MAX, w, bins);
    bins.Flush();
    ScanEvents(a, n_a, i, tail, rest, tail_start, w, lag_counts);
  } else {
    bins.Flush();
    ScanEvents(a, n_a, i, b, n_b, start, w, lag_counts);
  }
}

}  // namespace CORRKIT_SIMD_NAMESPACE
}  // namespace corrkit
