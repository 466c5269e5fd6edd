#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "batch/ccg_bins.h"
#include "batch/memory.h"
#include "batch/pair_workers.h"
#include "batch/plan.h"

// Coincidence counts of every pair of many event trains, with work that
// grows with the coincidences rather than with pairs x train length.
//
// The events of all trains of set B in one trial are merged into one
// time-ordered list. A reference train of set A then walks its events of the
// trial against that list: the events within [t - W, t + W] of a reference
// event at t are a contiguous run of the list, each a coincidence of the
// reference train with the event's train at lag (its time - t). The counts
// go into the reference train's row of bins (nB x (2W + 1)), which stays in
// cache; reference trains are independent and run side by side. The counts
// are the integers the pairwise engine gives, and so is the normalisation by
// the reference events of the trials that both trains reach.
//
// Each event of the list is stored as its row position for a reference at
// time 0, key = train x stride + time, so that one addition places it for
// any reference event. A dense trial (no more units than a few per event)
// also keeps, for every unit u of the trial, the position of the first event
// at u or later, which finds the run of every reference event with two
// loads; a sparse trial keeps the events' times and finds the run by a
// forward search from the previous one.
//
// Pairs within one set (B is A) count half: the count of (j, i) at lag -d is
// the count of (i, j) at lag d, so a reference walks only [t, t + W] (lags
// 0..W, stride W + 1) and writes each count twice, into its own row and,
// mirrored, into the other train's. The negative lags of row i come from
// the other references; lag 0 every reference counts itself.
//
// Spike-train correlograms walk the same runs but count into bins: a row of
// lags (nB x (2W + 1), megabytes at 30 kHz) would miss the caches at
// every increment, where a row of bins stays in them. The lags are cut
// into parts within which a lag's bin, and within one set its mirror's
// bin, stay the same (a centred centre bin: lag 0, and lags 1..h whose
// mirrors share it; a floor bin: its first lag, whose mirror lies in the
// next bin down, and the rest). Each event of a list then carries its
// train's row offset and its time, and a table of the lags gives the part.
// Within one set, floor bins of positive lags (0..K-1) and of negative lags
// (-K..-1) are apart, so each result bin has one writer; a centred centre
// bin holds lags of both signs, and its mirrored part goes to a side array
// (Outputs::centre_parts), written only by the mirroring reference and
// added in a last pass, which normalises. The counts are exact integers
// in doubles: the order of these additions does not matter, and the bits
// equal the pairwise runner's.

namespace corrkit::batch {

class MergedTrials {
 public:
  // Lays the lists out: sizes, and the pieces each trial's list is built
  // in (time ranges of about the same number of events, so that one long
  // trial is built on all threads). Allocates the lists (counted in
  // WorkingBytes, batch/working_memory.cc).
  MergedTrials(const Plan& plan, int threads);

  // Events per piece of a trial's list: enough that a piece's fixed costs
  // (a bisection per train) vanish, few enough that one long trial makes
  // work for every thread.
  static constexpr std::int64_t kPieceEvents = std::int64_t{1} << 16;
  // Whether a trial of `length` units whose list holds `size` events keeps
  // the dense index (no more units than a few per event).
  static bool DenseList(std::int64_t length, std::int64_t size) {
    return length <= 8 * size + 4096;
  }
  std::size_t piece_count() const { return pieces_.size(); }

  // The layout of a reference's row, worked out once per plan here and in
  // the working-memory estimate, so that the estimate cannot drift from the
  // walk it counts.
  struct LagLayout {
    bool symmetric = false;
    std::int64_t first_lag = 0;
    std::size_t stride = 0;
    bool narrow = true;
  };
  static LagLayout LagLayoutOf(const Plan& plan);
  // Binned: the parts of the lags, runs whose own bin and mirrored bin
  // stay the same, as the constructor cuts them.
  static std::size_t PartCount(const Plan& plan, const LagLayout& layout);
  // The shift of a sparse list's blocks: blocks of about two events.
  static int BlockShift(std::int64_t length, std::int64_t size) {
    const std::int64_t most = std::max<std::int64_t>(1, size / 2);
    int shift = 0;
    while (((length - 1) >> shift) + 1 > most) ++shift;
    return shift;
  }
  // The pieces a trial's list of `size` events over `length` units is
  // built in on `threads` threads.
  static std::int64_t PieceCount(std::int64_t size, std::int64_t length, int threads) {
    const std::int64_t most_pieces = 4 * static_cast<std::int64_t>(std::max(threads, 1));
    return std::min({most_pieces, (size + kPieceEvents - 1) / kPieceEvents, length});
  }
  // Fills one piece; different pieces may be built side by side.
  void BuildPiece(std::size_t piece);

  // Pairs within one set: lags 0..W only, mirrored.
  bool symmetric() const { return symmetric_; }
  std::int64_t first_lag() const { return first_lag_; }  // -W, or 0 when symmetric
  std::size_t stride() const { return stride_; }          // lags per train of B
  // Counters per train of B in a reference's row: the lags, or the parts
  // of the lags of a spike-train correlogram.
  std::size_t row_width() const { return binned_ ? part_own_.size() : stride_; }
  bool binned() const { return binned_; }
  // Binned: the part of lag first_lag() + x, and each part's bin in the
  // row (i, j) and in the mirrored row (j, i) (-1: none).
  const std::int32_t* lag_part() const { return lag_part_.data(); }
  const std::vector<std::int32_t>& part_own() const { return part_own_; }
  const std::vector<std::int32_t>& part_mirror() const { return part_mirror_; }
  // Keys fit 32 bits for the whole plan (the usual case), or take 64.
  bool narrow() const { return narrow_; }

  struct TrialList {
    Uninitialised<std::int32_t> keys32;
    Uninitialised<std::int64_t> keys64;
    // Dense: first[u] for u = 0 .. length is the position of the first
    // event at unit u or later, in 32 bits unless the list is longer than
    // 2^31 - 1 (half the bytes for the two loads of every reference event).
    // Sparse or binned: times[e] holds the time of event e.
    Uninitialised<std::int32_t> first32;
    Uninitialised<std::int64_t> first64;
    bool narrow_positions = true;
    Uninitialised<std::int32_t> times;
    // Sparse: blocks[b] is the position of the first event at unit
    // b << block_shift or later, blocks of about two events, so that a run
    // is found from the block of its first unit with a step or two instead
    // of a search over the events between two reference events. Absent
    // (blocked false) in lists beyond 2^31 - 1 events.
    Uninitialised<std::int32_t> blocks;
    int block_shift = 0;
    bool blocked = false;
    std::int64_t size = 0;
    std::int64_t length = 0;  // units of the trial
    bool dense = false;
    // The trains of B that reach the trial, or those that do not, whichever
    // list is shorter (for the counts of reference events).
    std::vector<std::int32_t> listed;
    bool listed_present = true;
  };
  const TrialList& Trial(std::size_t trial) const { return trials_[trial]; }

 private:
  struct Piece {
    std::size_t trial;
    std::int64_t u0, u1;    // units [u0, u1) of the trial
    std::int64_t position;  // of its first event in the trial's list
  };
  const Plan& plan_;
  bool symmetric_ = false;
  std::int64_t first_lag_ = 0;
  std::size_t stride_ = 0;
  bool narrow_ = true;
  bool binned_ = false;
  std::vector<std::int32_t> lag_part_, part_own_, part_mirror_;
  std::vector<TrialList> trials_;
  std::vector<Piece> pieces_;
};

// Whether a request goes through the merged walk: all pairs of two event
// sets, coincidences, no per-trial results, and enough trains in B for the
// merge to pay.
bool UsesMergedWalk(const Plan& plan);

// Whether the counts need a second pass (NormalizeReference) once every
// reference has run: mirrored counts with the per-reference normalisation,
// or mirrored spike-train correlograms that are centred or normalised.
bool MergedWalkNormalizesAfter(const Plan& plan, const MergedTrials& merged);

// Opened once the result exists: the walk starts before it is allocated
// (a quarter of a 15-thread call on 300 trains), and its rows wait.
class ResultGate {
 public:
  void Open();
  // True once open; false when `stop` was set first.
  bool Wait(const std::atomic<bool>& stop);
  bool IsOpen() const { return open_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  std::condition_variable opened_;
};

class MergedCoincidenceWorker {
 public:
  // `flush_after`: the increments a 32-bit row counter may take before the
  // row is added into 64-bit totals; anything up to 2^31 - 1 keeps every
  // count exact (tests lower it to reach the flush).
  // `kept_bytes`: the memory of rows kept while the result gate is shut.
  MergedCoincidenceWorker(const Plan& plan, const MergedTrials& merged,
                          std::int64_t flush_after = kFlushAfter,
                          std::size_t kept_bytes = kKeptBytes);
  // The counts of reference train i of A against every train of B, into
  // its rows (and, mirrored, into the others' rows), normalised unless
  // MergedWalkNormalizesAfter.
  void RunReference(std::size_t i, const Outputs& out, const std::atomic<bool>& stop);
  // The same while `gate` may still be shut: the counts are kept until it
  // opens (as long as the kept rows stay within kept_bytes; beyond, the
  // worker waits), and `out` is read only once it is open.
  void RunReference(std::size_t i, const Outputs& out, const std::atomic<bool>& stop,
                    ResultGate& gate);
  // Writes the rows still kept, once `gate` opens.
  void WriteKept(const Outputs& out, const std::atomic<bool>& stop, ResultGate& gate);
  // The per-reference normalisation of row i's counts; for spike-train
  // correlograms, also the mirrored centre parts added first.
  void NormalizeReference(std::size_t i, const Outputs& out);

  static constexpr std::int64_t kFlushAfter = 2147483647;
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

 private:
  // Counts reference i into row_ (and total_), then writes them.
  void Count(std::size_t i, const std::atomic<bool>& stop);
  void Write(std::size_t i, const Outputs& out);
  template <class Counter>
  void WriteCounts(std::size_t i, const Outputs& out, const Counter* counts);
  template <class Counter>
  void WriteBins(std::size_t i, const Outputs& out, const Counter* counts);
  // Row (i, j)'s binned counts normalised in place.
  void NormalizeBins(std::size_t i, std::size_t j, double* row);
  template <bool kBinned, class Key, class Position>
  void WalkTrial(const MergedTrials::TrialList& list, const Key* keys, const Position* first,
                 std::size_t i, const PlannedTrial& trial, const EventSpan& span);
  void Flush();
  // Per train of B: the reference events of train i in the trials both
  // reach.
  void CountReferences(std::size_t i);

  const Plan& plan_;
  const MergedTrials& merged_;
  const std::int64_t flush_after_;
  const std::size_t kept_limit_;
  std::vector<std::int32_t> row_;    // nB x stride counts since the last flush
  std::vector<std::int64_t> total_;  // the flushed counts, once there were any
  std::int64_t pending_ = 0;         // increments since the last flush
  bool flushed_ = false;
  std::vector<std::int64_t> references_;  // per train of B
  std::vector<double> binned_, scratch_;  // one row of bins; normalisation
  ExpectedPairs expected_;
  // Rows counted while the result did not exist yet.
  struct Kept {
    std::size_t i;
    std::vector<std::int32_t> row;
    std::vector<std::int64_t> total;
    bool flushed;
  };
  std::vector<Kept> kept_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace corrkit::batch
