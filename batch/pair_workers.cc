#include "batch/pair_workers.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "batch/ccg_bins.h"
#include "batch/fft_products.h"
#include "batch/random.h"
#include "batch/samples.h"
#include "batch/times.h"
#include "core/engine_steps.h"
#include "core/simd/dispatch.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_analog/lagged_products.h"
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

// The engines accept every parameter the plan accepted; a refusal here is
// a fault of the plan. The scaled engines take S, W and T, the classic ones
// W and T; each takes its flag where core/engine_steps.h says.
template <class Engine>
void SetUpEngine(Engine& engine, const Plan& plan) {
  std::int32_t error = 0;
  if constexpr (kScaledEngine<Engine>) {
    engine.Setup(plan.segment, plan.window, plan.setup_trial_length, error);
    if (error != 0) Refuse("segment, window: S or W cannot be used with these trials");
  } else {
    engine.Setup(plan.window, plan.setup_trial_length, error);
    if (error != 0) Refuse("window: W cannot be used with these trials");
  }
}

// raw: the classic sums without normalisation (per-trial rows); for the
// triggered average, its counts completed and the sums left as they are.
template <class Engine>
void FinishEngine(Engine& engine, std::int32_t flag, bool raw) {
  if constexpr (!kScaledEngine<Engine>) {
    if (raw) {
      if constexpr (std::is_same_v<Engine, TriggeredAverage>) {
        engine.CompleteCounts();
      } else {
        engine.Finish(0);
      }
      return;
    }
  }
  FinishEngine(engine, flag);
}

std::int64_t EventLength(const PlannedTrial& trial) { return trial.event_end - trial.onset; }
std::int64_t SampleLength(const PlannedTrial& trial) { return trial.sample_end - trial.onset; }

// The samples of one side of a trial pairing: contiguous float32 samples
// in place, the others (float64 rounded, int16, strided) read into the
// runner's buffer.
class SampleSource {
 public:
  SampleSource(const Plan& plan, const DataSet& set) : plan_(plan), set_(set) {
    bool any_copied = false;
    for (const SampledChannel& channel : set.channels()) {
      any_copied |= SamplesInPlace(channel, 0) == nullptr;
    }
    // Counted in WorkingBytes, as is every engine's Setup below.
    if (any_copied) buffer_.resize(static_cast<std::size_t>(plan.max_trial_samples));
  }

  // The common number of samples of the pairing's two trials.
  std::int32_t Count(const TrialPairing& pairing) const {
    const PlannedTrial& a = plan_.trials[pairing.trial_a];
    const PlannedTrial& b = plan_.trials[pairing.trial_b];
    std::int64_t n = std::min(SampleLength(a), SampleLength(b));
    if (pairing.length >= 0) n = std::min(n, pairing.length);
    return static_cast<std::int32_t>(std::max<std::int64_t>(n, 0));
  }

  const float* Trial(std::size_t channel, std::size_t trial, std::int32_t n) {
    const SampledChannel& source = set_.channels()[channel];
    const std::int64_t onset = plan_.trials[trial].onset;
    if (const float* in_place = SamplesInPlace(source, onset)) return in_place;
    ReadSamples(source, onset, n, buffer_.data());
    return buffer_.data();
  }

 private:
  const Plan& plan_;
  const DataSet& set_;
  std::vector<float> buffer_;
};

// The events of one side of a trial pairing, as 32-bit times on the axis
// of A's trial (from its base), ascending.
class EventSource {
 public:
  EventSource(const Plan& plan, const DataSet& set, bool second)
      : plan_(plan),
        set_(set),
        second_(second),
        // Counted in WorkingBytes.
        buffer_(static_cast<std::size_t>(second ? plan.max_trial_events_b : plan.max_trial_events_a)) {}

  // The events of `train` in the pairing's trial of this side (B's trial
  // for the second side), moved by the jitter when one is given; returns
  // their number.
  // With `moves`, a jittered trial also leaves there each event's move
  // (its new time less its own), in the order of the train.
  std::int32_t Trial(std::size_t train, const TrialPairing& pairing, const Jitter* jitter,
                     std::vector<std::int32_t>* moves = nullptr) {
    const std::size_t own_index = second_ ? pairing.trial_b : pairing.trial_a;
    const PlannedTrial& own = plan_.trials[own_index];
    const PlannedTrial& axis = plan_.trials[pairing.trial_a];
    EventSpan span = Span(train, own_index);
    const TimeReader times(set_.trains()[train]);
    std::int64_t length = EventLength(own);
    if (pairing.length >= 0 && pairing.length < length) {
      length = pairing.length;
      span.last = times.LowerBound(span.first, span.last, own.onset + length);
    }
    const std::int64_t to_axis = axis.onset - axis.event_base;
    const std::int64_t count = span.size();
    std::int32_t* out = buffer_.data();
    if (jitter == nullptr) {
      for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int32_t>(times[span.first + i] - own.onset + to_axis);
      }
      return static_cast<std::int32_t>(count);
    }
    // Each event to a uniform time of its own window; every train and trial
    // draws from its own stream.
    RandomStream stream(SubKey(jitter->key, own_index * set_.trains().size() + train));
    const std::int64_t j = jitter->window;
    // The windows follow one another and an event stays in its own, so
    // only the events of one window can change places: each window's run
    // is sorted once it is complete.
    std::int64_t run_start = 0, run_low = -1;
    if (moves != nullptr) moves->resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t t = times[span.first + i] - own.onset;
      const std::int64_t low = t / j * j;
      const std::int64_t width = std::min(j, length - low);
      const auto moved = low + static_cast<std::int64_t>(stream.Below(static_cast<std::uint64_t>(width)));
      if (low != run_low) {
        std::sort(out + run_start, out + i);
        run_start = i;
        run_low = low;
      }
      out[i] = static_cast<std::int32_t>(moved + to_axis);
      if (moves != nullptr) (*moves)[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(moved - t);
    }
    std::sort(out + run_start, out + count);
    return static_cast<std::int32_t>(count);
  }
  const std::int32_t* data() const { return buffer_.data(); }

  bool Reaches(std::size_t train, std::size_t trial) const { return Span(train, trial).size() > 0; }

 private:
  const EventSpan& Span(std::size_t train, std::size_t trial) const {
    return second_ ? plan_.SpanB(train, trial) : plan_.SpanA(train, trial);
  }

  const Plan& plan_;
  const DataSet& set_;
  const bool second_;
  std::vector<std::int32_t> buffer_;
};

bool HasEvents(const DataSet& set, std::size_t train) { return set.trains()[train].count > 0; }

// The scaled engines' rows: NaN where a bin gathered no coefficient.
template <class Engine>
void WriteScaledRows(const Engine& engine, std::size_t bins, double* r, double* sum, double* count) {
  const float* means = engine.Correlogram();
  const float* sums = engine.Sums();
  const std::int64_t* counts = engine.Counts();
  for (std::size_t k = 0; k < bins; ++k) {
    const bool defined = counts[k] > 0;
    if (r != nullptr) r[k] = defined ? static_cast<double>(means[k]) : kNaN;
    if (sum != nullptr) sum[k] = defined ? static_cast<double>(sums[k]) : kNaN;
    if (count != nullptr) count[k] = static_cast<double>(counts[k]);
  }
}

// Sampled x sampled.
template <class Engine>
class SampledRunner : public CorrelogramRunner {
 public:
  SampledRunner(const Plan& plan, bool raw)
      : raw_(raw), plan_(plan), a_(plan, *plan.a), b_(plan, *plan.b), end_bin_(plan.bins) {
    SetUpEngine(engine_, plan);
  }
  void Begin() override { BeginEngine(engine_, plan_.flag); }
  void SetStopFlag(const std::atomic<bool>* stop) override {
    if constexpr (std::is_same_v<Engine, LaggedProductCorrelogram> ||
                  std::is_same_v<Engine, SamplePairEngine>) {
      engine_.SetStopFlag(stop);
    }
  }
  void RestrictBins(std::size_t first, std::size_t end) override {
    if constexpr (std::is_same_v<Engine, LaggedProductCorrelogram>) {
      engine_.RestrictLags(static_cast<std::int32_t>(first), static_cast<std::int32_t>(end) - 1);
      first_bin_ = first;
      end_bin_ = end;
    }
  }
  void AddTrial(const PairIndex& pair, const TrialPairing& pairing) override {
    const std::int32_t n = a_.Count(pairing);
    if (n <= 0) return;
    const float* x = a_.Trial(pair.a, pairing.trial_a, n);
    const float* y = b_.Trial(pair.b, pairing.trial_b, n);
    engine_.AddTrial(x, n, y, n);
  }
  void Finish() override { FinishEngine(engine_, plan_.flag, raw_); }
  void WriteRows(const PairIndex&, double* r, double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, SamplePairEngine>) {
      WriteScaledRows(engine_, plan_.bins, r, sum, count);
    } else {
      // Empty signals have no correlogram; a bin without pairs keeps its 0.
      const bool empty = plan_.a->length() == 0;
      const float* values = engine_.Correlogram();
      for (std::size_t k = first_bin_; k < end_bin_; ++k) {
        r[k] = empty ? kNaN : Canonical(static_cast<double>(values[k]));
      }
    }
  }
  void WriteTrialRows(double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, SamplePairEngine>) {
      WriteScaledRows(engine_, plan_.bins, nullptr, sum, count);
    } else {
      const float* sums = engine_.Correlogram();
      const std::int64_t* pairs = engine_.PairCounts();
      for (std::size_t k = first_bin_; k < end_bin_; ++k) {
        sum[k] = Canonical(static_cast<double>(sums[k]));
        count[k] = static_cast<double>(pairs[k]);
      }
    }
  }

 private:
  bool raw_;
  const Plan& plan_;
  SampleSource a_, b_;
  std::size_t first_bin_ = 0, end_bin_;  // the bins this runner writes
  Engine engine_;
};

// Events x events.
template <class Engine>
class EventsRunner : public CorrelogramRunner {
 public:
  EventsRunner(const Plan& plan, bool raw)
      : raw_(raw), plan_(plan), a_(plan, *plan.a, false), b_(plan, *plan.b, true) {
    SetUpEngine(engine_, plan);
  }
  void Begin() override { BeginEngine(engine_, plan_.flag); }
  void SetStopFlag(const std::atomic<bool>* stop) override { engine_.SetStopFlag(stop); }
  void AddTrial(const PairIndex& pair, const TrialPairing& pairing) override {
    // A trial that only one train reaches adds nothing.
    if (!a_.Reaches(pair.a, pairing.trial_a) || !b_.Reaches(pair.b, pairing.trial_b)) return;
    const std::int32_t n_a = a_.Trial(pair.a, pairing, nullptr);
    const std::int32_t n_b = b_.Trial(pair.b, pairing, pairing.jitter);
    engine_.AddTrial(a_.data(), n_a, b_.data(), n_b);
  }
  void Finish() override { FinishEngine(engine_, plan_.flag, raw_); }
  void WriteRows(const PairIndex& pair, double* r, double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, EventPairEngine>) {
      WriteScaledRows(engine_, plan_.bins, r, sum, count);
    } else {
      const bool empty = !HasEvents(*plan_.a, pair.a) || !HasEvents(*plan_.b, pair.b);
      const double* values = engine_.Correlogram();
      for (std::size_t k = 0; k < plan_.bins; ++k) r[k] = empty ? kNaN : values[k];
    }
  }
  void WriteTrialRows(double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, EventPairEngine>) {
      WriteScaledRows(engine_, plan_.bins, nullptr, sum, count);
    } else {
      const std::int64_t* counts = engine_.CoincidenceCounts();
      const auto references = static_cast<double>(engine_.ReferenceEventCount());
      for (std::size_t k = 0; k < plan_.bins; ++k) {
        sum[k] = static_cast<double>(counts[k]);
        count[k] = references;
      }
    }
  }

 private:
  bool raw_;
  const Plan& plan_;
  EventSource a_, b_;
  Engine engine_;
};

// Events x sampled. A trial needs two samples and an event to give
// anything; the train is what a jitter moves.
template <class Engine>
class MixedRunner : public CorrelogramRunner {
 public:
  MixedRunner(const Plan& plan, bool raw)
      : raw_(raw), plan_(plan), a_(plan, *plan.a, false), b_(plan, *plan.b) {
    SetUpEngine(engine_, plan);
  }
  void Begin() override { BeginEngine(engine_, plan_.flag); }
  void SetStopFlag(const std::atomic<bool>* stop) override { engine_.SetStopFlag(stop); }
  void AddTrial(const PairIndex& pair, const TrialPairing& pairing) override {
    const std::int32_t n = b_.Count(pairing);
    if (n < 2 || !a_.Reaches(pair.a, pairing.trial_a)) return;
    const std::int32_t m = a_.Trial(pair.a, pairing, pairing.jitter);
    engine_.AddTrial(a_.data(), m, b_.Trial(pair.b, pairing.trial_b, n), n);
  }
  void Finish() override { FinishEngine(engine_, plan_.flag, raw_); }
  void WriteRows(const PairIndex&, double* r, double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, MixedPairEngine>) {
      WriteScaledRows(engine_, plan_.bins, r, sum, count);
    } else {
      const float* values = engine_.Correlogram();
      const std::int32_t* counts = engine_.SampleCounts();
      for (std::size_t k = 0; k < plan_.bins; ++k) {
        r[k] = counts[k] > 0 ? static_cast<double>(values[k]) : kNaN;
      }
    }
  }
  void WriteTrialRows(double* sum, double* count) override {
    if constexpr (std::is_same_v<Engine, MixedPairEngine>) {
      WriteScaledRows(engine_, plan_.bins, nullptr, sum, count);
    } else {
      const float* sums = engine_.Correlogram();
      const std::int32_t* counts = engine_.SampleCounts();
      for (std::size_t k = 0; k < plan_.bins; ++k) {
        sum[k] = counts[k] > 0 ? static_cast<double>(sums[k]) : kNaN;
        count[k] = static_cast<double>(counts[k]);
      }
    }
  }
 private:
  bool raw_;
  const Plan& plan_;
  EventSource a_;
  SampleSource b_;
  Engine engine_;
};

// Events x events, binned: the coincidence engine counts every lag of
// -W..W, the runner sums them into the bins and normalises. In an
// autocorrelogram without self-pairs, each event of a trial met by itself
// (the observed pairing of the trial with itself, not a surrogate's) is one
// coincidence at lag 0 too many: the trial's event count comes off lag 0.
// A jitter surrogate of that autocorrelogram moves the copy of the train
// it pairs with, so each event would meet its own moved copy at the lag it
// was moved by, a hump of n events about lag 0 that the observed
// correlogram does not have: those pairs come off their lags too.
class BinnedCountRunner : public CorrelogramRunner {
 public:
  explicit BinnedCountRunner(const Plan& plan)
      : plan_(plan), a_(plan, *plan.a, false), b_(plan, *plan.b, true) {
    SetUpEngine(engine_, plan);
  }
  void Begin() override {
    engine_.Begin();
    references_ = 0;
    self_ = 0;
    moved_self_ = false;
    expected_.Clear();
  }
  void SetStopFlag(const std::atomic<bool>* stop) override { engine_.SetStopFlag(stop); }
  void AddTrial(const PairIndex& pair, const TrialPairing& pairing) override {
    if (!a_.Reaches(pair.a, pairing.trial_a)) return;
    const std::int32_t n_a = a_.Trial(pair.a, pairing, nullptr);
    references_ += n_a;
    if (n_a == 0 || !b_.Reaches(pair.b, pairing.trial_b)) return;
    const bool own_trial = plan_.autocorrelograms && pair.a == pair.b &&
                           pairing.trial_a == pairing.trial_b && pairing.length < 0;
    const bool drop_self = own_trial && !plan_.ccg.request.self_pairs;
    const bool drop_moved = drop_self && pairing.jitter != nullptr;
    const std::int32_t n_b =
        b_.Trial(pair.b, pairing, pairing.jitter, drop_moved ? &moves_ : nullptr);
    engine_.AddTrial(a_.data(), n_a, b_.data(), n_b);
    if (drop_moved) {
      const std::int64_t w = plan_.window;
      if (!moved_self_) {
        self_lags_.assign(static_cast<std::size_t>(2 * w + 1), 0);
        moved_self_ = true;
      }
      for (const std::int32_t move : moves_) {
        if (move >= -w && move <= w) ++self_lags_[static_cast<std::size_t>(move + w)];
      }
    } else if (drop_self) {
      self_ += n_a;
    }
    if (plan_.ccg.request.normalize == CcgNormalization::kExpected) {
      std::int64_t length = std::min(EventLength(plan_.trials[pairing.trial_a]),
                                     EventLength(plan_.trials[pairing.trial_b]));
      if (pairing.length >= 0) length = std::min(length, pairing.length);
      const std::int64_t a = n_a, b = n_b;
      expected_.Add(length, drop_self ? a * (a - 1) : a * b);
    }
  }
  void Finish() override { engine_.Finish(0); }
  void WriteRows(const PairIndex&, double* r, double*, double*) override {
    Bin(r);
    NormalizeCcgRow(plan_.ccg, static_cast<double>(references_), &expected_, r, scratch_);
  }
  void WriteTrialRows(double* sum, double* count) override {
    Bin(sum);
    for (std::size_t k = 0; k < plan_.bins; ++k) count[k] = static_cast<double>(references_);
  }

 private:
  void Bin(double* out) {
    const std::int64_t w = plan_.window;
    std::fill(out, out + plan_.bins, 0.0);
    AddLagsToBins(plan_.ccg, engine_.CoincidenceCounts() + w, false, -w, w, out);
    out[plan_.ccg.zero_bin()] -= static_cast<double>(self_);
    if (moved_self_) {
      // Exact integers: subtracting the binned self-pairs afterwards gives
      // the counts of the other pairs whatever the order.
      moved_bins_.assign(plan_.bins, 0.0);
      AddLagsToBins(plan_.ccg, self_lags_.data() + w, false, -w, w, moved_bins_.data());
      for (std::size_t k = 0; k < plan_.bins; ++k) out[k] -= moved_bins_[k];
    }
  }

  const Plan& plan_;
  EventSource a_, b_;
  CoincidenceCorrelogram engine_;
  std::vector<double> scratch_;
  std::int64_t references_ = 0;  // reference events of the pairings
  std::int64_t self_ = 0;        // events met by themselves at lag 0
  // Jittered autocorrelograms: per lag -W..W, the events met by their own
  // moved copy there (once any trial had them). These vectors and the
  // scratch are counted in WorkingBytes.
  bool moved_self_ = false;
  std::vector<std::int64_t> self_lags_;
  std::vector<std::int32_t> moves_;
  std::vector<double> moved_bins_;
  ExpectedPairs expected_;
};

}  // namespace

std::unique_ptr<CorrelogramRunner> MakeRunner(const Plan& plan, bool raw) {
  switch (plan.method) {
    case Method::kPearson: return std::make_unique<SampledRunner<SamplePairEngine>>(plan, raw);
    case Method::kPhi: return std::make_unique<EventsRunner<EventPairEngine>>(plan, raw);
    case Method::kPointBiserial: return std::make_unique<MixedRunner<MixedPairEngine>>(plan, raw);
    case Method::kLaggedProduct:
      if (plan.algorithm == ClassicAlgorithm::kFft) return MakeFftRunner(plan, raw);
      return std::make_unique<SampledRunner<LaggedProductCorrelogram>>(plan, raw);
    case Method::kCoincidence:
      return std::make_unique<EventsRunner<CoincidenceCorrelogram>>(plan, raw);
    case Method::kTriggeredAverage: return std::make_unique<MixedRunner<TriggeredAverage>>(plan, raw);
    case Method::kBinnedCount: return std::make_unique<BinnedCountRunner>(plan);
  }
  return nullptr;
}

// One runner per thread, two with per-trial rows: counted in WorkingBytes.
PairWorker::PairWorker(const Plan& plan) : plan_(plan), runner_(MakeRunner(plan, false)) {
  if (plan.keep_trials) trial_runner_ = MakeRunner(plan, true);
}

void PairWorker::RunPairBins(std::size_t p, std::size_t first_bin, std::size_t end_bin,
                             const Outputs& out, const std::atomic<bool>& stop) {
  const PairIndex pair = plan_.Pair(p);
  const std::size_t bins = plan_.bins;
  const std::size_t k_count = plan_.trial_count();
  runner_->SetStopFlag(&stop);
  runner_->RestrictBins(first_bin, end_bin);
  if (trial_runner_ != nullptr) {
    trial_runner_->SetStopFlag(&stop);
    trial_runner_->RestrictBins(first_bin, end_bin);
  }
  runner_->Begin();
  for (std::size_t k = 0; k < k_count; ++k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const TrialPairing pairing{k, k, -1, nullptr};
    runner_->AddTrial(pair, pairing);
    if (trial_runner_ != nullptr) {
      trial_runner_->Begin();
      trial_runner_->AddTrial(pair, pairing);
      if (stop.load(std::memory_order_relaxed)) return;
      trial_runner_->Finish();
      trial_runner_->WriteTrialRows(out.trial_sum + (p * k_count + k) * bins,
                                    out.trial_count + (p * k_count + k) * bins);
    }
  }
  // A trial cut short by the flag left the sums incomplete.
  if (stop.load(std::memory_order_relaxed)) return;
  runner_->Finish();
  runner_->WriteRows(pair, out.r + p * bins, out.sum != nullptr ? out.sum + p * bins : nullptr,
                     out.count != nullptr ? out.count + p * bins : nullptr);
}

std::size_t LagBlockCount(const Plan& plan) {
  const std::size_t pairs = plan.pair_count;
  const auto threads = static_cast<std::size_t>(std::max(plan.threads, 1));
  if (plan.method != Method::kLaggedProduct || plan.algorithm == ClassicAlgorithm::kFft ||
      pairs == 0 || pairs >= threads) {
    return 1;
  }
  // About three blocks per thread, taken by the threads as they become
  // free: on a shared or virtual machine some cores run a good deal slower
  // than others for a while, and one block per thread would wait for the
  // slowest. Of the splits up to that many blocks whose blocks all run at
  // full speed, the finest.
  constexpr std::size_t kBlocksPerThread = 3;
  const std::size_t most = std::max<std::size_t>(1, kBlocksPerThread * threads / pairs);
  // The engine runs a block of `width` lags as a window of half width
  // width / 2 in the kernel it dispatches to.
  const LaggedProductsSpeedCheck full_speed =
      CORRKIT_SIMD_KERNELS(AddsLaggedProductsAtFullSpeed).Best();
  const auto full_speed_block = [&](std::size_t width) {
    return full_speed(static_cast<std::int64_t>(width / 2));
  };
  std::size_t best = 1;
  for (std::size_t blocks = 2; blocks <= most && plan.bins / blocks > 0; ++blocks) {
    const std::size_t narrow = plan.bins / blocks;
    const std::size_t wide = narrow + (plan.bins % blocks != 0 ? 1 : 0);
    if (full_speed_block(narrow) && full_speed_block(wide)) best = blocks;
  }
  return best;
}

}  // namespace corrkit::batch
