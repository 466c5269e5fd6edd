#include "corrkit/connections.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "batch/memory.h"
#include "batch/parallel.h"
#include "corrkit/corrkit.h"

namespace corrkit {
namespace {

[[noreturn]] void Refuse(const std::string& message) {
  throw Error(ErrorKind::kInvalidArgument, "connections: " + message);
}

// Pairs per work item: enough to make the scheduling negligible, few
// enough that the threads finish together.
constexpr std::size_t kPairsPerItem = 64;

// The Bonferroni threshold of a window of `bins` bins.
double Threshold(double alpha, std::int32_t bins) { return alpha / static_cast<double>(bins); }

void CheckWindow(const char* name, std::int32_t first, std::int32_t last, std::int32_t half) {
  if (first < 1 || last < first || last > half) {
    Refuse(std::string(name) + " window: bins " + std::to_string(first) + " .. " +
           std::to_string(last) + " must satisfy 1 <= first <= last <= " + std::to_string(half) +
           " (the correlogram's half-width in bins)");
  }
}

void CheckAlpha(const char* name, double alpha) {
  if (!(alpha > 0.0 && alpha < 1.0)) {
    Refuse(std::string(name) + ": must lie in (0, 1), got " + std::to_string(alpha));
  }
}

// One pair: everything but the p-values, which are written first.
struct PairView {
  const double* counts;
  const double* predictor;
  const double* p_excess;
  const double* p_deficit;
  std::int32_t centre;  // the bin of lag 0
};

// The finding of a window [first, last] after the reference (side +1;
// side -1: before it, the reverse pair's window): bins with a p-value
// below the threshold whose count beats every count of the mirrored window
// (above all of them for excesses, below for deficits).
ConnectionFinding Find(const PairView& v, std::int32_t first, std::int32_t last, double alpha,
                       bool excess, std::int64_t reference, std::int32_t side) {
  double mirrored = excess ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
  for (std::int32_t k = first; k <= last; ++k) {
    const double c = v.counts[v.centre - side * k];
    mirrored = excess ? std::max(mirrored, c) : std::min(mirrored, c);
  }
  const double* p = excess ? v.p_excess : v.p_deficit;
  const double threshold = Threshold(alpha, last - first + 1);
  std::int32_t peak = 0;
  double best = 2.0;
  double excess_sum = 0.0;
  for (std::int32_t k = first; k <= last; ++k) {
    const std::int32_t at = v.centre + side * k;
    excess_sum += v.counts[at] - v.predictor[at];
    const bool beats = excess ? v.counts[at] > mirrored : v.counts[at] < mirrored;
    if (beats && p[at] < threshold && p[at] < best) {
      best = p[at];
      peak = k;
    }
  }
  ConnectionFinding finding;
  if (peak == 0) return finding;
  const std::int32_t at = v.centre + side * peak;
  finding.kind = excess ? ConnectionKind::kExcitatory : ConnectionKind::kInhibitory;
  finding.peak_lag = peak;
  finding.count = v.counts[at];
  finding.predictor = v.predictor[at];
  finding.transmission = excess_sum / static_cast<double>(reference);
  finding.p = std::min(1.0, best * static_cast<double>(last - first + 1));
  return finding;
}

}  // namespace

struct ConnectionRows::Block {
  batch::Uninitialised<double> values;
};

ConnectionRows::ConnectionRows(std::size_t size) {
  auto block = std::make_unique<Block>();
  block->values.Allocate(size);
  data_ = block->values.data();
  size_ = size;
  block_ = block.release();
}

ConnectionRows::ConnectionRows(ConnectionRows&& other) noexcept
    : block_(other.block_), data_(other.data_), size_(other.size_) {
  other.block_ = nullptr;
  other.data_ = nullptr;
  other.size_ = 0;
}

ConnectionRows& ConnectionRows::operator=(ConnectionRows&& other) noexcept {
  if (this != &other) {
    delete block_;
    block_ = other.block_;
    data_ = other.data_;
    size_ = other.size_;
    other.block_ = nullptr;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

ConnectionRows::~ConnectionRows() { delete block_; }

const char* ConnectionKindName(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::kNone: return "none";
    case ConnectionKind::kExcitatory: return "excitatory";
    case ConnectionKind::kInhibitory: return "inhibitory";
    case ConnectionKind::kSynchrony: return "synchrony";
  }
  return "unknown";
}

std::vector<double> HollowGaussian(double sigma, double hollow) {
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    Refuse("sigma: the Gaussian's width must be a positive number of bins, got " +
           std::to_string(sigma));
  }
  if (!(hollow >= 0.0 && hollow <= 1.0)) {
    Refuse("hollow: the hollowed fraction must lie in [0, 1], got " + std::to_string(hollow));
  }
  if (sigma > 1e6) Refuse("sigma: " + std::to_string(sigma) + " bins is wider than any correlogram");
  const auto m = static_cast<std::int64_t>(std::ceil(3.0 * sigma));
  std::vector<double> weights(static_cast<std::size_t>(2 * m + 1));
  for (std::int64_t x = -m; x <= m; ++x) {
    const double d = static_cast<double>(x);
    weights[static_cast<std::size_t>(x + m)] = std::exp(-(d * d) / (2.0 * sigma * sigma));
  }
  weights[static_cast<std::size_t>(m)] *= 1.0 - hollow;
  double sum = 0.0;
  for (double w : weights) sum += w;
  for (double& w : weights) w /= sum;
  return weights;
}

void Predictor(const double* counts, std::size_t bins, const std::vector<double>& weights,
               double* out) {
  const std::size_t m = weights.size() / 2;
  // The correlogram extended by m bins each side, the end bins repeated
  // by the reflection: c[m-1] .. c[0], c[0] .. c[n-1], c[n-1] .. c[n-m].
  thread_local std::vector<double> extended;
  extended.resize(bins + 2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    extended[i] = counts[m - 1 - i];
    extended[m + bins + i] = counts[bins - 1 - i];
  }
  std::copy(counts, counts + bins, extended.begin() + static_cast<std::ptrdiff_t>(m));
  // out[k] = sum over x = -m..m of w[x] c[k - x], each sum from 0 in the
  // order of x (x = j - m, ascending with j: c[k - x] = extended[k + 2m -
  // j]). The bins are independent: blocks of them are summed together in
  // registers, across the block, and written once.
  const double* e = extended.data();
  const double* w = weights.data();
  const std::size_t taps = weights.size();
  constexpr std::size_t kBlock = 8;
  std::size_t k = 0;
  for (; k + kBlock <= bins; k += kBlock) {
    double sum[kBlock] = {};
    for (std::size_t j = 0; j < taps; ++j) {
      const double* from = e + k + 2 * m - j;
      for (std::size_t i = 0; i < kBlock; ++i) sum[i] += w[j] * from[i];
    }
    std::copy(sum, sum + kBlock, out + k);
  }
  for (; k < bins; ++k) {
    double sum = 0.0;
    for (std::size_t j = 0; j < taps; ++j) sum += w[j] * e[k + 2 * m - j];
    out[k] = sum;
  }
}

ConnectionResult TestConnections(const double* counts, std::size_t pairs, std::size_t bins,
                                 const std::int64_t* reference_spikes,
                                 const ConnectionOptions& options) {
  try {
    if (bins % 2 == 0) {
      Refuse("the correlograms need centred bins (an odd number of bins), got " +
             std::to_string(bins));
    }
    if (bins > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      Refuse("too many bins per correlogram: " + std::to_string(bins));
    }
    if (pairs > 0 && (counts == nullptr || reference_spikes == nullptr)) {
      Refuse("no counts or reference spike counts given");
    }
    const auto half = static_cast<std::int32_t>(bins / 2);
    CheckWindow("excitatory", options.excitatory_first, options.excitatory_last, half);
    CheckWindow("inhibitory", options.inhibitory_first, options.inhibitory_last, half);
    if (options.synchrony_half < 0 || options.synchrony_half > half) {
      Refuse("synchrony window: its half-width must lie in 0 .. " + std::to_string(half) +
             " bins, got " + std::to_string(options.synchrony_half));
    }
    CheckAlpha("alpha_excitatory", options.alpha_excitatory);
    CheckAlpha("alpha_inhibitory", options.alpha_inhibitory);
    CheckAlpha("alpha_synchrony", options.alpha_synchrony);
    if (options.min_reference_spikes < 0) {
      Refuse("min_reference_spikes: must not be negative, got " +
             std::to_string(options.min_reference_spikes));
    }
    if (options.threads < 0) Refuse("threads: must not be negative");
    const std::vector<double> weights = HollowGaussian(options.sigma, options.hollow);
    const std::size_t m = weights.size() / 2;
    if (m > bins) {
      Refuse("sigma: the Gaussian reaches m = ceil(3 sigma) = " + std::to_string(m) +
             " bins each side, more than the correlogram's " + std::to_string(bins) + " bins");
    }
    for (std::size_t p = 0; p < pairs; ++p) {
      if (reference_spikes[p] < 0) {
        Refuse("pair " + std::to_string(p) + ": a negative number of reference spikes (" +
               std::to_string(reference_spikes[p]) + ")");
      }
    }
    if (pairs != 0 && bins > std::numeric_limits<std::size_t>::max() / sizeof(double) / 3 / pairs) {
      throw Error(ErrorKind::kOutOfMemory, "connections: the result is larger than this machine can address");
    }

    ConnectionResult result;
    result.pairs = pairs;
    result.bins = bins;
    // Left unfilled, on huge pages: the workers below write every value,
    // and their first touch of the 5 GB of all pairs of 1000 units is
    // spread over the threads (one thread filling them took as long as the
    // test on all of them).
    result.predictor = ConnectionRows(pairs * bins);
    result.p_excess = ConnectionRows(pairs * bins);
    result.p_deficit = ConnectionRows(pairs * bins);
    result.testable.assign(pairs, 0);
    result.zero_lag_peak.assign(pairs, 0);
    result.excitatory.assign(pairs, ConnectionFinding{});
    result.inhibitory.assign(pairs, ConnectionFinding{});

    // The first bad count of each item, so that the refusal names the same
    // one for every thread count.
    const std::size_t items = (pairs + kPairsPerItem - 1) / kPairsPerItem;
    constexpr std::size_t kClean = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> bad(items, kClean);
    const auto centre = static_cast<std::int32_t>(bins / 2);
    const double sync_threshold =
        Threshold(options.alpha_synchrony, 2 * options.synchrony_half + 1);
    const RunOptions run;  // the pool's: no progress, no cancellation
    const int threads = options.threads > 0 ? options.threads : DefaultThreadCount();
    struct NoState {};
    batch::RunInParallel(
        threads, items, run, 0.0, 1.0, [] { return std::make_unique<NoState>(); },
        [&](std::size_t item, NoState&, const std::atomic<bool>&) {
          const std::size_t last = std::min(pairs, (item + 1) * kPairsPerItem);
          for (std::size_t p = item * kPairsPerItem; p < last; ++p) {
            const double* c = counts + p * bins;
            for (std::size_t k = 0; k < bins; ++k) {
              if (!(c[k] >= 0.0) || !std::isfinite(c[k]) || std::floor(c[k]) != c[k]) {
                bad[item] = p * bins + k;
                return;
              }
            }
            double* predictor = result.predictor.data() + p * bins;
            double* p_excess = result.p_excess.data() + p * bins;
            double* p_deficit = result.p_deficit.data() + p * bins;
            Predictor(c, bins, weights, predictor);
            for (std::size_t k = 0; k < bins; ++k) {
              const MidP mid = PoissonMidP(c[k], predictor[k]);
              p_excess[k] = mid.excess;
              p_deficit[k] = mid.deficit;
            }
            const PairView view{c, predictor, p_excess, p_deficit, centre};
            bool peak = false;
            for (std::int32_t k = -options.synchrony_half; k <= options.synchrony_half; ++k) {
              peak |= p_excess[centre + k] < sync_threshold;
            }
            result.zero_lag_peak[p] = peak ? 1 : 0;
            const std::int64_t reference = reference_spikes[p];
            if (reference < options.min_reference_spikes || reference == 0) continue;
            result.testable[p] = 1;
            auto find = [&](bool excess, std::int32_t side) {
              return excess ? Find(view, options.excitatory_first, options.excitatory_last,
                                   options.alpha_excitatory, true, reference, side)
                            : Find(view, options.inhibitory_first, options.inhibitory_last,
                                   options.alpha_inhibitory, false, reference, side);
            };
            ConnectionFinding excitatory = find(true, 1), inhibitory = find(false, 1);
            // A strong peak raises the predictor for a few sigma around it,
            // so the bins beside it look deficient, and a strong trough
            // makes its neighbours look like excesses: a finding that
            // faces a more significant one of the other kind, on either
            // side of lag 0, is that one's shadow.
            auto strength = [](const ConnectionFinding& f) {
              return f.kind == ConnectionKind::kNone ? 2.0 : f.p;
            };
            const double excess_p = std::min(strength(excitatory), strength(find(true, -1)));
            const double deficit_p = std::min(strength(inhibitory), strength(find(false, -1)));
            if (deficit_p < strength(excitatory)) excitatory = ConnectionFinding{};
            if (excess_p < strength(inhibitory)) inhibitory = ConnectionFinding{};
            if (peak && inhibitory.kind == ConnectionKind::kInhibitory) {
              inhibitory.kind = ConnectionKind::kSynchrony;
            }
            result.excitatory[p] = excitatory;
            result.inhibitory[p] = inhibitory;
          }
        });
    for (std::size_t at : bad) {
      if (at == kClean) continue;
      const std::size_t p = at / bins, k = at % bins;
      Refuse("pair " + std::to_string(p) + ", bin " + std::to_string(k) +
             ": counts must be whole numbers >= 0, got " + std::to_string(counts[at]));
    }
    return result;
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory, "connections: out of memory");
  } catch (const std::length_error&) {
    throw Error(ErrorKind::kOutOfMemory, "connections: the result is too large");
  }
}

}  // namespace corrkit
