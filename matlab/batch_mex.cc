// The MEX adapter of corrkit_scaled, corrkit_classic, corrkit_ccg and
// corrkit_connections: reads the call's arguments into the batch library's
// data sets and request, runs corrkit::Compute (and for connections
// corrkit::TestConnections on its counts) and returns the result as a
// struct. With the plug-ins'
// adapter (core/mex/mex_host.cc) it is the only code that touches the MEX
// API, and it is the one place where failures become host errors. Those do
// not return (they unwind or jump out of mexFunction), so they are raised
// only at the end of mexFunction, after every C++ object of the call is
// destroyed.
//
// Inputs are read in place where the library can use them as they are
// (double and single channels, int32 and int64 trains); every other class
// is converted value by value into a copy owned by the call.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "batch/times.h"
#include "core/huge_pages.h"
#include "corrkit/connections.h"
#include "corrkit/corrkit.h"
#include "matlab/front.h"
#include "mex.h"

// Ctrl-C. MATLAB: the undocumented utIsInterruptPending of libut, used only
// when the build defines CORRKIT_MATLAB_INTERRUPT and links libut (as
// corrkit_build.m does under MATLAB). Octave's MEX API has nothing of the
// kind, but its interpreter's interrupt flag, which its SIGINT handler sets,
// is declared in liboctave's public header quit.h, and every MEX file that
// mkoctfile links can read it.
#if defined(HAVE_OCTAVE) && !defined(CORRKIT_NO_INTERRUPT) && defined(__has_include)
#if __has_include(<octave/quit.h>)
#include <octave/quit.h>
#define CORRKIT_OCTAVE_INTERRUPT 1
#endif
#endif
#if defined(CORRKIT_MATLAB_INTERRUPT) && !defined(HAVE_OCTAVE)
extern "C" bool utIsInterruptPending(void);
#endif

namespace corrkit::front {

#ifdef HAVE_OCTAVE
void* OctaveDoubleArray(const std::size_t* sizes, std::size_t count);  // octave_arrays.cc
#endif

namespace {

// Octave puts the function's name in front of a MEX error message itself;
// MATLAB shows the text as given.
#ifdef HAVE_OCTAVE
constexpr bool kHostNamesTheFunction = true;
#else
constexpr bool kHostNamesTheFunction = false;
#endif

[[noreturn]] void Refuse(const std::string& message) {
  throw Error(ErrorKind::kInvalidArgument, message);
}

#if defined(__GNUC__)
#define CORRKIT_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define CORRKIT_PRINTF_LIKE
#endif
std::string Format(const char* format, ...) CORRKIT_PRINTF_LIKE;
std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

bool InterruptPending() {
#if defined(CORRKIT_OCTAVE_INTERRUPT)
  return octave_interrupt_state > 0;
#elif defined(CORRKIT_MATLAB_INTERRUPT) && !defined(HAVE_OCTAVE)
  return utIsInterruptPending();
#else
  return false;
#endif
}

constexpr bool kNoticesInterrupts =
#if defined(CORRKIT_OCTAVE_INTERRUPT) || \
    (defined(CORRKIT_MATLAB_INTERRUPT) && !defined(HAVE_OCTAVE))
    true;
#else
    false;
#endif

// ---------------------------------------------------------------- arrays

// Real, full numeric or logical: the classes whose values can be read.
bool IsRealNumeric(const mxArray* array) {
  return (mxIsNumeric(array) || mxIsLogical(array)) && !mxIsComplex(array) && !mxIsSparse(array);
}

// "1x3 char array", "2x2 complex double array", for messages.
std::string Describe(const mxArray* array) {
  std::string text;
  const mwSize dimensions = mxGetNumberOfDimensions(array);
  const mwSize* sizes = mxGetDimensions(array);
  for (mwSize d = 0; d < dimensions; ++d) {
    if (d > 0) text += "x";
    text += std::to_string(static_cast<long long>(sizes[d]));
  }
  if (mxIsSparse(array)) text += " sparse";
  if (mxIsComplex(array)) text += " complex";
  return text + " " + mxGetClassName(array) + " array";
}

bool IsMatrix(const mxArray* array) { return mxGetNumberOfDimensions(array) == 2; }

bool IsVector(const mxArray* array) {
  return IsMatrix(array) && (mxGetM(array) <= 1 || mxGetN(array) <= 1);
}

// Calls visit(pointer) with the array's data as a pointer to its element
// type. The array must be real numeric or logical.
template <class Visit>
void VisitData(const mxArray* array, Visit&& visit) {
  const void* data = mxGetData(array);
  switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: visit(static_cast<const double*>(data)); return;
    case mxSINGLE_CLASS: visit(static_cast<const float*>(data)); return;
    case mxINT8_CLASS: visit(static_cast<const std::int8_t*>(data)); return;
    case mxUINT8_CLASS: visit(static_cast<const std::uint8_t*>(data)); return;
    case mxINT16_CLASS: visit(static_cast<const std::int16_t*>(data)); return;
    case mxUINT16_CLASS: visit(static_cast<const std::uint16_t*>(data)); return;
    case mxINT32_CLASS: visit(static_cast<const std::int32_t*>(data)); return;
    case mxUINT32_CLASS: visit(static_cast<const std::uint32_t*>(data)); return;
    case mxINT64_CLASS: visit(static_cast<const std::int64_t*>(data)); return;
    case mxUINT64_CLASS: visit(static_cast<const std::uint64_t*>(data)); return;
    case mxLOGICAL_CLASS: visit(static_cast<const mxLogical*>(data)); return;
    default: Refuse("an array of a class that holds no numbers");
  }
}

double ValueAt(const mxArray* array, std::size_t index) {
  double value = 0.0;
  VisitData(array, [&](const auto* data) { value = static_cast<double>(data[index]); });
  return value;
}

bool IsInteger(double value) { return std::isfinite(value) && std::trunc(value) == value; }

// A value as a message shows it: whole numbers in full, NaN and Inf by name.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return Format("%.15g", value);
}

// ---------------------------------------------------------------- scalars

double Scalar(const mxArray* array, const std::string& name) {
  if (!IsRealNumeric(array) || mxGetNumberOfElements(array) != 1) {
    Refuse(name + " must be a real scalar (got a " + Describe(array) + ")");
  }
  return ValueAt(array, 0);
}

// S, W and the normalisation flag, as the plug-ins read them: truncated
// toward zero. Values that no 32-bit parameter can hold are refused rather
// than wrapped.
std::int32_t TruncatedParameter(const mxArray* array, const std::string& name) {
  const double value = Scalar(array, name);
  if (!std::isfinite(value)) Refuse(name + " must be finite, got " + Number(value));
  const double truncated = std::trunc(value);
  if (truncated < std::numeric_limits<std::int32_t>::min() ||
      truncated > std::numeric_limits<std::int32_t>::max()) {
    Refuse(name + " = " + Number(value) + " is out of the 32-bit range");
  }
  return static_cast<std::int32_t>(truncated);
}

bool Flag(const mxArray* array, const std::string& name) {
  const double value = Scalar(array, name);
  if (value != 0.0 && value != 1.0) Refuse(name + " must be true or false, got " + Number(value));
  return value == 1.0;
}

// ---------------------------------------------------------------- data sets

// One of A and B as the library reads it, with the copies it reads from
// when the host's arrays cannot be used in place. Built in place and never
// moved: the data set points into the copies.
struct InputSet {
  DataSet set;
  std::vector<float> samples;
  std::vector<std::vector<std::int64_t>> times;
  // Stamps given as floating-point numbers that are all 32-bit integers
  // (19.9 hours at 30 kHz): half the copy of 64-bit ones, and the same
  // times to the library.
  std::vector<std::vector<std::int32_t>> narrow_times;

  InputSet() = default;
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;
};

// Samples x channels; a row vector is one channel.
void ReadSampled(const mxArray* array, const std::string& name, InputSet& in) {
  if (!IsMatrix(array)) {
    Refuse(name + " must be a matrix of samples x channels (got a " + Describe(array) + ")");
  }
  const std::size_t rows = mxGetM(array), columns = mxGetN(array);
  const bool row_vector = rows == 1 && columns != 1;
  const std::size_t size = row_vector ? 1 : columns;
  const std::size_t length = row_vector ? columns : rows;

  std::vector<SampledChannel> channels(size);
  const mxClassID id = mxGetClassID(array);
  if (id == mxDOUBLE_CLASS || id == mxSINGLE_CLASS) {
    const bool single = id == mxSINGLE_CLASS;
    const auto* bytes = static_cast<const char*>(mxGetData(array));
    const std::size_t width = single ? sizeof(float) : sizeof(double);
    for (std::size_t c = 0; c < size; ++c) {
      channels[c] = {bytes == nullptr ? nullptr : bytes + c * length * width,
                     single ? SampleType::kFloat32 : SampleType::kFloat64};
    }
  } else {
    // Every other class through double to the nearest float: the rounding
    // the library applies to double samples, so the bits are the same.
    const std::size_t count = mxGetNumberOfElements(array);
    in.samples.resize(count);
    VisitData(array, [&](const auto* data) {
      for (std::size_t i = 0; i < count; ++i) {
        in.samples[i] = static_cast<float>(static_cast<double>(data[i]));
      }
    });
    for (std::size_t c = 0; c < size; ++c) {
      channels[c] = {in.samples.data() + c * length, SampleType::kFloat32};
    }
  }
  in.set = DataSet::Sampled(std::move(channels), static_cast<std::int64_t>(length));
}

// Whether a stamp truncates to a value of Out: -2^(n-1) <= value < 2^(n-1),
// both bounds exact in double (NaN fails the comparisons).
template <class Out>
bool InRange(double value) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<Out>::min());
  return value >= kLow && value < -kLow;
}

// Floating-point stamps truncated toward zero into out[0 .. count - 1], in
// one pass without a branch per stamp or a call to trunc (which the
// adapter's flags leave to libm): whether every stamp lies in Out's range
// and, with `whole`, equals its integer. Where one does not, its place in
// `out` holds 0 or its truncation.
template <class Out, class T>
bool TruncateAll(const T* data, std::size_t count, bool whole, Out* out) {
  bool fine = true;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = static_cast<double>(data[i]);
    const bool in_range = InRange<Out>(value);
    const Out time = in_range ? static_cast<Out>(value) : 0;
    fine &= in_range & (!whole | (static_cast<double>(time) == value));
    out[i] = time;
  }
  return fine;
}

// Time stamps of any class to int64, truncated toward zero as the plug-ins
// truncate them (to 32 bits there), or, with `whole`, refused unless they
// are whole numbers: a spike-train correlogram's users count in samples,
// and a fraction there is most often a time in seconds given by mistake.
// NaN and infinite stamps have no place on the time axis and are refused;
// where() names the train in a refusal.
template <class T, class Where>
void ConvertTimes(const T* data, std::size_t count, bool whole, std::vector<std::int64_t>& out,
                  const Where& where) {
  out.resize(count);
  if constexpr (std::is_floating_point_v<T>) {
    // Only a train that fails the common case is walked again below, for
    // the message.
    if (TruncateAll(data, count, whole, out.data())) return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      const double value = static_cast<double>(data[i]);
      if (std::isnan(value) || std::isinf(value)) {
        Refuse(where() + Format(" holds %s at position %zu; time stamps must be finite",
                              std::isnan(value) ? "NaN" : "an infinite value", i + 1));
      }
      if (!InRange<std::int64_t>(value)) {
        Refuse(where() + " holds " + Number(value) +
               Format(" at position %zu, out of the 64-bit range", i + 1));
      }
      if (whole && std::trunc(value) != value) {
        Refuse(where() + " holds " + Number(value) +
               Format(" at position %zu, not a whole number of sampling units", i + 1));
      }
      out[i] = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      if (data[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        Refuse(where() + Format(" holds %llu at position %zu, out of the 64-bit signed range",
                              static_cast<unsigned long long>(data[i]), i + 1));
      }
      out[i] = static_cast<std::int64_t>(data[i]);
    } else {
      out[i] = static_cast<std::int64_t>(data[i]);
    }
  }
}

// Floating-point stamps into 32-bit ones where every stamp is one, truncated
// toward zero as ConvertTimes truncates them (with `whole`, only if every
// stamp is a whole number): whether they all were. A train that fails is
// left to ConvertTimes, which also words the refusals.
template <class T>
bool NarrowTimes(const T* data, std::size_t count, bool whole, std::vector<std::int32_t>& out) {
  // A train's stamps ascend (the library refuses others), so one that
  // leaves the 32-bit range shows it at an end: no pass for those. Only a
  // guess for the rest, which the pass decides.
  if (count > 0 && !(InRange<std::int32_t>(static_cast<double>(data[0])) &&
                     InRange<std::int32_t>(static_cast<double>(data[count - 1])))) {
    return false;
  }
  out.resize(count);
  if (TruncateAll(data, count, whole, out.data())) return true;
  std::vector<std::int32_t>().swap(out);
  return false;
}

// A cell array of numeric vectors, one train per cell, in linear order.
// `whole`: fractional stamps are refused rather than truncated.
void ReadEvents(const mxArray* array, const std::string& name, bool whole, InputSet& in) {
  const std::size_t size = mxGetNumberOfElements(array);
  in.times.resize(size);
  in.narrow_times.resize(size);
  std::vector<EventTrain> trains(size);
  for (std::size_t c = 0; c < size; ++c) {
    const mxArray* cell = mxGetCell(array, static_cast<mwIndex>(c));
    auto where = [&] { return name + Format(": cell %zu", c + 1); };
    if (cell == nullptr) continue;  // never assigned: an empty train
    if (!IsRealNumeric(cell) || !IsVector(cell)) {
      Refuse(where() + " must hold a real numeric vector of time stamps (got a " + Describe(cell) +
             ")");
    }
    const std::size_t count = mxGetNumberOfElements(cell);
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      Refuse(where() + Format(" holds %zu events; a train may hold at most 2^31 - 1", count));
    }
    EventTrain& train = trains[c];
    train.count = static_cast<std::int64_t>(count);
    if (count == 0) continue;
    const mxClassID id = mxGetClassID(cell);
    if (id == mxINT32_CLASS || id == mxINT64_CLASS) {
      train.data = mxGetData(cell);
      train.type = id == mxINT32_CLASS ? TimeType::kInt32 : TimeType::kInt64;
    } else {
      bool narrow = false;
      VisitData(cell, [&](const auto* data) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(data)>>;
        if constexpr (std::is_floating_point_v<T>) {
          narrow = NarrowTimes(data, count, whole, in.narrow_times[c]);
        }
        if (!narrow) ConvertTimes(data, count, whole, in.times[c], where);
      });
      train.data = narrow ? static_cast<const void*>(in.narrow_times[c].data()) : in.times[c].data();
      train.type = narrow ? TimeType::kInt32 : TimeType::kInt64;
    }
  }
  in.set = DataSet::Events(std::move(trains));
}

void ReadSet(const mxArray* array, const std::string& name, InputSet& in) {
  if (mxIsCell(array)) {
    ReadEvents(array, name, false, in);
  } else if (IsRealNumeric(array)) {
    ReadSampled(array, name, in);
  } else {
    Refuse(name +
           " must be a real numeric matrix of samples x channels or a cell array of "
           "event trains (got a " +
           Describe(array) + ")");
  }
}

// B = [] (an empty numeric 0 x 0 array): every pair within A.
bool IsOmitted(const mxArray* array) {
  return !mxIsCell(array) && IsRealNumeric(array) && IsMatrix(array) && mxGetM(array) == 0 &&
         mxGetN(array) == 0;
}

// ---------------------------------------------------------------- trials, pairs

// A scalar T (truncated toward zero, as the plug-ins read it) or K x 2
// rows of [onset offset), as given: which lengths and ranges a call may use
// is the library's rule. `name` is how messages call the argument
// ("trials", "option 'Trials'").
Trials ReadTrials(const mxArray* array, const std::string& name) {
  const std::string usage =
      name + " must be a scalar trial length T or a K x 2 matrix of [onset offset) rows";
  if (!IsRealNumeric(array)) Refuse(usage + " (got a " + Describe(array) + ")");
  if (mxGetNumberOfElements(array) == 1) {
    const double value = ValueAt(array, 0);
    if (!std::isfinite(value)) Refuse(name + ": the trial length T must be finite, got " + Number(value));
    if (std::fabs(std::trunc(value)) >= 9223372036854775808.0) {
      Refuse(name + ": T = " + Number(value) + " is out of the 64-bit range");
    }
    return Trials::Fixed(static_cast<std::int64_t>(std::trunc(value)));
  }
  if (!IsMatrix(array) || mxGetN(array) != 2) {
    Refuse(usage + " (got a " + Describe(array) + ")");
  }
  const std::size_t k_count = mxGetM(array);
  std::vector<TrialRange> ranges(k_count);
  for (std::size_t k = 0; k < k_count; ++k) {
    const double onset = ValueAt(array, k), offset = ValueAt(array, k + k_count);
    for (double value : {onset, offset}) {
      if (!IsInteger(value) || std::fabs(value) >= 9223372036854775808.0) {
        Refuse(name + Format(": row %zu holds ", k + 1) + Number(value) +
               ", not a whole number of sampling units");
      }
    }
    ranges[k] = {static_cast<std::int64_t>(onset), static_cast<std::int64_t>(offset)};
  }
  return Trials::List(std::move(ranges));
}

// P x 2 rows of 1-based indices, handed over 0-based as they are: which
// pairs a call may use is the library's rule (an index of 0 or below
// reaches it wrapped past every set's end, and its message shows it as
// given). An empty matrix is refused here: the library would read it as
// no list, every pair.
std::vector<PairIndex> ReadPairs(const mxArray* array) {
  if (!IsRealNumeric(array) || !IsMatrix(array) || mxGetN(array) != 2 || mxGetM(array) == 0) {
    Refuse("option 'Pairs' must be a P x 2 matrix of 1-based indices into A and B, P >= 1 (got a " +
           Describe(array) + ")");
  }
  const std::size_t count = mxGetM(array);
  std::vector<PairIndex> pairs(count);
  for (std::size_t p = 0; p < count; ++p) {
    const double a = ValueAt(array, p), b = ValueAt(array, p + count);
    for (double index : {a, b}) {
      if (!IsInteger(index) || std::fabs(index) >= 9007199254740992.0) {
        Refuse(Format("option 'Pairs': row %zu holds ", p + 1) + Number(index) +
               ", not a whole number index");
      }
    }
    pairs[p] = {static_cast<std::size_t>(static_cast<std::int64_t>(a) - 1),
                static_cast<std::size_t>(static_cast<std::int64_t>(b) - 1)};
  }
  return pairs;
}

// ---------------------------------------------------------------- options

// corrkit_ccg's own options.
struct CcgOptions {
  CcgParameters request;
  bool bin_given = false, window_given = false;
  const mxArray* trials = nullptr;  // absent or []: the whole recording
  bool span_given = false;
  TrialRange span;
  bool upper = false;       // 'Pairs', 'upper'
  double event_rate = 0.0;  // Hz; 0: the stamps are in sampling units already
};

// corrkit_connections' test as given: times in milliseconds, turned into
// bins of the width used by ConnectionTest.
struct TestOptions {
  double sigma_ms = 5.0, hollow = 0.6;
  double excitatory_ms[2] = {0.8, 2.8}, inhibitory_ms[2] = {0.8, 4.8};
  double synchrony_ms = 0.5;
  double alpha = 0.001;
  double alpha_inhibitory = -1.0, alpha_synchrony = -1.0;  // < 0: alpha
  std::int64_t min_spikes = 100;
};

struct Options {
  bool fisher = false;
  ClassicNormalization normalize = ClassicNormalization::kUnnormalized;
  ClassicAlgorithm algorithm = ClassicAlgorithm::kDirect;
  const mxArray* pairs = nullptr;  // read once A and B are known
  int threads = 0;
  bool keep_trials = false;
  bool progress = false;
  SurrogateRequest surrogates;
  CcgOptions ccg;
  TestOptions test;
};

// A lower-case word given as a char row vector.
std::string Word(const mxArray* value, const std::string& option, const char* choices) {
  if (!mxIsChar(value) || !IsMatrix(value) || mxGetM(value) != 1 || mxGetN(value) > 32) {
    Refuse(option + " must be " + choices + ", got a " + Describe(value));
  }
  char text[40] = {0};
  mxGetString(value, text, sizeof text);
  std::string word(text);
  for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return word;
}

// A whole number in [low, high].
double WholeNumber(const mxArray* value, const std::string& option, double low, double high,
                   const char* what) {
  const double number = Scalar(value, option);
  if (!IsInteger(number) || number < low || number > high) {
    Refuse(option + " must be " + what + ", got " + Number(number));
  }
  return number;
}

// A rate in Hz: finite and above 0.
double Rate(const mxArray* value, const std::string& option) {
  const double rate = Scalar(value, option);
  if (!(std::isfinite(rate) && rate > 0.0)) {
    Refuse(option + " must be a positive rate in Hz, got " + Number(rate));
  }
  return rate;
}

// [start stop) of the whole recording in sampling units, as given.
TrialRange ReadSpan(const mxArray* value, const std::string& option) {
  const char* usage = " must be [start stop], whole numbers of sampling units";
  if (!IsRealNumeric(value) || !IsVector(value) || mxGetNumberOfElements(value) != 2) {
    Refuse(option + usage + " (got a " + Describe(value) + ")");
  }
  const double start = ValueAt(value, 0), stop = ValueAt(value, 1);
  for (double bound : {start, stop}) {
    if (!IsInteger(bound) || std::fabs(bound) >= 9223372036854775808.0) {
      Refuse(option + usage + ", got " + Number(bound));
    }
  }
  return {static_cast<std::int64_t>(start), static_cast<std::int64_t>(stop)};
}

// One of corrkit_ccg's own options; false when `lower` names none.
bool ReadCcgOption(const std::string& lower, const std::string& option, const mxArray* value,
                   CcgOptions& ccg) {
  const double int32_max = std::numeric_limits<std::int32_t>::max();
  const double int32_min = std::numeric_limits<std::int32_t>::min();
  if (lower == "bin") {
    ccg.request.bin = static_cast<std::int32_t>(
        WholeNumber(value, option, int32_min, int32_max, "a whole number of sampling units"));
    ccg.bin_given = true;
  } else if (lower == "window") {
    ccg.request.half = static_cast<std::int32_t>(
        WholeNumber(value, option, int32_min, int32_max, "a whole number of bins"));
    ccg.window_given = true;
  } else if (lower == "bins") {
    const char* choices = "'centered' or 'floor'";
    const std::string word = Word(value, option, choices);
    if (word != "centered" && word != "floor") {
      Refuse(option + " must be " + choices + ", got '" + word + "'");
    }
    ccg.request.convention = word == "floor" ? BinConvention::kFloor : BinConvention::kCentered;
  } else if (lower == "selfpairs") {
    ccg.request.self_pairs = Flag(value, option);
  } else if (lower == "normalize") {
    const char* choices = "'count', 'per_reference', 'rate' or 'expected'";
    const std::string word = Word(value, option, choices);
    const CcgNormalization kinds[] = {CcgNormalization::kCount, CcgNormalization::kPerReference,
                                      CcgNormalization::kRate, CcgNormalization::kExpected};
    bool known = false;
    for (CcgNormalization kind : kinds) {
      if (word == CcgNormalizationName(kind)) {
        ccg.request.normalize = kind;
        known = true;
      }
    }
    if (!known) Refuse(option + " must be " + choices + ", got '" + word + "'");
  } else if (lower == "samplingrate") {
    ccg.request.sampling_rate = Rate(value, option);
  } else if (lower == "eventrate") {
    ccg.event_rate = Rate(value, option);
  } else if (lower == "span") {
    ccg.span = ReadSpan(value, option);
    ccg.span_given = true;
  } else if (lower == "trials") {
    ccg.trials = value;
  } else {
    return false;
  }
  return true;
}

// A time in milliseconds, finite and >= 0.
double Milliseconds(const mxArray* value, const std::string& option) {
  const double ms = Scalar(value, option);
  if (!(std::isfinite(ms) && ms >= 0.0)) {
    Refuse(option + " must be a time in milliseconds >= 0, got " + Number(ms));
  }
  return ms;
}

// [start stop] in milliseconds.
void MillisecondRange(const mxArray* value, const std::string& option, double range[2]) {
  if (!IsRealNumeric(value) || !IsVector(value) || mxGetNumberOfElements(value) != 2) {
    Refuse(option + " must be [start stop] in milliseconds (got a " + Describe(value) + ")");
  }
  for (int e = 0; e < 2; ++e) {
    range[e] = ValueAt(value, static_cast<std::size_t>(e));
    if (!(std::isfinite(range[e]) && range[e] >= 0.0)) {
      Refuse(option + " must be [start stop] in milliseconds >= 0, got " + Number(range[e]));
    }
  }
  if (range[1] < range[0]) {
    Refuse(option + ": start " + Number(range[0]) + " ms is after stop " + Number(range[1]) + " ms");
  }
}

double Level(const mxArray* value, const std::string& option) {
  const double alpha = Scalar(value, option);
  if (!(alpha > 0.0 && alpha < 1.0)) Refuse(option + " must lie between 0 and 1, got " + Number(alpha));
  return alpha;
}

// One of corrkit_connections' test options; false when `lower` names none.
bool ReadTestOption(const std::string& lower, const std::string& option, const mxArray* value,
                    TestOptions& test) {
  if (lower == "sigmams") {
    test.sigma_ms = Milliseconds(value, option);
  } else if (lower == "hollow") {
    test.hollow = Scalar(value, option);
    if (!(test.hollow >= 0.0 && test.hollow <= 1.0)) {
      Refuse(option + " must lie between 0 and 1, got " + Number(test.hollow));
    }
  } else if (lower == "excitatoryms") {
    MillisecondRange(value, option, test.excitatory_ms);
  } else if (lower == "inhibitoryms") {
    MillisecondRange(value, option, test.inhibitory_ms);
  } else if (lower == "synchronyms") {
    test.synchrony_ms = Milliseconds(value, option);
  } else if (lower == "alpha") {
    test.alpha = Level(value, option);
  } else if (lower == "alphainhibitory") {
    test.alpha_inhibitory = Level(value, option);
  } else if (lower == "alphasynchrony") {
    test.alpha_synchrony = Level(value, option);
  } else if (lower == "minspikes") {
    test.min_spikes = static_cast<std::int64_t>(
        WholeNumber(value, option, 0, 9007199254740992.0, "a whole number of spikes"));
  } else {
    return false;
  }
  return true;
}

// The spike-train correlogram's options that corrkit_connections fixes:
// counts in centred bins without self-pairs, no surrogates.
bool FixedByConnections(const std::string& lower) {
  for (const char* fixed : {"bins", "selfpairs", "normalize", "keeptrials", "surrogate",
                            "surrogates", "jitter", "seed"}) {
    if (lower == fixed) return true;
  }
  return false;
}

void ReadOptions(int first, int nrhs, const mxArray** prhs, const Front& front, Options& options) {
  const Family family = front.family;
  const bool scaled = family == Family::kScaled, classic = family == Family::kClassic;
  const bool connections = front.entry == Entry::kConnections;
  const bool ccg = family == Family::kCcg && !connections;
  const char* known =
      scaled    ? "'Fisher', 'Pairs', 'Threads', 'KeepTrials', 'Progress', 'Surrogate', "
                  "'Surrogates', 'Jitter', 'Alpha' and 'Seed'"
      : classic ? "'Normalize', 'Method', 'Pairs', 'Threads', 'KeepTrials', 'Progress', "
                  "'Surrogate', 'Surrogates', 'Jitter', 'Alpha' and 'Seed'"
      : ccg     ? "'Bin', 'Window', 'Bins', 'SelfPairs', 'Normalize', 'SamplingRate', 'Span', "
                  "'Trials', 'Pairs', 'EventRate', 'Threads', 'KeepTrials', 'Progress', "
                  "'Surrogate', 'Surrogates', 'Jitter', 'Alpha' and 'Seed'"
                : "'SamplingRate', 'Bin', 'Window', 'Span', 'Trials', 'Pairs', 'EventRate', "
                  "'Threads', 'Progress', 'SigmaMs', 'Hollow', 'ExcitatoryMs', 'InhibitoryMs', "
                  "'SynchronyMs', 'Alpha', 'AlphaInhibitory', 'AlphaSynchrony' and "
                  "'MinSpikes'";
  for (int i = first; i < nrhs; i += 2) {
    const mxArray* key = prhs[i];
    if (!mxIsChar(key) || !IsMatrix(key) || mxGetM(key) != 1) {
      Refuse(Format("argument %d must be an option name (%s), got a ", i + 1, known) +
             Describe(key));
    }
    char name[64] = {0};
    mxGetString(key, name, sizeof name);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (i + 1 >= nrhs) Refuse(Format("option '%s' has no value", name));
    const mxArray* value = prhs[i + 1];
    const std::string option = Format("option '%s'", name);
    if (scaled && lower == "fisher") {
      options.fisher = Flag(value, option);
    } else if (classic && lower == "normalize") {
      // A name is the library's to read (a MATLAB string as its chars); a
      // number is the plug-ins' flag, truncated as they truncate it, and the
      // plan refuses one the method lacks.
      if (mxIsChar(value) || mxIsClass(value, "string")) {
        mxArray* chars = nullptr;
        mxArray* given = const_cast<mxArray*>(value);
        if (!mxIsChar(value) && mexCallMATLAB(1, &chars, 1, &given, "char") != 0) chars = nullptr;
        const mxArray* text = mxIsChar(value) ? value : chars;
        char name[40] = {0};
        if (text != nullptr && IsMatrix(text) && mxGetM(text) == 1) {
          mxGetString(text, name, sizeof name);
        }
        if (chars != nullptr) mxDestroyArray(chars);
        options.normalize = ParseClassicNormalization(name);
      } else {
        options.normalize = static_cast<ClassicNormalization>(TruncatedParameter(value, option));
      }
    } else if (connections && ReadTestOption(lower, option, value, options.test)) {
      // read into options.test
    } else if ((ccg || (connections && !FixedByConnections(lower))) &&
               ReadCcgOption(lower, option, value, options.ccg)) {
      // read into options.ccg
    } else if (ccg && lower == "pairs" && mxIsChar(value)) {
      const char* choices = "'upper' or a P x 2 matrix of 1-based indices";
      const std::string word = Word(value, option, choices);
      if (word != "upper") Refuse(option + " must be " + choices + ", got '" + word + "'");
      options.ccg.upper = true;
      options.pairs = nullptr;
    } else if (lower == "pairs") {
      options.pairs = value;
      options.ccg.upper = false;
    } else if (lower == "threads") {
      const double threads = Scalar(value, option);
      if (!IsInteger(threads) || threads < 0 || threads > std::numeric_limits<int>::max()) {
        Refuse(option + " must be 0 (all cores) or a positive whole number, got " +
               Number(threads));
      }
      options.threads = static_cast<int>(threads);
    } else if (connections && FixedByConnections(lower)) {
      Refuse(Format("unknown option '%s'; the options are %s", name, known));
    } else if (lower == "keeptrials") {
      options.keep_trials = Flag(value, option);
    } else if (lower == "progress") {
      options.progress = Flag(value, option);
    } else if (classic && lower == "method") {
      const std::string word = Word(value, option, "'direct' or 'fft'");
      if (word != "direct" && word != "fft") Refuse(option + " must be 'direct' or 'fft', got '" + word + "'");
      options.algorithm = word == "fft" ? ClassicAlgorithm::kFft : ClassicAlgorithm::kDirect;
    } else if (lower == "surrogate") {
      const char* choices = "'shift', 'shuffle' or 'jitter'";
      const std::string word = Word(value, option, choices);
      SurrogateMethod& method = options.surrogates.method;
      if (word == "shift") {
        method = SurrogateMethod::kShift;
      } else if (word == "shuffle") {
        method = SurrogateMethod::kShuffle;
      } else if (word == "jitter") {
        method = SurrogateMethod::kJitter;
      } else {
        Refuse(option + " must be " + choices + ", got '" + word + "'");
      }
    } else if (lower == "surrogates") {
      options.surrogates.count = static_cast<std::int64_t>(
          WholeNumber(value, option, -9007199254740992.0, 9007199254740992.0, "a whole number"));
    } else if (lower == "jitter") {
      options.surrogates.jitter = static_cast<std::int64_t>(WholeNumber(
          value, option, -9007199254740992.0, 9007199254740992.0, "a whole number of sampling units"));
    } else if (lower == "alpha") {
      options.surrogates.alpha = Scalar(value, option);
    } else if (lower == "seed") {
      options.surrogates.seed = static_cast<std::uint64_t>(
          WholeNumber(value, option, 0, 9007199254740992.0, "a whole number from 0 to 2^53"));
    } else {
      Refuse(Format("unknown option '%s'; the options are %s", name, known));
    }
  }
  // Which options go together is the library's rule; these are the
  // functions' own: their required options, the unit conversion, and the
  // one layout of the trials that the library's request holds.
  if (!ccg && !connections) return;
  const CcgOptions& c = options.ccg;
  if (connections && !(c.request.sampling_rate > 0.0)) {
    Refuse("option 'SamplingRate' is missing: corrkit_connections needs the sampling rate in Hz");
  }
  if (ccg && (!c.bin_given || !c.window_given)) {
    Refuse(Format("option '%s' is missing: corrkit_ccg needs 'Bin' (the bin width in sampling "
                  "units) and 'Window' (the bins on each side of lag 0)",
                  c.bin_given ? "Window" : "Bin"));
  }
  const bool rate_known = c.request.sampling_rate > 0.0;
  if (c.event_rate > 0.0 && !rate_known) {
    Refuse("option 'EventRate' needs option 'SamplingRate', the rate of the sampling units the "
           "stamps are converted to");
  }
  if (c.span_given && c.trials != nullptr && !IsOmitted(c.trials)) {
    Refuse("option 'Span' is the whole recording's range and cannot be given with option "
           "'Trials'");
  }
}

// ---------------------------------------------------------------- progress

// A line at most once a second, from the calling thread (the library calls
// back on it about ten times a second), and nothing for calls that end
// within the first second.
class ProgressLine {
 public:
  explicit ProgressLine(const char* function) : function_(function) {}

  void Update(double fraction) {
    if (finished_) return;
    const Clock::time_point now = Clock::now();
    if (fraction >= 1.0) {
      // The closing line only under lines already shown.
      finished_ = true;
      if (printed_) Print(1.0, now);
      return;
    }
    if (now - last_line_ < std::chrono::seconds(1)) return;
    Print(fraction, now);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Print(double fraction, Clock::time_point now) {
    last_line_ = now;
    printed_ = true;
    mexPrintf("%s: %3.0f%% done, %.1f s\n", function_, 100.0 * fraction,
              std::chrono::duration<double>(now - start_).count());
#ifndef HAVE_OCTAVE
    mexEvalString("drawnow;");  // MATLAB shows MEX output only when asked to
#endif
  }

  const char* function_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_line_ = start_;
  bool printed_ = false;
  bool finished_ = false;
};

// ---------------------------------------------------------------- result

mxArray* DoubleArray(std::vector<std::size_t> sizes) {
  std::vector<mwSize> dimensions(sizes.begin(), sizes.end());
  return mxCreateUninitNumericArray(static_cast<mwSize>(dimensions.size()), dimensions.data(),
                                    mxDOUBLE_CLASS, mxREAL);
}

// A double array of these sizes, uninitialised, that the host returns to
// its caller as it is: MATLAB returns the arrays of mxCreate* without a
// copy; Octave copies those into values of its own, so there the array is
// an Octave value from the start (octave_arrays.cc).
mxArray* HostDoubleArray(const std::vector<std::size_t>& sizes) {
#ifdef HAVE_OCTAVE
  if (mxArray* array = static_cast<mxArray*>(OctaveDoubleArray(sizes.data(), sizes.size()))) {
    return array;
  }
#endif
  return DoubleArray(sizes);
}

// The library's NaN (no value in a bin, or one computed from NaN samples,
// whose bits vary) becomes the host's, so that the values are the plug-ins'
// to the bit. `to` may be `from`: each value is read before its place is
// written.
void CopyValues(const double* from, std::size_t count, double* to, double nan) {
  for (std::size_t i = 0; i < count; ++i) to[i] = std::isnan(from[i]) ? nan : from[i];
}

// The sizes of an array of a row of lags per pair in the host's layout:
// (2W+1) x nA x nB for all pairs, (2W+1) x P for listed pairs.
std::vector<std::size_t> RowSizes(const Result& result) {
  if (result.all_pairs) return {result.bins, result.n_a, result.n_b};
  return {result.bins, result.pair_count()};
}

// The connection test's rows, one of (2W+1) per pair, laid out as the counts
// they were tested on (column i + nA * j the pair (i, j) of all pairs). As
// large as the counts, so made as the host returns them without a copy.
mxArray* PairArray(const Result& result, const ConnectionRows& values, double nan) {
  const std::size_t bins = result.bins, pairs = result.pair_count();
  mxArray* array = HostDoubleArray(RowSizes(result));
  double* out = mxGetPr(array);
  for (std::size_t column = 0; column < pairs; ++column) {
    const std::size_t p =
        result.all_pairs ? result.PairOf(column % result.n_a, column / result.n_a) : column;
    CopyValues(values.data() + p * bins, bins, out + bins * column, nan);
  }
  return array;
}

mxArray* ScalarArray(double value) { return mxCreateDoubleScalar(value); }

// Runs work(item) for items 0 .. n - 1 on up to `threads` threads (the
// calling thread one of them): the adapter's passes over a whole result,
// which touch no host API. Where no thread can be started, the calling
// thread does every item.
template <class Work>
void InParallel(int threads, std::size_t n, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto body = [&] {
    for (std::size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < n;) work(item);
  };
  const std::size_t helpers =
      std::min<std::size_t>(n, static_cast<std::size_t>(std::max(threads, 1))) - (n > 0 ? 1 : 0);
  std::vector<std::thread> pool;
  try {
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(body);
  } catch (const std::exception&) {
    // fewer helpers (or none): the items are shared by those that started
  }
  body();
  for (std::thread& thread : pool) thread.join();
}

// The host's layout of rows written by the library in its own, in place:
// block (p * K + trial) of `block` values moves to block column + P * trial,
// column i + nA * j for the pair (i, j) of all pairs (p = i * nB + j) and p
// for listed pairs; the library's NaN becomes the host's on the way. No
// second copy of the array. A square grid of one block per pair (all pairs
// within one set, the common large case) trades (i, j) and (j, i) on
// `threads` threads, row i of the grid an item; otherwise the blocks move
// along the cycles of the permutation on the calling thread, one block
// held aside, with a bit per block for those done. The passes only move
// values and replace NaN, so the threads change nothing in the result.
void ToHostLayout(const Result& result, double* values, std::size_t block, std::size_t k_count,
                  double nan, int threads) {
  const std::size_t pairs = result.pair_count(), n_a = result.n_a, n_b = result.n_b;
  const std::size_t blocks = pairs * k_count;
  auto at = [&](std::size_t b) { return values + b * block; };
  const bool moves = (result.all_pairs && n_a > 1 && n_b > 1) || k_count > 1;
  if (moves && k_count == 1 && n_a == n_b) {
    // A square grid: (i, j) and (j, i) trade places, each row i of the
    // grid (with the pairs j > i) an item of its own.
    InParallel(threads, n_a, [&](std::size_t i) {
      double* diagonal = at(i * n_a + i);
      CopyValues(diagonal, block, diagonal, nan);
      for (std::size_t j = i + 1; j < n_a; ++j) {
        double* own = at(i * n_a + j);
        double* mirror = at(j * n_a + i);
        for (std::size_t k = 0; k < block; ++k) {
          const double v = own[k], w = mirror[k];
          own[k] = std::isnan(w) ? nan : w;
          mirror[k] = std::isnan(v) ? nan : v;
        }
      }
    });
    return;
  }
  constexpr std::size_t kStretch = std::size_t{1} << 16;
  const std::size_t count = blocks * block;
  InParallel(threads, (count + kStretch - 1) / kStretch, [&](std::size_t s) {
    double* stretch = values + s * kStretch;
    CopyValues(stretch, std::min(kStretch, count - s * kStretch), stretch, nan);
  });
  if (!moves) return;
  auto destination = [&](std::size_t source) {
    const std::size_t p = source / k_count, trial = source % k_count;
    const std::size_t column = result.all_pairs ? (p / n_b) + n_a * (p % n_b) : p;
    return column + pairs * trial;
  };
  std::vector<bool> done(blocks, false);
  std::vector<double> held(block);
  for (std::size_t start = 0; start < blocks; ++start) {
    if (done[start]) continue;
    done[start] = true;
    std::size_t next = destination(start);
    if (next == start) continue;
    std::copy(at(start), at(start) + block, held.begin());
    while (true) {
      std::swap_ranges(held.begin(), held.end(), at(next));
      done[next] = true;
      if (next == start) break;
      next = destination(next);
    }
  }
}

// The result's arrays made by the host before the run, for the library to
// write into: the values are never copied. Destroyed here unless they were
// handed over to the result struct.
class HostArrays {
 public:
  HostArrays(const Plan& plan, const Result& result) {
    const std::size_t k_count = result.trials.size();
    const std::vector<std::size_t> sizes = RowSizes(result);
    std::vector<std::size_t> trial_sizes = sizes;
    trial_sizes.push_back(k_count);
    const std::vector<std::size_t> pair_sizes =
        result.all_pairs ? std::vector<std::size_t>{result.n_a, result.n_b}
                         : std::vector<std::size_t>{result.pair_count(), 1};
    // Advised onto huge pages before their first touch, as the library's
    // own arrays are: 4 kB pages made the faults of a 70 MB result cost more
    // than the adapter's every other step.
    auto make = [&](mxArray*& array, const std::vector<std::size_t>& dims, double*& into) {
      array = HostDoubleArray(dims);
      into = mxGetPr(array);
      AdviseHugePages(into, mxGetNumberOfElements(array) * sizeof(double));
    };
    // Those made before a failure (out of memory) go with it: a
    // constructor that throws leaves no destructor to run.
    try {
      make(r, sizes, buffers.r);
      if (plan.has_sums()) {
        make(sum, sizes, buffers.sum);
        make(count, sizes, buffers.count);
      }
      if (plan.trial_values() > 0) {
        make(trial_sum, trial_sizes, buffers.trial_sum);
        make(trial_count, trial_sizes, buffers.trial_count);
      }
      if (plan.has_surrogates()) {
        make(mean, sizes, buffers.mean);
        make(lower, sizes, buffers.lower);
        make(upper, sizes, buffers.upper);
        make(global_lower, sizes, buffers.global_lower);
        make(global_upper, sizes, buffers.global_upper);
        make(p, sizes, buffers.p);
        make(corrected, sizes, buffers.corrected);
        make(global_p, pair_sizes, buffers.global_p);
      }
    } catch (...) {
      Release();
      throw;
    }
  }
  ~HostArrays() { Release(); }
  HostArrays(const HostArrays&) = delete;
  HostArrays& operator=(const HostArrays&) = delete;

  // Every array in the host's layout, once the run has filled them.
  // Through the data pointers the run wrote through (read on the calling
  // thread when the arrays were made): the passes' threads call no host API.
  void ToHost(const Result& result, double nan, int threads) {
    const std::size_t bins = result.bins, k_count = result.trials.size();
    for (double* values : {buffers.r, buffers.sum, buffers.count, buffers.mean, buffers.lower,
                           buffers.upper, buffers.global_lower, buffers.global_upper, buffers.p,
                           buffers.corrected}) {
      if (values != nullptr) ToHostLayout(result, values, bins, 1, nan, threads);
    }
    for (double* values : {buffers.trial_sum, buffers.trial_count}) {
      if (values != nullptr) ToHostLayout(result, values, bins, k_count, nan, threads);
    }
    if (buffers.global_p != nullptr) {
      ToHostLayout(result, buffers.global_p, 1, 1, nan, threads);
    }
  }
  // Hands the array over: the caller's from now on.
  static mxArray* Take(mxArray*& array) {
    mxArray* taken = array;
    array = nullptr;
    return taken;
  }

  ResultBuffers buffers;
  mxArray *r = nullptr, *sum = nullptr, *count = nullptr, *trial_sum = nullptr,
          *trial_count = nullptr, *mean = nullptr, *lower = nullptr, *upper = nullptr,
          *global_lower = nullptr, *global_upper = nullptr, *p = nullptr, *corrected = nullptr,
          *global_p = nullptr;

 private:
  void Release() {
    for (mxArray* array : All()) {
      if (array != nullptr) mxDestroyArray(array);
    }
  }
  std::vector<mxArray*> All() const {
    return {r,     sum,          count,        trial_sum, trial_count, mean,    lower,
            upper, global_lower, global_upper, p,         corrected,   global_p};
  }
};


// One value per pair: nA x nB for all pairs (element (i, j) the pair of A's
// i and B's j), P x 1 for listed pairs.
mxArray* PairValues(const Result& result, const std::vector<double>& values, double nan) {
  const std::size_t pairs = result.pair_count();
  mxArray* array = result.all_pairs ? DoubleArray({result.n_a, result.n_b}) : DoubleArray({pairs, 1});
  double* out = mxGetPr(array);
  for (std::size_t column = 0; column < pairs; ++column) {
    const std::size_t p =
        result.all_pairs ? result.PairOf(column % result.n_a, column / result.n_a) : column;
    out[column] = std::isnan(values[p]) ? nan : values[p];
  }
  return array;
}

template <class T>
mxArray* RowVector(const std::vector<T>& values) {
  mxArray* array = DoubleArray({1, values.size()});
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(array)[i] = static_cast<double>(values[i]);
  return array;
}

mxArray* EmptyArray() { return mxCreateDoubleMatrix(0, 0, mxREAL); }

// A struct of one element with the fields in the order they were added.
// The values are the builder's until Build() hands them to the struct, and
// go with it if the call fails before: Octave frees the arrays of a failed
// call that mxCreate* made, but not those made as its own values.
class StructBuilder {
 public:
  StructBuilder() = default;
  StructBuilder(const StructBuilder&) = delete;
  StructBuilder& operator=(const StructBuilder&) = delete;
  ~StructBuilder() {
    for (mxArray* value : values_) {
      if (value != nullptr) mxDestroyArray(value);
    }
  }

  void Add(const char* name, mxArray* value) {
    try {
      values_.push_back(value);
    } catch (...) {
      if (value != nullptr) mxDestroyArray(value);
      throw;
    }
    names_.push_back(name);
  }
  mxArray* Build() {
    mxArray* out = mxCreateStructMatrix(1, 1, static_cast<int>(names_.size()),
                                        const_cast<const char**>(names_.data()));
    for (std::size_t f = 0; f < values_.size(); ++f) {
      mxSetFieldByNumber(out, 0, static_cast<int>(f), values_[f]);
    }
    values_.clear();
    return out;
  }

 private:
  std::vector<const char*> names_;
  std::vector<mxArray*> values_;
};

// The parameters as understood. `pairs` is the 'Pairs' value as given.
// `threads` is the call's thread count: 'Threads', or for 0 the library's
// DefaultThreadCount().
mxArray* ParamsStruct(const Request& request, const mxArray* pairs, int threads) {
  StructBuilder params;
  const auto* scaled = std::get_if<ScaledParameters>(&request.parameters);
  const auto* classic = std::get_if<ClassicParameters>(&request.parameters);
  if (scaled) params.Add("S", ScalarArray(scaled->segment));
  if (scaled || classic) params.Add("W", ScalarArray(scaled ? scaled->window : classic->window));
  params.Add("T", request.trials.kind() == Trials::Kind::kFixed
                      ? ScalarArray(static_cast<double>(request.trials.length()))
                      : EmptyArray());
  if (scaled) params.Add("Fisher", mxCreateLogicalScalar(scaled->fisher));
  if (classic) {
    params.Add("Normalize", ScalarArray(static_cast<std::int32_t>(classic->normalize)));
  }
  params.Add("Pairs", pairs != nullptr ? mxDuplicateArray(pairs)
                      : request.upper_pairs ? mxCreateString("upper")
                                            : EmptyArray());
  params.Add("Threads", ScalarArray(threads));
  params.Add("KeepTrials", mxCreateLogicalScalar(request.keep_trials));
  return params.Build();
}

// The spike-train correlogram's bins and what its values mean.
void AddBinning(const Result& result, StructBuilder& out) {
  const Result::Binning& binning = result.binning;
  const bool rate_known = binning.sampling_rate > 0.0;
  out.Add("bin_edges", RowVector(binning.edges));
  out.Add("bin_centers", RowVector(binning.centres));
  out.Add("lag_counts", RowVector(binning.lag_counts));
  if (rate_known) {
    std::vector<double> seconds(binning.centres.size());
    for (std::size_t k = 0; k < seconds.size(); ++k) {
      seconds[k] = binning.centres[k] / binning.sampling_rate;
    }
    out.Add("lag_times", RowVector(seconds));
  } else {
    out.Add("lag_times", EmptyArray());
  }
  out.Add("bin", ScalarArray(binning.bin));
  out.Add("window", ScalarArray(binning.half));
  out.Add("convention", mxCreateString(BinConventionName(binning.convention)));
  out.Add("normalize", mxCreateString(CcgNormalizationName(binning.normalize)));
  out.Add("self_pairs", mxCreateLogicalScalar(binning.self_pairs));
  out.Add("sampling_rate", rate_known ? ScalarArray(binning.sampling_rate) : EmptyArray());
}

// `one_set`: B was omitted, so a pair (i, i) is a train against itself.
mxArray* ResultStruct(const Result& result, const Request& request, const mxArray* pairs,
                      int threads, bool one_set, HostArrays& values) {
  const bool ccg = request.family() == Family::kCcg;
  StructBuilder out;
  mxArray* lags = DoubleArray({1, result.bins});
  for (std::size_t k = 0; k < result.bins; ++k) {
    mxGetPr(lags)[k] = static_cast<double>(static_cast<std::int64_t>(k) - result.window);
  }
  out.Add("lags", lags);
  out.Add("r", HostArrays::Take(values.r));
  if (request.family() == Family::kScaled) {
    out.Add("sum", HostArrays::Take(values.sum));
    out.Add("count", HostArrays::Take(values.count));
  }
  if (ccg) AddBinning(result, out);
  const std::size_t k_count = result.trials.size();
  mxArray* trials = DoubleArray({k_count, 2});
  for (std::size_t k = 0; k < k_count; ++k) {
    mxGetPr(trials)[k] = static_cast<double>(result.trials[k].onset);
    mxGetPr(trials)[k + k_count] = static_cast<double>(result.trials[k].offset);
  }
  out.Add("trials", trials);
  if (ccg) {
    const std::vector<std::int64_t> span = {result.span.onset, result.span.offset};
    const bool whole = request.trials.kind() == Trials::Kind::kWhole;
    out.Add("span", whole ? RowVector(span) : EmptyArray());
    // The pairs of the rows, 1-based, when they are not every pair.
    const std::size_t count = result.all_pairs ? 0 : result.pair_count();
    mxArray* listed = count > 0 ? DoubleArray({count, 2}) : EmptyArray();
    for (std::size_t p = 0; p < count; ++p) {
      mxGetPr(listed)[p] = static_cast<double>(result.pairs[p].a + 1);
      mxGetPr(listed)[p + count] = static_cast<double>(result.pairs[p].b + 1);
    }
    out.Add("pairs", listed);
  }
  out.Add("method", mxCreateString(MethodName(result.method)));
  out.Add("one_set", mxCreateLogicalScalar(one_set));
  out.Add("params", ParamsStruct(request, pairs, threads));
  if (request.keep_trials) {
    out.Add("trial_sum", HostArrays::Take(values.trial_sum));
    out.Add("trial_count", HostArrays::Take(values.trial_count));
  }
  if (result.surrogate.method != SurrogateMethod::kNone) {
    const Result::Surrogates& s = result.surrogate;
    StructBuilder surrogate;
    surrogate.Add("method", mxCreateString(SurrogateName(s.method)));
    surrogate.Add("n", ScalarArray(static_cast<double>(s.count)));
    surrogate.Add("seed", ScalarArray(static_cast<double>(s.seed)));
    surrogate.Add("alpha", ScalarArray(s.alpha));
    surrogate.Add("mean", HostArrays::Take(values.mean));
    surrogate.Add("lower", HostArrays::Take(values.lower));
    surrogate.Add("upper", HostArrays::Take(values.upper));
    surrogate.Add("global_lower", HostArrays::Take(values.global_lower));
    surrogate.Add("global_upper", HostArrays::Take(values.global_upper));
    surrogate.Add("p", HostArrays::Take(values.p));
    surrogate.Add("global_p", HostArrays::Take(values.global_p));
    out.Add("surrogate", surrogate.Build());
    out.Add("corrected", HostArrays::Take(values.corrected));
  }
  return out.Build();
}

// ---------------------------------------------------------------- connections

// Per pair of the result: the reference train's events in the trials
// counted (an event in two overlapping trials counts twice, as its pairs do).
std::vector<std::int64_t> ReferenceSpikes(const DataSet& a, const Result& result) {
  std::vector<std::int64_t> per_train(a.size(), 0);
  for (std::size_t t = 0; t < a.size(); ++t) {
    const EventTrain& train = a.trains()[t];
    const batch::TimeReader times(train);
    for (const TrialRange& trial : result.trials) {
      per_train[t] += times.LowerBound(0, train.count, trial.offset) -
                      times.LowerBound(0, train.count, trial.onset);
    }
  }
  std::vector<std::int64_t> per_pair(result.pair_count());
  for (std::size_t p = 0; p < per_pair.size(); ++p) per_pair[p] = per_train[result.pairs[p].a];
  return per_pair;
}

// Per pair, as PairValues lays them out, as logicals; with `tested_only`
// false for a train against itself, which has no connection to test.
mxArray* PairFlags(const Result& result, const std::vector<std::uint8_t>& flags,
                   bool tested_only) {
  const std::size_t pairs = result.pair_count();
  mxArray* array = result.all_pairs ? mxCreateLogicalMatrix(result.n_a, result.n_b)
                                    : mxCreateLogicalMatrix(pairs, 1);
  mxLogical* out = mxGetLogicals(array);
  for (std::size_t column = 0; column < pairs; ++column) {
    const std::size_t p =
        result.all_pairs ? result.PairOf(column % result.n_a, column / result.n_a) : column;
    const PairIndex& pair = result.pairs[p];
    out[column] = flags[p] != 0 && !(tested_only && pair.a == pair.b);
  }
  return array;
}

// The findings, one row per pair and kind in the order of the pairs
// (excitatory before inhibitory), pre the reference train.
mxArray* FindingsTable(const Result& result, const ConnectionResult& tested) {
  struct Row {
    const PairIndex* pair;
    const ConnectionFinding* finding;
  };
  std::vector<Row> rows;
  for (std::size_t p = 0; p < result.pair_count(); ++p) {
    const PairIndex& pair = result.pairs[p];
    if (!tested.testable[p] || pair.a == pair.b) continue;
    for (const ConnectionFinding* finding : {&tested.excitatory[p], &tested.inhibitory[p]}) {
      if (finding->kind != ConnectionKind::kNone) rows.push_back({&pair, finding});
    }
  }
  const char* fields[] = {"pre", "post", "kind", "peak_lag", "peak_lag_ms",
                          "count", "predictor", "transmission", "p"};
  mxArray* table = mxCreateStructMatrix(rows.size(), 1, 9, fields);
  const double bin = result.binning.bin, rate = result.binning.sampling_rate;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ConnectionFinding& f = *rows[r].finding;
    const double lag = static_cast<double>(f.peak_lag) * bin;
    const mwIndex i = static_cast<mwIndex>(r);
    mxSetFieldByNumber(table, i, 0, ScalarArray(static_cast<double>(rows[r].pair->a + 1)));
    mxSetFieldByNumber(table, i, 1, ScalarArray(static_cast<double>(rows[r].pair->b + 1)));
    mxSetFieldByNumber(table, i, 2, mxCreateString(ConnectionKindName(f.kind)));
    mxSetFieldByNumber(table, i, 3, ScalarArray(lag));
    mxSetFieldByNumber(table, i, 4, ScalarArray(lag * (1000.0 / rate)));
    mxSetFieldByNumber(table, i, 5, ScalarArray(f.count));
    mxSetFieldByNumber(table, i, 6, ScalarArray(f.predictor));
    mxSetFieldByNumber(table, i, 7, ScalarArray(f.transmission));
    mxSetFieldByNumber(table, i, 8, ScalarArray(f.p));
  }
  return table;
}

mxArray* ConnectionsStruct(const Result& result, const Request& request, const mxArray* pairs,
                           int threads, const ConnectionResult& tested,
                           const ConnectionOptions& test,
                           const std::vector<std::int64_t>& references, HostArrays& values) {
  const double nan = mxGetNaN();
  StructBuilder out;
  out.Add("bin", ScalarArray(result.binning.bin));
  out.Add("window", ScalarArray(result.binning.half));
  out.Add("sampling_rate", ScalarArray(result.binning.sampling_rate));
  mxArray* ccg = ResultStruct(result, request, pairs, threads, true, values);
  out.Add("lags", mxDuplicateArray(mxGetField(ccg, 0, "lags")));
  out.Add("lag_times", mxDuplicateArray(mxGetField(ccg, 0, "lag_times")));
  out.Add("pairs", mxDuplicateArray(mxGetField(ccg, 0, "pairs")));
  out.Add("counts", mxDuplicateArray(mxGetField(ccg, 0, "r")));
  out.Add("predictor", PairArray(result, tested.predictor, nan));
  out.Add("p_excess", PairArray(result, tested.p_excess, nan));
  out.Add("p_deficit", PairArray(result, tested.p_deficit, nan));
  out.Add("testable", PairFlags(result, tested.testable, true));
  out.Add("zero_lag_peak", PairFlags(result, tested.zero_lag_peak, false));
  out.Add("reference_spikes",
          PairValues(result, std::vector<double>(references.begin(), references.end()), nan));
  out.Add("table", FindingsTable(result, tested));
  // The test as run, in bins.
  StructBuilder options;
  options.Add("sigma", ScalarArray(test.sigma));
  options.Add("hollow", ScalarArray(test.hollow));
  options.Add("excitatory", RowVector(std::vector<std::int32_t>{test.excitatory_first,
                                                                 test.excitatory_last}));
  options.Add("inhibitory", RowVector(std::vector<std::int32_t>{test.inhibitory_first,
                                                                 test.inhibitory_last}));
  options.Add("synchrony_half", ScalarArray(test.synchrony_half));
  options.Add("alpha_excitatory", ScalarArray(test.alpha_excitatory));
  options.Add("alpha_inhibitory", ScalarArray(test.alpha_inhibitory));
  options.Add("alpha_synchrony", ScalarArray(test.alpha_synchrony));
  options.Add("min_spikes", ScalarArray(static_cast<double>(test.min_reference_spikes)));
  out.Add("options", options.Build());
  out.Add("ccg", ccg);
  return out.Build();
}

// ---------------------------------------------------------------- the call

// corrkit_scaled(A, B, S, W, trials, ...) and corrkit_classic(A, B, W,
// trials, ...): the positional arguments, then the options. Returns whether
// B was omitted.
bool ReadBatchCall(int nrhs, const mxArray* prhs[], InputSet& a, InputSet& b, Request& request,
                   Options& options) {
  const bool scaled = kFront.family == Family::kScaled;
  const int positional = scaled ? 5 : 4;
  const char* usage = scaled ? "C = corrkit_scaled(A, B, S, W, trials, Name, Value, ...)"
                             : "C = corrkit_classic(A, B, W, trials, Name, Value, ...)";
  if (nrhs < positional) {
    Refuse(Format("expected %s; got %d argument%s (see help %s)", usage, nrhs, nrhs == 1 ? "" : "s",
                  kFront.function_name));
  }
  ReadSet(prhs[0], "A", a);
  const bool b_omitted = IsOmitted(prhs[1]);
  if (!b_omitted) ReadSet(prhs[1], "B", b);
  int next = 2;
  const std::int32_t segment = scaled ? TruncatedParameter(prhs[next++], "S") : 0;
  const std::int32_t window = TruncatedParameter(prhs[next++], "W");
  request.trials = ReadTrials(prhs[next++], "trials");
  ReadOptions(next, nrhs, prhs, kFront, options);
  if (scaled) {
    request.parameters = ScaledParameters{segment, window, options.fisher};
  } else {
    request.parameters = ClassicParameters{window, options.normalize, options.algorithm};
  }
  return b_omitted;
}

// Stamps counted at `from` Hz to the nearest unit of `to` Hz, into the
// set's own copies: x = t * to / from in double, then halves away from zero
// as floor(x + 1/2) (mirrored below 0), the Python package's arithmetic to
// the bit. Rounding keeps the order, so the trains still ascend.
void ConvertRate(InputSet& in, double from, double to, const std::string& name) {
  std::vector<EventTrain> trains = in.set.trains();
  for (std::size_t c = 0; c < trains.size(); ++c) {
    EventTrain& train = trains[c];
    if (train.count == 0) continue;
    std::vector<std::int64_t>& copy = in.times[c];
    if (train.data != copy.data()) {
      const batch::TimeReader times(train);
      copy.resize(static_cast<std::size_t>(train.count));
      for (std::int64_t i = 0; i < train.count; ++i) copy[static_cast<std::size_t>(i)] = times[i];
    }
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const double x = static_cast<double>(copy[i]) * to / from;
      const double converted = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
      if (!(std::fabs(converted) < 9223372036854775808.0)) {
        Refuse(name + Format(": train %zu: stamp %lld at position %zu is out of the 64-bit range "
                             "at the sampling rate",
                             c + 1, static_cast<long long>(copy[i]), i + 1));
      }
      copy[i] = static_cast<std::int64_t>(converted);
    }
    train.data = copy.data();
    train.type = TimeType::kInt64;
  }
  in.set = DataSet::Events(std::move(trains));
  std::vector<std::vector<std::int32_t>>().swap(in.narrow_times);  // no train reads them now
}

// corrkit_connections' bins: 0.5 ms and +-50 ms unless given, each rounded
// to a whole number (halves to even, as the Python package rounds them).
void ConnectionBins(CcgOptions& ccg) {
  const double rate = ccg.request.sampling_rate;
  if (!ccg.bin_given) {
    const double bin = std::max(1.0, std::nearbyint(0.0005 * rate));
    if (bin > std::numeric_limits<std::int32_t>::max()) Refuse("option 'Bin' is needed: 0.5 ms is too many samples");
    ccg.request.bin = static_cast<std::int32_t>(bin);
  }
  if (!ccg.window_given) {
    const double half = std::max(1.0, std::nearbyint(0.05 * rate / ccg.request.bin));
    if (half > std::numeric_limits<std::int32_t>::max()) Refuse("option 'Window' is needed: 50 ms is too many bins");
    ccg.request.half = static_cast<std::int32_t>(half);
  }
}

// The test in bins of the width used: sigma_ms / the bin in ms, each
// window the bins k >= 1 whose centres k x bin lie within it, the zero-lag
// peak the bins within synchrony_ms of 0 (at 0.5 ms bins, ConnectionOptions'
// own defaults).
ConnectionOptions ConnectionTest(const TestOptions& test, const CcgParameters& ccg, int threads) {
  const double bin_ms = 1000.0 * ccg.bin / ccg.sampling_rate;
  const auto within = [&](const double range[2], const char* name, std::int32_t& first,
                          std::int32_t& last) {
    const double f = std::max(1.0, std::ceil(range[0] / bin_ms - 1e-9));
    const double l = std::floor(range[1] / bin_ms + 1e-9);
    if (l < f) {
      Refuse(Format("option '%s': no bin centre of ", name) + Number(bin_ms) + " ms bins lies within " +
             Number(range[0]) + " .. " + Number(range[1]) + " ms");
    }
    first = static_cast<std::int32_t>(f);
    last = static_cast<std::int32_t>(l);
  };
  ConnectionOptions o;
  o.sigma = test.sigma_ms / bin_ms;
  o.hollow = test.hollow;
  within(test.excitatory_ms, "ExcitatoryMs", o.excitatory_first, o.excitatory_last);
  within(test.inhibitory_ms, "InhibitoryMs", o.inhibitory_first, o.inhibitory_last);
  const double synchrony = std::floor(test.synchrony_ms / bin_ms + 1e-9);
  const double reach = std::max({static_cast<double>(o.excitatory_last),
                                 static_cast<double>(o.inhibitory_last), synchrony});
  if (reach > ccg.half) {
    Refuse(Format("option 'Window': K = %d bins does not reach the test's windows (%.0f bins)",
                  ccg.half, reach));
  }
  o.synchrony_half = static_cast<std::int32_t>(synchrony);
  o.alpha_excitatory = test.alpha;
  o.alpha_inhibitory = test.alpha_inhibitory > 0.0 ? test.alpha_inhibitory : test.alpha;
  o.alpha_synchrony = test.alpha_synchrony > 0.0 ? test.alpha_synchrony : test.alpha;
  o.min_reference_spikes = test.min_spikes;
  o.threads = threads;
  return o;
}

// Whether corrkit_ccg's call has a second set of trains: a cell array
// second. corrkit_connections tests the pairs within one set.
bool SecondTrainsGiven(int nrhs, const mxArray* prhs[]) {
  return kFront.family == Family::kCcg && kFront.entry != Entry::kConnections && nrhs >= 2 &&
         mxIsCell(prhs[1]);
}

// The first set of trains as corrkit_ccg's help names it.
const char* FirstTrainsName(bool b_given) { return b_given ? "trainsA" : "trains"; }

// corrkit_ccg(trains, Name, Value, ...) or corrkit_ccg(trainsA, trainsB,
// Name, Value, ...), and corrkit_connections(trains, Name, Value, ...):
// event trains only. Returns whether B was omitted.
bool ReadCcgCall(int nrhs, const mxArray* prhs[], InputSet& a, InputSet& b, Request& request,
                 Options& options) {
  const bool connections = kFront.entry == Entry::kConnections;
  if (nrhs < 1) {
    Refuse(connections
               ? "expected C = corrkit_connections(trains, 'SamplingRate', fs, Name, Value, ...); "
                 "got 0 arguments (see help corrkit_connections)"
               : "expected C = corrkit_ccg(trains, 'Bin', B, 'Window', K, Name, Value, ...); got 0 "
                 "arguments (see help corrkit_ccg)");
  }
  const bool b_given = SecondTrainsGiven(nrhs, prhs);
  const bool b_empty = !connections && nrhs >= 2 && IsOmitted(prhs[1]);
  const std::string a_name = FirstTrainsName(b_given);
  const auto read = [](const mxArray* array, const std::string& name, InputSet& in) {
    if (!mxIsCell(array)) {
      Refuse(name +
             " must be a cell array of event trains, one vector of time stamps per cell (got a " +
             Describe(array) + "); sampled channels are for corrkit_classic and corrkit_scaled");
    }
    ReadEvents(array, name, true, in);
  };
  read(prhs[0], a_name, a);
  if (b_given) read(prhs[1], "trainsB", b);
  ReadOptions(b_given || b_empty ? 2 : 1, nrhs, prhs, kFront, options);
  if (connections) ConnectionBins(options.ccg);

  const CcgOptions& ccg = options.ccg;
  request.parameters = ccg.request;
  if (ccg.trials == nullptr || IsOmitted(ccg.trials)) {
    request.trials = Trials::Whole(ccg.span_given ? ccg.span : TrialRange{});
  } else {
    request.trials = ReadTrials(ccg.trials, "option 'Trials'");
  }
  request.upper_pairs = ccg.upper;
  if (ccg.event_rate > 0.0 && ccg.event_rate != ccg.request.sampling_rate) {
    ConvertRate(a, ccg.event_rate, ccg.request.sampling_rate, a_name);
    if (b_given) ConvertRate(b, ccg.event_rate, ccg.request.sampling_rate, "trainsB");
  }
  return !b_given;
}

void Call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nlhs > 1) Refuse(Format("returns one output, the result struct; %d were asked for", nlhs));
  Request request;  // its parameters set by the family's reader
  Options options;
  Result result;
  const bool connections = kFront.entry == Entry::kConnections;
  ConnectionResult tested;
  ConnectionOptions test;
  std::vector<std::int64_t> references;
  std::unique_ptr<HostArrays> values;
  bool one_set = false;
  {
    InputSet a, b;
    const bool b_omitted = kFront.family == Family::kCcg
                               ? ReadCcgCall(nrhs, prhs, a, b, request, options)
                               : ReadBatchCall(nrhs, prhs, a, b, request, options);
    one_set = b_omitted;
    if (options.pairs != nullptr) request.pairs = ReadPairs(options.pairs);
    request.keep_trials = options.keep_trials;
    request.surrogates = options.surrogates;
    RunOptions run;
    run.threads = options.threads;
    if (kNoticesInterrupts) run.cancel_requested = [] { return InterruptPending(); };
    ProgressLine progress(kFront.function_name);
    if (options.progress) run.progress = [&](double fraction) { progress.Update(fraction); };
    const DataSet* second_set = b_omitted ? nullptr : &b.set;
    Plan plan(a.set, second_set, request);
    result = plan.Describe();
    values = std::make_unique<HostArrays>(plan, result);
    plan.Execute(a.set, second_set, values->buffers, run);
    if (connections) {
      references = ReferenceSpikes(a.set, result);
      test = ConnectionTest(options.test, std::get<CcgParameters>(request.parameters),
                            options.threads);
      tested = TestConnections(values->buffers.r, result.pair_count(), result.bins,
                               references.data(), test);
    }
  }  // the inputs' copies and the plan are freed before the struct is made
  // 'Threads' = 0 as the library's run reads it, for the passes below and
  // the count the result reports.
  const int threads = options.threads > 0 ? options.threads : DefaultThreadCount();
  values->ToHost(result, mxGetNaN(), threads);
  plhs[0] = connections
                ? ConnectionsStruct(result, request, options.pairs, threads, tested, test,
                                    references, *values)
                : ResultStruct(result, request, options.pairs, threads, one_set, *values);
}

enum class Failure { kNone, kInvalidInput, kOutOfMemory, kInterrupted };

struct Outcome {
  Failure failure = Failure::kNone;
  char message[1024] = {0};
};

// The library names its arguments as the C++ request does; a MATLAB caller
// knows them by the names of these functions' arguments and options.
// `b_given`: corrkit_ccg's call has a second set of trains.
std::string HostName(const std::string& name, bool b_given) {
  const bool ccg = kFront.family == Family::kCcg;
  if (name == "a") return ccg ? FirstTrainsName(b_given) : "A";
  if (name == "b") return ccg ? "trainsB" : "B";
  if (name == "trials") return ccg ? "option 'Trials'" : "trials";
  const std::pair<const char*, const char*> options[] = {
      {"normalize", "Normalize"},      {"pairs", "Pairs"},
      {"threads", "Threads"},          {"algorithm", "Method"},
      {"keep_trials", "KeepTrials"},   {"surrogate", "Surrogate"},
      {"surrogates", "Surrogates"},    {"jitter", "Jitter"},
      {"alpha", "Alpha"},              {"seed", "Seed"},
      {"bin", "Bin"},                  {"half", "Window"},
      {"bins", "Bins"},                {"span", "Span"},
      {"sampling_rate", "SamplingRate"},
  };
  for (const auto& [library, host] : options) {
    if (name == library) return std::string("option '") + host + "'";
  }
  return name;
}

// The library's refusal in MATLAB's names, its positions counted from 1.
std::string HostMessage(const Error& error, bool b_given) {
  return error.Text(1, [b_given](const std::string& name) { return HostName(name, b_given); });
}

// Runs the call; a failure leaves as a kind and a message in fixed storage,
// once everything the call made is gone.
void Run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Outcome& outcome) {
  const char* prefix = kHostNamesTheFunction ? "" : kFront.function_name;
  const char* separator = kHostNamesTheFunction ? "" : ": ";
  const bool b_given = SecondTrainsGiven(nrhs, prhs);
  try {
    Call(nlhs, plhs, nrhs, prhs);
  } catch (const Error& error) {
    switch (error.kind()) {
      case ErrorKind::kInvalidArgument: outcome.failure = Failure::kInvalidInput; break;
      case ErrorKind::kOutOfMemory: outcome.failure = Failure::kOutOfMemory; break;
      case ErrorKind::kCancelled: outcome.failure = Failure::kInterrupted; break;
    }
    const std::string text = error.kind() == ErrorKind::kCancelled
                                 ? "interrupted by the user (Ctrl-C)"
                                 : HostMessage(error, b_given);
    std::snprintf(outcome.message, sizeof outcome.message, "%s%s%s", prefix, separator,
                  text.c_str());
  } catch (const std::bad_alloc&) {
    outcome.failure = Failure::kOutOfMemory;
    std::snprintf(outcome.message, sizeof outcome.message, "%s%sout of memory", prefix, separator);
  } catch (const std::length_error&) {
    outcome.failure = Failure::kOutOfMemory;
    std::snprintf(outcome.message, sizeof outcome.message,
                  "%s%sout of memory: the input is too large", prefix, separator);
  }
}

}  // namespace
}  // namespace corrkit::front

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using corrkit::front::Failure;
  corrkit::front::Outcome outcome;
  corrkit::front::Run(nlhs, plhs, nrhs, prhs, outcome);
  const char* identifier = nullptr;
  switch (outcome.failure) {
    case Failure::kNone: return;
    case Failure::kInvalidInput: identifier = "corrkit:invalidInput"; break;
    case Failure::kOutOfMemory: identifier = "corrkit:outOfMemory"; break;
    case Failure::kInterrupted: identifier = "corrkit:interrupted"; break;
  }
  mexErrMsgIdAndTxt(identifier, "%s", outcome.message);
}
