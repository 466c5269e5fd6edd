#include "batch/fft_products.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "batch/parallel.h"
#include "batch/samples.h"
#include "rawcorr_analog/lagged_product_normalization.h"

#if CORRKIT_HAVE_FFTW
#include <fftw3.h>
#endif

namespace corrkit::batch {

#if CORRKIT_HAVE_FFTW

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An array from fftw_malloc, aligned as FFTW's SIMD code wants it: every
// array a plan is executed on has the alignment of the arrays it was made
// with.
template <class T>
class FftwArray {
 public:
  FftwArray() = default;
  explicit FftwArray(std::size_t count) : count_(count) {
    data_ = static_cast<T*>(fftw_malloc(count * sizeof(T)));
    if (data_ == nullptr) throw std::bad_alloc();
  }
  FftwArray(const FftwArray&) = delete;
  FftwArray& operator=(const FftwArray&) = delete;
  FftwArray(FftwArray&& other) noexcept : data_(other.data_), count_(other.count_) {
    other.data_ = nullptr;
    other.count_ = 0;
  }
  FftwArray& operator=(FftwArray&& other) noexcept {
    if (this != &other) {
      fftw_free(data_);
      data_ = other.data_;
      count_ = other.count_;
      other.data_ = nullptr;
      other.count_ = 0;
    }
    return *this;
  }
  ~FftwArray() { fftw_free(data_); }
  T* get() const { return data_; }
  std::size_t size() const { return count_; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

struct Transforms {
  fftw_plan forward = nullptr;   // real N -> complex N/2 + 1
  fftw_plan backward = nullptr;  // complex N/2 + 1 -> real N, unnormalised
};

// The plans of every transform length, made once and shared by all threads
// and calls. FFTW's planner is not thread-safe, so plans are made under a
// lock; executing a plan on new arrays is.
class TransformRegistry {
 public:
  static TransformRegistry& Get() {
    static TransformRegistry registry;
    return registry;
  }

  bool Has(std::int64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    return plans_.count(length) > 0;
  }
  bool Any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !plans_.empty();
  }

  const Transforms& For(std::int64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = plans_.find(length);
    if (found != plans_.end()) return found->second;
    // The arrays, the map's entry and FFTW's plans: counted in WorkingBytes.
    const auto n = static_cast<std::size_t>(length);
    FftwArray<double> real(n);
    FftwArray<fftw_complex> spectrum(n / 2 + 1);
    Transforms t;
    // FFTW_ESTIMATE: the algorithm follows from the length alone, not from
    // timings, so every run and every thread sums in the same order.
    t.forward = fftw_plan_dft_r2c_1d(static_cast<int>(length), real.get(), spectrum.get(),
                                     FFTW_ESTIMATE);
    t.backward = fftw_plan_dft_c2r_1d(static_cast<int>(length), spectrum.get(), real.get(),
                                      FFTW_ESTIMATE);
    if (t.forward == nullptr || t.backward == nullptr) {
      if (t.forward != nullptr) fftw_destroy_plan(t.forward);
      if (t.backward != nullptr) fftw_destroy_plan(t.backward);
      throw std::bad_alloc();
    }
    return plans_.emplace(length, t).first->second;
  }

  ~TransformRegistry() {
    for (auto& entry : plans_) {
      fftw_destroy_plan(entry.second.forward);
      fftw_destroy_plan(entry.second.backward);
    }
  }

 private:
  TransformRegistry() = default;
  std::mutex mutex_;
  std::map<std::int64_t, Transforms> plans_;
};

// The sum of the cross spectra conj(a) b into `sum`, bin by bin.
void AddCrossSpectrum(fftw_complex* __restrict sum, const fftw_complex* __restrict a,
                      const fftw_complex* __restrict b, std::size_t bins) {
  for (std::size_t k = 0; k < bins; ++k) {
    const double ar = a[k][0], ai = a[k][1];
    const double br = b[k][0], bi = b[k][1];
    sum[k][0] = sum[k][0] + (ar * br + ai * bi);
    sum[k][1] = sum[k][1] + (ar * bi - ai * br);
  }
}

// One thread's transforms of the two sides of a piece.
class Transformer {
 public:
  // A's side: samples [p0, p0 + count) of the stretch that starts at
  // `onset`, zero-padded to the transform's length.
  void SideA(const SampledChannel& channel, std::int64_t onset, std::int64_t p0, std::int64_t count,
             std::int64_t length, const Transforms& transforms, fftw_complex* out) {
    double* real = Clear(length);
    ReadSamples(channel, onset + p0, count, real);
    fftw_execute_dft_r2c(transforms.forward, real, out);
  }

  // B's side: its samples from p0 on, up to W past the piece (within the
  // stretch of n), and the W samples before p0 at the end of the array,
  // where the negative lags wrap around to.
  void SideB(const SampledChannel& channel, std::int64_t onset, std::int64_t n, std::int64_t p0,
             std::int64_t count, std::int64_t w, std::int64_t length, const Transforms& transforms,
             fftw_complex* out) {
    double* real = Clear(length);
    const std::int64_t after = std::min(count + w, n - p0);
    const std::int64_t before = std::min(w, p0);
    ReadSamples(channel, onset + p0, after, real);
    if (before > 0) ReadSamples(channel, onset + p0 - before, before, real + (length - before));
    fftw_execute_dft_r2c(transforms.forward, real, out);
  }

  // A zeroed array of at least `length` doubles, for the inverse
  // transforms too.
  double* Clear(std::int64_t length) {
    const auto size = static_cast<std::size_t>(length);
    if (real_.size() < size) real_ = FftwArray<double>(size);
    std::fill(real_.get(), real_.get() + size, 0.0);
    return real_.get();
  }

 private:
  FftwArray<double> real_;
};

// The running sums of one pair: the cross spectra per transform length,
// and the pair counts per lag; Finish turns them into the correlogram.
class CrossSpectra {
 public:
  explicit CrossSpectra(std::int32_t window)
      : w_(window), sums_(static_cast<std::size_t>(2 * window + 1)),
        counts_(static_cast<std::size_t>(2 * window + 1)) {}

  void Begin() {
    std::fill(counts_.begin(), counts_.end(), std::int64_t{0});
    order_.clear();
  }

  // Pair counts in closed form: lag d pairs n - |d| samples of a trial.
  void AddPairs(std::int64_t n) {
    for (std::int64_t k = 0; k <= 2 * w_; ++k) {
      const std::int64_t pairs = n - (k >= w_ ? k - w_ : w_ - k);
      if (pairs > 0) counts_[static_cast<std::size_t>(k)] += pairs;
    }
  }

  void Add(std::int64_t length, const Transforms& transforms, const fftw_complex* a,
           const fftw_complex* b) {
    AddCrossSpectrum(Sum(length, transforms), a, b, static_cast<std::size_t>(length) / 2 + 1);
  }

  // One inverse transform per length the pair's trials used, in the order
  // of first use; lags without pairs sum nothing (the transforms leave the
  // rounding of the other lags there). With normalise, the direct
  // method's normalisation of `flag` follows.
  void Finish(Transformer& transformer, bool normalise, std::int32_t flag) {
    std::fill(sums_.begin(), sums_.end(), 0.0);
    for (const std::size_t g : order_) {
      Group& group = groups_[g];
      double* real = transformer.Clear(group.length);
      fftw_execute_dft_c2r(group.transforms->backward, group.sum.get(), real);
      const auto length = static_cast<double>(group.length);
      for (std::int64_t k = 0; k <= 2 * w_; ++k) {
        const std::int64_t d = k - w_;
        sums_[static_cast<std::size_t>(k)] += real[d >= 0 ? d : group.length + d] / length;
      }
    }
    for (std::size_t k = 0; k < sums_.size(); ++k) {
      if (counts_[k] == 0) sums_[k] = 0.0;
    }
    if (normalise) Normalise(flag);
  }

  const std::vector<double>& sums() const { return sums_; }
  const std::vector<std::int64_t>& counts() const { return counts_; }

 private:
  struct Group {
    std::int64_t length = 0;
    const Transforms* transforms = nullptr;
    FftwArray<fftw_complex> sum;
  };

  // The sum of one transform length, emptied at its first use in the pair.
  fftw_complex* Sum(std::int64_t length, const Transforms& transforms) {
    std::size_t g = 0;
    while (g < groups_.size() && groups_[g].length != length) ++g;
    const std::size_t bins = static_cast<std::size_t>(length) / 2 + 1;
    if (g == groups_.size()) {
      Group group;
      group.length = length;
      group.transforms = &transforms;
      group.sum = FftwArray<fftw_complex>(bins);
      groups_.push_back(std::move(group));
    }
    fftw_complex* sum = groups_[g].sum.get();
    if (std::find(order_.begin(), order_.end(), g) == order_.end()) {
      for (std::size_t k = 0; k < bins; ++k) sum[k][0] = sum[k][1] = 0.0;
      order_.push_back(g);
    }
    return sum;
  }

  // The direct method's normalisations, in double.
  void Normalise(std::int32_t flag) {
    NormalizeLaggedProducts(sums_.data(), counts_.data(), sums_.size(),
                            static_cast<std::size_t>(w_), flag);
  }

  std::int64_t w_;
  std::vector<double> sums_;
  std::vector<std::int64_t> counts_;
  std::vector<Group> groups_;
  std::vector<std::size_t> order_;  // groups of the current pair, by first use
};

// The published row: NaN for empty signals (no correlogram), the sums
// otherwise; a bin without pairs keeps its 0.
void WriteRow(const Plan& plan, const CrossSpectra& spectra, double* r) {
  const bool empty = plan.a->length() == 0;
  const std::vector<double>& sums = spectra.sums();
  for (std::size_t k = 0; k < plan.bins; ++k) r[k] = empty ? kNaN : sums[k];
}

void WriteTrial(const Plan& plan, const CrossSpectra& spectra, double* sum, double* count) {
  for (std::size_t k = 0; k < plan.bins; ++k) {
    sum[k] = spectra.sums()[k];
    count[k] = static_cast<double>(spectra.counts()[k]);
  }
}

std::int64_t SampleCount(const PlannedTrial& trial) { return trial.sample_end - trial.onset; }

// Calls piece(p0, count) for the pieces of a stretch of n samples, in
// order. Pieces are short (at most a few hundred thousand points): a long
// trial stops between two of them once `stop` (if given) is set, and then
// returns false.
template <class Piece>
bool ForEachPiece(std::int64_t n, const FftLayout& layout, const std::atomic<bool>* stop,
                  Piece&& piece) {
  for (std::int64_t p0 = 0; p0 < n; p0 += layout.piece) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    piece(p0, std::min(layout.piece, n - p0));
  }
  return true;
}

// Its arrays and cross spectra are counted in WorkingBytes.
class FftProductRunner final : public CorrelogramRunner {
 public:
  FftProductRunner(const Plan& plan, bool raw) : plan_(plan), raw_(raw), spectra_(plan.window) {}

  void Begin() override { spectra_.Begin(); }
  void SetStopFlag(const std::atomic<bool>* stop) override { stop_ = stop; }

  void AddTrial(const PairIndex& pair, const TrialPairing& pairing) override {
    const PlannedTrial& trial_a = plan_.trials[pairing.trial_a];
    const PlannedTrial& trial_b = plan_.trials[pairing.trial_b];
    std::int64_t n = std::min(SampleCount(trial_a), SampleCount(trial_b));
    if (pairing.length >= 0) n = std::min(n, pairing.length);
    if (n <= 0) return;
    spectra_.AddPairs(n);
    if (n != layout_samples_) {
      // Trials mostly share one length: the layout and the plans (found
      // under the registry's lock) are looked up when it changes.
      layout_ = FftLayoutFor(n, plan_.window);
      transforms_ = &TransformRegistry::Get().For(layout_.length);
      layout_samples_ = n;
    }
    const FftLayout& layout = layout_;
    const Transforms& transforms = *transforms_;
    const std::size_t bins = static_cast<std::size_t>(layout.length) / 2 + 1;
    if (a_.size() < bins) {
      a_ = FftwArray<fftw_complex>(bins);
      b_ = FftwArray<fftw_complex>(bins);
    }
    const SampledChannel& a = plan_.a->channels()[pair.a];
    const SampledChannel& b = plan_.b->channels()[pair.b];
    ForEachPiece(n, layout, stop_, [&](std::int64_t p0, std::int64_t count) {
      transformer_.SideA(a, trial_a.onset, p0, count, layout.length, transforms, a_.get());
      transformer_.SideB(b, trial_b.onset, n, p0, count, plan_.window, layout.length, transforms,
                         b_.get());
      spectra_.Add(layout.length, transforms, a_.get(), b_.get());
    });
  }

  void Finish() override { spectra_.Finish(transformer_, !raw_, plan_.flag); }

  void WriteRows(const PairIndex&, double* r, double*, double*) override {
    WriteRow(plan_, spectra_, r);
  }

  void WriteTrialRows(double* sum, double* count) override {
    WriteTrial(plan_, spectra_, sum, count);
  }

 private:
  const Plan& plan_;
  bool raw_;
  Transformer transformer_;
  CrossSpectra spectra_;
  FftwArray<fftw_complex> a_, b_;
  std::int64_t layout_samples_ = -1;  // the trial length of layout_ and transforms_
  FftLayout layout_{};
  const Transforms* transforms_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
};

// A tile of pairs: their positions in the plan, and the distinct channels
// of A (rows) and B (columns) they use, each transformed once per piece.
struct Tile {
  std::vector<std::size_t> pairs;
  std::vector<std::size_t> rows, columns;
  std::vector<std::size_t> row_of, column_of;  // per pair of the tile
};

// A trial's samples, transform layout and transforms (none without
// samples), found once for all tiles.
struct TrialTransforms {
  std::int64_t samples = 0;
  FftLayout layout{};
  const Transforms* transforms = nullptr;
};

std::vector<TrialTransforms> TrialTransformsOf(const Plan& plan) {
  std::vector<TrialTransforms> table(plan.trial_count());
  for (std::size_t k = 0; k < table.size(); ++k) {
    TrialTransforms& entry = table[k];
    entry.samples = SampleCount(plan.trials[k]);
    if (entry.samples <= 0) continue;
    entry.layout = FftLayoutFor(entry.samples, plan.window);
    entry.transforms = &TransformRegistry::Get().For(entry.layout.length);
  }
  return table;
}

std::vector<Tile> MakeTiles(const Plan& plan, const std::vector<TrialTransforms>& trials) {
  const std::vector<std::int64_t> lengths = FftDistinctLengths(
      trials.size(), plan.window, [&](std::size_t k) { return trials[k].samples; });
  const std::size_t pairs = plan.pair_count;
  const std::size_t side = FftTileSide(lengths, plan.keep_trials, pairs, plan.threads);

  std::vector<Tile> tiles;
  auto add = [&](std::vector<std::size_t> members) {
    Tile tile;
    tile.pairs = std::move(members);
    for (const std::size_t p : tile.pairs) {
      const PairIndex pair = plan.Pair(p);
      auto place = [](std::vector<std::size_t>& list, std::size_t channel) {
        const auto at = std::find(list.begin(), list.end(), channel);
        if (at != list.end()) return static_cast<std::size_t>(at - list.begin());
        list.push_back(channel);
        return list.size() - 1;
      };
      tile.row_of.push_back(place(tile.rows, pair.a));
      tile.column_of.push_back(place(tile.columns, pair.b));
    }
    tiles.push_back(std::move(tile));
  };
  if (plan.all_pairs) {
    const std::size_t n_a = plan.a->size(), n_b = plan.b->size();
    for (std::size_t i0 = 0; i0 < n_a; i0 += side) {
      for (std::size_t j0 = 0; j0 < n_b; j0 += side) {
        std::vector<std::size_t> members;
        for (std::size_t i = i0; i < std::min(n_a, i0 + side); ++i) {
          for (std::size_t j = j0; j < std::min(n_b, j0 + side); ++j) members.push_back(i * n_b + j);
        }
        add(std::move(members));
      }
    }
  } else {
    for (std::size_t p0 = 0; p0 < pairs; p0 += side * side) {
      std::vector<std::size_t> members;
      for (std::size_t p = p0; p < std::min(pairs, p0 + side * side); ++p) members.push_back(p);
      add(std::move(members));
    }
  }
  return tiles;
}

// One thread's working space for tiles; it, the tiles and the trials'
// layouts are counted in WorkingBytes (which takes the tiles' side from
// FftTileSide as MakeTiles does).
struct TileState {
  Transformer transformer;
  std::vector<CrossSpectra> totals, trials;
  FftwArray<fftw_complex> spectra;
};

}  // namespace

std::unique_ptr<CorrelogramRunner> MakeFftRunner(const Plan& plan, bool raw) {
  return std::make_unique<FftProductRunner>(plan, raw);
}

bool FftTransformsMade(std::int64_t length) { return TransformRegistry::Get().Has(length); }
bool FftAnyTransformsMade() { return TransformRegistry::Get().Any(); }

void RunFftTiles(const Plan& plan, const Outputs& out, const RunOptions& run,
                 double progress_share) {
  const std::vector<TrialTransforms> trials = TrialTransformsOf(plan);
  const std::vector<Tile> tiles = MakeTiles(plan, trials);
  std::size_t most_pairs = 0, most_channels = 0;
  for (const Tile& tile : tiles) {
    most_pairs = std::max(most_pairs, tile.pairs.size());
    most_channels = std::max(most_channels, tile.rows.size() + tile.columns.size());
  }
  std::int64_t longest = 0;
  for (const TrialTransforms& trial : trials) longest = std::max(longest, trial.layout.length);
  const std::size_t stride = static_cast<std::size_t>(longest) / 2 + 1;
  const std::size_t k_count = plan.trial_count();
  const std::size_t bins = plan.bins;
  RunInParallel(
      plan.threads, tiles.size(), run, 0.0, progress_share,
      [&] {
        auto state = std::make_unique<TileState>();
        for (std::size_t q = 0; q < most_pairs; ++q) {
          state->totals.emplace_back(plan.window);
          if (plan.keep_trials) state->trials.emplace_back(plan.window);
        }
        state->spectra = FftwArray<fftw_complex>(std::max<std::size_t>(1, most_channels * stride));
        return state;
      },
      [&](std::size_t t, TileState& state, const std::atomic<bool>& stop) {
        const Tile& tile = tiles[t];
        const std::size_t rows = tile.rows.size();
        fftw_complex* row_spectra = state.spectra.get();
        fftw_complex* column_spectra = row_spectra + rows * stride;
        for (std::size_t q = 0; q < tile.pairs.size(); ++q) state.totals[q].Begin();
        for (std::size_t k = 0; k < k_count; ++k) {
          if (stop.load(std::memory_order_relaxed)) return;
          const PlannedTrial& trial = plan.trials[k];
          const std::int64_t n = trials[k].samples;
          for (std::size_t q = 0; q < tile.pairs.size() && plan.keep_trials; ++q) state.trials[q].Begin();
          if (n > 0) {
            const FftLayout& layout = trials[k].layout;
            const Transforms& transforms = *trials[k].transforms;
            for (std::size_t q = 0; q < tile.pairs.size(); ++q) {
              state.totals[q].AddPairs(n);
              if (plan.keep_trials) state.trials[q].AddPairs(n);
            }
            const auto piece = [&](std::int64_t p0, std::int64_t count) {
              for (std::size_t r = 0; r < rows; ++r) {
                state.transformer.SideA(plan.a->channels()[tile.rows[r]], trial.onset, p0, count,
                                        layout.length, transforms, row_spectra + r * stride);
              }
              for (std::size_t c = 0; c < tile.columns.size(); ++c) {
                state.transformer.SideB(plan.b->channels()[tile.columns[c]], trial.onset, n, p0,
                                        count, plan.window, layout.length, transforms,
                                        column_spectra + c * stride);
              }
              for (std::size_t q = 0; q < tile.pairs.size(); ++q) {
                const fftw_complex* a = row_spectra + tile.row_of[q] * stride;
                const fftw_complex* b = column_spectra + tile.column_of[q] * stride;
                state.totals[q].Add(layout.length, transforms, a, b);
                if (plan.keep_trials) state.trials[q].Add(layout.length, transforms, a, b);
              }
            };
            if (!ForEachPiece(n, layout, &stop, piece)) return;
          }
          if (plan.keep_trials) {
            for (std::size_t q = 0; q < tile.pairs.size(); ++q) {
              state.trials[q].Finish(state.transformer, false, 0);
              const std::size_t at = (tile.pairs[q] * k_count + k) * bins;
              WriteTrial(plan, state.trials[q], out.trial_sum + at, out.trial_count + at);
            }
          }
        }
        for (std::size_t q = 0; q < tile.pairs.size(); ++q) {
          state.totals[q].Finish(state.transformer, true, plan.flag);
          WriteRow(plan, state.totals[q], out.r + tile.pairs[q] * bins);
        }
      });
}

#else  // built without FFTW

bool FftTransformsMade(std::int64_t) { return false; }
bool FftAnyTransformsMade() { return false; }

std::unique_ptr<CorrelogramRunner> MakeFftRunner(const Plan&, bool) {
  Refuse("algorithm: fft needs FFTW, and this corrkit was built without it");
}

void RunFftTiles(const Plan&, const Outputs&, const RunOptions&, double) {
  Refuse("algorithm: fft needs FFTW, and this corrkit was built without it");
}

#endif

}  // namespace corrkit::batch
