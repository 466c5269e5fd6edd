#include "batch/merged_coincidences.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <type_traits>

#include "batch/times.h"
#include "rawcorr_events/coincidence_correlogram.h"

namespace corrkit::batch {

namespace {

constexpr std::size_t kMergedWalkMinTrains = 4;
// Events per tile of a dense piece's fill: its counters and list entries
// (about 32 KB each) fit a core's second-level cache.
constexpr std::int64_t kTileEvents = 8192;
// The largest table of lags (one part per lag) the binned walk keeps;
// wider spike-train correlograms are counted pair by pair.
constexpr std::size_t kLargestLagTable = std::size_t{1} << 24;

// The first position e >= from with times[e] >= value (size when none):
// a forward gallop from `from`, then bisection, so that a run found just
// after the previous one costs a few steps.
std::int64_t SeekForward(const std::int32_t* times, std::int64_t from, std::int64_t size,
                         std::int64_t value) {
  if (from >= size || times[from] >= value) return from;
  std::int64_t below = from;  // times[below] < value
  std::int64_t step = 1;
  while (below + step < size && times[below + step] < value) {
    below += step;
    step *= 2;
  }
  const std::int64_t end = std::min(below + step, size);
  return std::lower_bound(times + below + 1, times + end, value,
                          [](std::int32_t x, std::int64_t v) { return x < v; }) -
         times;
}

// Cuts lags first_lag..W into parts within which a lag's bin, and its
// mirror's bin when symmetric, stay the same: on_lag(x, own, mirror,
// new_part) for lag first_lag + x, new_part when it starts a part.
template <class OnLag>
void CutLags(const Plan& plan, const MergedTrials::LagLayout& layout, OnLag on_lag) {
  const std::vector<std::int64_t>& edges = plan.ccg.edges;
  auto bin_of = [&](std::int64_t d) -> std::int32_t {
    if (d < edges.front() || d >= edges.back()) return -1;
    return static_cast<std::int32_t>(std::upper_bound(edges.begin(), edges.end(), d) -
                                     edges.begin() - 1);
  };
  std::int32_t last_own = 0, last_mirror = 0;
  for (std::size_t x = 0; x < layout.stride; ++x) {
    const std::int64_t d = layout.first_lag + static_cast<std::int64_t>(x);
    const std::int32_t own = bin_of(d);
    const std::int32_t mirror = layout.symmetric && d > 0 ? bin_of(-d) : -1;
    on_lag(x, own, mirror, x == 0 || own != last_own || mirror != last_mirror);
    last_own = own;
    last_mirror = mirror;
  }
}

}  // namespace

bool UsesMergedWalk(const Plan& plan) {
  if (!plan.all_pairs || plan.keep_trials || plan.b->size() < kMergedWalkMinTrains) return false;
  if (plan.method == Method::kCoincidence) return true;
  if (plan.method != Method::kBinnedCount) return false;
  const std::size_t lags = static_cast<std::size_t>(plan.window) * (plan.a == plan.b ? 1 : 2) + 1;
  return lags <= kLargestLagTable;
}

bool MergedWalkNormalizesAfter(const Plan& plan, const MergedTrials& merged) {
  if (plan.method == Method::kBinnedCount) {
    return merged.symmetric() && (plan.ccg.request.convention == BinConvention::kCentered ||
                                  plan.ccg.request.normalize != CcgNormalization::kCount);
  }
  return merged.symmetric() && plan.flag == 1;
}

MergedTrials::LagLayout MergedTrials::LagLayoutOf(const Plan& plan) {
  LagLayout layout;
  layout.symmetric = plan.a == plan.b;
  layout.first_lag = layout.symmetric ? 0 : -static_cast<std::int64_t>(plan.window);
  layout.stride = static_cast<std::size_t>(plan.window - layout.first_lag + 1);
  std::int64_t longest = 0;
  for (const PlannedTrial& trial : plan.trials) {
    longest = std::max(longest, trial.event_end - trial.onset);
  }
  layout.narrow =
      static_cast<std::int64_t>(plan.b->size()) * static_cast<std::int64_t>(layout.stride) +
          longest <=
      std::numeric_limits<std::int32_t>::max();
  return layout;
}

std::size_t MergedTrials::PartCount(const Plan& plan, const LagLayout& layout) {
  std::size_t parts = 0;
  CutLags(plan, layout, [&](std::size_t, std::int32_t, std::int32_t, bool new_part) {
    if (new_part) ++parts;
  });
  return parts;
}

MergedTrials::MergedTrials(const Plan& plan, int threads)
    : plan_(plan), trials_(plan.trial_count()) {
  const DataSet& b = *plan.b;
  const std::size_t n_b = b.size();
  const LagLayout layout = LagLayoutOf(plan);
  symmetric_ = layout.symmetric;
  first_lag_ = layout.first_lag;
  stride_ = layout.stride;
  narrow_ = layout.narrow;
  binned_ = plan.method == Method::kBinnedCount;
  if (binned_) {
    lag_part_.resize(stride_);
    CutLags(plan, layout, [&](std::size_t x, std::int32_t own, std::int32_t mirror, bool new_part) {
      if (new_part) {
        part_own_.push_back(own);
        part_mirror_.push_back(mirror);
      }
      lag_part_[x] = static_cast<std::int32_t>(part_own_.size() - 1);
    });
  }

  for (std::size_t k = 0; k < trials_.size(); ++k) {
    TrialList& list = trials_[k];
    const PlannedTrial& trial = plan.trials[k];
    std::vector<std::int32_t> present, absent;
    for (std::size_t j = 0; j < n_b; ++j) {
      const std::int64_t events = plan.SpanB(j, k).size();
      list.size += events;
      (events > 0 ? present : absent).push_back(static_cast<std::int32_t>(j));
    }
    list.listed_present = present.size() <= absent.size();
    list.listed = list.listed_present ? std::move(present) : std::move(absent);
    list.length = trial.event_end - trial.onset;
    if (list.size == 0) continue;
    // Time order, ties in any order (they go to different bins or the
    // same one): dense trials count their units, sparse ones sort.
    list.dense = DenseList(list.length, list.size);
    const auto size = static_cast<std::size_t>(list.size);
    if (narrow_) {
      list.keys32.Allocate(size);
    } else {
      list.keys64.Allocate(size);
    }
    if (list.dense) {
      const auto entries = static_cast<std::size_t>(list.length) + 1;
      list.narrow_positions = list.size <= std::numeric_limits<std::int32_t>::max();
      if (list.narrow_positions) {
        list.first32.Allocate(entries);
        list.first32.data()[0] = 0;
      } else {
        list.first64.Allocate(entries);
        list.first64.data()[0] = 0;
      }
    }
    if (!list.dense || binned_) list.times.Allocate(size);
    if (!list.dense && list.size <= std::numeric_limits<std::int32_t>::max()) {
      list.block_shift = BlockShift(list.length, list.size);
      list.blocks.Allocate(static_cast<std::size_t>(((list.length - 1) >> list.block_shift) + 1));
      list.blocked = true;
    }
    // Pieces of equal time ranges; a piece's list position is the number
    // of the trial's events before its first unit.
    const std::int64_t count = PieceCount(list.size, list.length, threads);
    for (std::int64_t p = 0; p < count; ++p) {
      Piece piece;
      piece.trial = k;
      piece.u0 = list.length * p / count;
      piece.u1 = list.length * (p + 1) / count;
      piece.position = 0;
      if (p > 0) {
        for (std::size_t j = 0; j < n_b; ++j) {
          const EventSpan span = plan.SpanB(j, k);
          if (span.size() == 0) continue;
          const TimeReader times(b.trains()[j]);
          piece.position +=
              times.LowerBound(span.first, span.last, trial.onset + piece.u0) - span.first;
        }
      }
      pieces_.push_back(piece);
    }
  }
}

void MergedTrials::BuildPiece(std::size_t index) {
  const Piece& piece = pieces_[index];
  const DataSet& b = *plan_.b;
  const std::size_t n_b = b.size();
  const PlannedTrial& trial = plan_.trials[piece.trial];
  TrialList& list = trials_[piece.trial];
  // A binned walk's key is the train's row offset; the time is apart.
  const auto stride = static_cast<std::int64_t>(row_width());
  const bool binned = binned_;
  const std::int64_t t0 = trial.onset + piece.u0, t1 = trial.onset + piece.u1;

  // Each train's events in the piece: positions [next, last), and in a
  // dense fill [next, tile_end) those of the current tile.
  struct Cursor {
    TimeReader times;
    std::size_t j;
    std::int64_t next, tile_end, last;
  };
  // The cursors and a sparse piece's events: counted in WorkingBytes.
  std::vector<Cursor> cursors;
  std::int64_t piece_events = 0;
  for (std::size_t j = 0; j < n_b; ++j) {
    const EventSpan span = plan_.SpanB(j, piece.trial);
    if (span.size() == 0) continue;
    const TimeReader times(b.trains()[j]);
    const std::int64_t first = times.LowerBound(span.first, span.last, t0);
    const std::int64_t last = times.LowerBound(first, span.last, t1);
    if (first < last) cursors.push_back({times, j, first, first, last});
    piece_events += last - first;
  }
  auto put = [&](std::int64_t e, std::size_t j, std::int64_t u) {
    const std::int64_t key = static_cast<std::int64_t>(j) * stride + (binned ? 0 : u);
    if (binned) list.times.data()[e] = static_cast<std::int32_t>(u);
    if (narrow_) {
      list.keys32.data()[e] = static_cast<std::int32_t>(key);
    } else {
      list.keys64.data()[e] = key;
    }
  };

  if (list.dense) {
    // first[u + 1] for the piece's units: the count at u, then (prefix
    // sums from the piece's position) the place of u's next event, which
    // ends as the position of the first event after u. The piece is filled
    // a tile of units at a time, every train's events of the tile at once:
    // the tile's counters and its part of the list stay in the caches,
    // where a pass of each train over the whole piece would touch a new
    // cache line for almost every event. About kTileEvents events a tile.
    const std::int64_t tile = std::clamp<std::int64_t>(
        kTileEvents * list.length / std::max<std::int64_t>(list.size, 1), 256, kTileEvents);
    auto fill = [&](auto* const next) {
      using Position = std::remove_reference_t<decltype(*next)>;
      std::int64_t position = piece.position;
      for (std::int64_t v0 = piece.u0; v0 < piece.u1; v0 += tile) {
        const std::int64_t v1 = std::min(piece.u1, v0 + tile);
        const std::int64_t end = trial.onset + v1;
        std::fill(next + v0, next + v1, Position{0});
        for (Cursor& c : cursors) {
          std::int64_t q = c.next;
          for (; q < c.last && c.times[q] < end; ++q) ++next[c.times[q] - trial.onset];
          c.tile_end = q;
        }
        for (std::int64_t u = v0; u < v1; ++u) {
          const std::int64_t events = next[u];
          next[u] = static_cast<Position>(position);
          position += events;
        }
        for (Cursor& c : cursors) {
          for (std::int64_t q = c.next; q < c.tile_end; ++q) {
            const std::int64_t u = c.times[q] - trial.onset;
            put(next[u]++, c.j, u);
          }
          c.next = c.tile_end;
        }
      }
    };
    if (list.narrow_positions) {
      fill(list.first32.data() + 1);
    } else {
      fill(list.first64.data() + 1);
    }
    return;
  }
  // Sparse: (time, train) pairs in one 64-bit word each, sorted.
  std::vector<std::uint64_t> events;
  events.reserve(static_cast<std::size_t>(piece_events));
  for (const Cursor& c : cursors) {
    for (std::int64_t q = c.next; q < c.last; ++q) {
      const auto u = static_cast<std::uint64_t>(c.times[q] - trial.onset);
      events.push_back(u << 32 | static_cast<std::uint64_t>(c.j));
    }
  }
  std::sort(events.begin(), events.end());
  std::int64_t e = piece.position;
  for (const std::uint64_t event : events) {
    const auto u = static_cast<std::int64_t>(event >> 32);
    const auto j = static_cast<std::size_t>(event & 0xffffffffu);
    if (!binned) list.times.data()[e] = static_cast<std::int32_t>(u);
    put(e++, j, u);
  }
  if (!list.blocked) return;
  // The blocks that start in the piece: their first events are the
  // piece's, or the first event after it.
  const int shift = list.block_shift;
  const std::int32_t* times = list.times.data();
  std::int64_t at = piece.position;
  for (std::int64_t block = (piece.u0 + (std::int64_t{1} << shift) - 1) >> shift;
       (block << shift) < piece.u1; ++block) {
    while (at < e && times[at] < (block << shift)) ++at;
    list.blocks.data()[block] = static_cast<std::int32_t>(at);
  }
}

MergedCoincidenceWorker::MergedCoincidenceWorker(const Plan& plan, const MergedTrials& merged,
                                                 std::int64_t flush_after, std::size_t kept_bytes)
    : plan_(plan),
      merged_(merged),
      flush_after_(std::max<std::int64_t>(1, std::min(flush_after, kFlushAfter))),
      kept_limit_(kept_bytes),
      // The row, its totals, the kept rows: counted in WorkingBytes.
      row_(plan.b->size() * merged.row_width()),
      references_(plan.b->size()) {}

void MergedCoincidenceWorker::Flush() {
  if (total_.empty()) total_.assign(row_.size(), 0);
  for (std::size_t x = 0; x < row_.size(); ++x) total_[x] += row_[x];
  std::fill(row_.begin(), row_.end(), 0);
  pending_ = 0;
  flushed_ = true;
}

template <bool kBinned, class Key, class Position>
void MergedCoincidenceWorker::WalkTrial(const MergedTrials::TrialList& list, const Key* keys,
                                        const Position* first, std::size_t i,
                                        const PlannedTrial& trial, const EventSpan& span) {
  const TimeReader times(plan_.a->trains()[i]);
  // The run of a reference event at t: events in [t + lag0, t + W].
  const std::int64_t lag0 = merged_.first_lag(), w = plan_.window;
  const std::int64_t size = list.size, length = list.length;
  const std::int32_t* stamps = list.times.data();
  std::int32_t* const row = row_.data();
  // One reference event's run: counters key + offset.
  auto count_run = [&](std::int64_t begin, std::int64_t end, std::int64_t t) {
    const std::int64_t n = end - begin;
    if (n == 0) return;
    // One window adds at most n to the row, and at most one train's events
    // (fewer than 2^31) to any counter.
    if (pending_ > 0 && pending_ + n > flush_after_) Flush();
    pending_ += n;
    const std::int64_t offset = -lag0 - t;
    const Key* run = keys + begin;
    if constexpr (kBinned) {
      // The key is the train's row offset; the lag's part from the table.
      const std::int32_t* when = stamps + begin;
      const std::int32_t* part = merged_.lag_part();
      std::int64_t e = 0;
      for (; e + 4 <= n; e += 4) {
        const std::int64_t k0 = run[e] + part[when[e] + offset];
        const std::int64_t k1 = run[e + 1] + part[when[e + 1] + offset];
        const std::int64_t k2 = run[e + 2] + part[when[e + 2] + offset];
        const std::int64_t k3 = run[e + 3] + part[when[e + 3] + offset];
        ++row[k0];
        ++row[k1];
        ++row[k2];
        ++row[k3];
      }
      for (; e < n; ++e) ++row[run[e] + part[when[e] + offset]];
      return;
    }
    // Four keys are read before their counters are touched: the counters
    // and the keys may share a type, so the compiler would otherwise keep
    // every read behind the previous increment.
    std::int64_t e = 0;
    for (; e + 4 <= n; e += 4) {
      const std::int64_t k0 = run[e], k1 = run[e + 1], k2 = run[e + 2], k3 = run[e + 3];
      ++row[k0 + offset];
      ++row[k1 + offset];
      ++row[k2 + offset];
      ++row[k3 + offset];
    }
    for (; e < n; ++e) ++row[run[e] + offset];
  };
  if (!list.dense && !list.blocked) {
    std::int64_t begin = 0;
    for (std::int64_t q = span.first; q < span.last; ++q) {
      const std::int64_t t = times[q] - trial.onset;
      begin = SeekForward(stamps, begin, size, t + lag0);
      count_run(begin, SeekForward(stamps, begin, size, t + w + 1), t);
    }
    return;
  }
  // The position of the first event at unit `value` or later: read from
  // the dense index, or from a sparse list's block a step or two on.
  const std::int32_t* blocks = list.blocks.data();
  const int shift = list.block_shift;
  auto walk = [&](auto dense_tag) {
    constexpr bool kDense = decltype(dense_tag)::value;
    auto position = [&](std::int64_t value) {
      std::int64_t at = 0;
      if constexpr (kDense) {
        at = first[std::max<std::int64_t>(0, std::min(length, value))];
      } else if (value >= length) {
        at = size;
      } else if (value > 0) {
        at = SeekForward(stamps, blocks[value >> shift], size, value);
      }
      return at;
    };
    auto prefetch_index = [&](std::int64_t value) {
      if constexpr (kDense) {
        __builtin_prefetch(first + std::max<std::int64_t>(0, std::min(length, value)));
      } else {
        if (value > 0 && value < length) __builtin_prefetch(blocks + (value >> shift));
      }
    };
    // The runs lie far apart in a list much larger than the caches: the
    // walk fetches the index entries of the reference event kIndexAhead
    // ahead and the run of the one kRunAhead ahead (found then, and kept in
    // a ring) while it counts this one. A sparse list's block entries of
    // the one kStampAhead ahead are read then and their events fetched.
    constexpr std::int64_t kIndexAhead = 8, kStampAhead = 6, kRunAhead = 4;
    std::int64_t ring_from[kRunAhead], ring_to[kRunAhead];
    auto find_run = [&](std::int64_t q) {
      const std::int64_t t = times[q] - trial.onset;
      const std::int64_t from = position(t + lag0);
      const std::int64_t to = position(t + w + 1);
      for (std::int64_t e = from; e < to; e += 64 / sizeof(Key)) __builtin_prefetch(keys + e);
      if (from < to) __builtin_prefetch(keys + to - 1);
      if constexpr (kBinned) {
        for (std::int64_t e = from; e < to; e += 16) __builtin_prefetch(stamps + e);
        if (from < to) __builtin_prefetch(stamps + to - 1);
      }
      ring_from[q % kRunAhead] = from;
      ring_to[q % kRunAhead] = to;
    };
    for (std::int64_t q = span.first; q < std::min(span.last, span.first + kRunAhead); ++q) {
      find_run(q);
    }
    for (std::int64_t q = span.first; q < span.last; ++q) {
      if (q + kIndexAhead < span.last) {
        const std::int64_t ahead = times[q + kIndexAhead] - trial.onset;
        prefetch_index(ahead + lag0);
        prefetch_index(ahead + w + 1);
      }
      if constexpr (!kDense) {
        if (q + kStampAhead < span.last) {
          const std::int64_t ahead = times[q + kStampAhead] - trial.onset;
          for (const std::int64_t value : {ahead + lag0, ahead + w + 1}) {
            if (value > 0 && value < length) __builtin_prefetch(stamps + blocks[value >> shift]);
          }
        }
      }
      const std::int64_t begin = ring_from[q % kRunAhead], end = ring_to[q % kRunAhead];
      if (q + kRunAhead < span.last) find_run(q + kRunAhead);
      count_run(begin, end, times[q] - trial.onset);
    }
  };
  if (list.dense) {
    walk(std::true_type{});
  } else {
    walk(std::false_type{});
  }
}

void MergedCoincidenceWorker::CountReferences(std::size_t i) {
  std::fill(references_.begin(), references_.end(), 0);
  std::int64_t everyone = 0;  // added to every train's count
  for (std::size_t k = 0; k < plan_.trial_count(); ++k) {
    const std::int64_t events = plan_.SpanA(i, k).size();
    if (events == 0) continue;
    const MergedTrials::TrialList& list = merged_.Trial(k);
    if (list.listed_present) {
      for (std::int32_t j : list.listed) references_[static_cast<std::size_t>(j)] += events;
    } else {
      everyone += events;
      for (std::int32_t j : list.listed) references_[static_cast<std::size_t>(j)] -= events;
    }
  }
  for (std::int64_t& count : references_) count += everyone;
}

void ResultGate::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.store(true, std::memory_order_release);
  }
  opened_.notify_all();
}

bool ResultGate::Wait(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!open_.load(std::memory_order_acquire)) {
    if (stop.load(std::memory_order_relaxed)) return false;
    opened_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

void MergedCoincidenceWorker::RunReference(std::size_t i, const Outputs& out,
                                           const std::atomic<bool>& stop) {
  Count(i, stop);
  if (!stop.load(std::memory_order_relaxed)) Write(i, out);
}

void MergedCoincidenceWorker::RunReference(std::size_t i, const Outputs& out,
                                           const std::atomic<bool>& stop, ResultGate& gate) {
  Count(i, stop);
  if (stop.load(std::memory_order_relaxed)) return;
  const std::size_t bytes =
      row_.size() * sizeof(std::int32_t) + total_.size() * sizeof(std::int64_t);
  if (!gate.IsOpen() && kept_bytes_ + bytes <= kept_limit_) {
    kept_.push_back({i, row_, total_, flushed_});
    kept_bytes_ += bytes;
    return;
  }
  if (!gate.Wait(stop)) return;
  Write(i, out);  // before WriteKept, which reuses row_
  WriteKept(out, stop, gate);
}

void MergedCoincidenceWorker::WriteKept(const Outputs& out, const std::atomic<bool>& stop,
                                        ResultGate& gate) {
  if (!gate.Wait(stop)) return;
  for (Kept& kept : kept_) {
    row_.swap(kept.row);
    total_.swap(kept.total);
    flushed_ = kept.flushed;
    Write(kept.i, out);
  }
  kept_.clear();
  kept_bytes_ = 0;
}

void MergedCoincidenceWorker::Count(std::size_t i, const std::atomic<bool>& stop) {
  std::fill(row_.begin(), row_.end(), 0);
  pending_ = 0;
  flushed_ = false;
  total_.clear();

  for (std::size_t k = 0; k < plan_.trial_count(); ++k) {
    if (stop.load(std::memory_order_relaxed)) return;
    const EventSpan span = plan_.SpanA(i, k);
    const MergedTrials::TrialList& list = merged_.Trial(k);
    if (span.size() == 0 || list.size == 0) continue;
    const PlannedTrial& trial = plan_.trials[k];
    auto walk = [&](auto binned) {
      constexpr bool kBinned = decltype(binned)::value;
      if (merged_.narrow() && list.narrow_positions) {
        WalkTrial<kBinned>(list, list.keys32.data(), list.first32.data(), i, trial, span);
      } else if (merged_.narrow()) {
        WalkTrial<kBinned>(list, list.keys32.data(), list.first64.data(), i, trial, span);
      } else if (list.narrow_positions) {
        WalkTrial<kBinned>(list, list.keys64.data(), list.first32.data(), i, trial, span);
      } else {
        WalkTrial<kBinned>(list, list.keys64.data(), list.first64.data(), i, trial, span);
      }
    };
    if (merged_.binned()) {
      walk(std::true_type{});
    } else {
      walk(std::false_type{});
    }
  }
  if (flushed_) Flush();
}

void MergedCoincidenceWorker::Write(std::size_t i, const Outputs& out) {
  if (flushed_) {
    WriteCounts(i, out, total_.data());
  } else {
    WriteCounts(i, out, row_.data());
  }
}

template <class Counter>
void MergedCoincidenceWorker::WriteBins(std::size_t i, const Outputs& out, const Counter* counts) {
  const std::size_t n_b = plan_.b->size();
  const std::size_t bins = plan_.bins;
  const std::size_t width = merged_.row_width();
  const std::vector<std::int32_t>& own_bin = merged_.part_own();
  const std::vector<std::int32_t>& mirror_bin = merged_.part_mirror();
  if (!merged_.symmetric()) {
    for (std::size_t j = 0; j < n_b; ++j) {
      double* r = out.r + (i * n_b + j) * bins;
      std::fill(r, r + bins, 0.0);
      const Counter* row = counts + j * width;
      for (std::size_t x = 0; x < width; ++x) {
        if (own_bin[x] >= 0) r[own_bin[x]] += static_cast<double>(row[x]);
      }
      NormalizeBins(i, j, r);
    }
    return;
  }
  // Lags 0..W into the bins from lag 0's on of row (i, j), their mirrors
  // into the bins before it of (j, i); a centred centre bin's mirrored lags
  // into the side array. Reference i's events each met themselves at lag 0.
  const std::size_t zero = plan_.ccg.zero_bin();
  std::int64_t own_events = 0;
  if (!plan_.ccg.request.self_pairs) {
    for (std::size_t k = 0; k < plan_.trial_count(); ++k) own_events += plan_.SpanA(i, k).size();
  }
  for (std::size_t j = 0; j < n_b; ++j) {
    const Counter* row = counts + j * width;
    double* own = out.r + (i * n_b + j) * bins;
    double* mirror = out.r + (j * n_b + i) * bins;
    double centre = 0.0;
    std::fill(own + zero, own + bins, 0.0);
    std::fill(mirror, mirror + zero, 0.0);
    for (std::size_t x = 0; x < width; ++x) {
      const auto count = static_cast<double>(row[x]);
      if (own_bin[x] >= 0) own[own_bin[x]] += count;
      const std::int32_t m = mirror_bin[x];
      if (m < 0) continue;
      if (static_cast<std::size_t>(m) == zero) {
        centre += count;
      } else {
        mirror[m] += count;
      }
    }
    if (j == i) own[zero] -= static_cast<double>(own_events);
    if (out.centre_parts != nullptr) out.centre_parts[j * n_b + i] = centre;
  }
}

void MergedCoincidenceWorker::NormalizeBins(std::size_t i, std::size_t j, double* row) {
  const CcgParameters& request = plan_.ccg.request;
  if (request.normalize == CcgNormalization::kCount) return;
  // As the pairwise runner takes them: the reference's events in the
  // trials, and per trial that both trains reach, in order, its pairs.
  std::int64_t references = 0;
  expected_.Clear();
  const bool drop_self = plan_.autocorrelograms && i == j && !request.self_pairs;
  for (std::size_t k = 0; k < plan_.trial_count(); ++k) {
    const std::int64_t n_a = plan_.SpanA(i, k).size();
    references += n_a;
    if (request.normalize != CcgNormalization::kExpected) continue;
    const std::int64_t n_b = plan_.SpanB(j, k).size();
    if (n_a == 0 || n_b == 0) continue;
    const PlannedTrial& trial = plan_.trials[k];
    expected_.Add(trial.event_end - trial.onset, drop_self ? n_a * (n_a - 1) : n_a * n_b);
  }
  NormalizeCcgRow(plan_.ccg, static_cast<double>(references), &expected_, row, scratch_);
}

template <class Counter>
void MergedCoincidenceWorker::WriteCounts(std::size_t i, const Outputs& out,
                                          const Counter* counts) {
  if (plan_.method == Method::kBinnedCount) {
    WriteBins(i, out, counts);
    return;
  }
  const DataSet& a = *plan_.a;
  const DataSet& b = *plan_.b;
  const std::size_t n_b = b.size();
  const std::size_t bins = plan_.bins;
  const std::size_t stride = merged_.stride();
  auto count = [&](std::size_t x) { return static_cast<double>(counts[x]); };

  const bool reference_empty = a.trains()[i].count == 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (merged_.symmetric()) {
    // Lags 0..W into row (i, j), lags -1..-W of (j, i) mirrored; the
    // normalisation follows once every reference has run.
    const std::int64_t w = plan_.window;
    for (std::size_t j = 0; j < n_b; ++j) {
      double* own = out.r + (i * n_b + j) * bins + w;
      double* mirror = out.r + (j * n_b + i) * bins + w;
      const Counter* row = counts + j * stride;
      if (reference_empty || b.trains()[j].count == 0) {
        for (std::int64_t d = 0; d <= w; ++d) own[d] = nan;
        for (std::int64_t d = 1; d <= w; ++d) mirror[-d] = nan;
        continue;
      }
      for (std::int64_t d = 0; d <= w; ++d) own[d] = static_cast<double>(row[d]);
      for (std::int64_t d = 1; d <= w; ++d) mirror[-d] = static_cast<double>(row[d]);
    }
    return;
  }
  const bool per_reference = plan_.flag == 1;
  if (per_reference) CountReferences(i);
  for (std::size_t j = 0; j < n_b; ++j) {
    double* r = out.r + (i * n_b + j) * bins;
    const std::size_t at = j * stride;
    if (reference_empty || b.trains()[j].count == 0) {
      for (std::size_t x = 0; x < bins; ++x) r[x] = nan;
    } else if (per_reference && references_[j] > 0) {
      const auto refs = static_cast<double>(references_[j]);
      for (std::size_t x = 0; x < bins; ++x) r[x] = CountPerReference(count(at + x), refs);
    } else {
      for (std::size_t x = 0; x < bins; ++x) r[x] = count(at + x);
    }
  }
}

void MergedCoincidenceWorker::NormalizeReference(std::size_t i, const Outputs& out) {
  const DataSet& b = *plan_.b;
  const std::size_t n_b = b.size();
  const std::size_t bins = plan_.bins;
  if (plan_.method == Method::kBinnedCount) {
    const std::size_t zero = plan_.ccg.zero_bin();
    for (std::size_t j = 0; j < n_b; ++j) {
      double* r = out.r + (i * n_b + j) * bins;
      if (out.centre_parts != nullptr) r[zero] += out.centre_parts[i * n_b + j];
      NormalizeBins(i, j, r);
    }
    return;
  }
  if (plan_.a->trains()[i].count == 0) return;  // NaN throughout
  CountReferences(i);
  for (std::size_t j = 0; j < n_b; ++j) {
    if (b.trains()[j].count == 0 || references_[j] == 0) continue;
    const auto refs = static_cast<double>(references_[j]);
    double* r = out.r + (i * n_b + j) * bins;
    for (std::size_t x = 0; x < bins; ++x) r[x] = CountPerReference(r[x], refs);
  }
}

}  // namespace corrkit::batch
