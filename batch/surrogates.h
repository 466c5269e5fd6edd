#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch/pair_workers.h"
#include "batch/plan.h"

// Surrogate correlograms and the bands and p-values made from them. Each
// surrogate is fixed by the seed before any work: which trial of B meets
// each trial of A (shift, shuffle), or the stream that jitters the events
// (B's trains; A's train against sampled B); a pair's surrogates are
// computed by the same runners as
// its observed correlogram and reduced in surrogate order, so the bands do
// not depend on how the work was split.

namespace corrkit::batch {

struct SurrogatePlan {
  SurrogateMethod method = SurrogateMethod::kNone;
  std::size_t count = 0;
  double alpha = 0.05;
  std::uint64_t seed = 0;
  // shift: per surrogate its shift s, trial k of A meeting trial
  // (k + s) mod K of B (computed where it is used: K - 1 shifts of K
  // trials would be a K x K table).
  std::vector<std::int64_t> shifts;
  // shuffle: per surrogate, the trial of B that meets each trial of A.
  std::vector<std::vector<std::uint32_t>> partners;

  // The trial of B that meets trial k of A (of K) in surrogate s.
  std::size_t Partner(std::size_t s, std::size_t k, std::size_t k_count) const {
    return method == SurrogateMethod::kShift
               ? (k + static_cast<std::size_t>(shifts[s])) % k_count
               : partners[s][k];
  }
  // jitter: per surrogate, its window and stream.
  std::vector<Jitter> jitters;
};

// Draws the pairings of a surrogate request that MakePlan accepted with
// the plan (it refuses the others).
SurrogatePlan MakeSurrogatePlan(const Plan& plan, const SurrogateRequest& request);

// Bands, p-values of one pair from its surrogates x[s * bins + k] and its
// observed row; written at out_*[k], and the pair's global p-value at
// *global_p.
struct SurrogateRows {
  double* mean;
  double* lower;
  double* upper;
  double* global_lower;
  double* global_upper;
  double* p;
  double* corrected;
  double* global_p;
};
void ReduceSurrogates(const std::vector<double>& x, std::size_t count, std::size_t bins,
                      double alpha, const double* observed, const SurrogateRows& out,
                      std::vector<double>& scratch);

// The surrogate correlograms of one pair into x (count x bins).
void RunSurrogates(CorrelogramRunner& runner, const Plan& plan, const SurrogatePlan& surrogates,
                   std::size_t p, std::size_t first, std::size_t last, std::vector<double>& x,
                   const std::atomic<bool>& stop);

}  // namespace corrkit::batch
