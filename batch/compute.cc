#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/memory.h"
#include "batch/merged_coincidences.h"
#include "batch/pair_workers.h"
#include "batch/plan.h"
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

const char* MethodName(Method method) {
  switch (method) {
    case Method::kPearson: return "pearson";
    case Method::kPhi: return "phi";
    case Method::kPointBiserial: return "point-biserial";
    case Method::kLaggedProduct: return "lagged-product";
    case Method::kCoincidence: return "coincidence";
    case Method::kTriggeredAverage: return "triggered-average";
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

// Runs work(item, state) for items 0 .. n - 1 on `threads` threads, each
// with a state made by make_state() on its own thread, and finish(state)
// on each thread once no item is left. The calling thread watches:
// progress, cancellation, and the first failure, which stops the others
// and is rethrown once every thread has ended.
template <class MakeState, class Work, class Finish>
void RunInParallel(int threads, std::size_t n, const Request& request, double progress_base,
                   double progress_share, MakeState&& make_state, Work&& work, Finish&& finish) {
  if (n == 0) return;
  const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), n));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  std::exception_ptr failure;

  auto body = [&]() {
    try {
      auto state = make_state();
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
        if (item >= n) break;
        work(item, *state, stop);
        done.fetch_add(1, std::memory_order_relaxed);
      }
      if (!stop.load(std::memory_order_relaxed)) finish(*state, stop);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_all();
  };

  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
      }
      try {
        pool.emplace_back(body);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        throw;
      }
    }
  } catch (...) {
    // Too few threads could be started: stop the ones that were.
    stop.store(true);
    for (std::thread& thread : pool) thread.join();
    throw Error(ErrorKind::kOutOfMemory, "threads: could not start the worker threads");
  }

  bool cancelled = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) {
        break;
      }
    }
    if (!cancelled) {
      const bool flag = request.cancel_flag != nullptr && request.cancel_flag->load();
      bool asked = false;
      if (request.cancel_requested) {
        try {
          asked = request.cancel_requested();
        } catch (...) {
          asked = true;
        }
      }
      if (flag || asked) {
        cancelled = true;
        stop.store(true);
      }
    }
    if (request.progress && !cancelled) {
      const double fraction = static_cast<double>(done.load()) / static_cast<double>(n);
      try {
        request.progress(progress_base + progress_share * fraction);
      } catch (...) {
        // A failing progress callback ends the call with its failure, once
        // the workers have stopped.
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop.store(true);
        cancelled = true;
      }
    }
  }
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) throw Error(ErrorKind::kCancelled, "cancelled by the caller");
}

template <class MakeState, class Work>
void RunInParallel(int threads, std::size_t n, const Request& request, double progress_base,
                   double progress_share, MakeState&& make_state, Work&& work) {
  RunInParallel(threads, n, request, progress_base, progress_share,
                std::forward<MakeState>(make_state), std::forward<Work>(work),
                [](auto&, const std::atomic<bool>&) {});
}

void CheckCancelled(const Request& request) {
  const bool flag = request.cancel_flag != nullptr && request.cancel_flag->load();
  if (flag || (request.cancel_requested && request.cancel_requested())) {
    throw Error(ErrorKind::kCancelled, "cancelled by the caller");
  }
}

Result ComputeChecked(const DataSet& a, const DataSet* b, const Request& request) {
  Plan plan = MakePlan(a, b, request);
  const ResultShape shape = ShapeOf(plan);

  Result result;
  result.method = plan.method;
  result.window = plan.window;
  result.bins = plan.bins;
  result.n_a = a.size();
  result.n_b = plan.b->size();
  result.all_pairs = plan.all_pairs;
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
  CheckCancelled(request);
  if (UsesMergedWalk(plan)) {
    MergedTrials merged(plan, plan.threads);
    struct NoState {};
    RunInParallel(
        plan.threads, merged.piece_count(), request, 0.0, 0.1,
        [] { return std::make_unique<NoState>(); },
        [&](std::size_t piece, NoState&, const std::atomic<bool>&) { merged.BuildPiece(piece); });
    // Item 0 allocates the result while the others count: a reference's
    // rows wait for it (kept by their worker) only as long as it takes.
    const bool normalize_after = MergedWalkNormalizesAfter(plan, merged);
    ResultGate gate;
    RunInParallel(
        plan.threads, a.size() + 1, request, 0.1, normalize_after ? 0.8 : 0.9,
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
          plan.threads, a.size(), request, 0.9, 0.1,
          [&] { return std::make_unique<MergedCoincidenceWorker>(plan, merged); },
          [&](std::size_t i, MergedCoincidenceWorker& worker, const std::atomic<bool>&) {
            worker.NormalizeReference(i, out);
          });
    }
  } else if (const std::size_t width = LagBlockWidth(plan); width < plan.bins) {
    allocate();
    const std::size_t blocks = (plan.bins + width - 1) / width;
    RunInParallel(
        plan.threads, plan.pairs.size() * blocks, request, 0.0, 1.0,
        [&] { return MakePairWorker(plan); },
        [&](std::size_t item, PairWorker& worker, const std::atomic<bool>& stop) {
          const std::size_t first = item % blocks * width;
          worker.RunPairBins(item / blocks, first, std::min(first + width, plan.bins), out, stop);
        });
  } else {
    allocate();
    RunInParallel(
        plan.threads, plan.pairs.size(), request, 0.0, 1.0, [&] { return MakePairWorker(plan); },
        [&](std::size_t p, PairWorker& worker, const std::atomic<bool>& stop) {
          worker.RunPair(p, out, stop);
        });
  }
  // The pair list moves over once no worker reads it.
  result.pairs = std::move(plan.pairs);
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
