#pragma once

#include <cstddef>

#include "batch/plan.h"
#include "batch/surrogates.h"

// The memory a run of a plan takes besides its result, known from the plan
// alone: what a host needs to hold beside the result's arrays, and what a
// caller checks against the machine before a long call. Every allocation it
// counts is marked "counted in WorkingBytes" where it is made, so that a
// change there is made here too.

namespace corrkit::batch {

// The parts of a run's working memory, in bytes; each an upper bound of
// what that part holds at its largest.
struct WorkingMemory {
  // The layout made again by a run on other (or refilled) data: the views,
  // trials, spans, pairs, bins and surrogate pairings, beside the old ones
  // until the new ones are accepted.
  std::size_t tables = 0;
  // The observed correlograms: the runners of every thread (engine bins,
  // converted samples, event times), the merged walk's lists and rows, the
  // FFT tiles' spectra.
  std::size_t observed = 0;
  // The surrogates: every pair's surrogate correlograms kept for the
  // quantiles, their runners, the reduction's scratch.
  std::size_t surrogates = 0;
  // Both include what FFTW allocates for their phase: its aligned arrays
  // (fftw_malloc) and an estimate of its transform plans, which live as
  // long as the process and are made once per transform length.
  // Threads, their states and the calls' small bookkeeping.
  std::size_t overhead = 0;

  // The observed correlograms and the surrogates run one after the other:
  // the run holds the larger of the two.
  std::size_t total() const {
    return tables + (observed > surrogates ? observed : surrogates) + overhead;
  }
};

// The working memory of a run of `plan` with `surrogates` on `threads`
// (>= 1) threads.
WorkingMemory WorkingMemoryOf(const Plan& plan, const SurrogatePlan& surrogates, int threads);

}  // namespace corrkit::batch
