// The extension module corrkit._corrkit: the only code that touches the
// CPython API. It hands NumPy arrays to the six plug-ins' entry frames
// (through the quiet host) and to the batch library without copying them,
// releases the interpreter lock while they compute, and turns their errors
// into Python exceptions. Argument shaping, conversions of other dtypes,
// Neo objects and plotting live in the pure-Python package around it.

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/arguments.h"
#include "core/entry_frame.h"
#include "corrkit/connections.h"
#include "corrkit/corrkit.h"
#include "python/src/quiet_host.h"
#include "rawcorr_analog/rawcorr_analog.h"
#include "rawcorr_events/rawcorr_events.h"
#include "rawcorr_mixed/rawcorr_mixed.h"
#include "segcorr_analog/segcorr_analog.h"
#include "segcorr_events/segcorr_events.h"
#include "segcorr_mixed/segcorr_mixed.h"

namespace py = pybind11;

namespace corrkit::python {
namespace {

// ---------------------------------------------------------------- plug-ins

struct PluginBinding {
  const char* name;  // the Python function's name
  const EntryProfile* profile;
  Outcome (*run)(Host& host);
};

const PluginBinding kPlugins[] = {
    {"segcorr_analog", &kSegcorrAnalogProfile, &RunSegcorrAnalog},
    {"segcorr_events", &kSegcorrEventsProfile, &RunSegcorrEvents},
    {"segcorr_mixed", &kSegcorrMixedProfile, &RunSegcorrMixed},
    {"rawcorr_analog", &kRawcorrAnalogProfile, &RunRawcorrAnalog},
    {"rawcorr_events", &kRawcorrEventsProfile, &RunRawcorrEvents},
    {"rawcorr_mixed", &kRawcorrMixedProfile, &RunRawcorrMixed},
};

const PluginBinding& FindPlugin(const std::string& name) {
  for (const PluginBinding& plugin : kPlugins) {
    if (name == plugin.name) return plugin;
  }
  throw py::value_error("no plug-in named " + name);
}

// The class a MEX host would report for an array of this dtype. Complex
// arrays keep a numeric class and are flagged; everything that is not a
// real number (objects, strings, dates) is kOther, which the frame refuses.
ArgumentClass ClassOf(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  switch (kind) {
    case 'b': return ArgumentClass::kLogical;
    case 'i':
      if (size == 1) return ArgumentClass::kInt8;
      if (size == 2) return ArgumentClass::kInt16;
      if (size == 4) return ArgumentClass::kInt32;
      if (size == 8) return ArgumentClass::kInt64;
      return ArgumentClass::kOther;
    case 'u':
      if (size == 1) return ArgumentClass::kUInt8;
      if (size == 2) return ArgumentClass::kUInt16;
      if (size == 4) return ArgumentClass::kUInt32;
      if (size == 8) return ArgumentClass::kUInt64;
      return ArgumentClass::kOther;
    case 'f':
      if (size == 4) return ArgumentClass::kSingle;
      if (size == 8) return ArgumentClass::kDouble;
      return ArgumentClass::kOther;
    case 'c': return ArgumentClass::kDouble;
    default: return ArgumentClass::kOther;
  }
}

// An array as the frame sees a MEX argument: the first dimension is the
// rows, the product of the others the columns (a 0-d array is 1 x 1, a 1-D
// array one row). The Python layer passes readable arrays C-contiguous in
// native byte order; for a vector that is also column order.
ArgumentView ViewOf(const py::array& array) {
  ArgumentView view;
  view.type = ClassOf(array.dtype());
  view.is_complex = array.dtype().kind() == 'c';
  const auto ndim = array.ndim();
  view.rows = ndim == 0 ? 1 : static_cast<std::size_t>(array.shape(0));
  view.columns = 1;
  if (ndim == 1) {
    view.rows = 1;
    view.columns = static_cast<std::size_t>(array.shape(0));
  }
  for (py::ssize_t d = 1; d < ndim; ++d) view.columns *= static_cast<std::size_t>(array.shape(d));
  view.elements = static_cast<std::size_t>(array.size());
  const bool readable = view.type != ArgumentClass::kOther && !view.is_complex;
  if (readable) {
    if (!(array.flags() & py::array::c_style) || !array.dtype().attr("isnative").cast<bool>()) {
      throw py::type_error("internal: plug-in arguments must be C-contiguous in native byte order");
    }
    view.data = array.data();
  }
  return view;
}

// Runs one plug-in on its arguments. Returns the result as a C-ordered
// (rows, 2W+1) float64 array; a refused argument raises TypeError (not a
// real number) or ValueError (a number of the wrong shape), a rejected
// parameter ValueError, each with the plug-in's own text.
py::array_t<double> RunPlugin(const std::string& name, const py::list& arguments) {
  const PluginBinding& plugin = FindPlugin(name);
  std::vector<py::array> arrays;
  std::vector<ArgumentView> views;
  for (const py::handle item : arguments) {
    if (!py::isinstance<py::array>(item)) throw py::type_error("internal: plug-in arguments are arrays");
    arrays.push_back(py::reinterpret_borrow<py::array>(item));
    views.push_back(ViewOf(arrays.back()));
  }
  QuietHost host(views);
  Outcome outcome = Outcome::kHelpShown;
  try {
    py::gil_scoped_release released;
    outcome = plugin.run(host);
  } catch (const InvalidArgumentError& error) {
    const int position = error.position();
    bool not_a_number = true;
    if (position >= 0 && position < static_cast<int>(views.size())) {
      const ArgumentView& view = views[static_cast<std::size_t>(position)];
      not_a_number = view.type == ArgumentClass::kOther || view.is_complex;
    }
    if (not_a_number) throw py::type_error(error.what());
    throw py::value_error(error.what());
  }
  if (outcome == Outcome::kParametersRejected) {
    std::string message = plugin.profile->error_message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw py::value_error(message);
  }
  if (outcome == Outcome::kHelpShown) {
    throw py::type_error(std::string(plugin.profile->function_name) +
                         ": wrong number of arguments");
  }
  const std::size_t rows = host.rows(), columns = host.columns();
  py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
  auto cells = out.mutable_unchecked<2>();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      cells(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(c)) = host.result(r, c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- batch

// A data set borrowed from the arrays the Python layer prepared: sampled
// channels as the rows of a 2-D float32 or float64 array whose rows are
// contiguous (any row stride), or event trains as contiguous 1-D int32 or
// int64 arrays. The arrays stay referenced for the whole call.
struct BorrowedSet {
  std::vector<py::array> keep;
  DataSet set;
};

BorrowedSet BorrowSampled(const py::array& channels) {
  BorrowedSet borrowed;
  borrowed.keep.push_back(channels);
  if (channels.ndim() != 2) throw py::type_error("internal: channels must be a 2-D array");
  const char kind = channels.dtype().kind();
  const auto item = channels.itemsize();
  const bool floating = kind == 'f' && (item == 4 || item == 8);
  const bool int16 = kind == 'i' && item == 2;
  if (!(floating || int16) || !channels.dtype().attr("isnative").cast<bool>()) {
    throw py::type_error("internal: channels must be native float32, float64 or int16");
  }
  const auto count = channels.shape(0), length = channels.shape(1);
  // Read where they lie: any positive strides in whole elements (a
  // (samples, channels) array transposed has its channels one element
  // apart and their samples `channels` elements apart).
  const auto stride0 = channels.strides(0), stride1 = length > 1 ? channels.strides(1) : item;
  // A set of no channels has no samples to read, whatever its strides (the
  // library refuses it by name).
  if (count > 0 && ((count > 1 && (stride0 <= 0 || stride0 % item != 0)) || stride1 <= 0 ||
                    stride1 % item != 0)) {
    throw py::type_error("internal: the strides of channels must be positive whole elements");
  }
  const SampleType type =
      int16 ? SampleType::kInt16 : item == 4 ? SampleType::kFloat32 : SampleType::kFloat64;
  std::vector<SampledChannel> list(static_cast<std::size_t>(count));
  const char* base = static_cast<const char*>(channels.data());
  for (py::ssize_t c = 0; c < count; ++c) {
    list[static_cast<std::size_t>(c)] = {base + c * stride0, type,
                                         static_cast<std::int64_t>(stride1 / item)};
  }
  borrowed.set = DataSet::Sampled(std::move(list), length);
  return borrowed;
}

BorrowedSet BorrowEvents(const py::list& trains) {
  BorrowedSet borrowed;
  std::vector<EventTrain> list;
  for (const py::handle item : trains) {
    if (!py::isinstance<py::array>(item)) throw py::type_error("internal: trains are arrays");
    py::array train = py::reinterpret_borrow<py::array>(item);
    const auto size = train.itemsize();
    if (train.ndim() != 1 || train.dtype().kind() != 'i' || (size != 4 && size != 8) ||
        !(train.flags() & py::array::c_style) || !train.dtype().attr("isnative").cast<bool>()) {
      throw py::type_error("internal: trains must be contiguous native int32 or int64 arrays");
    }
    list.push_back({train.data(), static_cast<std::int64_t>(train.shape(0)),
                    size == 4 ? TimeType::kInt32 : TimeType::kInt64});
    borrowed.keep.push_back(std::move(train));
  }
  borrowed.set = DataSet::Events(std::move(list));
  return borrowed;
}

BorrowedSet Borrow(const std::string& kind, const py::object& data) {
  if (kind == "sampled" && py::isinstance<py::array>(data)) {
    return BorrowSampled(py::reinterpret_borrow<py::array>(data));
  }
  if (kind == "events" && py::isinstance<py::list>(data)) {
    return BorrowEvents(py::reinterpret_borrow<py::list>(data));
  }
  throw py::type_error("internal: a data set is 'sampled' (an array) or 'events' (a list of arrays)");
}

// The library's names of its arguments as the Python functions' keywords
// call them (K, the library's `half`, is ccg's `window`).
std::string KeywordOf(const std::string& name) {
  if (name == "half") return "window";
  if (name == "algorithm") return "method";
  return name;
}

// A refusal as the ValueError of the keyword it is about: the library's
// message in Python's names (positions counted from 0, as Python counts),
// with the keyword and the positions as its attributes `argument` and
// `positions`. Null (a Python error set) when the exception cannot be made.
py::object RefusalOf(const Error& error) {
  py::object raised = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(PyExc_ValueError, "s", error.Text(0, KeywordOf).c_str()));
  if (!raised) return raised;
  raised.attr("argument") = error.argument().empty()
                                ? py::object(py::none())
                                : py::object(py::str(KeywordOf(error.argument())));
  py::tuple positions(error.positions().size());
  for (std::size_t i = 0; i < error.positions().size(); ++i) {
    positions[i] = py::int_(static_cast<long long>(error.positions()[i]));
  }
  raised.attr("positions") = positions;
  return raised;
}

// Hands a container's storage (a vector, the connection test's rows) to a
// NumPy array as it is: the array owns it and frees it with its last
// reference.
template <class Container>
auto Adopt(Container&& values) {
  static_assert(!std::is_lvalue_reference_v<Container>, "the array takes the values over");
  using T = std::remove_pointer_t<decltype(values.data())>;
  auto owned = std::make_unique<Container>(std::move(values));
  const auto size = static_cast<py::ssize_t>(owned->size());
  T* data = owned->data();
  py::capsule owner(owned.get(), [](void* p) { delete static_cast<Container*>(p); });
  owned.release();
  return py::array_t<T>({size}, {static_cast<py::ssize_t>(sizeof(T))}, data, owner);
}

py::array_t<std::int64_t> PairArray(const std::vector<PairIndex>& pairs) {
  py::array_t<std::int64_t> out({static_cast<py::ssize_t>(pairs.size()), py::ssize_t{2}});
  auto cells = out.mutable_unchecked<2>();
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    cells(static_cast<py::ssize_t>(p), 0) = static_cast<std::int64_t>(pairs[p].a);
    cells(static_cast<py::ssize_t>(p), 1) = static_cast<std::int64_t>(pairs[p].b);
  }
  return out;
}

py::array_t<std::int64_t> TrialArray(const std::vector<TrialRange>& trials) {
  py::array_t<std::int64_t> out({static_cast<py::ssize_t>(trials.size()), py::ssize_t{2}});
  auto cells = out.mutable_unchecked<2>();
  for (std::size_t k = 0; k < trials.size(); ++k) {
    cells(static_cast<py::ssize_t>(k), 0) = trials[k].onset;
    cells(static_cast<py::ssize_t>(k), 1) = trials[k].offset;
  }
  return out;
}

// One batch call. `normalize` is the classic normalisation's number (an int
// in 32-bit range) or its name. `trials` is a positive int (fixed length),
// a (K, 2) int64 array of [onset, offset), or None (the whole recording as
// one trial, over options["span"] when given); `pairs` None or a (P, 2) int64
// array of non-negative indices. The result arrays come back flat, pair-major, as
// the library lays them out; the Python layer gives them their shapes.
py::dict Compute(const std::string& family, const std::string& a_kind, const py::object& a_data,
                 const std::string& b_kind, const py::object& b_data, std::int32_t segment,
                 std::int32_t window, bool fisher, const py::object& normalize,
                 const py::object& trials, const py::object& pairs, int threads, bool keep_trials,
                 const py::object& progress, const py::dict& options) {
  const BorrowedSet a = Borrow(a_kind, a_data);
  std::unique_ptr<BorrowedSet> b;
  if (!b_data.is_none()) b = std::make_unique<BorrowedSet>(Borrow(b_kind, b_data));

  Request request;
  if (family == "scaled") {
    request.parameters = ScaledParameters{segment, window, fisher};
  } else if (family == "classic") {
    ClassicParameters& classic = request.parameters.emplace<ClassicParameters>();
    classic.window = window;
    // A name is the library's to read; a number is cast as it is, and the
    // plan refuses one the method lacks.
    classic.normalize = py::isinstance<py::str>(normalize)
                            ? ParseClassicNormalization(normalize.cast<std::string>())
                            : static_cast<ClassicNormalization>(normalize.cast<std::int32_t>());
  } else if (family == "ccg") {
    request.parameters.emplace<CcgParameters>();
  } else {
    throw py::value_error("internal: family is 'scaled', 'classic' or 'ccg'");
  }
  if (trials.is_none()) {
    TrialRange span;
    if (options.contains("span")) {
      const py::tuple range = options["span"].cast<py::tuple>();
      span = {range[0].cast<std::int64_t>(), range[1].cast<std::int64_t>()};
    }
    request.trials = Trials::Whole(span);
  } else if (py::isinstance<py::int_>(trials)) {
    request.trials = Trials::Fixed(trials.cast<std::int64_t>());
  } else {
    const auto ranges = py::array_t<std::int64_t, py::array::c_style>::ensure(trials);
    if (!ranges || ranges.ndim() != 2 || ranges.shape(1) != 2) {
      throw py::type_error("internal: trials must be an int or a (K, 2) int64 array");
    }
    auto cells = ranges.unchecked<2>();
    std::vector<TrialRange> list(static_cast<std::size_t>(ranges.shape(0)));
    for (py::ssize_t k = 0; k < ranges.shape(0); ++k) {
      list[static_cast<std::size_t>(k)] = {cells(k, 0), cells(k, 1)};
    }
    request.trials = Trials::List(std::move(list));
  }
  if (!pairs.is_none()) {
    const auto list = py::array_t<std::int64_t, py::array::c_style>::ensure(pairs);
    if (!list || list.ndim() != 2 || list.shape(1) != 2) {
      throw py::type_error("internal: pairs must be a (P, 2) int64 array");
    }
    auto cells = list.unchecked<2>();
    for (py::ssize_t p = 0; p < list.shape(0); ++p) {
      // A negative index wraps to one past every set's end, which the
      // library refuses showing it as given.
      request.pairs.push_back({static_cast<std::size_t>(cells(p, 0)),
                               static_cast<std::size_t>(cells(p, 1))});
    }
  }
  RunOptions run;
  run.threads = threads;
  request.keep_trials = keep_trials;
  // Checked options of the Python layer: the summation of the lagged
  // products, the spike-train correlogram's bins, the upper pairs, and
  // surrogates.
  if (options.contains("algorithm")) {
    auto* classic = std::get_if<ClassicParameters>(&request.parameters);
    if (classic == nullptr) throw py::value_error("internal: algorithm is a classic option");
    const auto algorithm = options["algorithm"].cast<std::string>();
    classic->algorithm = algorithm == "fft" ? ClassicAlgorithm::kFft : ClassicAlgorithm::kDirect;
  }
  if (options.contains("ccg")) {
    const py::dict ccg = options["ccg"].cast<py::dict>();
    auto* bins = std::get_if<CcgParameters>(&request.parameters);
    if (bins == nullptr) throw py::value_error("internal: ccg's bins are for family 'ccg'");
    CcgParameters& c = *bins;
    c.bin = ccg["bin"].cast<std::int32_t>();
    c.half = ccg["half"].cast<std::int32_t>();
    const auto convention = ccg["convention"].cast<std::string>();
    c.convention = convention == "floor" ? BinConvention::kFloor : BinConvention::kCentered;
    c.self_pairs = ccg["self_pairs"].cast<bool>();
    const auto normalize = ccg["normalize"].cast<std::string>();
    c.normalize = normalize == "per_reference" ? CcgNormalization::kPerReference
                  : normalize == "rate"        ? CcgNormalization::kRate
                  : normalize == "expected"    ? CcgNormalization::kExpected
                                               : CcgNormalization::kCount;
    c.sampling_rate = ccg["sampling_rate"].cast<double>();
  }
  if (options.contains("upper_pairs")) request.upper_pairs = options["upper_pairs"].cast<bool>();
  // The surrogates' parameters as given, also without a method (which the
  // library refuses rather than ignores).
  SurrogateRequest& s = request.surrogates;
  if (options.contains("surrogate")) {
    const auto method = options["surrogate"].cast<std::string>();
    s.method = method == "shift"     ? SurrogateMethod::kShift
               : method == "shuffle" ? SurrogateMethod::kShuffle
               : method == "jitter"  ? SurrogateMethod::kJitter
                                     : SurrogateMethod::kNone;
  }
  if (options.contains("surrogates")) s.count = options["surrogates"].cast<std::int64_t>();
  if (options.contains("jitter")) s.jitter = options["jitter"].cast<std::int64_t>();
  if (options.contains("alpha")) s.alpha = options["alpha"].cast<double>();
  if (options.contains("seed")) s.seed = options["seed"].cast<std::uint64_t>();

  // The library polls these on this thread while the workers run, with the
  // interpreter lock released: each takes the lock for its moment. A
  // signal (Ctrl-C) runs its Python handler inside PyErr_CheckSignals; the
  // exception it raises is kept and raised once the call has unwound.
  std::shared_ptr<py::error_already_set> interrupted;
  run.cancel_requested = [&interrupted]() {
    py::gil_scoped_acquire acquired;
    if (PyErr_CheckSignals() != 0) {
      interrupted = std::make_shared<py::error_already_set>();
      return true;
    }
    return false;
  };
  if (!progress.is_none()) {
    run.progress = [&progress](double fraction) {
      py::gil_scoped_acquire acquired;
      progress(fraction);
    };
  }

  if (options.contains("plan_only")) {
    // The call checked as it would run, without running it: a plan made
    // and dropped (a distributed call checks here before any data travels),
    // with the bytes of its result and what a run on `threads` takes
    // beside them.
    std::size_t result_bytes = 0, working_bytes = 0;
    {
      py::gil_scoped_release released;
      const Plan plan(a.set, b ? &b->set : nullptr, request);
      result_bytes = plan.result_bytes();
      working_bytes = plan.working_bytes(run.threads);
    }
    py::dict planned;
    planned["result_bytes"] = result_bytes;
    planned["working_bytes"] = working_bytes;
    return planned;
  }
  Result result;
  try {
    py::gil_scoped_release released;
    result = corrkit::Compute(a.set, b ? &b->set : nullptr, request, run);
  } catch (const Error& error) {
    if (error.kind() == ErrorKind::kCancelled && interrupted) throw *interrupted;
    throw;
  }

  py::dict out;
  out["method"] = MethodName(result.method);
  out["window"] = result.window;
  out["bins"] = result.bins;
  out["n_a"] = result.n_a;
  out["n_b"] = result.n_b;
  out["all_pairs"] = result.all_pairs;
  out["pairs"] = PairArray(result.pairs);
  out["trials"] = TrialArray(result.trials);
  out["r"] = Adopt(std::move(result.r));
  out["sum"] = Adopt(std::move(result.sum));
  out["count"] = Adopt(std::move(result.count));
  out["trial_sum"] = Adopt(std::move(result.trial_sum));
  out["trial_count"] = Adopt(std::move(result.trial_count));
  if (result.method == Method::kBinnedCount) {
    Result::Binning& bins = result.binning;
    py::dict binning;
    binning["bin"] = bins.bin;
    binning["half"] = bins.half;
    binning["convention"] = BinConventionName(bins.convention);
    binning["normalize"] = CcgNormalizationName(bins.normalize);
    binning["self_pairs"] = bins.self_pairs;
    binning["sampling_rate"] = bins.sampling_rate;
    binning["edges"] = Adopt(std::move(bins.edges));
    binning["centres"] = Adopt(std::move(bins.centres));
    binning["lag_counts"] = Adopt(std::move(bins.lag_counts));
    out["binning"] = binning;
  }
  if (request.trials.kind() == Trials::Kind::kWhole) {
    out["span"] = py::make_tuple(result.span.onset, result.span.offset);
  }
  if (result.surrogate.method != SurrogateMethod::kNone) {
    Result::Surrogates& s = result.surrogate;
    py::dict surrogate;
    surrogate["method"] = SurrogateName(s.method);
    surrogate["n"] = s.count;
    surrogate["seed"] = s.seed;
    surrogate["alpha"] = s.alpha;
    surrogate["mean"] = Adopt(std::move(s.mean));
    surrogate["lower"] = Adopt(std::move(s.lower));
    surrogate["upper"] = Adopt(std::move(s.upper));
    surrogate["global_lower"] = Adopt(std::move(s.global_lower));
    surrogate["global_upper"] = Adopt(std::move(s.global_upper));
    surrogate["p"] = Adopt(std::move(s.p));
    surrogate["global_p"] = Adopt(std::move(s.global_p));
    out["surrogate"] = surrogate;
    out["corrected"] = Adopt(std::move(result.corrected));
  }
  return out;
}

// ---------------------------------------------------------------- connections

// The connection test of binned counts (pairs, bins) with the reference
// trains' event counts (pairs,); the options dict holds every field of
// ConnectionOptions by name (the Python layer fills them all). Per-pair
// findings come back as columns: <kind>_{kind,peak_lag,count,predictor,
// transmission,p} for kind in excitatory, inhibitory.
py::dict TestConnectionsOf(const py::array_t<double, py::array::c_style | py::array::forcecast>& counts,
                           const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& reference,
                           const py::dict& options) {
  if (counts.ndim() != 2) throw py::value_error("connections: counts must be an array (pairs, bins)");
  if (reference.ndim() != 1 || reference.shape(0) != counts.shape(0)) {
    throw py::value_error("connections: one reference spike count per pair is needed");
  }
  ConnectionOptions o;
  o.sigma = options["sigma"].cast<double>();
  o.hollow = options["hollow"].cast<double>();
  o.excitatory_first = options["excitatory_first"].cast<std::int32_t>();
  o.excitatory_last = options["excitatory_last"].cast<std::int32_t>();
  o.inhibitory_first = options["inhibitory_first"].cast<std::int32_t>();
  o.inhibitory_last = options["inhibitory_last"].cast<std::int32_t>();
  o.synchrony_half = options["synchrony_half"].cast<std::int32_t>();
  o.alpha_excitatory = options["alpha_excitatory"].cast<double>();
  o.alpha_inhibitory = options["alpha_inhibitory"].cast<double>();
  o.alpha_synchrony = options["alpha_synchrony"].cast<double>();
  o.min_reference_spikes = options["min_reference_spikes"].cast<std::int64_t>();
  o.threads = options["threads"].cast<int>();
  const auto pairs = static_cast<std::size_t>(counts.shape(0));
  const auto bins = static_cast<std::size_t>(counts.shape(1));
  ConnectionResult result;
  {
    py::gil_scoped_release released;
    result = TestConnections(counts.data(), pairs, bins, reference.data(), o);
  }
  py::dict out;
  out["predictor"] = Adopt(std::move(result.predictor));
  out["p_excess"] = Adopt(std::move(result.p_excess));
  out["p_deficit"] = Adopt(std::move(result.p_deficit));
  out["testable"] = Adopt(std::move(result.testable));
  out["zero_lag_peak"] = Adopt(std::move(result.zero_lag_peak));
  for (const char* name : {"excitatory", "inhibitory"}) {
    const std::vector<ConnectionFinding>& found =
        std::string(name) == "excitatory" ? result.excitatory : result.inhibitory;
    std::vector<std::uint8_t> kind(pairs);
    std::vector<std::int32_t> peak(pairs);
    std::vector<double> count(pairs), predictor(pairs), transmission(pairs), p(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
      kind[i] = static_cast<std::uint8_t>(found[i].kind);
      peak[i] = found[i].peak_lag;
      count[i] = found[i].count;
      predictor[i] = found[i].predictor;
      transmission[i] = found[i].transmission;
      p[i] = found[i].p;
    }
    const std::string prefix = std::string(name) + "_";
    out[py::str(prefix + "kind")] = Adopt(std::move(kind));
    out[py::str(prefix + "peak_lag")] = Adopt(std::move(peak));
    out[py::str(prefix + "count")] = Adopt(std::move(count));
    out[py::str(prefix + "predictor")] = Adopt(std::move(predictor));
    out[py::str(prefix + "transmission")] = Adopt(std::move(transmission));
    out[py::str(prefix + "p")] = Adopt(std::move(p));
  }
  return out;
}

// The library's errors as Python exceptions: a request that cannot be
// computed is a ValueError (the Python layer has refused wrong types
// before), a failed allocation a MemoryError. A cancellation that no signal
// caused cannot happen through this module; it is reported as what it is.
void TranslateLibraryError(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Error& error) {
    switch (error.kind()) {
      case ErrorKind::kInvalidArgument:
        try {
          const py::object raised = RefusalOf(error);
          if (raised) PyErr_SetObject(PyExc_ValueError, raised.ptr());
        } catch (py::error_already_set& failed) {
          failed.restore();
        }
        return;
      case ErrorKind::kOutOfMemory: PyErr_SetString(PyExc_MemoryError, error.what()); return;
      case ErrorKind::kCancelled: PyErr_SetString(PyExc_RuntimeError, error.what()); return;
    }
  }
}

}  // namespace
}  // namespace corrkit::python

PYBIND11_MODULE(_corrkit, module) {
  using namespace corrkit::python;
  module.doc() = "corrkit's compiled core: the six plug-ins and the batch library.";
  py::register_exception_translator(&TranslateLibraryError);
  module.def("run_plugin", &RunPlugin, py::arg("name"), py::arg("arguments"),
             "Runs one plug-in's entry frame quietly on prepared arrays.");
  module.def("compute", &Compute, py::arg("family"), py::arg("a_kind"), py::arg("a"),
             py::arg("b_kind"), py::arg("b"), py::arg("segment"), py::arg("window"),
             py::arg("fisher"), py::arg("normalize"), py::arg("trials"), py::arg("pairs"),
             py::arg("threads"), py::arg("keep_trials"), py::arg("progress"),
             py::arg("options") = py::dict(),
             "One call of the batch library on prepared arrays.");
  module.def("test_connections", &TestConnectionsOf, py::arg("counts"), py::arg("reference"),
             py::arg("options"), "The connection test of binned cross-correlograms.");
  module.def("default_thread_count", &corrkit::DefaultThreadCount,
             "The number of threads a call with threads=None uses.");
  module.attr("version") = py::make_tuple(corrkit::kVersionMajor, corrkit::kVersionMinor,
                                          corrkit::kVersionPatch);
}
