#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "batch/fft_products.h"
#include "batch/memory.h"
#include "batch/merged_coincidences.h"
#include "batch/pair_workers.h"
#include "batch/parallel.h"
#include "batch/plan.h"
#include "batch/surrogates.h"
#include "batch/working_memory.h"
#include "corrkit/corrkit.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace corrkit {

// ---------------------------------------------------------------- data sets

DataSet DataSet::Sampled(std::vector<SampledChannel> channels, std::int64_t length) {
  DataSet set;
  set.kind_ = Kind::kSampled;
  set.channels_ = std::move(channels);
  set.length_ = length;
  return set;
}

DataSet DataSet::Events(std::vector<EventTrain> trains) {
  DataSet set;
  set.kind_ = Kind::kEvents;
  set.trains_ = std::move(trains);
  return set;
}

DataSet DataSet::Sampled(const float* const* channels, std::size_t count, std::int64_t length) {
  std::vector<SampledChannel> list(count);
  for (std::size_t c = 0; c < count; ++c) list[c] = {channels[c], SampleType::kFloat32};
  return Sampled(std::move(list), length);
}

DataSet DataSet::Sampled(const double* const* channels, std::size_t count, std::int64_t length) {
  std::vector<SampledChannel> list(count);
  for (std::size_t c = 0; c < count; ++c) list[c] = {channels[c], SampleType::kFloat64};
  return Sampled(std::move(list), length);
}

DataSet DataSet::Events(const std::int64_t* const* trains, const std::int64_t* counts,
                        std::size_t count) {
  std::vector<EventTrain> list(count);
  for (std::size_t c = 0; c < count; ++c) list[c] = {trains[c], counts[c], TimeType::kInt64};
  return Events(std::move(list));
}

const char* SurrogateName(SurrogateMethod method) {
  switch (method) {
    case SurrogateMethod::kNone: return "none";
    case SurrogateMethod::kShift: return "shift";
    case SurrogateMethod::kShuffle: return "shuffle";
    case SurrogateMethod::kJitter: return "jitter";
  }
  return "unknown";
}

const char* MethodName(Method method) {
  switch (method) {
    case Method::kPearson: return "pearson";
    case Method::kPhi: return "phi";
    case Method::kPointBiserial: return "point-biserial";
    case Method::kLaggedProduct: return "lagged-product";
    case Method::kCoincidence: return "coincidence";
    case Method::kTriggeredAverage: return "triggered-average";
    case Method::kBinnedCount: return "binned-count";
  }
  return "unknown";
}

const char* ClassicNormalizationName(ClassicNormalization normalize) {
  switch (normalize) {
    case ClassicNormalization::kUnnormalized: return "unnormalized";
    case ClassicNormalization::kNormalized: return "normalized";
    case ClassicNormalization::kUnnormalizedUnbiased: return "unnormalized-unbiased";
    case ClassicNormalization::kNormalizedUnbiased: return "normalized-unbiased";
  }
  return "unknown";
}

ClassicNormalization ParseClassicNormalization(const std::string& name) {
  std::string known;
  for (std::int32_t value = 0; value <= 3; ++value) {
    const auto normalize = static_cast<ClassicNormalization>(value);
    if (name == ClassicNormalizationName(normalize)) return normalize;
    known += (value == 0 ? "" : ", ") + std::string(ClassicNormalizationName(normalize));
  }
  batch::Refuse("normalize: unknown normalisation \"" + name + "\"; the names are " + known +
                " (or their numbers 0..3)");
}

const char* BinConventionName(BinConvention convention) {
  switch (convention) {
    case BinConvention::kCentered: return "centered";
    case BinConvention::kFloor: return "floor";
  }
  return "unknown";
}

const char* CcgNormalizationName(CcgNormalization normalize) {
  switch (normalize) {
    case CcgNormalization::kCount: return "count";
    case CcgNormalization::kPerReference: return "per_reference";
    case CcgNormalization::kRate: return "rate";
    case CcgNormalization::kExpected: return "expected";
  }
  return "unknown";
}

int DefaultThreadCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

namespace batch {
namespace {

// Every pair's surrogates, bands and p-values. With at least as many pairs
// as threads, each thread takes whole pairs; otherwise the pairs go one
// after the other with their surrogates split across the threads.
void RunAllSurrogates(const Plan& plan, const SurrogatePlan& surrogates, const RunOptions& run,
                      double progress_base, const ResultBuffers& into) {
  const std::size_t bins = plan.bins, n = surrogates.count;
  auto rows = [&](std::size_t p) {
    const std::size_t at = p * bins;
    return SurrogateRows{into.mean + at,         into.lower + at, into.upper + at,
                         into.global_lower + at, into.global_upper + at,
                         into.p + at,            into.corrected + at,
                         into.global_p + p};
  };
  const double share = 1.0 - progress_base;
  const std::size_t pairs = plan.pair_count;
  // A runner, every surrogate of a pair and the reduction's scratch per
  // thread, or the pair's surrogates shared: counted in WorkingBytes.
  struct PairState {
    std::unique_ptr<CorrelogramRunner> runner;
    std::vector<double> x, scratch;
  };
  if (pairs >= static_cast<std::size_t>(plan.threads)) {
    RunInParallel(
        plan.threads, pairs, run, progress_base, share,
        [&] {
          auto state = std::make_unique<PairState>();
          state->runner = MakeRunner(plan, false);
          state->x.resize(n * bins);
          return state;
        },
        [&](std::size_t p, PairState& state, const std::atomic<bool>& stop) {
          RunSurrogates(*state.runner, plan, surrogates, p, 0, n, state.x, stop);
          if (stop.load()) return;
          ReduceSurrogates(state.x, n, bins, surrogates.alpha, into.r + p * bins, rows(p),
                           state.scratch);
        });
    return;
  }
  std::vector<double> x(n * bins), scratch;
  // Blocks of surrogates, a few per thread, so that uneven ones even out.
  const std::size_t block = std::max<std::size_t>(1, n / (8 * static_cast<std::size_t>(plan.threads)));
  const std::size_t blocks = (n + block - 1) / block;
  for (std::size_t p = 0; p < pairs; ++p) {
    RunInParallel(
        plan.threads, blocks, run,
        progress_base + share * static_cast<double>(p) / static_cast<double>(pairs),
        share / static_cast<double>(pairs), [&] { return MakeRunner(plan, false); },
        [&](std::size_t b, CorrelogramRunner& runner, const std::atomic<bool>& stop) {
          RunSurrogates(runner, plan, surrogates, p, b * block, std::min(n, (b + 1) * block), x, stop);
        });
    ReduceSurrogates(x, n, bins, surrogates.alpha, into.r + p * bins, rows(p), scratch);
  }
}

// A result larger than the machine's memory fails at once, with its size,
// instead of paging the machine to a halt first.
void CheckMemory(std::size_t bytes) {
  const double memory = batch::MachineMemoryBytes();
  if (memory > 0.0 && static_cast<double>(bytes) > memory) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the result needs %.3g GB, more than this machine's memory (%.3g GB)",
                  static_cast<double>(bytes) / 1e9, memory / 1e9);
    throw Error(ErrorKind::kOutOfMemory, text);
  }
}

void CheckCancelled(const RunOptions& run) {
  if (CancelRequested(run)) throw Error(ErrorKind::kCancelled, "cancelled by the caller");
}

// The result's description, every value array empty.
Result Describe(const Plan& plan, const SurrogatePlan& surrogates) {
  Result result;
  result.method = plan.method;
  result.window = plan.window;
  result.bins = plan.bins;
  if (plan.method == Method::kBinnedCount) {
    const CcgParameters& ccg = plan.ccg.request;
    Result::Binning& binning = result.binning;
    result.window = ccg.half;
    binning.bin = ccg.bin;
    binning.half = ccg.half;
    binning.convention = ccg.convention;
    binning.normalize = ccg.normalize;
    binning.self_pairs = ccg.self_pairs;
    binning.sampling_rate = ccg.sampling_rate;
    binning.edges = plan.ccg.edges;
    binning.centres = plan.ccg.centres;
    binning.lag_counts = plan.ccg.lag_counts;
  }
  result.span = plan.span;
  result.n_a = plan.a->size();
  result.n_b = plan.b->size();
  result.all_pairs = plan.all_pairs;
  result.pairs.resize(plan.pair_count);
  for (std::size_t p = 0; p < plan.pair_count; ++p) result.pairs[p] = plan.Pair(p);
  result.trials.reserve(plan.trial_count());
  for (const PlannedTrial& trial : plan.trials) {
    result.trials.push_back({trial.onset, trial.sample_end});
  }
  if (surrogates.count > 0) {
    Result::Surrogates& s = result.surrogate;
    s.method = surrogates.method;
    s.count = surrogates.count;
    s.seed = surrogates.seed;
    s.alpha = surrogates.alpha;
  }
  return result;
}

void Fill(double* values, std::size_t count, double value) {
  if (values != nullptr) std::fill(values, values + count, value);
}

// Runs the plan. `prepare` makes the arrays ready (allocated or the
// caller's, filled with their starting values) and returns where they are;
// the merged walk calls it while it builds its lists, every other method
// before any pair.
template <class Prepare>
void Run(const Plan& plan, const SurrogatePlan& surrogates, const RunOptions& run,
         Prepare&& prepare) {
  const DataSet& a = *plan.a;
  const bool with_surrogates = surrogates.count > 0;
  // Progress: the observed correlograms are one part in n + 1 of the work.
  const double observed_share =
      with_surrogates ? 1.0 / static_cast<double>(surrogates.count + 1) : 1.0;
  ResultBuffers into;
  Outputs out;
  auto ready = [&] {
    into = prepare();
    out.r = into.r;
    out.sum = into.sum;
    out.count = into.count;
    out.trial_sum = into.trial_sum;
    out.trial_count = into.trial_count;
  };

  CheckCancelled(run);
  if (UsesMergedWalk(plan)) {
    MergedTrials merged(plan, plan.threads);
    // Centred spike-train correlograms within one set: the mirrored parts
    // of the centre bins, added once every reference has run. The lists,
    // these parts and the workers are counted in WorkingBytes.
    std::vector<double> centre_parts;
    if (plan.method == Method::kBinnedCount && merged.symmetric() &&
        plan.ccg.request.convention == BinConvention::kCentered) {
      centre_parts.assign(a.size() * a.size(), 0.0);
      out.centre_parts = centre_parts.data();
    }
    struct NoState {};
    RunInParallel(
        plan.threads, merged.piece_count(), run, 0.0, 0.1 * observed_share,
        [] { return std::make_unique<NoState>(); },
        [&](std::size_t piece, NoState&, const std::atomic<bool>&) { merged.BuildPiece(piece); });
    // Item 0 makes the result ready while the others count: a reference's
    // rows wait for it (kept by their worker) only as long as it takes.
    const bool normalize_after = MergedWalkNormalizesAfter(plan, merged);
    ResultGate gate;
    RunInParallel(
        plan.threads, a.size() + 1, run, 0.1 * observed_share,
        (normalize_after ? 0.8 : 0.9) * observed_share,
        [&] { return std::make_unique<MergedCoincidenceWorker>(plan, merged); },
        [&](std::size_t item, MergedCoincidenceWorker& worker, const std::atomic<bool>& stop) {
          if (item == 0) {
            ready();
            gate.Open();
          } else {
            worker.RunReference(item - 1, out, stop, gate);
          }
        },
        [&](MergedCoincidenceWorker& worker, const std::atomic<bool>& stop) {
          worker.WriteKept(out, stop, gate);
        });
    if (normalize_after) {
      RunInParallel(
          plan.threads, a.size(), run, 0.9 * observed_share, 0.1 * observed_share,
          [&] { return std::make_unique<MergedCoincidenceWorker>(plan, merged); },
          [&](std::size_t i, MergedCoincidenceWorker& worker, const std::atomic<bool>&) {
            worker.NormalizeReference(i, out);
          });
    }
  } else if (plan.algorithm == ClassicAlgorithm::kFft) {
    ready();
    RunFftTiles(plan, out, run, observed_share);
  } else {
    // One item per pair, or per block of lags of a pair when there are
    // fewer pairs than threads.
    ready();
    const std::size_t blocks = LagBlockCount(plan);
    RunInParallel(
        plan.threads, plan.pair_count * blocks, run, 0.0, observed_share,
        [&] { return std::make_unique<PairWorker>(plan); },
        [&](std::size_t item, PairWorker& worker, const std::atomic<bool>& stop) {
          const std::size_t k = item % blocks;
          worker.RunPairBins(item / blocks, LagBlockStart(plan.bins, blocks, k),
                             LagBlockStart(plan.bins, blocks, k + 1), out, stop);
        });
  }
  if (with_surrogates) RunAllSurrogates(plan, surrogates, run, observed_share, into);
  if (run.progress) run.progress(1.0);
}

// The same views of the same data, as far as a plan can tell.
bool SameViews(const DataSet& x, const DataSet& y) {
  if (x.kind() != y.kind() || x.size() != y.size() || x.length() != y.length()) return false;
  for (std::size_t c = 0; c < x.channels().size(); ++c) {
    const SampledChannel &u = x.channels()[c], &v = y.channels()[c];
    if (u.data != v.data || u.type != v.type || u.stride != v.stride) return false;
  }
  for (std::size_t c = 0; c < x.trains().size(); ++c) {
    const EventTrain &u = x.trains()[c], &v = y.trains()[c];
    if (u.data != v.data || u.count != v.count || u.type != v.type) return false;
  }
  return true;
}

template <class Body>
auto Translated(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory,
                "out of memory: the result or the working space could not be allocated");
  } catch (const std::length_error&) {
    throw Error(ErrorKind::kOutOfMemory, "out of memory: the result is too large");
  }
}

// The threads a run or an estimate takes for a requested count: 0 is every
// core the process may use; a negative count is refused.
int RunThreads(int threads) {
  if (threads < 0) {
    Refuse(Format("threads: must be 0 (all cores) or more, got %lld", threads));
  }
  return threads > 0 ? threads : DefaultThreadCount();
}

// What the per-trial sums start from, kept by trials that give nothing: no
// value for the averaging methods, zero for the classic sums.
double TrialSumStart(const Plan& plan) {
  const bool averaging = plan.scaled || plan.method == Method::kTriggeredAverage;
  return averaging ? std::numeric_limits<double>::quiet_NaN() : 0.0;
}

// The buffers of a result's arrays, as a run writes them.
ResultBuffers BuffersOf(Result& result) {
  ResultBuffers into;
  into.r = result.r.data();
  into.sum = result.sum.data();
  into.count = result.count.data();
  into.trial_sum = result.trial_sum.data();
  into.trial_count = result.trial_count.data();
  Result::Surrogates& r = result.surrogate;
  into.mean = r.mean.data();
  into.lower = r.lower.data();
  into.upper = r.upper.data();
  into.global_lower = r.global_lower.data();
  into.global_upper = r.global_upper.data();
  into.p = r.p.data();
  into.corrected = result.corrected.data();
  into.global_p = r.global_p.data();
  return into;
}

}  // namespace
}  // namespace batch

// The plan's own copies of the request and of the data sets' views (the
// layout points into them), the layout and the surrogates' pairings.
struct Plan::State {
  Request request;
  RunOptions run;  // the current run's
  DataSet a, b;
  bool b_given = false;
  batch::Plan plan;
  batch::ResultShape shape;
  batch::SurrogatePlan surrogates;
  bool fresh = true;  // the layout was made from the data as they are now

  void Lay(const DataSet& a_in, const DataSet* b_in) {
    a = a_in;
    b_given = b_in != nullptr;
    b = b_given ? *b_in : DataSet();
    plan = batch::MakePlan(a, b_given ? &b : nullptr, request);
    shape = batch::ShapeOf(plan);
    surrogates = batch::MakeSurrogatePlan(plan, request.surrogates);
  }
  void SetRun(const RunOptions& options) {
    const int threads = batch::RunThreads(options.threads);
    run = options;
    plan.threads = threads;
  }
  // Before a run on a and b: the layout of their data as they are now.
  void Relay(const DataSet& a_in, const DataSet* b_in) {
    const bool same = fresh && batch::SameViews(a_in, a) && (b_in != nullptr) == b_given &&
                      (b_in == nullptr || batch::SameViews(*b_in, b));
    fresh = false;
    if (same) return;
    const std::size_t pairs = plan.pair_count, bins = plan.bins, trials = plan.trial_count();
    const std::size_t n_a = plan.a->size(), n_b = plan.b->size();
    // The new views first: a run on the planned data passes the plan's own
    // sets, which move out of the way below (counted in WorkingBytes).
    const DataSet new_a = a_in;
    const DataSet new_b = b_in != nullptr ? *b_in : DataSet();
    // Kept to be put back when the new data are refused: the old layout
    // points into a and b, which are restored with it.
    DataSet old_a = std::move(a), old_b = std::move(b);
    const bool old_b_given = b_given;
    batch::Plan old_plan = std::move(plan);
    const batch::ResultShape old_shape = shape;
    batch::SurrogatePlan old_surrogates = std::move(surrogates);
    auto restore = [&] {
      a = std::move(old_a);
      b = std::move(old_b);
      b_given = old_b_given;
      plan = std::move(old_plan);
      shape = old_shape;
      surrogates = std::move(old_surrogates);
    };
    try {
      Lay(new_a, b_in != nullptr ? &new_b : nullptr);
    } catch (...) {
      restore();
      throw;
    }
    if (plan.pair_count != pairs || plan.bins != bins || plan.trial_count() != trials ||
        plan.a->size() != n_a || plan.b->size() != n_b) {
      const std::string message = batch::Format(
          "the data sets do not have the plan's shape: %lld x %lld sets in %lld trials, planned "
          "for %lld x %lld in %lld",
          plan.a->size(), plan.b->size(), plan.trial_count(), n_a, n_b, trials);
      restore();
      batch::Refuse(message);
    }
  }
};

Plan::Plan(const DataSet& a, const DataSet* b, Request request) {
  batch::Translated([&] {
    auto state = std::make_unique<State>();
    state->request = std::move(request);
    state->Lay(a, b);
    state_ = std::move(state);
    return 0;
  });
}
Plan::~Plan() = default;
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;

Method Plan::method() const { return state_->plan.method; }
std::size_t Plan::pair_count() const { return state_->plan.pair_count; }
std::size_t Plan::bins() const { return state_->plan.bins; }
std::size_t Plan::trial_count() const { return state_->plan.trial_count(); }
std::size_t Plan::values() const { return state_->shape.values; }
std::size_t Plan::trial_values() const { return state_->shape.trial_values; }
std::size_t Plan::pair_values() const { return has_surrogates() ? pair_count() : 0; }
bool Plan::has_sums() const { return state_->plan.scaled; }
bool Plan::has_surrogates() const { return state_->surrogates.count > 0; }
std::size_t Plan::result_bytes() const { return state_->shape.bytes; }
std::size_t Plan::working_bytes(int threads) const {
  return batch::WorkingMemoryOf(state_->plan, state_->surrogates, batch::RunThreads(threads))
      .total();
}

Result Plan::Describe() const {
  return batch::Translated([&] {
    batch::CheckMemory(state_->shape.bytes);
    return batch::Describe(state_->plan, state_->surrogates);
  });
}

Result Plan::Execute(const RunOptions& options) {
  return batch::Translated([&] {
    State& s = *state_;
    s.Relay(s.a, s.b_given ? &s.b : nullptr);
    s.SetRun(options);
    const batch::Plan& plan = s.plan;
    batch::CheckMemory(s.shape.bytes);
    Result result = batch::Describe(plan, s.surrogates);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t values = s.shape.values, trial_values = s.shape.trial_values;
    const bool with_surrogates = has_surrogates();
    // The surrogates' arrays before any pair is computed, so that a result
    // too large for the machine fails before the work.
    if (with_surrogates) {
      Result::Surrogates& r = result.surrogate;
      for (std::vector<double>* v : {&r.mean, &r.lower, &r.upper, &r.global_lower,
                                     &r.global_upper, &r.p, &result.corrected}) {
        batch::AssignLarge(*v, values, nan);
      }
      r.global_p.assign(plan.pair_count, nan);
    }
    batch::Run(plan, s.surrogates, s.run, [&] {
      batch::AssignLarge(result.r, values, 0.0);
      if (plan.scaled) {
        batch::AssignLarge(result.sum, values, 0.0);
        batch::AssignLarge(result.count, values, 0.0);
      }
      if (plan.keep_trials) {
        batch::AssignLarge(result.trial_sum, trial_values, batch::TrialSumStart(plan));
        batch::AssignLarge(result.trial_count, trial_values, 0.0);
      }
      return batch::BuffersOf(result);
    });
    return result;
  });
}

void Plan::Execute(const DataSet& a, const DataSet* b, const ResultBuffers& into,
                   const RunOptions& options) {
  batch::Translated([&] {
    State& s = *state_;
    const bool with_surrogates = has_surrogates();
    const bool scaled = s.plan.scaled, keep_trials = s.plan.keep_trials;
    // Arrays of no values may be null (hosts give no memory for those).
    const bool any = s.shape.values > 0;
    auto need = [&](const double* buffer, bool needed, const char* name) {
      if (needed && any && buffer == nullptr) {
        batch::Refuse(std::string("buffers: ") + name + " is needed by this plan but is null");
      }
    };
    need(into.r, true, "r");
    need(into.sum, scaled, "sum");
    need(into.count, scaled, "count");
    need(into.trial_sum, keep_trials, "trial_sum");
    need(into.trial_count, keep_trials, "trial_count");
    for (const auto& [buffer, name] :
         {std::pair<const double*, const char*>{into.mean, "mean"}, {into.lower, "lower"},
          {into.upper, "upper"}, {into.global_lower, "global_lower"},
          {into.global_upper, "global_upper"}, {into.p, "p"}, {into.corrected, "corrected"},
          {into.global_p, "global_p"}}) {
      need(buffer, with_surrogates, name);
    }
    s.Relay(a, b);
    s.SetRun(options);
    const batch::Plan& plan = s.plan;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t values = s.shape.values, trial_values = s.shape.trial_values;
    if (with_surrogates) {
      for (double* v : {into.mean, into.lower, into.upper, into.global_lower, into.global_upper,
                        into.p, into.corrected}) {
        batch::Fill(v, values, nan);
      }
      batch::Fill(into.global_p, plan.pair_count, nan);
    }
    ResultBuffers used = into;
    if (!scaled) used.sum = used.count = nullptr;
    if (!keep_trials) used.trial_sum = used.trial_count = nullptr;
    batch::Run(plan, s.surrogates, s.run, [&] {
      batch::Fill(used.r, values, 0.0);
      batch::Fill(used.sum, values, 0.0);
      batch::Fill(used.count, values, 0.0);
      batch::Fill(used.trial_sum, trial_values, batch::TrialSumStart(plan));
      batch::Fill(used.trial_count, trial_values, 0.0);
      return used;
    });
    return 0;
  });
}

std::size_t ResultBytes(const DataSet& a, const DataSet* b, const Request& request) {
  return Plan(a, b, request).result_bytes();
}

Result Compute(const DataSet& a, const DataSet* b, const Request& request,
               const RunOptions& run) {
  return Plan(a, b, request).Execute(run);
}

}  // namespace corrkit
