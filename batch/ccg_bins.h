#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "corrkit/corrkit.h"

// The bins of the spike-train correlogram and what its bins are divided by.
// Coincidences are counted at every integer lag d = t_b - t_a of -W..W (W
// the largest lag any bin holds) and the lags summed into bins; the counts
// are exact integers, carried in doubles (exact below 2^53) until the
// normalisation, which both the merged walk and the pairwise runner take
// from here so that the two give the same bits.

namespace corrkit::batch {

struct CcgBins {
  CcgParameters request;
  std::int64_t window = 0;  // W: lags -W..W are counted
  // Bin k holds the lags [edges[k], edges[k + 1]).
  std::vector<std::int64_t> edges;
  std::vector<std::int64_t> lag_counts;
  std::vector<double> centres;
  std::size_t count() const { return lag_counts.size(); }
  // The bin of lag 0.
  std::size_t zero_bin() const { return static_cast<std::size_t>(request.half); }
};

// W for a request with B >= 1 and K >= 1: centred, K B + floor((B - 1) / 2)
// (the last lag that rounds to K); floor, K B (lag K B itself lies past the
// last bin, -K B .. K B - 1, and is counted but never binned).
std::int64_t CcgLagWindow(const CcgParameters& request);

// The bins of a request the plan accepted.
CcgBins MakeCcgBins(const CcgParameters& request);

// The counts of the lags d = first .. last (inclusive), origin[d] (or
// origin[-d] when `mirrored`: a row of lags 0..W read as lags -W..0),
// added into the bins they fall in (binned[k] += ...); lags outside every
// bin are skipped.
void AddLagsToBins(const CcgBins& bins, const std::int64_t* origin, bool mirrored,
                   std::int64_t first, std::int64_t last, double* binned);
void AddLagsToBins(const CcgBins& bins, const std::int32_t* origin, bool mirrored,
                   std::int64_t first, std::int64_t last, double* binned);

// The coincidences expected under independence within trials: a trial of L
// units with n_a and n_b events uniformly placed expects n_a n_b (L - |d|)
// / L^2 of them at lag d (|d| < L). Trials of one length are summed into
// one term, so hundreds of equal trials cost one term per bin.
class ExpectedPairs {
 public:
  void Clear() { terms_.clear(); }
  // A trial of `length` units with `pairs` event pairs (n_a n_b, or
  // n_a (n_a - 1) where an event does not pair with itself).
  void Add(std::int64_t length, std::int64_t pairs);
  // The expected count of every bin, into expected[0 .. bins).
  void Bins(const CcgBins& bins, double* expected) const;

 private:
  std::vector<std::pair<std::int64_t, double>> terms_;  // (L, pairs), ascending L
};

// Binned counts (exact integers) normalised in place: `references` is the
// reference train's events in the trials, `expected` the pair's expected
// counts (kExpected only; may be null otherwise).
void NormalizeCcgRow(const CcgBins& bins, double references, const ExpectedPairs* expected,
                     double* row, std::vector<double>& scratch);

}  // namespace corrkit::batch
