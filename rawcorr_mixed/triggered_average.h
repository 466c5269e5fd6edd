#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/classic_bins.h"
#include "core/constants.h"
#include "rawcorr_mixed/event_windows.h"

// The classic event-triggered average of a sampled signal: for every lag d in
// -W..+W, the samples X[t + d] found d time units after each event t of an
// event train, summed and divided by their number, optionally scaled by the
// number of events. Times are in sampling units: sample i lies at time i.
//
// Events are taken trial by trial: an event at time t belongs to trial
// c = t / T (truncating toward zero) and reaches only the samples of that
// trial, [c*T, min((c+1)*T - 1, N - 1)]. Bin k holds lag d = k - W, so
// positive lags look at samples after the event. Each bin receives its
// samples in single precision, in the order of the events in the train; the
// sums depend on that order, which the loops keep.
//
// Two implementations give the same bits: the reference walks one event and
// one sample at a time in plain C++; the default hands each event run to an
// AddEventWindows kernel, the dispatched target unless UseKernel chose
// another, and counts each event's samples as the two ends
// of its window, summed up once after the walk.

namespace corrkit {

class TriggeredAverage : public ClassicBins<TriggeredAverage> {
 public:
  using FirstElement = std::int32_t;
  using SecondElement = float;
  // Reads only the samples within W of an event, so that the entry frame
  // converts only those.
  static constexpr bool kReadsEventWindowsOnly = true;

  // Setup (ClassicBins) allocates the 2W + 1 bin sums and sample counts.
  TriggeredAverage();
  ~TriggeredAverage() { Release(); }

  // Selects the reference walk (true) or the dispatched kernel (false, the
  // default: the widest tested target the CPU runs, see core/simd/dispatch.h)
  // for later calls; UseKernel picks one kernel.
  void UseReference(bool reference);
  void UseKernel(EventWindowsKernel kernel) { kernel_ = kernel; }

  // Borrows the event train E[0 .. m) (expected ascending; never reordered)
  // and the signal X[0 .. n) for the duration of the call, and leaves the
  // published row in Correlogram(). An empty or absent input marks every bin
  // undefined. Flag 1 gives the plain mean per bin; every other value the
  // mean times the number of processed events. A bin that no sample reached
  // is UNDEFINED_VALUE. Allocates nothing.
  void Compute(const std::int32_t* events, std::int32_t m, const float* samples,
               std::int32_t n, std::int32_t normalize);

  // The same accumulation for callers that lay out the trials themselves:
  // Begin empties the bins, every AddTrial adds one trial given its events
  // (times from the trial's first sample) and its samples (borrowed for the
  // call), in the order the sums are to be taken, and Finish completes the
  // counts and normalises. A trial with fewer than two samples adds nothing
  // and its events are not counted.
  void Begin() { ResetBins(); }
  void AddTrial(const std::int32_t* events, std::int32_t m, const float* samples,
                std::int32_t n);
  void Finish(std::int32_t normalize);
  // A flag that, once set, ends AddTrial between two stretches of the
  // trial's events, leaving the sums partial: a caller that stops discards
  // them. Every bin still takes its samples in the order of the events.
  // Null (the default): the trial in one go.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // Finish's first step alone: the sample counts complete, the bins still
  // raw sums (for per-trial sums).
  void CompleteCounts();

  // The 2W + 1 bin sums: after Compute the published row.
  const float* Correlogram() const { return sums_.get(); }
  // The 2W + 1 sample counts; never published, read by the tests.
  const std::int32_t* SampleCounts() const { return counts_.get(); }
  // Events that ProcessTrial went through since Compute or Begin.
  std::int32_t ProcessedEvents() const { return processed_events_; }

 private:
  friend class ClassicBins<TriggeredAverage>;
  template <class Visit>
  void Bins(Visit&& visit) {
    visit(sums_, 0.0f, UNDEFINED_VALUE);
    visit(counts_, std::int32_t{0}, std::int32_t{0});
    visit(count_steps_, std::int32_t{0}, std::int32_t{0});
  }
  void ResetBins() {
    ClassicBins::ResetBins();
    processed_events_ = 0;
  }
  void MarkBinsUndefined() {
    ClassicBins::MarkBinsUndefined();
    processed_events_ = 0;
  }

  // Adds, for every event E[first .. last] of one run in order, the samples
  // of [start, end] within W of it, and counts the event as processed.
  // Requires last < m and end < n of the arrays Compute borrowed; a run with
  // a negative position or range (a negative trial), or with first > last,
  // is ignored and its events are not counted. Only valid inside Compute
  // or AddTrial; Compute and Finish (CompleteCounts) complete the sample
  // counts after the walk. Runs the selected kernel.
  void ProcessTrial(std::int32_t first, std::int32_t last, std::int32_t start,
                    std::int32_t end);
  // The same through the reference walk, counting directly.
  void ProcessTrialReference(std::int32_t first, std::int32_t last, std::int32_t start,
                             std::int32_t end);
  void Normalise(std::int32_t normalize);

  // Events per stretch of a trial under a stop flag (windows of a few
  // thousand samples each: milliseconds of work).
  static constexpr std::int32_t kStretch = 4096;
  const std::atomic<bool>* stop_ = nullptr;
  LagBins<float> sums_;
  std::int32_t processed_events_ = 0;
  const std::int32_t* events_ = nullptr;
  const float* samples_ = nullptr;
  LagBins<std::int32_t> counts_;
  // Per bin, the number of windows that start there minus those that ended
  // just before: the running sum over the bins is each bin's sample count.
  LagBins<std::int32_t> count_steps_;
  EventWindowsKernel kernel_ = nullptr;
};

}  // namespace corrkit
