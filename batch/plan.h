#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/ccg_bins.h"
#include "corrkit/corrkit.h"

// A request checked against its data and laid out for the workers: the
// method, the trials, where every train's events of every trial lie, and the
// engine parameters. Building it reads every input once (order of the event
// trains, the trial ranges) and refuses what cannot be computed, before any
// result is allocated.

namespace corrkit::batch {

// Refuses the request with ErrorKind::kInvalidArgument. `message` is
// "argument: what is wrong", the argument one of the library's names.
[[noreturn]] void Refuse(const std::string& message);
// The same about `argument`, whose `text` holds positions ({0}, {1}, ...:
// the 0-based indices a front end shows in its own base) or other
// arguments' names ({b}); see Error.
[[noreturn]] void Refuse(const char* argument, const std::string& text,
                         std::vector<std::int64_t> positions = {});

// The text of a message (up to 255 characters) whose every value is an
// integer printed with %lld.
template <class... Values>
std::string Format(const char* format, Values... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, static_cast<long long>(values)...);
  return text;
}

// One trial as the engines see it: the samples [onset, sample_end) and the
// events [onset, event_end). The two ends differ only for the last trial of
// a fixed layout against a sampled signal, whose events past the signal's
// end still count as the trial's events.
struct PlannedTrial {
  std::int64_t onset = 0;
  std::int64_t sample_end = 0;
  std::int64_t event_end = 0;
  // Event trains x events: times are handed to the engine less this
  // multiple of S, which keeps the segment grid and every time positive.
  std::int64_t event_base = 0;
};

// Positions [first, last) of one train's events in one trial.
struct EventSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t size() const { return last - first; }
};

struct Plan {
  Method method = Method::kPearson;
  bool scaled = true;
  std::int32_t segment = 0;
  // W: lags -W..W (for the spike-train correlogram, the largest lag any
  // of its bins holds).
  std::int32_t window = 0;
  std::int32_t flag = 0;  // Fisher (0/1) or the normalisation flag
  // Lagged products only: summed directly or through FFTs.
  ClassicAlgorithm algorithm = ClassicAlgorithm::kDirect;
  // The trial length handed to the engines' Setup: the fixed length, or a
  // value that passes their parameter test when trials come as a list.
  std::int32_t setup_trial_length = 0;
  std::size_t bins = 0;
  // Spike-train correlograms: the bins, and whether pairs (i, i) are
  // autocorrelograms (B omitted), whose events do not pair with
  // themselves unless the request keeps self-pairs.
  CcgBins ccg;
  bool autocorrelograms = false;
  // The whole recording as one trial: its range.
  bool whole = false;
  TrialRange span;

  const DataSet* a = nullptr;
  const DataSet* b = nullptr;  // never null: a when the request had none
  std::vector<PlannedTrial> trials;
  // spans_a[train * K + trial], likewise for b (empty for sampled sets).
  std::vector<EventSpan> spans_a, spans_b;
  // The largest number of events one train has in one trial, per set.
  std::int64_t max_trial_events_a = 0, max_trial_events_b = 0;
  std::int64_t max_trial_samples = 0;

  // Every pair of A x B (a-major), or the listed ones.
  bool all_pairs = true;
  std::size_t pair_count = 0;
  std::vector<PairIndex> pairs;  // the listed pairs only
  bool keep_trials = false;
  bool with_surrogates = false;
  int threads = 1;

  std::size_t trial_count() const { return trials.size(); }
  PairIndex Pair(std::size_t p) const {
    return all_pairs ? PairIndex{p / b->size(), p % b->size()} : pairs[p];
  }
  const EventSpan& SpanA(std::size_t train, std::size_t trial) const {
    return spans_a[train * trials.size() + trial];
  }
  const EventSpan& SpanB(std::size_t train, std::size_t trial) const {
    return spans_b[train * trials.size() + trial];
  }
};

// Checks the request against the data and lays it out; refuses with
// ErrorKind::kInvalidArgument and a message naming the argument.
Plan MakePlan(const DataSet& a, const DataSet* b, const Request& request);

// Elements of each result array, and their total bytes; refuses sizes that
// cannot be represented.
struct ResultShape {
  std::size_t values = 0;        // pairs x bins
  std::size_t trial_values = 0;  // pairs x trials x bins, with keep_trials
  std::size_t arrays = 0;        // r, sum, count: 1 or 3
  std::size_t bytes = 0;
};
ResultShape ShapeOf(const Plan& plan);

}  // namespace corrkit::batch
