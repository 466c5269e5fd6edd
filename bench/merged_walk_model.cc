// A model of the merged coincidence walk, apart from the library, to show
// what bounds it: all pairs of 300 Poisson trains at 5 Hz (time stamps in
// ms), W = 25, lags 0..W, one reference train's row of counters at a time.
// The keys of the merged list are train x (W + 1) + time, so that a
// reference event at t adds 1 at row[key - t]; first[u] is the position of
// the first event at u or later.
//
// - InCache: the trains of the same rates over 1/64 of the time, each
//   reference walked 64 times over, so that list, index and row stay in
//   the caches: the increments alone, read one key at a time or four at a
//   time (about as many increments as the whole recording makes).
// - Prefetching: the whole list, runs fetched ahead as the library does.
// - Grouped: `group` reference trains walked together through time tiles
//   of `tile` units, so that each part of the list is read once per group.
//
// Each reports the increments it made as a counter: the variants over the
// whole recording make the same number.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "bench/workloads.h"

namespace {

constexpr int kUnits = 300, kWindow = 25, kStride = kWindow + 1;
constexpr std::int64_t kSpan = 1000000;

struct Model {
  std::int64_t span = 0;
  std::vector<std::vector<std::int32_t>> trains;
  std::vector<std::int32_t> first, keys;
  std::int64_t First(std::int64_t u) const { return first[std::clamp<std::int64_t>(u, 0, span)]; }
};

Model MakeModel(std::int64_t span) {
  Model m;
  m.span = span;
  m.trains = corrkit::bench::PoissonTrains(kUnits, 0.005, span);
  m.first.assign(static_cast<std::size_t>(span) + 2, 0);
  for (const auto& train : m.trains) {
    for (std::int32_t u : train) ++m.first[u + 1];
  }
  for (std::int64_t u = 0; u <= span; ++u) m.first[u + 1] += m.first[u];
  m.keys.resize(m.first[span + 1]);
  std::vector<std::int32_t> place(m.first.begin(), m.first.end());
  for (int j = 0; j < kUnits; ++j) {
    for (std::int32_t u : m.trains[j]) m.keys[place[u]++] = j * kStride + u;
  }
  return m;
}

const Model& Whole() {
  static const Model m = MakeModel(kSpan);
  return m;
}

// A recording of the same rates over 1/64 of the time.
const Model& Part() {
  static const Model m = MakeModel(kSpan / 64);
  return m;
}

template <bool kFourAtOnce>
inline void CountRun(const std::int32_t* keys, std::int64_t begin, std::int64_t end,
                     std::int32_t* row) {
  std::int64_t e = begin;
  if (kFourAtOnce) {
    for (; e + 4 <= end; e += 4) {
      const std::int32_t k0 = keys[e], k1 = keys[e + 1], k2 = keys[e + 2], k3 = keys[e + 3];
      ++row[k0];
      ++row[k1];
      ++row[k2];
      ++row[k3];
    }
  }
  for (; e < end; ++e) ++row[keys[e]];
}

std::int64_t Sum(const std::vector<std::int32_t>& row) {
  return std::accumulate(row.begin(), row.end(), std::int64_t{0});
}

template <bool kFourAtOnce>
void BM_InCache(benchmark::State& state) {
  const Model& m = Part();
  std::vector<std::int32_t> row(kUnits * kStride);
  std::int64_t counted = 0;
  for (auto _ : state) {
    counted = 0;
    for (const auto& train : m.trains) {
      std::fill(row.begin(), row.end(), 0);
      for (int pass = 0; pass < 64; ++pass) {
        for (std::int32_t t : train) {
          CountRun<kFourAtOnce>(m.keys.data(), m.First(t), m.First(t + kWindow + 1),
                                row.data() - t);
        }
      }
      counted += Sum(row);
    }
    benchmark::DoNotOptimize(counted);
  }
  state.counters["increments"] = static_cast<double>(counted);
  state.counters["ns/increment"] = benchmark::Counter(
      static_cast<double>(counted), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_InCache<false>)->Name("BM_InCache/one_key_at_a_time")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InCache<true>)->Name("BM_InCache/four_keys_at_a_time")->Unit(benchmark::kMillisecond);

void BM_Prefetching(benchmark::State& state) {
  const Model& m = Whole();
  constexpr std::int64_t kIndexAhead = 8, kRunAhead = 4;
  std::vector<std::int32_t> row(kUnits * kStride);
  std::int64_t counted = 0;
  for (auto _ : state) {
    counted = 0;
    for (const auto& train : m.trains) {
      std::fill(row.begin(), row.end(), 0);
      const auto n = static_cast<std::int64_t>(train.size());
      std::int64_t ring_from[kRunAhead], ring_to[kRunAhead];
      auto find = [&](std::int64_t q) {
        const std::int64_t from = m.First(train[q]), to = m.First(train[q] + kWindow + 1);
        for (std::int64_t e = from; e < to; e += 16) __builtin_prefetch(m.keys.data() + e);
        if (from < to) __builtin_prefetch(m.keys.data() + to - 1);
        ring_from[q % kRunAhead] = from;
        ring_to[q % kRunAhead] = to;
      };
      for (std::int64_t q = 0; q < std::min(n, kRunAhead); ++q) find(q);
      for (std::int64_t q = 0; q < n; ++q) {
        if (q + kIndexAhead < n) {
          __builtin_prefetch(m.first.data() + train[q + kIndexAhead]);
          __builtin_prefetch(m.first.data() + train[q + kIndexAhead] + kWindow + 1);
        }
        const std::int64_t from = ring_from[q % kRunAhead], to = ring_to[q % kRunAhead];
        if (q + kRunAhead < n) find(q + kRunAhead);
        CountRun<true>(m.keys.data(), from, to, row.data() - train[q]);
      }
      counted += Sum(row);
    }
    benchmark::DoNotOptimize(counted);
  }
  state.counters["increments"] = static_cast<double>(counted);
}
BENCHMARK(BM_Prefetching)->Unit(benchmark::kMillisecond);

void BM_Grouped(benchmark::State& state) {
  const Model& m = Whole();
  const auto group = static_cast<std::size_t>(state.range(0));
  const std::int64_t tile = state.range(1);
  const std::size_t row_size = kUnits * kStride;
  std::vector<std::int32_t> rows(group * row_size);
  std::vector<std::size_t> next(group);
  std::int64_t counted = 0;
  for (auto _ : state) {
    counted = 0;
    for (std::size_t i0 = 0; i0 < m.trains.size(); i0 += group) {
      const std::size_t members = std::min(group, m.trains.size() - i0);
      std::fill(rows.begin(), rows.end(), 0);
      std::fill(next.begin(), next.end(), 0);
      for (std::int64_t t0 = 0; t0 < m.span; t0 += tile) {
        const std::int64_t t1 = std::min(m.span, t0 + tile);
        for (std::size_t g = 0; g < members; ++g) {
          const auto& train = m.trains[i0 + g];
          std::int32_t* row = rows.data() + g * row_size;
          for (std::size_t& q = next[g]; q < train.size() && train[q] < t1; ++q) {
            CountRun<true>(m.keys.data(), m.First(train[q]), m.First(train[q] + kWindow + 1),
                           row - train[q]);
          }
        }
      }
      for (std::size_t g = 0; g < members; ++g) {
        counted += std::accumulate(rows.begin() + g * row_size, rows.begin() + (g + 1) * row_size,
                                   std::int64_t{0});
      }
    }
    benchmark::DoNotOptimize(counted);
  }
  state.counters["increments"] = static_cast<double>(counted);
}
BENCHMARK(BM_Grouped)->ArgNames({"group", "tile"})
    ->Args({4, 8192})->Args({8, 4096})->Args({16, 2048})->Unit(benchmark::kMillisecond);

}  // namespace
