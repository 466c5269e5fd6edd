#include "batch/merged_coincidences.h"

#include <algorithm>
#include <limits>

#include "batch/times.h"

namespace corrkit::batch {

namespace {

constexpr std::size_t kMergedWalkMinTrains = 4;

}  // namespace

bool UsesMergedWalk(const Plan& plan) {
  return plan.method == Method::kCoincidence && plan.all_pairs && !plan.keep_trials &&
         plan.b->size() >= kMergedWalkMinTrains;
}

void MergedTrials::Build(std::size_t k) {
  const DataSet& b = *plan_.b;
  const PlannedTrial& trial = plan_.trials[k];
  std::int64_t total = 0;
  for (std::size_t j = 0; j < b.size(); ++j) total += plan_.SpanB(j, k).size();
  std::vector<MergedEvent>& merged = trials_[k];
  merged.resize(static_cast<std::size_t>(total));
  const std::int64_t length = trial.event_end - trial.onset;

  // Time order with ties in train order. Dense trials: one counting pass
  // over the trial's units; sparse ones: a sort.
  if (length <= 8 * total + 4096) {
    std::vector<std::int64_t> start(static_cast<std::size_t>(length) + 1, 0);
    for (std::size_t j = 0; j < b.size(); ++j) {
      const EventSpan span = plan_.SpanB(j, k);
      const TimeReader times(b.trains()[j]);
      for (std::int64_t q = span.first; q < span.last; ++q) {
        ++start[static_cast<std::size_t>(times[q] - trial.onset) + 1];
      }
    }
    for (std::size_t u = 1; u < start.size(); ++u) start[u] += start[u - 1];
    for (std::size_t j = 0; j < b.size(); ++j) {
      const EventSpan span = plan_.SpanB(j, k);
      const TimeReader times(b.trains()[j]);
      for (std::int64_t q = span.first; q < span.last; ++q) {
        const auto t = static_cast<std::int32_t>(times[q] - trial.onset);
        merged[static_cast<std::size_t>(start[static_cast<std::size_t>(t)]++)] = {
            t, static_cast<std::int32_t>(j)};
      }
    }
    return;
  }
  std::size_t at = 0;
  for (std::size_t j = 0; j < b.size(); ++j) {
    const EventSpan span = plan_.SpanB(j, k);
    const TimeReader times(b.trains()[j]);
    for (std::int64_t q = span.first; q < span.last; ++q) {
      merged[at++] = {static_cast<std::int32_t>(times[q] - trial.onset), static_cast<std::int32_t>(j)};
    }
  }
  std::sort(merged.begin(), merged.end(), [](const MergedEvent& x, const MergedEvent& y) {
    return x.time != y.time ? x.time < y.time : x.train < y.train;
  });
}

MergedCoincidenceWorker::MergedCoincidenceWorker(const Plan& plan, const MergedTrials& merged)
    : plan_(plan),
      merged_(merged),
      row_(plan.b->size() * plan.bins),
      references_(plan.b->size()),
      events_(static_cast<std::size_t>(plan.max_trial_events_a)) {}

void MergedCoincidenceWorker::RunReference(std::size_t i, const Outputs& out,
                                           const std::atomic<bool>& stop) {
  const DataSet& a = *plan_.a;
  const DataSet& b = *plan_.b;
  const std::size_t n_b = b.size();
  const std::size_t bins = plan_.bins;
  const std::int64_t w = plan_.window;
  std::fill(row_.begin(), row_.end(), 0);
  std::fill(references_.begin(), references_.end(), 0);
  const TimeReader times(a.trains()[i]);
  std::int64_t* const row = row_.data();

  for (std::size_t k = 0; k < plan_.trial_count(); ++k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const EventSpan span = plan_.SpanA(i, k);
    if (span.size() == 0) continue;
    const PlannedTrial& trial = plan_.trials[k];
    // Reference events count for the trains of B that reach the trial.
    for (std::size_t j = 0; j < n_b; ++j) {
      if (plan_.SpanB(j, k).size() > 0) references_[j] += span.size();
    }
    const std::vector<MergedEvent>& merged = merged_.Trial(k);
    const MergedEvent* const list = merged.data();
    const std::size_t size = merged.size();
    std::size_t window_start = 0;
    for (std::int64_t q = span.first; q < span.last; ++q) {
      const std::int64_t t = times[q] - trial.onset;
      while (window_start < size && list[window_start].time < t - w) ++window_start;
      const std::int64_t offset = w - t;  // bin of an event at time u: u + offset
      for (std::size_t e = window_start; e < size && list[e].time <= t + w; ++e) {
        ++row[static_cast<std::size_t>(list[e].train) * bins +
              static_cast<std::size_t>(list[e].time + offset)];
      }
    }
  }

  const bool reference_empty = a.trains()[i].count == 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < n_b; ++j) {
    double* r = out.r + (i * n_b + j) * bins;
    const std::int64_t* counts = row + j * bins;
    if (reference_empty || b.trains()[j].count == 0) {
      for (std::size_t x = 0; x < bins; ++x) r[x] = nan;
    } else if (plan_.flag == 1 && references_[j] > 0) {
      // As the pairwise engine publishes: the double quotient, rounded once
      // to single precision.
      const auto refs = static_cast<double>(references_[j]);
      for (std::size_t x = 0; x < bins; ++x) {
        r[x] = static_cast<double>(static_cast<float>(static_cast<double>(counts[x]) / refs));
      }
    } else {
      for (std::size_t x = 0; x < bins; ++x) r[x] = static_cast<double>(counts[x]);
    }
  }
}

}  // namespace corrkit::batch
