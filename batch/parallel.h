#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "corrkit/corrkit.h"

// The thread pool of a batch call, made anew for each phase of the call and
// gone when it returns.

namespace corrkit::batch {

// Whether the caller asked the call to stop: its flag, or its callback.
inline bool CancelRequested(const RunOptions& run) {
  const bool flag = run.cancel_flag != nullptr && run.cancel_flag->load();
  return flag || (run.cancel_requested && run.cancel_requested());
}

// How often the calling thread asks whether the caller wants the call to
// stop, and how often at most it reports progress. The workers read the
// stop flag at least every few milliseconds (between items, and inside a
// long trial between stretches of it), so a cancelled call ends within
// about 25 ms of the request; the tests hold it to a tenth of a second.
constexpr std::chrono::milliseconds kCancelPoll{20};
constexpr std::chrono::milliseconds kProgressInterval{100};

// Runs work(item, state, stop) for items 0 .. n - 1 on `threads` threads,
// each with a state made by make_state() on its own thread, and
// finish(state, stop) on each thread once no item is left; `stop` is set
// once the call is to end early. The calling thread watches:
// progress, cancellation, and the first failure, which stops the others
// and is rethrown once every thread has ended.
template <class MakeState, class Work, class Finish>
inline void RunInParallel(int threads, std::size_t n, const RunOptions& run, double progress_base,
                          double progress_share, MakeState&& make_state, Work&& work,
                          Finish&& finish) {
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
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (finished.wait_for(lock, kCancelPoll, [&] { return running == 0; })) break;
    }
    if (!cancelled) {
      bool asked = false;
      try {
        asked = CancelRequested(run);
      } catch (...) {
        asked = true;  // a failing callback stops the call as a request would
      }
      if (asked) {
        cancelled = true;
        stop.store(true);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (run.progress && !cancelled && now - last_progress >= kProgressInterval) {
      last_progress = now;
      const double fraction = static_cast<double>(done.load()) / static_cast<double>(n);
      try {
        run.progress(progress_base + progress_share * fraction);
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
inline void RunInParallel(int threads, std::size_t n, const RunOptions& run, double progress_base,
                          double progress_share, MakeState&& make_state, Work&& work) {
  RunInParallel(threads, n, run, progress_base, progress_share,
                std::forward<MakeState>(make_state), std::forward<Work>(work),
                [](auto&, const std::atomic<bool>&) {});
}

}  // namespace corrkit::batch
