#include "batch/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <variant>

#include "batch/fft_layout.h"
#include "batch/memory.h"
#include "batch/times.h"

namespace corrkit::batch {

void Refuse(const std::string& message) {
  // The argument is the word before the first ": ".
  const std::size_t colon = message.find(": ");
  bool word = colon != std::string::npos && colon > 0;
  for (std::size_t i = 0; word && i < colon; ++i) {
    word = (message[i] >= 'a' && message[i] <= 'z') || message[i] == '_';
  }
  if (!word) throw Error(ErrorKind::kInvalidArgument, message);
  throw Error(ErrorKind::kInvalidArgument, message.substr(0, colon), message.substr(colon + 2));
}

void Refuse(const char* argument, const std::string& text, std::vector<std::int64_t> positions) {
  throw Error(ErrorKind::kInvalidArgument, argument, text, std::move(positions));
}

namespace {

// A trial table (with every train's span in every trial) larger than the
// machine's memory is a request that cannot be meant: most often stamps in
// other units than T (a stamp of 1e15 with T = 1000 asks for 10^12 trials).
// Refused as invalid, with what it asked for, before any of it is made.
void RefuseTablesBeyondMemory(std::int64_t count, const DataSet& a, const DataSet* b,
                              std::int64_t t, std::int64_t from, std::int64_t to) {
  const double memory = MachineMemoryBytes();
  if (memory <= 0.0 || count <= 0) return;
  double trains = a.kind() == DataSet::Kind::kEvents ? static_cast<double>(a.size()) : 0.0;
  if (b != nullptr && b != &a && b->kind() == DataSet::Kind::kEvents) {
    trains += static_cast<double>(b->size());
  }
  const double bytes = static_cast<double>(count) *
                       (static_cast<double>(sizeof(PlannedTrial)) +
                        trains * static_cast<double>(sizeof(EventSpan)));
  if (bytes <= memory) return;
  char text[400];
  std::snprintf(text, sizeof text,
                "trials: T = %lld over [%lld, %lld) asks for %lld trials, whose tables alone "
                "(%.3g GB) exceed this machine's memory (%.3g GB); are the stamps in sampling "
                "units?",
                static_cast<long long>(t), static_cast<long long>(from),
                static_cast<long long>(to), static_cast<long long>(count), bytes / 1e9,
                memory / 1e9);
  Refuse(text);
}

const char* NameOfSet(bool second) { return second ? "b" : "a"; }

void CheckSampled(const DataSet& set, bool second) {
  const char* name = NameOfSet(second);
  if (set.length() < 0) {
    Refuse(name, Format("the length of the channels is negative (%lld)", set.length()));
  }
  const auto& channels = set.channels();
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::vector<std::int64_t> at = {static_cast<std::int64_t>(c)};
    if (set.length() > 0 && channels[c].data == nullptr) {
      Refuse(name, "channel {0} has no samples (null data)", at);
    }
    if (channels[c].stride < 1) {
      Refuse(name,
             Format("channel {0}: the stride between samples must be at least 1, got %lld",
                    channels[c].stride),
             at);
    }
  }
}

// Refuses a train whose stamps descend anywhere: the trial spans are found
// by bisection and the engines' fast paths assume ascending order.
void CheckEvents(const DataSet& set, bool second) {
  const auto& trains = set.trains();
  for (std::size_t c = 0; c < trains.size(); ++c) {
    const EventTrain& train = trains[c];
    const char* name = NameOfSet(second);
    const std::int64_t index = static_cast<std::int64_t>(c);
    if (train.count < 0) {
      Refuse(name, Format("train {0} has a negative count (%lld)", train.count), {index});
    }
    if (train.count > 0 && train.data == nullptr) {
      Refuse(name, "train {0} has no time stamps (null data)", {index});
    }
    if (train.count > std::numeric_limits<std::int32_t>::max()) {
      Refuse(name, Format("train {0} has %lld events; a train may hold at most 2^31 - 1", train.count),
             {index});
    }
    const std::int64_t i = FirstDescent(train);
    if (i < train.count) {
      const TimeReader times(train);
      Refuse(name,
             Format("train {0} is not ascending: stamp %lld at position {1} follows %lld", times[i],
                    times[i - 1]),
             {index, i});
    }
  }
}

std::int64_t EarliestTime(const DataSet& set) {
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const EventTrain& train : set.trains()) {
    if (train.count > 0) earliest = std::min(earliest, TimeReader(train)[0]);
  }
  return earliest;
}

std::int64_t LatestTime(const DataSet& set) {
  std::int64_t latest = -1;
  for (const EventTrain& train : set.trains()) {
    if (train.count > 0) latest = std::max(latest, TimeReader(train)[train.count - 1]);
  }
  return latest;
}

void FindSpans(const DataSet& set, const std::vector<PlannedTrial>& trials,
               std::vector<EventSpan>& spans, std::int64_t& max_events) {
  const std::size_t k_count = trials.size();
  spans.assign(set.trains().size() * k_count, EventSpan{});
  max_events = 0;
  for (std::size_t c = 0; c < set.trains().size(); ++c) {
    const TimeReader times(set.trains()[c]);
    const std::int64_t n = set.trains()[c].count;
    for (std::size_t k = 0; k < k_count; ++k) {
      EventSpan span;
      span.first = times.LowerBound(0, n, trials[k].onset);
      span.last = times.LowerBound(span.first, n, trials[k].event_end);
      spans[c * k_count + k] = span;
      max_events = std::max(max_events, span.size());
    }
  }
}

}  // namespace

namespace {

// The surrogate request against the plan, refused before the result's
// memory is checked or anything is drawn.
void CheckSurrogates(const Plan& plan, const SurrogateRequest& request) {
  // The surrogates' parameters without surrogates would be ignored, which
  // hides a call that meant to ask for them.
  if (request.method == SurrogateMethod::kNone) {
    if (request.count != 0) Refuse("surrogates", "needs {surrogate} ('shift', 'shuffle' or 'jitter')");
    if (request.jitter != 0) Refuse("jitter", "needs {surrogate} 'jitter'");
    return;
  }
  if (request.method != SurrogateMethod::kJitter && request.jitter != 0) {
    Refuse("jitter", "is only for {surrogate} 'jitter'");
  }
  if (!(request.alpha > 0.0 && request.alpha < 1.0)) {
    char text[96];
    std::snprintf(text, sizeof text, "must lie between 0 and 1, got %.15g", request.alpha);
    Refuse("alpha", text);
  }
  if (request.count < 0) Refuse(Format("surrogates: the count must not be negative, got %lld", request.count));
  const std::size_t k_count = plan.trial_count();
  if (k_count > std::numeric_limits<std::uint32_t>::max()) Refuse("surrogates: too many trials");
  switch (request.method) {
    case SurrogateMethod::kShift:
    case SurrogateMethod::kShuffle:
      if (k_count < 2) {
        Refuse(std::string("surrogates: ") +
               (request.method == SurrogateMethod::kShift ? "shift" : "shuffle") +
               Format(" pairs different trials and needs at least 2, got %lld", k_count));
      }
      if (request.method == SurrogateMethod::kShift &&
          request.count > static_cast<std::int64_t>(k_count) - 1) {
        Refuse(Format("surrogates: %lld shifts asked, but the trials allow %lld", request.count,
                      static_cast<std::int64_t>(k_count) - 1));
      }
      return;
    case SurrogateMethod::kJitter:
      if (plan.a->kind() != DataSet::Kind::kEvents) {
        Refuse("surrogate", "jitter moves events and needs event trains in {a}");
      }
      if (request.jitter < 1) {
        Refuse("jitter",
               Format("the jitter surrogates need the window J, at least 1 sampling unit; got %lld",
                      request.jitter));
      }
      return;
    case SurrogateMethod::kNone:
      return;
  }
}

// The largest lag of a spike-train correlogram: its counts at lag
// resolution live in per-thread rows, and a trial's times shifted by it
// stay far inside 32 bits.
constexpr std::int64_t kLargestCcgLag = std::int64_t{1} << 29;

void CheckCcg(const CcgParameters& ccg) {
  if (ccg.bin < 1) Refuse(Format("bin: the bin width B must be at least 1 unit, got %lld", ccg.bin));
  if (ccg.half < 1) Refuse(Format("half: K must be at least 1 bin, got %lld", ccg.half));
  switch (ccg.convention) {
    case BinConvention::kCentered:
    case BinConvention::kFloor:
      break;
    default:
      Refuse(Format("bins: unknown bin convention %lld", static_cast<int>(ccg.convention)));
  }
  switch (ccg.normalize) {
    case CcgNormalization::kCount:
    case CcgNormalization::kPerReference:
    case CcgNormalization::kRate:
    case CcgNormalization::kExpected:
      break;
    default:
      Refuse(Format("normalize: unknown normalisation %lld", static_cast<int>(ccg.normalize)));
  }
  if (!(std::isfinite(ccg.sampling_rate) && ccg.sampling_rate >= 0.0)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "sampling_rate: must be a finite number of Hz above 0 (0: unknown), got %g",
                  ccg.sampling_rate);
    Refuse(text);
  }
  if (ccg.normalize == CcgNormalization::kRate && !(ccg.sampling_rate > 0.0)) {
    Refuse("normalize", "'rate' gives Hz and needs the sampling rate ({sampling_rate})");
  }
  const std::int64_t w = CcgLagWindow(ccg);
  if (w > kLargestCcgLag) {
    Refuse(Format("half: K = %lld bins of B = %lld units reach lag %lld", ccg.half, ccg.bin, w) +
           Format("; lags up to %lld are supported", kLargestCcgLag));
  }
}

}  // namespace

// The tables it makes (trials, spans, pairs, bins) are counted in
// WorkingBytes: a run on other data makes them again.
Plan MakePlan(const DataSet& a, const DataSet* b_in, const Request& request) {
  Plan plan;
  const DataSet& b = b_in != nullptr ? *b_in : a;
  plan.a = &a;
  plan.b = &b;
  const bool a_events = a.kind() == DataSet::Kind::kEvents;
  const bool b_events = b.kind() == DataSet::Kind::kEvents;
  if (!a_events && b_events) {
    Refuse("b", "sampled channels against event trains is not a method of its own; put the event "
                "trains first ({a}) and the sampled channels second ({b})");
  }
  const auto* scaled = std::get_if<ScaledParameters>(&request.parameters);
  const auto* classic = std::get_if<ClassicParameters>(&request.parameters);
  const auto* ccg_parameters = std::get_if<CcgParameters>(&request.parameters);
  plan.scaled = scaled != nullptr;
  const bool ccg = ccg_parameters != nullptr;
  if (ccg) {
    for (const DataSet* set : {&a, &b}) {
      if (set->kind() != DataSet::Kind::kEvents) {
        Refuse(set == &a ? "a" : "b",
               "spike-train correlograms take event trains, not sampled channels");
      }
    }
    CheckCcg(*ccg_parameters);
    plan.method = Method::kBinnedCount;
    plan.ccg = MakeCcgBins(*ccg_parameters);
    plan.autocorrelograms = b_in == nullptr || b_in == &a;
  } else if (a_events && b_events) {
    plan.method = plan.scaled ? Method::kPhi : Method::kCoincidence;
  } else if (a_events) {
    plan.method = plan.scaled ? Method::kPointBiserial : Method::kTriggeredAverage;
  } else {
    plan.method = plan.scaled ? Method::kPearson : Method::kLaggedProduct;
  }

  // A set of nothing has no pair to compute: most often a selection that
  // matched no unit, which an empty result would hide.
  for (const DataSet* set : {&a, b_in}) {
    if (set != nullptr && set->size() == 0) {
      Refuse(std::string(set == &a ? "a" : "b") +
             (set->kind() == DataSet::Kind::kEvents ? ": holds no trains" : ": holds no channels"));
    }
  }

  // Parameters, as the plug-ins accept them.
  // The spike-train correlogram takes its lags from its bins; window and
  // segment are not its parameters.
  const std::int64_t w = ccg ? plan.ccg.window : scaled ? scaled->window : classic->window;
  const std::int64_t s = scaled ? scaled->segment : 0;
  if (!ccg && w < 1) Refuse(Format("window: W must be at least 1, got %lld", w));
  if (plan.scaled && s < 1) Refuse(Format("segment: S must be at least 1, got %lld", s));
  const Trials& trials = request.trials;
  const bool fixed = trials.kind() == Trials::Kind::kFixed;
  const bool whole = trials.kind() == Trials::Kind::kWhole;
  if (trials.kind() == Trials::Kind::kNone) {
    Refuse("trials: give a fixed trial length T > 0, a list of [onset, offset) ranges, or the "
           "whole recording (event trains only)");
  }
  if (trials.kind() == Trials::Kind::kList && trials.ranges().empty()) {
    Refuse("trials: the list of ranges is empty; give at least one [onset, offset) range");
  }
  if (fixed && trials.length() < 1) {
    Refuse(Format("trials: the trial length T must be positive, got %lld", trials.length()));
  }
  if (fixed && !ccg) {
    // The plug-ins' parameter test; a spike-train correlogram's lags past
    // a trial's length are merely empty.
    if (w > trials.length()) {
      Refuse(Format("window: W = %lld exceeds the trial length T = %lld", w, trials.length()));
    }
    if (plan.scaled && s > trials.length()) {
      Refuse(Format("segment: S = %lld exceeds the trial length T = %lld", s, trials.length()));
    }
  }
  const ClassicAlgorithm algorithm = classic ? classic->algorithm : ClassicAlgorithm::kDirect;
  if (algorithm == ClassicAlgorithm::kFft) {
    if (plan.method != Method::kLaggedProduct) {
      Refuse(std::string("algorithm: fft is only for the lagged-product correlogram of two sampled "
                         "sets; this request computes the ") +
             MethodName(plan.method) + " correlogram");
    }
    if (!FftAvailable()) Refuse("algorithm: fft needs FFTW, and this corrkit was built without it");
    if (FftLayoutFor(1, static_cast<std::int32_t>(w)).length == 0) {
      Refuse(Format("algorithm: fft takes windows up to W = %lld; got W = %lld", FftLargestWindow(), w));
    }
  }
  plan.algorithm = algorithm;
  plan.segment = static_cast<std::int32_t>(s);
  plan.window = static_cast<std::int32_t>(w);
  // The engines take the Fisher choice and the normalisation as the
  // plug-ins' flag numbers, which are the enumeration's values.
  plan.flag = scaled    ? (scaled->fisher ? 1 : 0)
              : classic ? static_cast<std::int32_t>(classic->normalize)
                        : 0;
  // The classic normalisations each method has; any other value (a front
  // end's number cast as it is) would silently give the raw sums, as the
  // plug-ins give them.
  if (classic) {
    const std::int32_t largest = plan.method == Method::kLaggedProduct ? 3 : 1;
    if (plan.flag < 0 || plan.flag > largest) {
      std::string named;
      if (plan.flag >= 0 && plan.flag <= 3) {
        named = std::string(" (") + ClassicNormalizationName(classic->normalize) + ")";
      }
      Refuse(std::string("normalize: must be one of ") +
             (largest == 3 ? "0, 1, 2, 3" : "0, 1") + " for the " + MethodName(plan.method) +
             " method, got " + std::to_string(plan.flag) + named);
    }
  }

  // One trial's times, shifted by a lag and moved to the engine's origin,
  // must stay inside 32 bits.
  const std::int64_t margin = 2 * (w + 2 * std::max<std::int64_t>(s, 1)) + 2;
  const std::int64_t longest_trial = std::numeric_limits<std::int32_t>::max() - margin;

  if (a.kind() == DataSet::Kind::kSampled) CheckSampled(a, false);
  if (b_in != nullptr && b.kind() == DataSet::Kind::kSampled) CheckSampled(b, true);
  if (a_events) CheckEvents(a, false);
  if (b_in != nullptr && b_events) CheckEvents(b, true);
  const bool any_sampled = !b_events;  // A is sampled only when B is
  if (whole && any_sampled) {
    Refuse("trials: the whole recording as one trial is for event trains alone; with sampled "
           "channels give a trial length or ranges");
  }
  const std::int64_t n = any_sampled ? b.length() : 0;
  if (!a_events && a.length() != b.length()) {
    Refuse(Format("b: its channels hold %lld samples and {a}'s %lld; sampled channels must be "
                  "equally long",
                  b.length(), a.length()));
  }

  if (fixed) {
    const std::int64_t t = trials.length();
    if (t > longest_trial) {
      Refuse(Format("trials: T = %lld; a single trial must stay below %lld units", t, longest_trial));
    }
    std::int64_t first = 0, count = 0;
    if (any_sampled) {
      count = n / t + (n % t != 0 ? 1 : 0);
    } else {
      // Trains alone: from the trial of the earliest stamp to that of the
      // latest, so that no trial is reached by no train (such trials would
      // enter the surrogates' pairings as empty partners).
      const std::int64_t latest = std::max(LatestTime(a), LatestTime(b));
      const std::int64_t earliest = std::min(EarliestTime(a), EarliestTime(b));
      if (latest >= 0) {
        first = std::max<std::int64_t>(earliest, 0) / t;
        count = latest / t + 1 - first;
      }
    }
    RefuseTablesBeyondMemory(count, a, b_in, t, first * t, (first + count) * t);
    plan.trials.resize(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
      PlannedTrial& trial = plan.trials[static_cast<std::size_t>(k)];
      trial.onset = (first + k) * t;
      trial.event_end = trial.onset + t;
      trial.sample_end = any_sampled ? std::min(trial.event_end, n) : trial.event_end;
    }
  } else if (whole) {
    plan.whole = true;
    const TrialRange& span = trials.span();
    // [0, 0) is no span (the stamps' own range); any other empty span is
    // a range given by mistake.
    if (span.onset < 0) {
      Refuse(Format("span: [%lld, %lld) begins before 0", span.onset, span.offset));
    }
    if (span.offset <= span.onset && (span.onset != 0 || span.offset != 0)) {
      Refuse(Format("span: [%lld, %lld) must end after it begins", span.onset, span.offset));
    }
    if (span.offset > span.onset) {
      plan.span = span;
    } else {
      // From the earliest stamp to one past the latest; no trial at all
      // when no train has an event.
      const std::int64_t latest = std::max(LatestTime(a), LatestTime(b));
      if (latest >= 0) {
        const std::int64_t earliest = std::min(EarliestTime(a), EarliestTime(b));
        if (earliest < 0) {
          Refuse(Format("trials: the earliest stamp is negative (%lld); give the whole "
                        "recording's span",
                        earliest));
        }
        plan.span = {earliest, latest + 1};
      }
    }
    if (plan.span.offset - plan.span.onset > longest_trial) {
      Refuse(Format("trials: the whole recording spans %lld units; a single trial must stay "
                    "below %lld",
                    plan.span.offset - plan.span.onset, longest_trial));
    }
    if (plan.span.offset > plan.span.onset) {
      PlannedTrial trial;
      trial.onset = plan.span.onset;
      trial.sample_end = trial.event_end = plan.span.offset;
      plan.trials.push_back(trial);
    }
  } else {
    plan.trials.resize(trials.ranges().size());
    for (std::size_t k = 0; k < trials.ranges().size(); ++k) {
      const TrialRange& range = trials.ranges()[k];
      const std::vector<std::int64_t> at = {static_cast<std::int64_t>(k)};
      if (range.onset < 0) {
        Refuse("trials", Format("range {0} has a negative onset (%lld)", range.onset), at);
      }
      if (range.offset < range.onset) {
        Refuse("trials",
               Format("range {0} ends (%lld) before it begins (%lld)", range.offset, range.onset),
               at);
      }
      if (any_sampled && range.offset > n) {
        Refuse("trials",
               Format("range {0} ends at %lld, past the end of the signals (%lld samples)",
                      range.offset, n),
               at);
      }
      if (range.offset - range.onset > longest_trial) {
        Refuse("trials",
               Format("range {0} spans %lld units; a single trial must stay below %lld",
                      range.offset - range.onset, longest_trial),
               at);
      }
      PlannedTrial& trial = plan.trials[k];
      trial.onset = range.onset;
      trial.sample_end = range.offset;
      trial.event_end = range.offset;
    }
  }
  for (PlannedTrial& trial : plan.trials) {
    trial.event_base = trial.onset;
    if (plan.method == Method::kPhi) {
      // Two trains share one segment grid from time 0. Moving a trial's
      // times by a multiple of S keeps it; keeping them at least W + S
      // keeps every shifted time positive, where the engine's divisions
      // truncate as they do on the original times. Trials that start
      // earlier keep their times.
      const std::int64_t keep = w + s;
      trial.event_base = trial.onset >= keep ? (trial.onset - keep) / s * s : 0;
    }
    plan.max_trial_samples = std::max(plan.max_trial_samples, trial.sample_end - trial.onset);
  }
  plan.setup_trial_length =
      fixed ? static_cast<std::int32_t>(std::max<std::int64_t>(trials.length(), ccg ? w : 0))
            : static_cast<std::int32_t>(std::max<std::int64_t>(w, plan.scaled ? s : 1));

  if (a_events) FindSpans(a, plan.trials, plan.spans_a, plan.max_trial_events_a);
  if (b_events) FindSpans(b, plan.trials, plan.spans_b, plan.max_trial_events_b);

  // Pairs.
  const std::size_t n_a = a.size(), n_b = b.size();
  if (request.upper_pairs) {
    if (!request.pairs.empty()) {
      Refuse("pairs: the upper pairs (i <= j) and a list of pairs exclude each other");
    }
    if (plan.a != plan.b) {
      Refuse("pairs", "the upper pairs (i <= j) are pairs within one set; omit {b}");
    }
    plan.all_pairs = false;
    plan.pairs.reserve(n_a * (n_a + 1) / 2);
    for (std::size_t i = 0; i < n_a; ++i) {
      for (std::size_t j = i; j < n_a; ++j) plan.pairs.push_back({i, j});
    }
    plan.pair_count = plan.pairs.size();
  } else if (request.pairs.empty()) {
    plan.all_pairs = true;
    if (n_b != 0 && n_a > std::numeric_limits<std::size_t>::max() / n_b / 64) {
      throw Error(ErrorKind::kOutOfMemory, "pairs: more pairs than this machine can address");
    }
    plan.pair_count = n_a * n_b;
  } else {
    plan.all_pairs = false;
    for (std::size_t p = 0; p < request.pairs.size(); ++p) {
      const PairIndex& pair = request.pairs[p];
      if (pair.a >= n_a || pair.b >= n_b) {
        // An index that a caller's conversion wrapped (a negative one) shows as it was given.
        Refuse("pairs",
               Format("pair {0} ({1}, {2}) is out of range: A holds %lld, B holds %lld", n_a, n_b),
               {static_cast<std::int64_t>(p), static_cast<std::int64_t>(pair.a),
                static_cast<std::int64_t>(pair.b)});
      }
    }
    plan.pairs = request.pairs;
    plan.pair_count = plan.pairs.size();
  }
  plan.keep_trials = request.keep_trials;
  plan.with_surrogates = request.surrogates.method != SurrogateMethod::kNone;
  // Until a run says otherwise (each run sets its own).
  plan.threads = DefaultThreadCount();
  plan.bins = ccg ? plan.ccg.count() : static_cast<std::size_t>(2 * w + 1);
  CheckSurrogates(plan, request.surrogates);
  return plan;
}

ResultShape ShapeOf(const Plan& plan) {
  ResultShape shape;
  const std::size_t limit = std::numeric_limits<std::size_t>::max() / 16;
  const std::size_t pairs = plan.pair_count;
  const std::size_t k = plan.trial_count();
  auto multiply = [&](std::size_t x, std::size_t y) {
    if (y != 0 && x > limit / y) {
      throw Error(ErrorKind::kOutOfMemory, "the result is larger than this machine can address");
    }
    return x * y;
  };
  shape.values = multiply(pairs, plan.bins);
  // r (with sum and count when scaled), and with surrogates their mean,
  // four band edges, p and the corrected correlogram.
  shape.arrays = (plan.scaled ? 3 : 1) + (plan.with_surrogates ? 7 : 0);
  shape.trial_values = plan.keep_trials ? multiply(shape.values, k) : 0;
  shape.bytes = multiply(shape.values, shape.arrays * sizeof(double));
  const std::size_t trial_bytes = multiply(shape.trial_values, 2 * sizeof(double));
  if (shape.bytes > limit - trial_bytes) {
    throw Error(ErrorKind::kOutOfMemory, "the result is larger than this machine can address");
  }
  // With surrogates, one global p-value per pair as well; a spike-train
  // correlogram's bins carry their edges, centres and lag counts.
  shape.bytes += trial_bytes + multiply(pairs, sizeof(PairIndex)) +
                 multiply(plan.trial_count(), sizeof(TrialRange)) +
                 (plan.with_surrogates ? multiply(pairs, sizeof(double)) : 0) +
                 plan.ccg.edges.size() * sizeof(std::int64_t) +
                 plan.ccg.centres.size() * sizeof(double) +
                 plan.ccg.lag_counts.size() * sizeof(std::int64_t);
  return shape;
}

}  // namespace corrkit::batch
