#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/arguments.h"
#include "core/constants.h"
#include "core/conversions.h"
#include "core/engine_steps.h"
#include "core/entry_profile.h"
#include "core/event_trial_split.h"
#include "core/host.h"
#include "core/sampled_trial_division.h"

// The procedure every plug-in's entry point follows. Written once; each
// plug-in instantiates it with its engine class and its profile.
//
// Engine requirements:
//   static constexpr int kLeadingScalars;   // 3 (S, W, T) or 2 (W, T)
//   static constexpr int kResultRows;       // 3 or 1
//   using FirstElement = float | std::int32_t;  // samples or time stamps
//   using SecondElement = float | std::int32_t;
//   void Setup(int32 ..., int32& error);    // kLeadingScalars integers
//   void Compute(const FirstElement*, int32, const SecondElement*, int32, int32 flag);
//   std::size_t BinCount() const;           // 2W+1
//   const float* Correlogram() const;      // or const double*
//   const float* Sums() const; const int32|int64* Counts() const;  // when 3 rows
//   the destructor releases the bins.
// and, for engines whose second vector holds samples, optionally the same
// computation trial by trial, which lets the frame convert the samples a
// trial at a time (see InputsOf below):
//   Begin(flag) / Begin();  AddTrial(first, n1, second, n2);  Finish() / Finish(flag)
//   with the flag at Begin for three leading scalars and at Finish for two;
//   an engine of events against samples that reads only the samples within
//   W of each event says so with
//   static constexpr bool kReadsEventWindowsOnly = true;
//
// Errors leave the frame as exceptions, and only two kinds exist:
// InvalidArgumentError (an argument the frame refuses to read, thrown before
// anything is allocated) and std::bad_alloc. Everything the call allocated is
// owned by objects of this scope, so it is freed on the way out; the host
// adapter turns the exception into the host's error form.

namespace corrkit {

enum class Outcome {
  kPublished,           // result in output slot 0, success message printed
  kHelpShown,           // wrong argument count
  kParametersRejected,  // Setup refused the parameters
};

namespace detail {

template <class Engine, class = void>
struct ReadsEventWindowsOnly : std::false_type {};
template <class Engine>
struct ReadsEventWindowsOnly<Engine, std::void_t<decltype(Engine::kReadsEventWindowsOnly)>>
    : std::bool_constant<Engine::kReadsEventWindowsOnly> {};

template <class Engine, class = void>
struct TakesTrials : std::false_type {};
template <class Engine>
struct TakesTrials<Engine, std::void_t<decltype(std::declval<Engine&>().AddTrial(
                               std::declval<const typename Engine::FirstElement*>(),
                               std::int32_t{},
                               std::declval<const typename Engine::SecondElement*>(),
                               std::int32_t{}))>> : std::true_type {};

// Both input vectors whole, in place or converted: every engine can take
// them so, and the engines of two event trains always do (time stamps are
// few beside samples, and their trials are paired across both trains).
template <class Engine>
class WholeInputs {
 public:
  WholeInputs(const ArgumentView& first, const ArgumentView& second, std::int32_t,
              std::int32_t)
      : first_(first), second_(second) {}
  void Run(Engine& engine, std::int32_t flag) {
    engine.Compute(first_.data(), first_.size(), second_.data(), second_.size(), flag);
  }

 private:
  WorkingArray<typename Engine::FirstElement> first_;
  WorkingArray<typename Engine::SecondElement> second_;
};

// Two sampled signals. In place, the engine walks them itself; otherwise the
// frame walks the trials as the engine's Compute does (SampledTrialDivision)
// and converts each trial's samples just before the engine takes them.
template <class Engine>
class SampledPairInputs {
 public:
  SampledPairInputs(const ArgumentView& first, const ArgumentView& second, std::int32_t,
                    std::int32_t trial_length)
      : n_first_(static_cast<std::int32_t>(first.elements)),
        n_second_(static_cast<std::int32_t>(second.elements)),
        trial_length_(trial_length),
        first_(first, Longest(n_first_, trial_length)),
        second_(second, Longest(n_second_, trial_length)) {}

  void Run(Engine& engine, std::int32_t flag) {
    if (n_first_ == 0 || n_second_ == 0) {
      engine.Compute(nullptr, n_first_, nullptr, n_second_, flag);  // no correlogram
      return;
    }
    if (first_.in_place() && second_.in_place()) {
      engine.Compute(first_.Read(0, n_first_), n_first_, second_.Read(0, n_second_), n_second_,
                     flag);
      return;
    }
    BeginEngine(engine, flag);
    SampledTrialDivision(n_first_, n_second_, trial_length_,
                         [&](std::int32_t start, std::int32_t end_first, std::int32_t,
                             std::int32_t end_second) {
                           const std::int32_t count_first = end_first - start + 1;
                           const std::int32_t count_second = end_second - start + 1;
                           const float* a = first_.Read(static_cast<std::size_t>(start), count_first);
                           const float* b = second_.Read(static_cast<std::size_t>(start), count_second);
                           engine.AddTrial(a, count_first, b, count_second);
                         });
    FinishEngine(engine, flag);
  }

 private:
  // The longest trial of one signal; nothing when the trial length will be
  // refused (T < 1), since no trial is then read.
  static std::size_t Longest(std::int32_t n, std::int32_t trial_length) {
    if (trial_length < 1 || n <= 0) return 0;
    return static_cast<std::size_t>(std::min(n, trial_length));
  }

  std::int32_t n_first_, n_second_, trial_length_;
  BlockReader<float> first_, second_;
};

// An event train against a sampled signal. The train is used whole (in
// place or converted); samples in place go to the engine's Compute.
// Otherwise the frame walks the event runs as Compute does
// (EventTrialSplit) and converts, per run, the samples the run's events can
// reach: the whole trial, or for an engine whose event at t reads no sample
// but t - W .. t + W of its trial (kReadsEventWindowsOnly, the
// event-triggered average) just the stretch its windows cover. The run
// goes to the engine as a trial of that stretch, its times counted from
// the stretch's first sample.
template <class Engine>
class EventsAgainstSamplesInputs {
  // One run of the train with the inclusive stretch [low, high] of its
  // trial that the engine is given.
  struct EventRun {
    std::int32_t first, last;
    std::int64_t low, high;
  };
  struct Sizes {
    std::size_t longest_stretch = 0;
    std::size_t longest_run = 0;
  };

 public:
  static constexpr bool kWindowsOnly = ReadsEventWindowsOnly<Engine>::value;
  // Samples per converted piece of a triggered average's trial: small
  // enough to stay in the core's own caches while the engine adds them.
  static constexpr std::int64_t kStretch = 16384;

  EventsAgainstSamplesInputs(const ArgumentView& events, const ArgumentView& samples,
                             std::int32_t window, std::int32_t trial_length)
      : events_(events),
        sizes_(Size(events_, samples, window, trial_length)),
        n_samples_(static_cast<std::int32_t>(samples.elements)),
        window_(window),
        trial_length_(trial_length),
        samples_(samples, sizes_.longest_stretch) {
    if (sizes_.longest_run > 0) times_ = WorkingStorage(sizes_.longest_run * sizeof(std::int32_t));
  }

  void Run(Engine& engine, std::int32_t flag) {
    const std::int32_t m = events_.size();
    if (m == 0 || n_samples_ == 0) {
      engine.Compute(nullptr, m, nullptr, n_samples_, flag);  // no correlogram
      return;
    }
    if (samples_.in_place()) {
      engine.Compute(events_.data(), m, samples_.Read(0, n_samples_), n_samples_, flag);
      return;
    }
    const std::int32_t* events = events_.data();
    std::int32_t* times = static_cast<std::int32_t*>(times_.get());
    BeginEngine(engine, flag);
    ForEachRun(events, m, n_samples_, window_, trial_length_, [&](const EventRun& run) {
      const std::int32_t count = run.last - run.first + 1;
      for (std::int32_t j = 0; j < count; ++j) {
        times[j] = static_cast<std::int32_t>(events[run.first + j] - run.low);
      }
      const auto length = static_cast<std::int32_t>(run.high - run.low + 1);
      engine.AddTrial(times, count, samples_.Read(static_cast<std::size_t>(run.low), length),
                      length);
    });
    FinishEngine(engine, flag);
  }

 private:
  // The runs Compute would process (those of trials from 0 on that hold at
  // least two samples), each with its stretch. For the triggered average a
  // run is cut into pieces of consecutive events whose windows cover at
  // most kStretch samples (or one event), and each piece's stretch is what
  // its windows cover, widened to two samples of the trial when they cover
  // fewer: a trial of two samples or more counts every event it holds, even
  // one that reaches no sample. Its bins receive the same samples in the
  // same order of events as from the whole run: an event's window is
  // clipped to its trial whichever piece it is in.
  template <class Visit>
  static void ForEachRun(const std::int32_t* events, std::int32_t m, std::int32_t n,
                         std::int32_t window, std::int32_t trial_length, Visit&& visit) {
    EventTrialSplit(events, m, n, trial_length,
                    [&](std::int32_t first, std::int32_t last, std::int32_t start,
                        std::int32_t end) {
                      if (start < 0) return;  // a negative trial: Compute ignores it
                      if constexpr (!kWindowsOnly) {
                        visit(EventRun{first, last, start, end});
                      } else {
                        const std::int64_t w = window;
                        const auto covered = [&](std::int64_t earliest, std::int64_t latest) {
                          return std::min<std::int64_t>(end, latest + w) -
                                 std::max<std::int64_t>(start, earliest - w) + 1;
                        };
                        std::int32_t j = first;
                        while (j <= last) {
                          EventRun run{j, j, 0, 0};
                          std::int64_t earliest = events[j], latest = events[j];
                          for (++j; j <= last; ++j) {
                            const std::int64_t e = std::min<std::int64_t>(earliest, events[j]);
                            const std::int64_t l = std::max<std::int64_t>(latest, events[j]);
                            if (covered(e, l) > kStretch) break;
                            earliest = e;
                            latest = l;
                          }
                          run.last = j - 1;
                          run.low = std::max<std::int64_t>(start, earliest - w);
                          run.high = std::min<std::int64_t>(end, latest + w);
                          if (run.high - run.low < 1) {
                            run.low = std::min<std::int64_t>(std::max<std::int64_t>(run.low, start),
                                                             static_cast<std::int64_t>(end) - 1);
                            run.high = run.low + 1;
                          }
                          visit(run);
                        }
                      }
                    });
  }

  // What the walk will need, found by walking the runs once before the
  // call's buffers are made. Nothing when the samples are read in place or
  // the parameters will be refused (W < 1 or T < 1): no run is then walked.
  static Sizes Size(const WorkingArray<std::int32_t>& events, const ArgumentView& samples,
                    std::int32_t window, std::int32_t trial_length) {
    Sizes sizes;
    const auto n = static_cast<std::int32_t>(samples.elements);
    if (samples.ElementsAs<float>() != nullptr || events.size() == 0 || n == 0 ||
        window < 1 || trial_length < 1) {
      return sizes;
    }
    ForEachRun(events.data(), events.size(), n, window, trial_length, [&](const EventRun& run) {
      sizes.longest_stretch =
          std::max(sizes.longest_stretch, static_cast<std::size_t>(run.high - run.low + 1));
      sizes.longest_run =
          std::max(sizes.longest_run, static_cast<std::size_t>(run.last - run.first + 1));
    });
    return sizes;
  }

  WorkingArray<std::int32_t> events_;
  Sizes sizes_;
  std::int32_t n_samples_, window_, trial_length_;
  BlockReader<float> samples_;
  WorkingStorage times_;
};

// How the frame reads an engine's two vectors.
template <class Engine>
using InputsOf = std::conditional_t<
    !TakesTrials<Engine>::value || !std::is_same_v<typename Engine::SecondElement, float>,
    WholeInputs<Engine>,
    std::conditional_t<std::is_same_v<typename Engine::FirstElement, float>,
                       SampledPairInputs<Engine>, EventsAgainstSamplesInputs<Engine>>>;

}  // namespace detail

template <class Engine>
Outcome RunEntryFrame(const EntryProfile& profile, Host& host) {
  constexpr int kScalars = Engine::kLeadingScalars;
  constexpr int kArguments = kScalars + 3;
  static_assert(kScalars == 2 || kScalars == 3, "2 or 3 leading scalars");
  static_assert(Engine::kResultRows == 1 || Engine::kResultRows == 3,
                "1 or 3 result rows");

  host.Print(profile.entry_message);
  if (host.ArgumentCount() != kArguments) {
    host.Print(profile.help_text);
    return Outcome::kHelpShown;
  }

  // Every argument is checked before any of them is read or anything is
  // allocated, so a refusal leaves nothing behind.
  const int first_position = kScalars;
  for (int i = 0; i < kScalars; ++i) {
    CheckScalarArgument(profile, host.Argument(i), i, profile.scalars[i].name);
  }
  CheckVectorArgument(profile, host.Argument(first_position), first_position,
                      profile.first_vector.name);
  CheckVectorArgument(profile, host.Argument(first_position + 1),
                      first_position + 1, profile.second_vector.name);
  CheckScalarArgument(profile, host.Argument(first_position + 2),
                      first_position + 2, profile.flag_name);

  std::int32_t parameters[kScalars];
  for (int i = 0; i < kScalars; ++i) {
    parameters[i] = TruncateToInt32(ReadScalar(host.Argument(i)));
  }
  // The last two leading scalars are W and T for every engine. The inputs
  // are read (and whatever must be converted whole is converted) before
  // anything is printed, so that a failed allocation shows no echoes.
  const ArgumentView first_vector = host.Argument(first_position);
  const ArgumentView second_vector = host.Argument(first_position + 1);
  detail::InputsOf<Engine> inputs(first_vector, second_vector, parameters[kScalars - 2],
                                  parameters[kScalars - 1]);
  const double flag = ReadScalar(host.Argument(first_position + 2));

  for (int i = 0; i < kScalars; ++i) {
    host.PrintInt(profile.scalars[i].echo, parameters[i]);
  }
  host.PrintInt(profile.first_vector.echo, static_cast<std::int32_t>(first_vector.elements));
  host.PrintInt(profile.second_vector.echo, static_cast<std::int32_t>(second_vector.elements));

  Engine engine;
  std::int32_t error = 0;
  SetupEngine(engine, parameters, error);
  if (error != 0) {
    host.Print(profile.error_message);
    return Outcome::kParametersRejected;
  }

  inputs.Run(engine, TruncateToInt32(flag));

  constexpr std::size_t kRows = Engine::kResultRows;
  const std::size_t columns = engine.BinCount();
  double* out = host.CreateResult(kRows, columns);
  const double nan = host.NaN();
  const auto* correlogram = engine.Correlogram();
  for (std::size_t k = 0; k < columns; ++k) {
    out[kRows * k] = PublishedValue(correlogram[k], nan);
  }
  if constexpr (kRows == 3) {
    const float* sums = engine.Sums();
    const auto* counts = engine.Counts();
    for (std::size_t k = 0; k < columns; ++k) {
      out[kRows * k + 1] = PublishedValue(sums[k], nan);
      out[kRows * k + 2] = PublishedCount(counts[k], nan);
    }
  }
  host.Print(profile.success_message);
  return Outcome::kPublished;
}

}  // namespace corrkit
