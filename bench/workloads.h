#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"

// Pieces shared by the engine benchmarks: the generated recordings (fixed
// seeds, so every run times the same data) and the choice of the code path
// to time.

namespace corrkit::bench {

// Two channels of n samples sharing an oscillation of the given period (in
// samples), the second 7 samples later, each with its own noise.
inline void OscillatingPair(std::int64_t n, double period, std::vector<float>& a,
                            std::vector<float>& b) {
  a.resize(static_cast<std::size_t>(n));
  b.resize(static_cast<std::size_t>(n));
  std::mt19937 rng(12345);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const double omega = 2.0 * 3.14159265358979323846 / period;
  for (std::int64_t i = 0; i < n; ++i) {
    a[i] = static_cast<float>(2.0 * std::sin(omega * static_cast<double>(i))) + noise(rng);
    b[i] = static_cast<float>(2.0 * std::sin(omega * static_cast<double>(i - 7))) + noise(rng);
  }
}

// Two spike trains over `trials` trials of `trial_length` units. Per trial:
// the first train Poisson at `rate` (events per unit); the second Poisson at
// 70 % of it plus a copy of 30 % of the first train's events moved by lag +-
// jitter, kept inside the trial.
inline void SpikePair(std::int32_t trials, std::int32_t trial_length, double rate,
                      std::int32_t lag, std::int32_t jitter_width, std::vector<std::int32_t>& a,
                      std::vector<std::int32_t>& b) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::int32_t> jitter(-jitter_width, jitter_width);
  auto poisson = [&](double r, std::int64_t t0, std::int64_t t1, std::vector<std::int32_t>& out) {
    std::exponential_distribution<double> interval(r);
    for (double t = static_cast<double>(t0) + interval(rng); t < static_cast<double>(t1);
         t += interval(rng)) {
      out.push_back(static_cast<std::int32_t>(t));
    }
  };
  for (std::int64_t c = 0; c < trials; ++c) {
    const std::int64_t t0 = c * trial_length, t1 = t0 + trial_length;
    const std::size_t first_a = a.size(), first_b = b.size();
    poisson(rate, t0, t1, a);
    poisson(0.7 * rate, t0, t1, b);
    for (std::size_t i = first_a; i < a.size(); ++i) {
      const std::int64_t t = static_cast<std::int64_t>(a[i]) + lag + jitter(rng);
      if (unit(rng) < 0.3 && t >= t0 && t < t1) b.push_back(static_cast<std::int32_t>(t));
    }
    std::sort(b.begin() + static_cast<std::ptrdiff_t>(first_b), b.end());
  }
}

// The code paths of an engine with per-target kernels.
enum class Path { kReference, kBaseline, kAvx2, kAvx512, kDispatched };

// Points `engine` at the path's kernel (none for the reference, the
// engine's own choice for the dispatched default). False, with the state
// skipped, when this build or CPU lacks the target.
template <class Engine, class Kernels>
bool UsePath(benchmark::State& state, Engine& engine, const Kernels& kernels, Path path) {
  const simd::InstructionSet sets[] = {simd::InstructionSet::kBaseline,
                                       simd::InstructionSet::kAvx2,
                                       simd::InstructionSet::kAvx512};
  if (path == Path::kReference) {
    engine.UseReference(true);
  } else if (path != Path::kDispatched) {
    const simd::InstructionSet set = sets[static_cast<int>(path) - 1];
    if (kernels.For(set) == nullptr || !simd::CpuSupports(set)) {
      state.SkipWithError("instruction set not compiled or not supported by this CPU");
      return false;
    }
    engine.UseKernel(kernels.For(set));
  }
  return true;
}

}  // namespace corrkit::bench
