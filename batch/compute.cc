#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "batch/fft_products.h"
#include "batch/memory.h"
#include "batch/merged_coincidences.h"
#include "batch/pair_workers.h"
#include "batch/parallel.h"
#include "batch/plan.h"
#include "batch/surrogates.h"
#include "corrkit/corrkit.h"

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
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
void RunAllSurrogates(const Plan& plan, const SurrogatePlan& surrogates, const Request& request,
                      double progress_base, Result& result) {
  const std::size_t bins = plan.bins, n = surrogates.count;
  Result::Surrogates& s = result.surrogate;
  auto rows = [&](std::size_t p) {
    const std::size_t at = p * bins;
    return SurrogateRows{s.mean.data() + at,         s.lower.data() + at, s.upper.data() + at,
                         s.global_lower.data() + at, s.global_upper.data() + at,
                         s.p.data() + at,            result.corrected.data() + at,
                         s.global_p.data() + p};
  };
  const double share = 1.0 - progress_base;
  const std::size_t pairs = plan.pair_count;
  struct PairState {
    std::unique_ptr<CorrelogramRunner> runner;
    std::vector<double> x, scratch;
  };
  if (pairs >= static_cast<std::size_t>(plan.threads)) {
    RunInParallel(
        plan.threads, pairs, request, progress_base, share,
        [&] {
          auto state = std::make_unique<PairState>();
          state->runner = MakeRunner(plan, false);
          state->x.resize(n * bins);
          return state;
        },
        [&](std::size_t p, PairState& state, const std::atomic<bool>& stop) {
          RunSurrogates(*state.runner, plan, surrogates, p, 0, n, state.x, stop);
          if (stop.load()) return;
          ReduceSurrogates(state.x, n, bins, surrogates.alpha, result.r.data() + p * bins, rows(p),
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
        plan.threads, blocks, request,
        progress_base + share * static_cast<double>(p) / static_cast<double>(pairs),
        share / static_cast<double>(pairs), [&] { return MakeRunner(plan, false); },
        [&](std::size_t b, CorrelogramRunner& runner, const std::atomic<bool>& stop) {
          RunSurrogates(runner, plan, surrogates, p, b * block, std::min(n, (b + 1) * block), x, stop);
        });
    ReduceSurrogates(x, n, bins, surrogates.alpha, result.r.data() + p * bins, rows(p), scratch);
  }
}

// A result larger than the machine's memory fails at once, with its size,
// instead of paging the machine to a halt first.
void CheckMemory(std::size_t bytes) {
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    const double memory = static_cast<double>(pages) * static_cast<double>(page_size);
    if (static_cast<double>(bytes) > memory) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the result needs %.3g GB, more than this machine's memory (%.3g GB)",
                    static_cast<double>(bytes) / 1e9, memory / 1e9);
      throw Error(ErrorKind::kOutOfMemory, text);
    }
  }
#else
  (void)bytes;
#endif
}

void CheckCancelled(const Request& request) {
  if (CancelRequested(request)) throw Error(ErrorKind::kCancelled, "cancelled by the caller");
}

Result ComputeChecked(const DataSet& a, const DataSet* b, const Request& request) {
  Plan plan = MakePlan(a, b, request);
  const ResultShape shape = ShapeOf(plan);

  Result result;
  result.method = plan.method;
  result.window = plan.window;
  result.bins = plan.bins;
  if (plan.method == Method::kBinnedCount) {
    const CcgRequest& ccg = plan.ccg.request;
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
  result.n_a = a.size();
  result.n_b = plan.b->size();
  result.all_pairs = plan.all_pairs;
  CheckMemory(shape.bytes);
  result.pairs.resize(plan.pair_count);
  for (std::size_t p = 0; p < plan.pair_count; ++p) result.pairs[p] = plan.Pair(p);
  result.trials.reserve(plan.trial_count());
  for (const PlannedTrial& trial : plan.trials) {
    result.trials.push_back({trial.onset, trial.sample_end});
  }
  // Every array at once, before any pair is computed, so that a result too
  // large for the machine fails before the work. The merged walk fills
  // them while it builds its lists.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Outputs out;
  auto allocate = [&] {
    AssignLarge(result.r, shape.values, 0.0);
    if (plan.scaled) {
      AssignLarge(result.sum, shape.values, 0.0);
      AssignLarge(result.count, shape.values, 0.0);
    }
    if (plan.keep_trials) {
      // Trials that give nothing keep these: no value for the averaging
      // methods, zero for the classic sums and counts.
      const bool averaging = plan.scaled || plan.method == Method::kTriggeredAverage;
      AssignLarge(result.trial_sum, shape.trial_values, averaging ? nan : 0.0);
      AssignLarge(result.trial_count, shape.trial_values, 0.0);
    }
    out.r = result.r.data();
    out.sum = result.sum.data();
    out.count = result.count.data();
    out.trial_sum = result.trial_sum.data();
    out.trial_count = result.trial_count.data();
  };

  SurrogatePlan surrogates = MakeSurrogatePlan(plan, request.surrogates);
  const bool with_surrogates = surrogates.count > 0;
  if (with_surrogates) {
    Result::Surrogates& s = result.surrogate;
    s.method = surrogates.method;
    s.count = surrogates.count;
    s.seed = surrogates.seed;
    s.alpha = surrogates.alpha;
    for (std::vector<double>* v : {&s.mean, &s.lower, &s.upper, &s.global_lower, &s.global_upper,
                                   &s.p, &result.corrected}) {
      AssignLarge(*v, shape.values, nan);
    }
    s.global_p.assign(plan.pair_count, nan);
  }
  // Progress: the observed correlograms are one part in n + 1 of the work.
  const double observed_share =
      with_surrogates ? 1.0 / static_cast<double>(surrogates.count + 1) : 1.0;

  CheckCancelled(request);
  if (UsesMergedWalk(plan)) {
    MergedTrials merged(plan, plan.threads);
    // Centred spike-train correlograms within one set: the mirrored parts
    // of the centre bins, added once every reference has run.
    std::vector<double> centre_parts;
    if (plan.method == Method::kBinnedCount && merged.symmetric() &&
        plan.ccg.request.convention == BinConvention::kCentered) {
      centre_parts.assign(a.size() * a.size(), 0.0);
      out.centre_parts = centre_parts.data();
    }
    struct NoState {};
    RunInParallel(
        plan.threads, merged.piece_count(), request, 0.0, 0.1 * observed_share,
        [] { return std::make_unique<NoState>(); },
        [&](std::size_t piece, NoState&, const std::atomic<bool>&) { merged.BuildPiece(piece); });
    // Item 0 allocates the result while the others count: a reference's
    // rows wait for it (kept by their worker) only as long as it takes.
    const bool normalize_after = MergedWalkNormalizesAfter(plan, merged);
    ResultGate gate;
    RunInParallel(
        plan.threads, a.size() + 1, request, 0.1 * observed_share,
        (normalize_after ? 0.8 : 0.9) * observed_share,
        [&] { return std::make_unique<MergedCoincidenceWorker>(plan, merged); },
        [&](std::size_t item, MergedCoincidenceWorker& worker, const std::atomic<bool>& stop) {
          if (item == 0) {
            allocate();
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
          plan.threads, a.size(), request, 0.9 * observed_share, 0.1 * observed_share,
          [&] { return std::make_unique<MergedCoincidenceWorker>(plan, merged); },
          [&](std::size_t i, MergedCoincidenceWorker& worker, const std::atomic<bool>&) {
            worker.NormalizeReference(i, out);
          });
    }
  } else if (plan.algorithm == ClassicAlgorithm::kFft) {
    allocate();
    RunFftTiles(plan, out, request, observed_share);
  } else {
    // One item per pair, or per block of lags of a pair when there are
    // fewer pairs than threads.
    allocate();
    const std::size_t blocks = LagBlockCount(plan);
    RunInParallel(
        plan.threads, plan.pair_count * blocks, request, 0.0, observed_share,
        [&] { return std::make_unique<PairWorker>(plan); },
        [&](std::size_t item, PairWorker& worker, const std::atomic<bool>& stop) {
          const std::size_t k = item % blocks;
          worker.RunPairBins(item / blocks, LagBlockStart(plan.bins, blocks, k),
                             LagBlockStart(plan.bins, blocks, k + 1), out, stop);
        });
  }
  if (with_surrogates) RunAllSurrogates(plan, surrogates, request, observed_share, result);
  if (request.progress) request.progress(1.0);
  return result;
}

}  // namespace
}  // namespace batch

std::size_t ResultBytes(const DataSet& a, const DataSet* b, const Request& request) {
  try {
    return batch::ShapeOf(batch::MakePlan(a, b, request)).bytes;
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory, "out of memory while checking the request");
  }
}

Result Compute(const DataSet& a, const DataSet* b, const Request& request) {
  try {
    return batch::ComputeChecked(a, b, request);
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory,
                "out of memory: the result or the working space could not be allocated");
  } catch (const std::length_error&) {
    throw Error(ErrorKind::kOutOfMemory, "out of memory: the result is too large");
  }
}

}  // namespace corrkit
