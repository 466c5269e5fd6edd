#include "batch/working_memory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "batch/fft_layout.h"
#include "batch/fft_products.h"
#include "batch/merged_coincidences.h"
#include "batch/pair_workers.h"
#include "batch/samples.h"
#include "batch/times.h"
#include "core/huge_pages.h"
#include "rawcorr_events/coincidence_kernel.h"
#include "segcorr_analog/pearson_sweep.h"

// Each function mirrors the allocations of the code named in its comment,
// which marks them "counted in WorkingBytes". Vectors that grow by
// push_back are counted at the capacity the standard library's doubling
// gives them; arrays of WorkingStorage at its whole huge pages.

namespace corrkit::batch {

namespace {

// A runner's or a worker's object and the unique_ptr's block around it,
// and a thread's share of the pool (its std::thread state, the pool's
// vector, the state's unique_ptr): a generous bound of their sizes.
constexpr std::size_t kObjectBytes = 1024;
constexpr std::size_t kThreadBytes = 512;
// Fixed small allocations of a call: the run options' callbacks copied into
// the plan, a failure's message, progress.
constexpr std::size_t kCallBytes = 4096;

// What FFTW's two plans of one transform length hold (twiddle factors and
// the plan's tree: measured 16 to 22 bytes per point from 3072 to 40960
// points, 9 at 2^20), made once per length, and what FFTW's planner holds
// from its first plan on (measured 190 KB).
constexpr std::size_t kPlanBytesPerPoint = 24;
constexpr std::size_t kPlannerBytes = std::size_t{256} << 10;

std::size_t Min(std::size_t x, std::size_t y) { return x < y ? x : y; }

// The capacity that push_back gives a vector of n elements (doubling from 1).
std::size_t Grown(std::size_t n) {
  std::size_t capacity = n > 0 ? 1 : 0;
  while (capacity < n) capacity *= 2;
  return capacity;
}

// The bytes of a WorkingStorage block of `bytes`.
std::size_t Storage(std::size_t bytes) {
  if (bytes < kHugePageBytes) return bytes;
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// SampleSource (pair_workers.cc): one trial of converted float32 samples,
// when any channel of the set is not read in place.
std::size_t SampleSourceBytes(const Plan& plan, const DataSet& set) {
  return AnyCopied(set) ? static_cast<std::size_t>(plan.max_trial_samples) * sizeof(float) : 0;
}

// EventSource (pair_workers.cc): one trial of one train's 32-bit times.
std::size_t EventSourceBytes(const Plan& plan, bool second) {
  return static_cast<std::size_t>(second ? plan.max_trial_events_b : plan.max_trial_events_a) *
         sizeof(std::int32_t);
}

// ScaledCorrelogram::Setup: running sums, correlogram, sums, counts.
std::size_t ScaledBins(std::size_t bins) {
  return bins * (3 * sizeof(float) + sizeof(std::int64_t));
}

// CoincidenceCorrelogram::Setup: the counts with their spare counters, the
// published row, the kernel's scratch.
std::size_t CoincidenceEngineBytes(std::size_t bins) {
  const auto lags = static_cast<std::int64_t>(bins);
  const std::int64_t capacity = std::min<std::int64_t>(
      std::max<std::int64_t>(2 * lags, kCoincidencePadding), std::int64_t{1} << 16);
  const auto scratch =
      static_cast<std::size_t>(kCoincidenceIndices + capacity + kCoincidencePadding);
  return (bins + 2) * sizeof(std::int64_t) + bins * sizeof(double) + scratch * sizeof(std::int32_t);
}

// The distinct lengths of the trials' event ranges: ExpectedPairs keeps
// one term per length.
std::size_t DistinctTrialLengths(const Plan& plan) {
  std::vector<std::int64_t> lengths;
  lengths.reserve(plan.trials.size());
  for (const PlannedTrial& trial : plan.trials) lengths.push_back(trial.event_end - trial.onset);
  std::sort(lengths.begin(), lengths.end());
  return static_cast<std::size_t>(std::unique(lengths.begin(), lengths.end()) - lengths.begin());
}

// The expected pairs and the row of expected counts that normalise a
// spike-train correlogram by what independence expects (none otherwise).
std::size_t ExpectedBytes(const Plan& plan) {
  if (plan.method != Method::kBinnedCount ||
      plan.ccg.request.normalize != CcgNormalization::kExpected) {
    return 0;
  }
  return Grown(DistinctTrialLengths(plan)) * sizeof(std::pair<std::int64_t, double>) +
         plan.bins * sizeof(double);
}

// The transform lengths of the FFT method for trials of n samples (n one
// of `samples`), with their largest.
struct FftLengths {
  std::vector<std::int64_t> lengths;
  std::int64_t longest = 0;
};

FftLengths FftLengthsOf(const std::vector<std::int64_t>& samples, std::int32_t window) {
  FftLengths out;
  out.lengths = FftDistinctLengths(samples.size(), window,
                                   [&](std::size_t k) { return samples[k]; });
  for (const std::int64_t length : out.lengths) out.longest = std::max(out.longest, length);
  return out;
}

constexpr std::size_t kComplexBytes = 2 * sizeof(double);  // fftw_complex

std::size_t SpectrumBytes(std::int64_t length) {
  return (static_cast<std::size_t>(length) / 2 + 1) * kComplexBytes;
}

// TransformRegistry::For (fft_products.cc): per length that the process
// has no transforms of yet, its map entry, the two arrays the plans are
// made on, and the plans themselves (kept for the process; of the
// arrays, only the largest at once); FFTW's planner with the first.
std::size_t TransformPlanBytes(const FftLengths& lengths) {
  std::size_t nodes = 0, plans = 0, arrays = 0;
  for (const std::int64_t length : lengths.lengths) {
    if (FftTransformsMade(length)) continue;
    const auto n = static_cast<std::size_t>(length);
    nodes += 128;  // the map's node
    plans += n * kPlanBytesPerPoint;
    arrays = std::max(arrays, n * sizeof(double) + SpectrumBytes(length));
  }
  if (plans > 0 && !FftAnyTransformsMade()) plans += kPlannerBytes;
  return nodes + plans + arrays;
}

// CrossSpectra (fft_products.cc): the lag sums and counts, one summed
// spectrum per transform length, the groups and their order.
std::size_t CrossSpectraBytes(const Plan& plan, const FftLengths& lengths) {
  const auto lags = static_cast<std::size_t>(2 * plan.window + 1);
  std::size_t bytes = lags * (sizeof(double) + sizeof(std::int64_t)) +
                      Grown(lengths.lengths.size()) * (2 * sizeof(std::int64_t) + kComplexBytes) +
                      Grown(lengths.lengths.size()) * sizeof(std::size_t);
  for (const std::int64_t length : lengths.lengths) bytes += SpectrumBytes(length);
  return bytes;
}

// An array that grows to its largest length through smaller ones (the
// Transformer's real array, the runner's two spectra): the old one is freed
// only once the new one is made.
std::size_t GrowingArray(std::size_t largest, std::size_t lengths) {
  return lengths > 1 ? 2 * largest : largest;
}

// Every length of samples a pairing of two trials may take: the common
// length of two trials is one of their sample or event lengths.
std::vector<std::int64_t> PairingSamples(const Plan& plan) {
  std::vector<std::int64_t> samples;
  for (const PlannedTrial& trial : plan.trials) {
    samples.push_back(trial.sample_end - trial.onset);
    samples.push_back(trial.event_end - trial.onset);
  }
  return samples;
}

// FftProductRunner (fft_products.cc), on pairings of any two trials.
std::size_t FftRunnerBytes(const Plan& plan) {
  const FftLengths lengths = FftLengthsOf(PairingSamples(plan), plan.window);
  const std::size_t count = lengths.lengths.size();
  return kObjectBytes +
         GrowingArray(static_cast<std::size_t>(lengths.longest) * sizeof(double), count) +
         2 * GrowingArray(SpectrumBytes(lengths.longest), count) +
         CrossSpectraBytes(plan, lengths);
}

// The runner MakeRunner(plan, raw) makes (pair_workers.cc), its engine's
// bins and buffers (with the FFT runner's FFTW arrays); for surrogates,
// `jittered` ones.
std::size_t RunnerBytes(const Plan& plan, bool jittered) {
  const std::size_t bins = plan.bins;
  const auto w = static_cast<std::size_t>(plan.window);
  std::size_t bytes = kObjectBytes;
  switch (plan.method) {
    case Method::kPearson:
      bytes += SampleSourceBytes(plan, *plan.a) + SampleSourceBytes(plan, *plan.b) +
               ScaledBins(bins) + (w + 1) * sizeof(float) +
               static_cast<std::size_t>(PearsonSweepScratch(static_cast<std::int64_t>(w) + 1)) *
                   sizeof(double);
      break;
    case Method::kPhi:
      // The engine's shifted copy of a trial's second-train events, in
      // times of up to 64 bits.
      bytes += EventSourceBytes(plan, false) + EventSourceBytes(plan, true) + ScaledBins(bins) +
               (w + 1) * sizeof(std::int64_t) +
               static_cast<std::size_t>(plan.max_trial_events_b) * sizeof(std::int64_t);
      break;
    case Method::kPointBiserial:
      bytes += EventSourceBytes(plan, false) + SampleSourceBytes(plan, *plan.b) + ScaledBins(bins) +
               3 * bins * sizeof(float);
      break;
    case Method::kLaggedProduct:
      if (plan.algorithm == ClassicAlgorithm::kFft) return FftRunnerBytes(plan);
      // Sums, pair counts, and the block sums of a restricted or stoppable
      // engine.
      bytes += SampleSourceBytes(plan, *plan.a) + SampleSourceBytes(plan, *plan.b) +
               bins * (2 * sizeof(float) + sizeof(std::int64_t));
      break;
    case Method::kCoincidence:
      bytes += EventSourceBytes(plan, false) + EventSourceBytes(plan, true) +
               CoincidenceEngineBytes(bins);
      break;
    case Method::kTriggeredAverage:
      bytes += EventSourceBytes(plan, false) + SampleSourceBytes(plan, *plan.b) +
               bins * (sizeof(float) + 2 * sizeof(std::int32_t));
      break;
    case Method::kBinnedCount: {
      // The coincidence engine counts every lag -W..W; the rows' scratch,
      // and for jittered autocorrelograms each event's move, the lags and
      // bins of the pairs of events with their own moved copies.
      bytes += EventSourceBytes(plan, false) + EventSourceBytes(plan, true) +
               CoincidenceEngineBytes(2 * w + 1) + ExpectedBytes(plan);
      if (jittered && plan.autocorrelograms && !plan.ccg.request.self_pairs) {
        bytes += (2 * w + 1) * sizeof(std::int64_t) +
                 static_cast<std::size_t>(plan.max_trial_events_b) * sizeof(std::int32_t) +
                 bins * sizeof(double);
      }
      break;
    }
  }
  return bytes;
}

// MakePlan and MakeSurrogatePlan (plan.cc, surrogates.cc), as a run on
// other data makes them again, with the data sets' views (Plan::State's
// Relay copies them, then lays the copies out).
std::size_t TableBytes(const Plan& plan, const SurrogatePlan& surrogates) {
  std::size_t views = plan.a->channels().size() * sizeof(SampledChannel) +
                      plan.a->trains().size() * sizeof(EventTrain);
  if (plan.b != plan.a) {
    views += plan.b->channels().size() * sizeof(SampledChannel) +
             plan.b->trains().size() * sizeof(EventTrain);
  }
  std::size_t bytes = 2 * views;
  bytes += plan.trials.size() * sizeof(PlannedTrial) +
           (plan.spans_a.size() + plan.spans_b.size()) * sizeof(EventSpan) +
           plan.pairs.size() * sizeof(PairIndex);
  // The bins' tables, grown by push_back.
  bytes += Grown(plan.ccg.edges.size()) * sizeof(std::int64_t) +
           Grown(plan.ccg.centres.size()) * sizeof(double) +
           Grown(plan.ccg.lag_counts.size()) * sizeof(std::int64_t);
  const std::size_t k_count = plan.trial_count();
  switch (surrogates.method) {
    case SurrogateMethod::kShift:
      bytes += (k_count > 0 ? k_count - 1 : 0) * sizeof(std::int64_t);
      break;
    case SurrogateMethod::kShuffle:
      // Every permutation, the list of them grown by emplace_back, and the
      // permutation being drawn.
      bytes += surrogates.count * k_count * sizeof(std::uint32_t) +
               Grown(surrogates.count) * sizeof(std::vector<std::uint32_t>) +
               k_count * sizeof(std::size_t);
      break;
    case SurrogateMethod::kJitter:
      bytes += surrogates.count * sizeof(Jitter);
      break;
    case SurrogateMethod::kNone:
      break;
  }
  return bytes;
}

// The pairs' workers (PairWorker, pair_workers.cc): one runner per thread,
// and a second for the per-trial rows.
std::size_t PairWorkerBytes(const Plan& plan, int threads) {
  std::size_t used = static_cast<std::size_t>(threads);
  // Fewer pairs than threads: only the lagged products split pairs into
  // blocks of lags, which may keep every thread busy.
  if (plan.method != Method::kLaggedProduct) used = Min(used, plan.pair_count);
  const std::size_t per_thread =
      kThreadBytes + kObjectBytes + (plan.keep_trials ? 2 : 1) * RunnerBytes(plan, false);
  return used * per_thread;
}

// RunFftTiles (fft_products.cc): the trials' layouts, the tiles of pairs,
// and per thread its tile's spectra and cross spectra.
std::size_t FftTileBytes(const Plan& plan, int threads) {
  std::vector<std::int64_t> samples;
  for (const PlannedTrial& trial : plan.trials) samples.push_back(trial.sample_end - trial.onset);
  const FftLengths lengths = FftLengthsOf(samples, plan.window);
  std::size_t heap = plan.trial_count() * (2 * sizeof(std::int64_t) + 2 * sizeof(void*)) +
                     Grown(lengths.lengths.size()) * sizeof(std::int64_t);
  heap += TransformPlanBytes(lengths);
  const std::size_t pairs = plan.pair_count;
  const std::size_t side = FftTileSide(lengths.lengths, plan.keep_trials, pairs, threads);
  std::size_t tiles = 0, most_pairs = 0;
  if (plan.all_pairs) {
    const std::size_t n_a = plan.a->size(), n_b = plan.b->size();
    tiles = ((n_a + side - 1) / side) * ((n_b + side - 1) / side);
    most_pairs = Min(side, n_a) * Min(side, n_b);
  } else {
    tiles = (pairs + side * side - 1) / (side * side);
    most_pairs = Min(side * side, pairs);
  }
  const std::size_t most_channels = Min(2 * side, 2 * most_pairs);
  // Per tile: its pairs, rows, columns and each pair's row and column,
  // grown by push_back; the list of tiles grown the same way.
  heap += tiles * 5 * Grown(most_pairs) * sizeof(std::size_t) +
          Grown(tiles) * 5 * sizeof(std::vector<std::size_t>);
  // Per thread: the transformer's array, the tile's spectra, one cross
  // spectrum per pair of a tile (two with per-trial rows).
  const std::size_t used = Min(static_cast<std::size_t>(threads), tiles);
  const std::size_t stride = static_cast<std::size_t>(lengths.longest) / 2 + 1;
  const std::size_t spectra = most_pairs * (plan.keep_trials ? 2 : 1);
  const std::size_t thread =
      kThreadBytes + kObjectBytes +
      GrowingArray(static_cast<std::size_t>(lengths.longest) * sizeof(double),
                   lengths.lengths.size()) +
      std::max<std::size_t>(1, most_channels * stride) * kComplexBytes +
      spectra * CrossSpectraBytes(plan, lengths) +
      2 * Grown(most_pairs) * 16 * sizeof(void*);  // the vectors of CrossSpectra
  return heap + used * thread;
}

// MergedTrials and MergedCoincidenceWorker (merged_coincidences.cc): the
// lists of every trial, the centre bins' mirrored parts, and per thread
// the pieces' scratch while the lists are built, then a reference's rows.
std::size_t MergedWalkBytes(const Plan& plan, int threads) {
  const DataSet& b = *plan.b;
  const std::size_t n_a = plan.a->size(), n_b = b.size();
  const std::size_t k_count = plan.trial_count();
  const MergedTrials::LagLayout layout = MergedTrials::LagLayoutOf(plan);
  const bool symmetric = layout.symmetric;
  const std::int64_t first_lag = layout.first_lag;
  const std::size_t stride = layout.stride;
  const bool narrow = layout.narrow;
  const bool binned = plan.method == Method::kBinnedCount;
  // A binned row has one counter per part of the lags.
  const std::size_t parts = binned ? MergedTrials::PartCount(plan, layout) : 0;
  const std::size_t row_width = binned ? parts : stride;

  std::size_t lists = k_count * sizeof(MergedTrials::TrialList);
  if (binned) lists += stride * sizeof(std::int32_t) + 2 * Grown(parts) * sizeof(std::int32_t);
  std::size_t pieces = 0, largest_sparse_piece = 0, transient_listed = 0;
  for (std::size_t k = 0; k < k_count; ++k) {
    const PlannedTrial& trial = plan.trials[k];
    std::size_t present = 0;
    std::int64_t size = 0;
    for (std::size_t j = 0; j < n_b; ++j) {
      const std::int64_t events = plan.SpanB(j, k).size();
      size += events;
      present += events > 0 ? 1 : 0;
    }
    const std::size_t absent = n_b - present;
    lists += Grown(Min(present, absent)) * sizeof(std::int32_t);
    transient_listed =
        std::max(transient_listed, (Grown(present) + Grown(absent)) * sizeof(std::int32_t));
    const std::int64_t length = trial.event_end - trial.onset;
    if (size == 0) continue;
    const bool dense = MergedTrials::DenseList(length, size);
    const auto events = static_cast<std::size_t>(size);
    lists += Storage(events * (narrow ? sizeof(std::int32_t) : sizeof(std::int64_t)));
    if (dense) {
      const bool narrow_positions = size <= std::numeric_limits<std::int32_t>::max();
      lists += Storage((static_cast<std::size_t>(length) + 1) *
                       (narrow_positions ? sizeof(std::int32_t) : sizeof(std::int64_t)));
    }
    if (!dense || binned) lists += Storage(events * sizeof(std::int32_t));
    if (!dense && size <= std::numeric_limits<std::int32_t>::max()) {
      const int shift = MergedTrials::BlockShift(length, size);
      const auto blocks = static_cast<std::size_t>(((length - 1) >> shift) + 1);
      lists += Storage(blocks * sizeof(std::int32_t));
    }
    const std::int64_t count = MergedTrials::PieceCount(size, length, threads);
    pieces += static_cast<std::size_t>(count);
    if (dense) continue;
    // A sparse piece sorts its events in a scratch of their own: the
    // events of the piece's time range, found as the walk finds them.
    std::int64_t before = 0;
    for (std::int64_t p = 1; p <= count; ++p) {
      std::int64_t at = size;
      if (p < count) {
        at = 0;
        const std::int64_t u = length * p / count;
        for (std::size_t j = 0; j < n_b; ++j) {
          const EventSpan span = plan.SpanB(j, k);
          if (span.size() == 0) continue;
          at += TimeReader(b.trains()[j]).LowerBound(span.first, span.last, trial.onset + u) -
                span.first;
        }
      }
      largest_sparse_piece = std::max(largest_sparse_piece, static_cast<std::size_t>(at - before));
      before = at;
    }
  }
  lists += Grown(pieces) * (sizeof(std::size_t) + 3 * sizeof(std::int64_t));
  if (binned && symmetric && plan.ccg.request.convention == BinConvention::kCentered) {
    lists += n_a * n_a * sizeof(double);  // the centre bins' mirrored parts
  }

  // Building: each piece's cursors over the trains, and a sparse piece's
  // events.
  const std::size_t builders =
      Min(static_cast<std::size_t>(threads), std::max<std::size_t>(pieces, 1));
  const std::size_t cursor_bytes = sizeof(TimeReader) + 4 * sizeof(std::int64_t);
  const std::size_t building =
      transient_listed + builders * (kThreadBytes + kObjectBytes + Grown(n_b) * cursor_bytes +
                                     largest_sparse_piece * sizeof(std::uint64_t));

  // Walking: per worker a reference's row of counters, its 64-bit totals
  // once a row could take more increments than 32 bits count, the
  // reference events per train, a row of bins' scratch and the expected
  // pairs; while the result is being allocated, the rows it keeps.
  // A reference event's run holds the list's events within the lags
  // first_lag..W of it: at most, per train, the most events any stretch of
  // that many units holds (found per train and trial in one pass).
  const std::int64_t reach = plan.window - first_lag + 1;
  std::vector<double> most_in_run(k_count, 0.0);
  for (std::size_t j = 0; j < n_b; ++j) {
    const TimeReader times(b.trains()[j]);
    for (std::size_t k = 0; k < k_count; ++k) {
      const EventSpan span = plan.SpanB(j, k);
      std::int64_t most = 0;
      for (std::int64_t first = span.first, last = span.first; last < span.last; ++last) {
        while (times[last] - times[first] >= reach) ++first;
        most = std::max(most, last - first + 1);
      }
      most_in_run[k] += static_cast<double>(most);
    }
  }
  double most_increments = 0.0;
  for (std::size_t i = 0; i < n_a; ++i) {
    double increments = 0.0;
    for (std::size_t k = 0; k < k_count; ++k) {
      increments += static_cast<double>(plan.SpanA(i, k).size()) * most_in_run[k];
    }
    most_increments = std::max(most_increments, increments);
  }
  const bool flushes = most_increments > static_cast<double>(MergedCoincidenceWorker::kFlushAfter);
  const std::size_t row_bytes = n_b * row_width * sizeof(std::int32_t);
  const std::size_t total_bytes = flushes ? n_b * row_width * sizeof(std::int64_t) : 0;
  const std::size_t workers = Min(static_cast<std::size_t>(threads), n_a + 1);
  const std::size_t worker = kThreadBytes + kObjectBytes + row_bytes + total_bytes +
                             n_b * sizeof(std::int64_t) + ExpectedBytes(plan);
  std::size_t kept = 0;
  if (workers > 1) {
    // One thread makes the result ready; the others keep up to
    // kKeptBytes of rows each, and never more rows than there are.
    const std::size_t kept_row = row_bytes + total_bytes;
    const std::size_t per_worker =
        MergedCoincidenceWorker::kKeptBytes / std::max<std::size_t>(kept_row, 1);
    const std::size_t rows = Min((workers - 1) * per_worker, n_a);
    kept = rows * kept_row + (workers - 1) * Grown(Min(per_worker, n_a)) * 64;
  }
  const std::size_t walking = workers * worker + kept;
  return lists + std::max(building, walking);
}

// RunAllSurrogates (compute.cc): whole pairs per thread, each with a runner
// and its pair's surrogates, or one pair at a time with its surrogates
// shared and a runner per thread.
std::size_t SurrogateBytes(const Plan& plan, const SurrogatePlan& surrogates, int threads) {
  if (surrogates.count == 0) return 0;
  const std::size_t n = surrogates.count, bins = plan.bins;
  const bool jittered = surrogates.method == SurrogateMethod::kJitter;
  const std::size_t kept = n * bins * sizeof(double);        // every surrogate of the pair
  const std::size_t scratch = (n + bins) * sizeof(double);   // the reduction's
  const auto t = static_cast<std::size_t>(threads);
  const std::size_t runner = kThreadBytes + RunnerBytes(plan, jittered);
  std::size_t bytes = plan.pair_count >= t ? t * (kObjectBytes + runner + kept + scratch)
                                           : kept + scratch + t * runner;
  if (plan.algorithm == ClassicAlgorithm::kFft) {
    bytes += TransformPlanBytes(FftLengthsOf(PairingSamples(plan), plan.window));
  }
  return bytes;
}

}  // namespace

WorkingMemory WorkingMemoryOf(const Plan& plan, const SurrogatePlan& surrogates, int threads) {
  threads = std::max(threads, 1);
  WorkingMemory memory;
  memory.tables = TableBytes(plan, surrogates);
  memory.overhead = kCallBytes;
  if (UsesMergedWalk(plan)) {
    memory.observed = MergedWalkBytes(plan, threads);
  } else if (plan.algorithm == ClassicAlgorithm::kFft) {
    memory.observed = FftTileBytes(plan, threads);
  } else {
    memory.observed = PairWorkerBytes(plan, threads);
  }
  memory.surrogates = SurrogateBytes(plan, surrogates, threads);
  return memory;
}

}  // namespace corrkit::batch
