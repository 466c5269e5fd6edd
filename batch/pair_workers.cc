#include "batch/pair_workers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "batch/times.h"
#include "core/conversions.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_events/coincidence_correlogram.h"
#include "rawcorr_mixed/triggered_average.h"
#include "segcorr_analog/sample_pair_engine.h"
#include "segcorr_events/event_pair_engine.h"
#include "segcorr_mixed/mixed_pair_engine.h"

namespace corrkit::batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN that samples carried into the lagged-product sums leaves as kNaN.
// Which NaN an addition of two NaNs returns depends on the order of its
// operands in the machine code, which the compiler chooses freely and which
// differs between the code paths a bin may take (whole row, block of lags,
// the kernel's tile shapes): its sign and payload would otherwise depend on
// the thread count.
inline double Canonical(double value) { return value != value ? kNaN : value; }

void SetUp(LaggedProductCorrelogram& engine, const Plan& plan) {
  std::int32_t error = 0;
  engine.Setup(plan.window, plan.setup_trial_length, error);
  if (error != 0) Refuse("window: the engine refused W");  // checked before; defensive
}
void SetUp(CoincidenceCorrelogram& engine, const Plan& plan) {
  std::int32_t error = 0;
  engine.Setup(plan.window, plan.setup_trial_length, error);
  if (error != 0) Refuse("window: the engine refused W");
}
void SetUp(TriggeredAverage& engine, const Plan& plan) {
  std::int32_t error = 0;
  engine.Setup(plan.window, plan.setup_trial_length, error);
  if (error != 0) Refuse("window: the engine refused W");
}
template <class Scaled>
void SetUpScaled(Scaled& engine, const Plan& plan) {
  std::int32_t error = 0;
  engine.Setup(plan.segment, plan.window, plan.setup_trial_length, error);
  if (error != 0) Refuse("segment, window: the engine refused S or W");
}

// One trial's samples of a channel as the engines take them: float32
// samples in place, float64 ones rounded into the worker's buffer.
class SampleSource {
 public:
  SampleSource(const Plan& plan, const DataSet& set) : set_(set) {
    bool any_double = false;
    for (const SampledChannel& channel : set.channels()) {
      any_double |= channel.type == SampleType::kFloat64;
    }
    if (any_double && set.kind() == DataSet::Kind::kSampled) {
      buffer_.resize(static_cast<std::size_t>(plan.max_trial_samples));
    }
  }

  const float* Trial(std::size_t channel, const PlannedTrial& trial) {
    const SampledChannel& source = set_.channels()[channel];
    const std::int64_t n = trial.sample_end - trial.onset;
    if (source.type == SampleType::kFloat32) {
      return static_cast<const float*>(source.data) + trial.onset;
    }
    const double* samples = static_cast<const double*>(source.data) + trial.onset;
    for (std::int64_t i = 0; i < n; ++i) buffer_[static_cast<std::size_t>(i)] = ToSample(samples[i]);
    return buffer_.data();
  }

 private:
  const DataSet& set_;
  std::vector<float> buffer_;
};

// One trial's events of a train, as 32-bit times from the trial's base.
class EventSource {
 public:
  EventSource(const DataSet& set, const std::vector<EventSpan>& spans, std::int64_t max_events)
      : set_(set), spans_(spans), buffer_(static_cast<std::size_t>(max_events)) {}

  // Fills the buffer; returns the number of events.
  std::int32_t Trial(std::size_t train, std::size_t k, std::size_t trial_count,
                     const PlannedTrial& trial) {
    const EventSpan& span = spans_[train * trial_count + k];
    const TimeReader times(set_.trains()[train]);
    const std::int64_t count = span.size();
    for (std::int64_t i = 0; i < count; ++i) {
      buffer_[static_cast<std::size_t>(i)] =
          static_cast<std::int32_t>(times[span.first + i] - trial.event_base);
    }
    return static_cast<std::int32_t>(count);
  }
  const std::int32_t* data() const { return buffer_.data(); }

 private:
  const DataSet& set_;
  const std::vector<EventSpan>& spans_;
  std::vector<std::int32_t> buffer_;
};

bool HasEvents(const DataSet& set, std::size_t train) { return set.trains()[train].count > 0; }

// The scaled engines' rows: NaN where a bin gathered no coefficient.
template <class Engine>
void WriteScaled(const Engine& engine, std::size_t bins, double* r, double* sum, double* count) {
  const float* means = engine.Correlogram();
  const float* sums = engine.Sums();
  const auto* counts = engine.Counts();
  for (std::size_t k = 0; k < bins; ++k) {
    const bool defined = counts[k] > 0;
    r[k] = defined ? static_cast<double>(means[k]) : kNaN;
    sum[k] = defined ? static_cast<double>(sums[k]) : kNaN;
    count[k] = static_cast<double>(counts[k]);
  }
}

// Scaled methods. Inputs: how a pair's trial reaches the engine.
template <class Engine, class Feed>
class ScaledWorker : public PairWorker {
 public:
  ScaledWorker(const Plan& plan, Feed feed) : plan_(plan), feed_(std::move(feed)) {
    SetUpScaled(engine_, plan);
    if (plan.keep_trials) SetUpScaled(trial_engine_, plan);
  }

  void RunPair(std::size_t p, const Outputs& out, const std::atomic<bool>& stop) override {
    const PairIndex pair = plan_.pairs[p];
    const std::size_t bins = plan_.bins;
    const std::size_t k_count = plan_.trial_count();
    engine_.Begin(plan_.flag);
    for (std::size_t k = 0; k < k_count; ++k) {
      if (stop.load(std::memory_order_relaxed)) return;
      feed_(pair, k, [&](auto a, std::int32_t n_a, auto b, std::int32_t n_b) {
        engine_.AddTrial(a, n_a, b, n_b);
        if (plan_.keep_trials) {
          trial_engine_.Begin(plan_.flag);
          trial_engine_.AddTrial(a, n_a, b, n_b);
          trial_engine_.Finish();
          double* sums = out.trial_sum + (p * k_count + k) * bins;
          double* counts = out.trial_count + (p * k_count + k) * bins;
          std::vector<double>& unused = scratch_;
          unused.resize(bins);
          WriteScaled(trial_engine_, bins, unused.data(), sums, counts);
        }
      });
    }
    engine_.Finish();
    WriteScaled(engine_, bins, out.r + p * bins, out.sum + p * bins, out.count + p * bins);
  }
  // Never split (LagBlockWidth): the block is the whole row.
  void RunPairBins(std::size_t p, std::size_t, std::size_t, const Outputs& out,
                   const std::atomic<bool>& stop) override {
    RunPair(p, out, stop);
  }

 private:
  const Plan& plan_;
  Feed feed_;
  Engine engine_;
  Engine trial_engine_;
  std::vector<double> scratch_;
};

// Feeds: the trial data of a pair, handed to a callback as the engines'
// AddTrial takes it.
struct SampledFeed {
  const Plan* plan;
  SampleSource a, b;
  template <class Add>
  void operator()(const PairIndex& pair, std::size_t k, Add&& add) {
    const PlannedTrial& trial = plan->trials[k];
    const auto n = static_cast<std::int32_t>(trial.sample_end - trial.onset);
    if (n <= 0) return;
    const float* x = a.Trial(pair.a, trial);
    const float* y = b.Trial(pair.b, trial);
    add(x, n, y, n);
  }
};

struct EventsFeed {
  const Plan* plan;
  EventSource a, b;
  template <class Add>
  void operator()(const PairIndex& pair, std::size_t k, Add&& add) {
    const PlannedTrial& trial = plan->trials[k];
    const std::size_t k_count = plan->trial_count();
    // A trial that only one train reaches adds nothing.
    if (plan->SpanA(pair.a, k).size() == 0 || plan->SpanB(pair.b, k).size() == 0) return;
    const std::int32_t n_a = a.Trial(pair.a, k, k_count, trial);
    const std::int32_t n_b = b.Trial(pair.b, k, k_count, trial);
    add(a.data(), n_a, b.data(), n_b);
  }
};

struct MixedFeed {
  const Plan* plan;
  EventSource a;
  SampleSource b;
  template <class Add>
  void operator()(const PairIndex& pair, std::size_t k, Add&& add) {
    const PlannedTrial& trial = plan->trials[k];
    const auto n = static_cast<std::int32_t>(trial.sample_end - trial.onset);
    // A trial needs two samples and an event to give anything.
    if (n < 2 || plan->SpanA(pair.a, k).size() == 0) return;
    const std::int32_t m = a.Trial(pair.a, k, plan->trial_count(), trial);
    add(a.data(), m, b.Trial(pair.b, trial), n);
  }
};

// Classic methods: each engine's own publication, NaN by the engine's state.
template <class Feed>
class LaggedProductWorker : public PairWorker {
 public:
  LaggedProductWorker(const Plan& plan, Feed feed) : plan_(plan), feed_(std::move(feed)) {
    SetUp(engine_, plan);
    if (plan.keep_trials) SetUp(trial_engine_, plan);
  }
  void RunPair(std::size_t p, const Outputs& out, const std::atomic<bool>& stop) override {
    RunPairBins(p, 0, plan_.bins, out, stop);
  }
  // The engines sum the block's lags only; each bin's sums take the same
  // products in the same order as in the whole row.
  void RunPairBins(std::size_t p, std::size_t first_bin, std::size_t end_bin, const Outputs& out,
                   const std::atomic<bool>& stop) override {
    const std::size_t bins = plan_.bins;
    const std::size_t k_count = plan_.trial_count();
    const auto first = static_cast<std::int32_t>(first_bin);
    const auto last = static_cast<std::int32_t>(end_bin) - 1;
    engine_.RestrictLags(first, last);
    if (plan_.keep_trials) trial_engine_.RestrictLags(first, last);
    engine_.Begin();
    for (std::size_t k = 0; k < k_count; ++k) {
      if (stop.load(std::memory_order_relaxed)) return;
      feed_(plan_.pairs[p], k, [&](const float* a, std::int32_t n_a, const float* b,
                                   std::int32_t n_b) {
        engine_.AddTrial(a, n_a, b, n_b);
        if (plan_.keep_trials) {
          trial_engine_.Begin();
          trial_engine_.AddTrial(a, n_a, b, n_b);
          const float* sums = trial_engine_.Correlogram();
          const std::int64_t* pairs = trial_engine_.PairCounts();
          double* ts = out.trial_sum + (p * k_count + k) * bins;
          double* tc = out.trial_count + (p * k_count + k) * bins;
          for (std::size_t i = first_bin; i < end_bin; ++i) {
            ts[i] = Canonical(static_cast<double>(sums[i]));
            tc[i] = static_cast<double>(pairs[i]);
          }
        }
      });
    }
    engine_.Finish(plan_.flag);
    // Empty signals have no correlogram; a bin without pairs keeps its 0.
    const bool empty = plan_.a->length() == 0;
    const float* values = engine_.Correlogram();
    double* r = out.r + p * bins;
    for (std::size_t i = first_bin; i < end_bin; ++i) {
      r[i] = empty ? kNaN : Canonical(static_cast<double>(values[i]));
    }
  }

 private:
  const Plan& plan_;
  Feed feed_;
  LaggedProductCorrelogram engine_, trial_engine_;
};

class CoincidenceWorker : public PairWorker {
 public:
  CoincidenceWorker(const Plan& plan, EventsFeed feed) : plan_(plan), feed_(std::move(feed)) {
    SetUp(engine_, plan);
    if (plan.keep_trials) SetUp(trial_engine_, plan);
  }
  void RunPair(std::size_t p, const Outputs& out, const std::atomic<bool>& stop) override {
    const PairIndex pair = plan_.pairs[p];
    const std::size_t bins = plan_.bins;
    const std::size_t k_count = plan_.trial_count();
    engine_.Begin();
    for (std::size_t k = 0; k < k_count; ++k) {
      if (stop.load(std::memory_order_relaxed)) return;
      feed_(pair, k, [&](const std::int32_t* a, std::int32_t n_a, const std::int32_t* b,
                         std::int32_t n_b) {
        engine_.AddTrial(a, n_a, b, n_b);
        if (plan_.keep_trials) {
          trial_engine_.Begin();
          trial_engine_.AddTrial(a, n_a, b, n_b);
          const std::int64_t* counts = trial_engine_.CoincidenceCounts();
          const auto references = static_cast<double>(trial_engine_.ReferenceEventCount());
          double* ts = out.trial_sum + (p * k_count + k) * bins;
          double* tc = out.trial_count + (p * k_count + k) * bins;
          for (std::size_t i = 0; i < bins; ++i) {
            ts[i] = static_cast<double>(counts[i]);
            tc[i] = references;
          }
        }
      });
    }
    engine_.Finish(plan_.flag);
    const bool empty = !HasEvents(*plan_.a, pair.a) || !HasEvents(*plan_.b, pair.b);
    const double* values = engine_.Correlogram();
    double* r = out.r + p * bins;
    for (std::size_t i = 0; i < bins; ++i) r[i] = empty ? kNaN : values[i];
  }

  // Never split (LagBlockWidth): the block is the whole row.
  void RunPairBins(std::size_t p, std::size_t, std::size_t, const Outputs& out,
                   const std::atomic<bool>& stop) override {
    RunPair(p, out, stop);
  }

 private:
  const Plan& plan_;
  EventsFeed feed_;
  CoincidenceCorrelogram engine_, trial_engine_;
};

class TriggeredAverageWorker : public PairWorker {
 public:
  TriggeredAverageWorker(const Plan& plan, MixedFeed feed) : plan_(plan), feed_(std::move(feed)) {
    SetUp(engine_, plan);
    if (plan.keep_trials) SetUp(trial_engine_, plan);
  }
  void RunPair(std::size_t p, const Outputs& out, const std::atomic<bool>& stop) override {
    const std::size_t bins = plan_.bins;
    const std::size_t k_count = plan_.trial_count();
    engine_.Begin();
    for (std::size_t k = 0; k < k_count; ++k) {
      if (stop.load(std::memory_order_relaxed)) return;
      feed_(plan_.pairs[p], k, [&](const std::int32_t* a, std::int32_t m, const float* b,
                                   std::int32_t n) {
        engine_.AddTrial(a, m, b, n);
        if (plan_.keep_trials) {
          trial_engine_.Begin();
          trial_engine_.AddTrial(a, m, b, n);
          trial_engine_.CompleteCounts();
          const float* sums = trial_engine_.Correlogram();
          const std::int32_t* counts = trial_engine_.SampleCounts();
          double* ts = out.trial_sum + (p * k_count + k) * bins;
          double* tc = out.trial_count + (p * k_count + k) * bins;
          for (std::size_t i = 0; i < bins; ++i) {
            ts[i] = counts[i] > 0 ? static_cast<double>(sums[i]) : kNaN;
            tc[i] = static_cast<double>(counts[i]);
          }
        }
      });
    }
    engine_.Finish(plan_.flag);
    const float* values = engine_.Correlogram();
    const std::int32_t* counts = engine_.SampleCounts();
    double* r = out.r + p * bins;
    for (std::size_t i = 0; i < bins; ++i) {
      r[i] = counts[i] > 0 ? static_cast<double>(values[i]) : kNaN;
    }
  }

  // Never split (LagBlockWidth): the block is the whole row.
  void RunPairBins(std::size_t p, std::size_t, std::size_t, const Outputs& out,
                   const std::atomic<bool>& stop) override {
    RunPair(p, out, stop);
  }

 private:
  const Plan& plan_;
  MixedFeed feed_;
  TriggeredAverage engine_, trial_engine_;
};

}  // namespace

std::size_t LagBlockWidth(const Plan& plan) {
  // Widths in multiples of 64 lags: the kernel runs a block of 2h + 1 lags
  // in tiles of up to 10 vectors, and measured (8 lanes) about 2.5 times
  // slower when the tiles are left with 6 vectors or fewer, which no
  // multiple of 64 gives.
  constexpr std::size_t kWidthStep = 64;
  // Blocks per pair: about four per thread, which the threads take as they
  // become free, so that a thread slowed by other work holds up little.
  constexpr std::size_t kBlocksPerThread = 4;
  const std::size_t pairs = plan.pairs.size();
  const auto threads = static_cast<std::size_t>(std::max(plan.threads, 1));
  if (plan.method != Method::kLaggedProduct || pairs == 0 || pairs >= threads) return plan.bins;
  const std::size_t blocks = (kBlocksPerThread * threads + pairs - 1) / pairs;
  const std::size_t width = kWidthStep * std::max<std::size_t>(1, plan.bins / (kWidthStep * blocks));
  return std::min(width, plan.bins);
}

std::unique_ptr<PairWorker> MakePairWorker(const Plan& plan) {
  const DataSet& a = *plan.a;
  const DataSet& b = *plan.b;
  switch (plan.method) {
    case Method::kPearson:
      return std::make_unique<ScaledWorker<SamplePairEngine, SampledFeed>>(
          plan, SampledFeed{&plan, SampleSource(plan, a), SampleSource(plan, b)});
    case Method::kPhi:
      return std::make_unique<ScaledWorker<EventPairEngine, EventsFeed>>(
          plan, EventsFeed{&plan, EventSource(a, plan.spans_a, plan.max_trial_events_a),
                           EventSource(b, plan.spans_b, plan.max_trial_events_b)});
    case Method::kPointBiserial:
      return std::make_unique<ScaledWorker<MixedPairEngine, MixedFeed>>(
          plan, MixedFeed{&plan, EventSource(a, plan.spans_a, plan.max_trial_events_a),
                          SampleSource(plan, b)});
    case Method::kLaggedProduct:
      return std::make_unique<LaggedProductWorker<SampledFeed>>(
          plan, SampledFeed{&plan, SampleSource(plan, a), SampleSource(plan, b)});
    case Method::kCoincidence:
      return std::make_unique<CoincidenceWorker>(
          plan, EventsFeed{&plan, EventSource(a, plan.spans_a, plan.max_trial_events_a),
                           EventSource(b, plan.spans_b, plan.max_trial_events_b)});
    case Method::kTriggeredAverage:
      return std::make_unique<TriggeredAverageWorker>(
          plan, MixedFeed{&plan, EventSource(a, plan.spans_a, plan.max_trial_events_a),
                          SampleSource(plan, b)});
  }
  return nullptr;
}

}  // namespace corrkit::batch
