#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch/pair_workers.h"
#include "batch/plan.h"

// Coincidence counts of every pair of many event trains, with work that
// grows with the coincidences rather than with pairs x train length.
//
// The events of all trains of set B in one trial are merged into one
// time-ordered list. A reference train of set A then walks its events of the
// trial against that list with a sliding window [t - W, t + W]: every event
// in the window is a coincidence of the reference train with the window
// event's train, at lag (its time - t). The counts go into the reference
// train's row of bins (nB x (2W + 1)), which stays in cache; reference
// trains are independent and run side by side. The counts are the integers
// the pairwise engine gives, and so is the normalisation by the reference
// events of the trials that both trains reach.

namespace corrkit::batch {

struct MergedEvent {
  std::int32_t time;   // from the trial's onset
  std::int32_t train;  // index into B
};

// The merged lists, one per trial; built trial by trial (Build may run for
// different trials side by side).
class MergedTrials {
 public:
  explicit MergedTrials(const Plan& plan) : plan_(plan), trials_(plan.trial_count()) {}
  void Build(std::size_t trial);
  const std::vector<MergedEvent>& Trial(std::size_t trial) const { return trials_[trial]; }

 private:
  const Plan& plan_;
  std::vector<std::vector<MergedEvent>> trials_;
};

// Whether a request goes through the merged walk: all pairs of two event
// sets, coincidences, no per-trial results, and enough trains in B for the
// merge to pay.
bool UsesMergedWalk(const Plan& plan);

class MergedCoincidenceWorker {
 public:
  MergedCoincidenceWorker(const Plan& plan, const MergedTrials& merged);
  // The rows of reference train i of A against every train of B.
  void RunReference(std::size_t i, const Outputs& out, const std::atomic<bool>& stop);

 private:
  const Plan& plan_;
  const MergedTrials& merged_;
  std::vector<std::int64_t> row_;        // nB x bins counts
  std::vector<std::int64_t> references_;  // per train of B
  std::vector<std::int32_t> events_;      // one trial of the reference train
};

}  // namespace corrkit::batch
