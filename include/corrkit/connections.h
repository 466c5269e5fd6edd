#pragma once

// corrkit: putative monosynaptic connections from binned cross-correlograms.
//
// A plain interface of arrays in and arrays out, for every front end:
//
//   corrkit::ConnectionOptions options;            // defaults for 0.5 ms bins
//   corrkit::ConnectionResult c = corrkit::TestConnections(counts, pairs, bins,
//                                                          reference_spikes, options);
//   // c.excitatory[p].kind == corrkit::ConnectionKind::kExcitatory: pair p's
//   // reference train drives the other one
//
// `counts` holds `pairs` rows of `bins` coincidence counts each, pair-major
// (counts[p * bins + k]), in centred bins (an odd number, bin (bins - 1) / 2
// holding lag 0; bin k the lags around (k - (bins - 1) / 2) bin widths, the
// other train later at positive lags): the counts of a corrkit ccg with
// centred bins. `reference_spikes[p]` is the number of events of the pair's
// reference train in the trials counted. Both are borrowed for the call.
//
// The test, per pair:
//   predictor: the correlogram convolved with a partially hollowed
//     Gaussian: weights g(x) = exp(-x^2 / (2 sigma^2)) at x = -m..m bins,
//     m = ceil(3 sigma), the centre weight times (1 - hollow), all divided
//     by their sum; the correlogram is first extended by m bins at each end
//     by a reflection that repeats the end bin (c[m-1] .. c[0], c[0] ..
//     c[n-1], c[n-1] .. c[n-m]), so that its edges are not biased low.
//   p-values per bin, from the Poisson distribution whose mean is the
//     predictor, with the mid-p continuity correction (F, f the Poisson
//     distribution and mass functions, n the bin's count):
//       p_excess = 1 - F(n - 1) - f(n) / 2,   p_deficit = F(n - 1) + f(n) / 2
//     The tails P(X < n) and P(X > n) add up to 1 - f(n): the smaller one
//     is summed, the other is the complement (near the mode of small
//     means, where both are large, the one of fewer terms is summed and
//     its complement kept when its p-value is at least 1/8: never 1 minus
//     a number near 1);
//     the mass function is a product of n terms from exp(-mean) for means
//     and counts up to 64, Loader's saddle-point form beyond: relative
//     errors of about 1e-12 or better for counts and predictors up to 1e7
//     and beyond, until the values underflow the double range.
//   excitatory: some bin of the excitatory window (lags excitatory_first ..
//     excitatory_last bins, the other train later) has p_excess below
//     alpha_excitatory / (the window's bin count) (Bonferroni over the
//     window), and its count exceeds the largest count of the mirrored
//     (anticausal) window, lags -excitatory_last .. -excitatory_first.
//   inhibitory: likewise, some bin of the inhibitory window with p_deficit
//     below alpha_inhibitory / (its bin count) and a count below the
//     smallest count of the mirrored window.
//   shadows: a strong peak raises the predictor for a few sigma around it,
//     so that the bins beside it look deficient (and a strong trough makes
//     its neighbours look like excesses): an excitatory or inhibitory
//     finding is not reported when a finding of the other kind in the same
//     correlogram, after the reference or before it (the reverse pair's),
//     has a smaller p. Reciprocal pairs of opposite kinds keep the
//     stronger of their two findings.
//   synchrony: a zero-lag peak (some bin at lags -synchrony_half ..
//     synchrony_half with p_excess below alpha_synchrony / (2
//     synchrony_half + 1)) is common input or the same spikes sorted
//     twice, not a connection; the refractory troughs on its flanks make a
//     deficit that the inhibitory rule would report. An inhibitory finding
//     beside a zero-lag peak is reported as kSynchrony instead.
//   not testable: a pair whose reference train has fewer than
//     min_reference_spikes events (or none); nothing is reported for it (its
//     predictor and p-values are still computed).
// Every pair depends only on its own row: the results are the same bits for
// every thread count.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corrkit {

struct ConnectionOptions {
  // The Gaussian's standard deviation in bins (5 ms at 0.5 ms bins) and
  // the fraction of its centre weight taken out.
  double sigma = 10.0;
  double hollow = 0.6;
  // Windows in bins after the reference event, inclusive; the defaults are
  // the bins whose centres lie within 0.8 .. 2.8 ms (excitatory) and
  // 0.8 .. 4.8 ms (inhibitory) at 0.5 ms bins.
  std::int32_t excitatory_first = 2, excitatory_last = 5;
  std::int32_t inhibitory_first = 2, inhibitory_last = 9;
  // The zero-lag peak's bins: -synchrony_half .. synchrony_half.
  std::int32_t synchrony_half = 1;
  double alpha_excitatory = 0.001;
  double alpha_inhibitory = 0.001;
  double alpha_synchrony = 0.001;
  std::int64_t min_reference_spikes = 100;
  int threads = 0;  // 0: every core the process may use
};

enum class ConnectionKind : std::uint8_t {
  kNone = 0,
  kExcitatory = 1,
  kInhibitory = 2,
  kSynchrony = 3,  // a deficit beside a zero-lag peak
};

const char* ConnectionKindName(ConnectionKind kind);  // "none", "excitatory", ...

// One pair's finding of one kind. With kNone the other fields are 0.
struct ConnectionFinding {
  ConnectionKind kind = ConnectionKind::kNone;
  std::int32_t peak_lag = 0;  // in bins: the window's bin with the smallest p-value
  double count = 0.0;         // the correlogram at the peak
  double predictor = 0.0;     // the predictor at the peak
  // Sum over the window's bins of (count - predictor), divided by the
  // reference train's events: the probability that a reference event
  // brings (excitatory, > 0) or takes away (inhibitory, < 0) a spike.
  double transmission = 0.0;
  // The peak's p-value times the window's bin count (Bonferroni), at most
  // 1: the finding holds at its alpha when p < alpha.
  double p = 0.0;
};

// A result array of doubles that the library allocates without filling
// it: the threads that compute its rows write them first, so the pages of
// the gigabytes of all pairs of a thousand units are mapped and cleared by
// the system on every core at once, not on one before the work starts.
// Large arrays lie on whole huge pages where the system offers them.
// Move-only; every value is written before TestConnections returns.
class ConnectionRows {
 public:
  ConnectionRows() = default;
  // `size` values, not initialised. Throws std::bad_alloc.
  explicit ConnectionRows(std::size_t size);
  ConnectionRows(ConnectionRows&& other) noexcept;
  ConnectionRows& operator=(ConnectionRows&& other) noexcept;
  ConnectionRows(const ConnectionRows&) = delete;
  ConnectionRows& operator=(const ConnectionRows&) = delete;
  ~ConnectionRows();

  double* data() noexcept { return data_; }
  const double* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  double& operator[](std::size_t i) noexcept { return data_[i]; }
  const double& operator[](std::size_t i) const noexcept { return data_[i]; }
  double* begin() noexcept { return data_; }
  double* end() noexcept { return data_ + size_; }
  const double* begin() const noexcept { return data_; }
  const double* end() const noexcept { return data_ + size_; }

 private:
  struct Block;  // the allocation, released with the array
  Block* block_ = nullptr;
  double* data_ = nullptr;
  std::size_t size_ = 0;
};

struct ConnectionResult {
  std::size_t pairs = 0, bins = 0;
  // Per pair and bin, like the counts.
  ConnectionRows predictor, p_excess, p_deficit;
  // Per pair: whether the reference train has enough events to be tested,
  // and whether the correlogram has a significant zero-lag peak.
  std::vector<std::uint8_t> testable, zero_lag_peak;
  // Per pair: the excitatory finding, and the inhibitory one (kInhibitory,
  // or kSynchrony beside a zero-lag peak).
  std::vector<ConnectionFinding> excitatory, inhibitory;
};

// Tests every pair. Throws corrkit::Error (kInvalidArgument) for an even
// number of bins, counts that are negative, not whole or not finite,
// windows that do not fit the correlogram, a Gaussian wider than it
// (m > bins), alphas outside (0, 1), sigma <= 0 or hollow outside [0, 1];
// kOutOfMemory when the arrays cannot be allocated.
ConnectionResult TestConnections(const double* counts, std::size_t pairs, std::size_t bins,
                                 const std::int64_t* reference_spikes,
                                 const ConnectionOptions& options);

// The pieces, for front ends and tests.
//
// The 2m + 1 normalised weights of the hollowed Gaussian (x = -m..m).
std::vector<double> HollowGaussian(double sigma, double hollow);
// The predictor of one correlogram of `bins` >= m bins into out[0 .. bins).
void Predictor(const double* counts, std::size_t bins, const std::vector<double>& weights,
               double* out);
// The two mid-p values of a count n >= 0 (a whole number) for a Poisson
// mean >= 0.
struct MidP {
  double excess, deficit;
};
MidP PoissonMidP(double n, double mean);

}  // namespace corrkit
