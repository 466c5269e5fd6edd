#pragma once

// corrkit: correlograms of many channels and spike trains in one call.
//
//   corrkit::Request request;
//   request.parameters = corrkit::ScaledParameters{25, 100};  // S, W
//   request.trials = corrkit::Trials::Fixed(2000);
//   corrkit::Result result = corrkit::Compute(lfp, nullptr, request);
//   // result.R(result.PairOf(i, j))[k]: lag k - W of channel i against j
//
//   // Spike-train correlograms of sorted units, 1 ms bins to +-50 ms at
//   // 30 kHz, the whole recording as one trial, on 4 threads:
//   corrkit::Request ccg;
//   corrkit::CcgParameters& bins = ccg.parameters.emplace<corrkit::CcgParameters>();
//   bins.bin = 30;
//   bins.half = 50;
//   ccg.trials = corrkit::Trials::Whole();
//   corrkit::RunOptions run;
//   run.threads = 4;
//   corrkit::Result counts = corrkit::Compute(units, nullptr, ccg, run);
//   // counts.R(counts.PairOf(i, j))[k]: bin k - 50, lags
//   // [binning.edges[k], binning.edges[k + 1])
//
// Inputs are borrowed views; nothing is printed; errors leave as
// corrkit::Error. Results are the same bits for every thread count.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corrkit {

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 0;

// ---------------------------------------------------------------- errors

enum class ErrorKind {
  kInvalidArgument,  // a request or input that cannot be computed; names it
  kOutOfMemory,      // the result or the working space could not be allocated
  kCancelled,        // the caller asked the call to stop
};

// The one exception type the library throws. Nothing of the call is left
// behind when it leaves: no partial result, no thread, no allocation.
//
// A refusal names the argument it is about, in the library's own names
// ("a", "b", "trials", "pairs", "window", "segment", "normalize",
// "surrogate", "surrogates", "jitter", "alpha", "bin", "half", "span", ...),
// and keeps the positions its text holds (a train, a stamp's position in
// it, a range, a pair, a pair's index into A or B), counted from 0. A front
// end renders the same message with its own argument names and the index
// base of its language through Text(); what() is the library's rendering,
// Text(0, names as they are).
class Error : public std::runtime_error {
 public:
  // Names no argument: the message is the whole text.
  Error(ErrorKind kind, const std::string& message);
  // `text` is the message after "argument: ". In it, {0}, {1}, ... stand
  // for positions[0], positions[1], ... and {name} for the name of another
  // argument (such as {b}).
  Error(ErrorKind kind, std::string argument, std::string text,
        std::vector<std::int64_t> positions = {});
  ErrorKind kind() const noexcept { return kind_; }
  // The argument the message is about; empty when it names none.
  const std::string& argument() const noexcept;
  // The positions the message holds, counted from 0, in the order of its text.
  const std::vector<std::int64_t>& positions() const noexcept;
  // The message with every position counted from `index_base` and every
  // argument (the one it is about first) called name_of(library's name).
  std::string Text(int index_base,
                   const std::function<std::string(const std::string&)>& name_of) const;

 private:
  /// \cond
  struct Detail;
  ErrorKind kind_;
  // Shared, so that copying the exception (as throwing does) cannot fail.
  std::shared_ptr<const Detail> detail_;
  /// \endcond
};

// ---------------------------------------------------------------- inputs

enum class SampleType { kFloat32, kFloat64, kInt16 };
enum class TimeType { kInt32, kInt64 };

// One sampled channel: the data set's length() samples, sample i (at time i)
// at data + i * stride elements of its type, so that a (samples, channels)
// array (raw recordings, SpikeInterface traces, Neo signals) is read where
// it lies, one channel every `stride` = channels elements.
// float32 samples are used as they are; float64 samples are rounded to the
// nearest float32, as the plug-ins round them; int16 samples (raw
// recordings) are converted to float32, which holds every one exactly.
struct SampledChannel {
  const void* data = nullptr;
  SampleType type = SampleType::kFloat64;
  std::int64_t stride = 1;  // elements between consecutive samples, >= 1
};

// One event train: `count` ascending time stamps in sampling units.
struct EventTrain {
  const void* data = nullptr;
  std::int64_t count = 0;
  TimeType type = TimeType::kInt64;
};

// A set of equally long sampled channels, or a set of event trains. A set
// of none is refused: it has no pair to compute.
class DataSet {
 public:
  enum class Kind { kSampled, kEvents };

  static DataSet Sampled(std::vector<SampledChannel> channels, std::int64_t length);
  static DataSet Events(std::vector<EventTrain> trains);
  // Conveniences for homogeneous sets.
  static DataSet Sampled(const float* const* channels, std::size_t count, std::int64_t length);
  static DataSet Sampled(const double* const* channels, std::size_t count, std::int64_t length);
  static DataSet Events(const std::int64_t* const* trains, const std::int64_t* counts,
                        std::size_t count);

  Kind kind() const { return kind_; }
  std::size_t size() const {
    return kind_ == Kind::kSampled ? channels_.size() : trains_.size();
  }
  std::int64_t length() const { return length_; }  // samples per channel
  const std::vector<SampledChannel>& channels() const { return channels_; }
  const std::vector<EventTrain>& trains() const { return trains_; }

 private:
  Kind kind_ = Kind::kSampled;
  std::vector<SampledChannel> channels_;
  std::vector<EventTrain> trains_;
  std::int64_t length_ = 0;
};

// [onset, offset) in sampling units.
struct TrialRange {
  std::int64_t onset = 0;
  std::int64_t offset = 0;
};

// How the recording is cut into trials, one of three layouts (a
// default-constructed Trials has none, and a plan refuses it):
//
// Fixed(T): a fixed trial length T (trial k covers [kT, (k+1)T), the last
// one clipped to the signals; for event trains alone, from the trial of the
// earliest event to that of the latest). Or List(ranges): a list of ranges,
// each processed on its own, in list order (an empty list is refused).
//
// For event trains alone, a fixed layout thus starts at trial
// floor(earliest / T): leading trials that no train reaches are no part of
// it (nor of surrogate pairings).
//
// Or Whole(span), for event trains alone (every family), the whole
// recording as one trial: the range `span` when it is given (offset >
// onset: a sorter knows the recording's length), otherwise from the
// earliest stamp to one past the latest. Without a span and without any event there is no trial at
// all (counts 0, every per-event value NaN). A span that ends before it
// begins, or begins before 0, is refused, and so are negative stamps
// without a span.
//
// The layouts exclude each other by construction: a Trials is made by one
// factory and holds only what that layout needs.
class Trials {
 public:
  enum class Kind { kNone, kFixed, kList, kWhole };

  Trials() = default;  // no layout: refused by a plan

  static Trials Fixed(std::int64_t length) {
    Trials t;
    t.kind_ = Kind::kFixed;
    t.length_ = length;
    return t;
  }
  static Trials List(std::vector<TrialRange> ranges) {
    Trials t;
    t.kind_ = Kind::kList;
    t.ranges_ = std::move(ranges);
    return t;
  }
  static Trials Whole(TrialRange span = {}) {
    Trials t;
    t.kind_ = Kind::kWhole;
    t.span_ = span;
    return t;
  }

  Kind kind() const { return kind_; }
  std::int64_t length() const { return length_; }  // Fixed: T; else 0
  const std::vector<TrialRange>& ranges() const { return ranges_; }  // List; else empty
  const TrialRange& span() const { return span_; }  // Whole: the span given; else empty

 private:
  Kind kind_ = Kind::kNone;
  std::int64_t length_ = 0;
  std::vector<TrialRange> ranges_;
  TrialRange span_;
};

// ---------------------------------------------------------------- request

// The three families of correlograms, each with its own parameters:
//   kScaled:  the scaled correlograms (ScaledParameters)
//   kClassic: the classic correlograms (ClassicParameters)
//   kCcg:     the spike-train correlogram of sorting labs (event trains
//             only): coincidence counts in bins of B sampling units, without
//             self-pairs, with the field's normalisations (CcgParameters).
// The values are the positions of the parameters in Request::parameters.
enum class Family { kScaled = 0, kClassic = 1, kCcg = 2 };

// Chosen by the family and the kinds of the two data sets.
enum class Method {
  kPearson,           // scaled, sampled x sampled
  kPhi,               // scaled, events x events
  kPointBiserial,     // scaled, events x sampled
  kLaggedProduct,     // classic, sampled x sampled
  kCoincidence,       // classic, events x events
  kTriggeredAverage,  // classic, events x sampled
  kBinnedCount,       // ccg, events x events
};

const char* MethodName(Method method);  // "pearson", "phi", ...

struct PairIndex {
  std::size_t a = 0;  // index into set A
  std::size_t b = 0;  // index into set B (A when B is omitted)
};

// Surrogate correlograms for significance, computed with the observed one.
//   shift:   trial k of A against trial k + s of B (cyclically), for every
//            shift s = 1 .. K-1, or `count` shifts drawn without repetition
//   shuffle: trials of B paired by random permutations without fixed points
//   jitter:  every event of B's trains (of A's train against a signal) moved
//            to a uniform time within its window of J units from its trial's
//            onset, which keeps the count of every window
// Trials of different lengths are paired over their common length from the
// onsets. The same seed gives the same surrogates on every machine and for
// every thread count.
enum class SurrogateMethod { kNone, kShift, kShuffle, kJitter };

const char* SurrogateName(SurrogateMethod method);  // "none", "shift", ...

struct SurrogateRequest {
  SurrogateMethod method = SurrogateMethod::kNone;
  // shift: 0 for every shift; shuffle and jitter: 0 for 1000.
  std::int64_t count = 0;
  std::int64_t jitter = 0;  // J, for jitter
  double alpha = 0.05;      // two-sided level of the bands
  std::uint64_t seed = 0;
};

// The classic normalisations, with the plug-ins' flag numbers as values.
// What each does depends on the method:
//   lagged products (sum s and pair count c of a lag; Z the pair count of
//   lag 0):
//     kUnnormalized          s ("unnormalized, biased" in the plug-in's help)
//     kNormalized            s / Z ("normalized, biased")
//     kUnnormalizedUnbiased  (s / c) Z
//     kNormalizedUnbiased    s / c
//   coincidences: kUnnormalized the counts, kNormalized the counts divided
//     by the number of reference events (A's events in the paired trials)
//   triggered averages: kNormalized the plain average of the samples around
//     the events, kUnnormalized that average scaled by the number of events
//     processed
// A plan refuses a value its method lacks (any value outside 0..3, and 2
// or 3 for coincidences and triggered averages, which have the first two
// only), which the single-pair plug-ins would silently take as raw sums.
// Front ends cast a caller's number to the enumeration as it is.
enum class ClassicNormalization : std::int32_t {
  kUnnormalized = 0,
  kNormalized = 1,
  kUnnormalizedUnbiased = 2,
  kNormalizedUnbiased = 3,
};

// "unnormalized", "normalized", "unnormalized-unbiased",
// "normalized-unbiased"; "unknown" for a value outside the enumeration.
const char* ClassicNormalizationName(ClassicNormalization normalize);
// The normalisation of that name; refuses (ErrorKind::kInvalidArgument)
// any other name, with the names it knows. Front ends take names with it.
ClassicNormalization ParseClassicNormalization(const std::string& name);

// How the lagged-product correlogram is summed: directly, in the engines'
// single-precision order (bit-identical to the plug-in), or through FFTs in
// double precision (much faster for wide windows; not bit-identical: the
// error is within a small multiple of the double epsilon times the sum
// over the trials of the two signals' norms, which wherever most samples
// take part in a lag is a small multiple of the double epsilon times the
// sum of the lag's absolute products). kFft needs a corrkit built with
// FFTW and is refused for every other method.
enum class ClassicAlgorithm { kDirect, kFft };

// Bins of the spike-train correlogram, on integer lags d = t_b - t_a:
//   kCentered: bin k = d / B rounded half away from zero, k = -K..K
//              (2K + 1 bins); the correlogram of (j, i) is the exact
//              reverse of (i, j). For even B the centre bin holds B - 1
//              lags and every other bin B.
//   kFloor:    bin k = floor(d / B), k = -K..K-1 (2K bins), covering
//              [kB, (k + 1)B).
enum class BinConvention { kCentered, kFloor };

// What a spike-train correlogram's bins hold.
//   kCount:        coincidence counts, exact integers
//   kPerReference: counts / the reference train's events in the trials
//   kRate:         Hz: counts / (reference events x the bin's width in s,
//                  its lag count / sampling rate); needs the sampling rate
//   kExpected:     observed / expected under independence within trials
//                  (per trial n_a n_b (L - |d|) / L^2, summed over the
//                  trials and the bin's lags; n_a (n_a - 1) for an
//                  autocorrelogram without self-pairs); NaN where nothing
//                  is expected
// The reference events are the reference train's events in the trials
// (NaN where it has none). Surrogate correlograms are normalised as the
// observed one, each from its own pairing of trials.
enum class CcgNormalization { kCount, kPerReference, kRate, kExpected };

// Lags that no bin holds (floor bins: K B and beyond) are left out. The
// lags must stay within 2^29 units. A fixed trial length shorter than the
// lags is accepted: the lags past it stay empty.
const char* BinConventionName(BinConvention convention);       // "centered", "floor"
const char* CcgNormalizationName(CcgNormalization normalize);  // "count", ...

// The parameters of Family::kCcg.
struct CcgParameters {
  std::int32_t bin = 1;   // B >= 1 sampling units
  std::int32_t half = 0;  // K >= 1 bins on each side
  BinConvention convention = BinConvention::kCentered;
  // In an autocorrelogram (a train of A against itself, B omitted), each
  // event paired with itself at lag 0: left out unless true. Distinct
  // events with equal stamps always pair. A jitter surrogate of an
  // autocorrelogram leaves out each event met by its own moved copy too
  // (wherever the move put it); shift and shuffle surrogates pair other
  // trials, where no event meets itself.
  bool self_pairs = false;
  CcgNormalization normalize = CcgNormalization::kCount;
  double sampling_rate = 0.0;  // Hz; 0: unknown (kRate needs it)
};

// The parameters of Family::kScaled.
struct ScaledParameters {
  std::int32_t segment = 0;  // S
  std::int32_t window = 0;   // W: lags -W..W
  bool fisher = false;       // average through the Fisher Z transform
};

// The parameters of Family::kClassic.
struct ClassicParameters {
  std::int32_t window = 0;  // W: lags -W..W
  ClassicNormalization normalize = ClassicNormalization::kUnnormalized;
  ClassicAlgorithm algorithm = ClassicAlgorithm::kDirect;  // lagged products only
};

// What to compute: the family with its parameters, the trials, the pairs
// and the surrogates. How a call runs (threads, cancellation, progress) is
// no part of it: see RunOptions.
struct Request {
  std::variant<ScaledParameters, ClassicParameters, CcgParameters> parameters;
  Family family() const { return static_cast<Family>(parameters.index()); }

  Trials trials;
  // Empty: every ordered pair of A x B (A x A when B is omitted).
  std::vector<PairIndex> pairs;
  // With B omitted and no pairs listed: only the pairs i <= j, a-major
  // (with centred bins the others are their mirrors); every family.
  // The result lists them (all_pairs false).
  bool upper_pairs = false;
  bool keep_trials = false;  // per-trial sums and counts as well
  SurrogateRequest surrogates;
};

// ---------------------------------------------------------------- result

struct Result {
  Method method = Method::kPearson;
  std::int32_t window = 0;
  std::size_t bins = 0;        // 2W + 1
  std::size_t n_a = 0, n_b = 0;
  bool all_pairs = true;       // pairs enumerate A x B, a-major
  std::vector<PairIndex> pairs;  // the pairs in result order
  std::vector<TrialRange> trials;  // the ranges used

  // Per pair and lag, pair-major: value(p, k) = r[p * bins + k]. NaN where
  // the bin has no value (no coefficient, no sample, empty input).
  //   scaled: r = mean coefficient, sum = sum (or back-transformed sum), count
  //   classic: r = the normalised value; sum and count are empty
  std::vector<double> r, sum, count;

  // With keep_trials, per pair, trial and lag: [(p * K + trial) * bins + k].
  //   scaled: the trial's own sum and count, as if it were the only trial
  //   classic: the trial's raw sum (products, coincidences or samples) and
  //            its pair count (sample pairs, reference events, or samples)
  std::vector<double> trial_sum, trial_count;

  // With surrogates, per pair and lag like r: the surrogate mean, the
  // pointwise band (the alpha/2 and 1 - alpha/2 quantiles), the global band
  // m -+ q s that the whole correlogram stays inside in 1 - alpha of the
  // surrogates (m, s: the lag's surrogate mean and standard deviation; q:
  // the 1 - alpha quantile of every surrogate's largest |x - m| / s), and
  // the p-value (1 + #surrogates at least as far from m as the observed
  // value) / (1 + n). NaN at a lag whose surrogates are all undefined.
  // corrected = r - mean.
  struct Surrogates {
    SurrogateMethod method = SurrogateMethod::kNone;
    std::size_t count = 0;
    std::uint64_t seed = 0;
    double alpha = 0.0;
    std::vector<double> mean, lower, upper, global_lower, global_upper, p;
    // Per pair: the max-statistic p-value of the whole correlogram,
    // (1 + #surrogates whose largest |x - m| / s over the lags is at least
    // the observed one's) / (1 + n). NaN where no lag has a spread.
    std::vector<double> global_p;
  } surrogate;
  std::vector<double> corrected;

  // Spike-train correlograms (Family::kCcg): the request's bins, and for
  // every bin k its lags [edges[k], edges[k + 1]) in sampling units, its
  // nominal centre (k B centred, (k + 1/2) B floor) and its lag count.
  // `window` is K and `bins` the number of bins.
  struct Binning {
    std::int32_t bin = 0;
    std::int32_t half = 0;
    BinConvention convention = BinConvention::kCentered;
    CcgNormalization normalize = CcgNormalization::kCount;
    bool self_pairs = false;
    double sampling_rate = 0.0;
    std::vector<std::int64_t> edges;
    std::vector<double> centres;
    std::vector<std::int64_t> lag_counts;
  } binning;
  // The whole recording's range when the trials were Trials::Whole.
  TrialRange span;

  std::size_t pair_count() const { return pairs.size(); }
  const double* R(std::size_t pair) const { return r.data() + pair * bins; }
  // For all-pairs results: the row of (i in A, j in B).
  std::size_t PairOf(std::size_t i, std::size_t j) const { return i * n_b + j; }
};

// ---------------------------------------------------------------- plan

// How one run goes, apart from what it computes. The result's bits do not
// depend on any of it.
struct RunOptions {
  int threads = 0;  // 0: every core the process may use; negative is refused
  // Polled by the calling thread every 20 ms while the call runs; true
  // stops the call with ErrorKind::kCancelled within a tenth of a second,
  // also inside one long trial (the workers read a stop flag between
  // stretches of a trial).
  std::function<bool()> cancel_requested;
  // A flag the caller may set from any thread, with the same effect.
  const std::atomic<bool>* cancel_flag = nullptr;
  // Called on the calling thread with the fraction done (0..1), about ten
  // times a second and once at the end.
  std::function<void(double)> progress;
};

// The caller's memory a run writes its arrays into, in Result's layouts
// (pair-major rows of Plan::bins() values). Each array the plan has
// (Plan::values(), trial_values(), pair_values()) needs its pointer, to
// that many doubles; the others stay null. The run overwrites every value.
struct ResultBuffers {
  double* r = nullptr;
  double* sum = nullptr;    // scaled family
  double* count = nullptr;  // scaled family
  double* trial_sum = nullptr;    // keep_trials
  double* trial_count = nullptr;  // keep_trials
  // With surrogates: Result::Surrogates' arrays and Result::corrected.
  double* mean = nullptr;
  double* lower = nullptr;
  double* upper = nullptr;
  double* global_lower = nullptr;
  double* global_upper = nullptr;
  double* p = nullptr;
  double* corrected = nullptr;
  double* global_p = nullptr;  // pair_values() of them
};

// A request understood once: made from the data sets and the request, it
// checks them (refusing with ErrorKind::kInvalidArgument what cannot be
// computed), lays out the trials and the pairs, and knows the result's
// shape and bytes before any work. It then runs any number of times, each
// run with its own RunOptions, into a Result it allocates or into the
// caller's ResultBuffers. The first run on the planned data sets uses the
// layout made here; a run on other data sets (or a later one, whose data
// may have changed in place) reads them again and refuses inputs whose
// result would have another shape. One run at a time per plan; plans are
// independent of each other.
//
//   corrkit::Plan plan(lfp, nullptr, request);  // checked and laid out here
//   std::vector<double> r(plan.values()), sum(plan.values()), count(plan.values());
//   corrkit::ResultBuffers into;
//   into.r = r.data();
//   if (plan.has_sums()) {
//     into.sum = sum.data();
//     into.count = count.data();
//   }
//   for (int block = 0; block < 3; ++block) {  // the views' data refilled in between
//     plan.Execute(lfp, nullptr, into, {});
//   }
class Plan {
 public:
  Plan(const DataSet& a, const DataSet* b, Request request);
  ~Plan();
  Plan(Plan&&) noexcept;
  Plan& operator=(Plan&&) noexcept;
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  Method method() const;
  std::size_t pair_count() const;
  std::size_t bins() const;
  std::size_t trial_count() const;
  std::size_t values() const;        // pair_count() x bins(): r and its kin
  std::size_t trial_values() const;  // pairs x trials x bins, with keep_trials; else 0
  std::size_t pair_values() const;   // pair_count() with surrogates (global_p); else 0
  bool has_sums() const;             // sum and count (scaled family)
  bool has_surrogates() const;
  // The bytes a Result of this plan holds (its arrays and its tables).
  std::size_t result_bytes() const;
  // An upper bound of the bytes a run on `threads` threads (0: as many as
  // DefaultThreadCount(); negative is refused) allocates beside
  // result_bytes(): the plan's tables when a run lays them out again (data
  // other than, or refilled since, the planned), every thread's engine
  // bins and buffers (converted float32 samples, a trial's event times),
  // the merged walk's lists and rows, every pair's surrogate correlograms
  // kept for the bands with their runners, the FFT method's arrays and an
  // estimate of FFTW's plans (made once per transform length for the
  // process). A run into a Result holds at most result_bytes() +
  // working_bytes(threads) at once; into the caller's buffers, their bytes
  // + working_bytes(threads). Not counted: the threads' stacks and what the
  // caller's callbacks allocate.
  std::size_t working_bytes(int threads = 0) const;

  // The result's description (method, pairs, trials, bins, the surrogates'
  // parameters) with every value array empty; a result larger than the
  // machine's memory is refused here (ErrorKind::kOutOfMemory), before a
  // host allocates its arrays.
  Result Describe() const;
  // Runs on the planned data sets into a new Result.
  Result Execute(const RunOptions& options = {});
  // Runs on `a` and `b` (shaped as planned) into the caller's buffers.
  void Execute(const DataSet& a, const DataSet* b, const ResultBuffers& into,
               const RunOptions& options = {});

 private:
  /// \cond
  struct State;
  std::unique_ptr<State> state_;
  /// \endcond
};

// The bytes the result of this request will hold, known before any work
// (Plan::result_bytes of a plan made for it).
std::size_t ResultBytes(const DataSet& a, const DataSet* b, const Request& request);

// Every requested pair's correlogram. `b` null: pairs within `a`. The method
// follows from the kinds: sampled x sampled, events x events, events (a) x
// sampled (b); sampled x events is refused. A plan made and run once.
Result Compute(const DataSet& a, const DataSet* b, const Request& request,
               const RunOptions& run = {});

// The number of threads a run with threads = 0 uses.
int DefaultThreadCount();

}  // namespace corrkit
