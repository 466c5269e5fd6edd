// The class of an input vector changes how the frame reads it and nothing
// else. A vector that already holds the engine's element type (single
// samples, int32 time stamps) goes to the engine in place and the engine
// walks it whole; any other class is converted, whole or trial by trial as
// the engine walks the signal. For every plug-in, on recordings that reach
// the trial rules (partial and missing trials, signals of different
// lengths, negative times, events past the signal's end, repeated and
// unsorted stamps, W = T, a trial longer than the signal), every class that
// holds the same values must print the same trace and publish the same bits
// as the in-place call.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "core/testing/recording_host.h"
#include "tests/plugin_table.h"

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

enum class Kind { kSamples, kStamps };

struct Recording {
  const char* what;
  const char* plugin;
  std::vector<double> scalars;  // leading scalars, then the flag
  std::vector<double> first, second;
};

// Samples as floats (so every class below holds them exactly), with
// constant stretches, NaN and infinities at the given rate; small integers
// when `integral`.
std::vector<double> Samples(std::mt19937& rng, int n, bool integral, bool specials) {
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  std::uniform_int_distribution<int> small(-9, 9);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int p = pick(rng);
    double v = integral ? small(rng) : static_cast<double>(value(rng));
    if (p < 10 && i > 0) v = x[static_cast<std::size_t>(i - 1)];  // constant stretches
    if (specials && p == 98) v = std::numeric_limits<double>::quiet_NaN();
    if (specials && p == 99) v = (i % 2 != 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    x[static_cast<std::size_t>(i)] = v;
  }
  return x;
}

// Ascending stamps from `from` with gaps of 0 (a repeat) to `gap`; with
// `shuffled`, a few neighbours swapped.
std::vector<double> Stamps(std::mt19937& rng, int m, int from, int gap, bool shuffled) {
  std::uniform_int_distribution<int> step(0, gap);
  std::vector<double> t(static_cast<std::size_t>(m));
  int time = from;
  for (int i = 0; i < m; ++i) {
    time += step(rng);
    t[static_cast<std::size_t>(i)] = time;
  }
  if (shuffled) {
    std::uniform_int_distribution<int> at(0, m - 2);
    for (int k = 0; k < m / 8; ++k) {
      const auto i = static_cast<std::size_t>(at(rng));
      std::swap(t[i], t[i + 1]);
    }
  }
  return t;
}

std::vector<Recording> Recordings() {
  std::mt19937 rng(20261222);
  std::vector<Recording> r;
  // The scalars of the plug-in of each loop below: S, W, T and the flag for
  // the scaled one, W, T and the flag for the classic one.
  bool scaled = false;
  auto scalars = [&](double s, double w, double t, double flag) {
    return scaled ? std::vector<double>{s, w, t, flag} : std::vector<double>{w, t, flag};
  };
  // Two sampled signals: trials of 10 with a partial last one, different
  // lengths, W = T, one trial longer than both signals, a one-sample signal.
  for (const char* plugin : {"SegcorrAnalog", "RawcorrAnalog"}) {
    scaled = std::string(plugin) == "SegcorrAnalog";
    r.push_back({"partial last trial", plugin, scalars(4, 3, 10, 0), Samples(rng, 57, false, false),
                 Samples(rng, 57, false, false)});
    r.push_back({"different lengths", plugin, scalars(3, 4, 10, 1), Samples(rng, 47, false, true),
                 Samples(rng, 63, false, true)});
    r.push_back({"W = T", plugin, scalars(5, 12, 12, scaled ? 0 : 2), Samples(rng, 100, false, false),
                 Samples(rng, 95, false, false)});
    r.push_back({"trial beyond the signals", plugin, scalars(6, 9, 500, scaled ? 1 : 3),
                 Samples(rng, 130, false, false), Samples(rng, 121, false, false)});
    r.push_back({"one sample", plugin, scalars(1, 2, 5, 0), Samples(rng, 1, false, false),
                 Samples(rng, 40, false, false)});
    r.push_back({"integral samples", plugin, scalars(4, 5, 16, 1), Samples(rng, 80, true, false),
                 Samples(rng, 80, true, false)});
  }
  // Events against a signal: negative times, events past the signal's end,
  // repeats, unsorted runs, sparse events in long trials, a trial longer
  // than the signal.
  for (const char* plugin : {"SegcorrMixed", "RawcorrMixed"}) {
    scaled = std::string(plugin) == "SegcorrMixed";
    r.push_back({"negative times and repeats", plugin, scalars(4, 3, 10, 0), Stamps(rng, 40, -25, 4, false),
                 Samples(rng, 70, false, false)});
    r.push_back({"events past the end", plugin, scalars(5, 6, 20, 1), Stamps(rng, 60, 0, 5, false),
                 Samples(rng, 150, false, true)});
    r.push_back({"unsorted", plugin, scalars(3, 4, 15, 0), Stamps(rng, 50, -10, 6, true),
                 Samples(rng, 200, false, false)});
    r.push_back({"sparse events, long trials", plugin, scalars(8, 5, 300, 1), Stamps(rng, 12, 3, 120, false),
                 Samples(rng, 1400, false, false)});
    r.push_back({"W = T, trial beyond the signal", plugin, scalars(7, 40, 40, 0),
                 Stamps(rng, 30, 0, 3, false), Samples(rng, 35, false, false)});
    r.push_back({"one trial longer than the signal", plugin, scalars(6, 10, 100000, 1),
                 Stamps(rng, 25, 2, 9, false), Samples(rng, 180, true, false)});
    // Trials long enough that the walk converts them in pieces.
    r.push_back({"long trial, dense unsorted events", plugin, scalars(30, 50, 100000, 0),
                 Stamps(rng, 3000, -40, 40, true), Samples(rng, 60000, false, true)});
    r.push_back({"long trials, windows wider than a piece", plugin, scalars(100, 9000, 40000, 1),
                 Stamps(rng, 40, 0, 3000, false), Samples(rng, 90000, false, false)});
    // The last trial holds five samples (140 .. 144): its events reach one
    // sample, or none, yet count as processed events.
    r.push_back({"windows past the signal's end", plugin, scalars(2, 3, 20, 0),
                 {3, 8, 25, 44, 141, 147, 147}, Samples(rng, 145, false, false)});
    r.push_back({"windows wholly past the signal's end", plugin, scalars(2, 3, 20, 0),
                 {3, 8, 25, 44, 148, 151, 159}, Samples(rng, 145, false, false)});
  }
  // Two event trains: always read whole.
  for (const char* plugin : {"SegcorrEvents", "RawcorrEvents"}) {
    scaled = std::string(plugin) == "SegcorrEvents";
    r.push_back({"negative times and repeats", plugin, scalars(4, 3, 10, 1), Stamps(rng, 40, -30, 3, false),
                 Stamps(rng, 45, -28, 3, false)});
    r.push_back({"trials only one train reaches", plugin, scalars(5, 6, 20, 0), Stamps(rng, 30, 0, 9, false),
                 Stamps(rng, 20, 150, 4, false)});
  }
  return r;
}

// One vector in an argument class, or nothing when the class cannot hold
// its values exactly.
struct ClassOf {
  const char* name;
  ArgumentClass type;
  std::function<bool(const std::vector<double>&, TestArray&)> make;
};

template <class T>
bool Holds(double v) {
  if constexpr (std::is_integral_v<T>) {
    return std::isfinite(v) && v >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
           v <= static_cast<double>(std::numeric_limits<T>::max()) && v == std::trunc(v);
  } else {
    return std::isnan(v) || static_cast<double>(static_cast<T>(v)) == v;
  }
}

template <class T>
ClassOf Exactly(const char* name, ArgumentClass type) {
  return {name, type, [type](const std::vector<double>& values, TestArray& out) {
            std::vector<T> stored(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
              if (!Holds<T>(values[i])) return false;
              stored[i] = static_cast<T>(values[i]);
            }
            out = TestArray::Of<T>(type, 1, values.size(), stored);
            return true;
          }};
}

std::vector<ClassOf> Classes() {
  return {Exactly<double>("double", ArgumentClass::kDouble),
          Exactly<float>("single", ArgumentClass::kSingle),
          Exactly<std::int32_t>("int32", ArgumentClass::kInt32),
          Exactly<std::int16_t>("int16", ArgumentClass::kInt16),
          Exactly<std::int64_t>("int64", ArgumentClass::kInt64),
          Exactly<std::uint8_t>("uint8", ArgumentClass::kUInt8)};
}

// The class the engine takes in place for each vector of a plug-in.
Kind KindOf(const std::string& plugin, int vector) {
  if (plugin == "SegcorrAnalog" || plugin == "RawcorrAnalog") return Kind::kSamples;
  if (plugin == "SegcorrEvents" || plugin == "RawcorrEvents") return Kind::kStamps;
  return vector == 0 ? Kind::kStamps : Kind::kSamples;
}

const PluginCase& Find(const std::vector<PluginCase>& plugins, const std::string& name) {
  for (const PluginCase& plugin : plugins) {
    if (name == plugin.name) return plugin;
  }
  ADD_FAILURE() << name;
  return plugins.front();
}

struct Call {
  Outcome outcome;
  std::string output;
  std::vector<double> result;
};

std::vector<TestArray> Arguments(const Recording& recording, const TestArray& first,
                                 const TestArray& second) {
  std::vector<TestArray> arguments;
  for (std::size_t i = 0; i + 1 < recording.scalars.size(); ++i) {
    arguments.push_back(TestArray::Scalar(recording.scalars[i]));
  }
  arguments.push_back(first);
  arguments.push_back(second);
  arguments.push_back(TestArray::Scalar(recording.scalars.back()));
  return arguments;
}

Call CallWith(const PluginCase& plugin, const Recording& recording, const TestArray& first,
              const TestArray& second) {
  RecordingHost host(Arguments(recording, first, second));
  Call call;
  call.outcome = plugin.run(host);
  call.output = host.output();
  call.result = host.result_data();
  return call;
}

TEST(InputClasses, EveryClassHoldingTheSameValuesGivesTheInPlaceResultBitForBit) {
  const std::vector<PluginCase> plugins = PluginCases();
  const std::vector<ClassOf> classes = Classes();
  for (const Recording& recording : Recordings()) {
    SCOPED_TRACE(std::string(recording.plugin) + ", " + recording.what);
    const PluginCase plugin = Find(plugins, recording.plugin);
    // The in-place call: single samples, int32 stamps.
    TestArray in_place[2];
    const std::vector<double>* values[2] = {&recording.first, &recording.second};
    for (int v = 0; v < 2; ++v) {
      const bool samples = KindOf(recording.plugin, v) == Kind::kSamples;
      ASSERT_TRUE((samples ? classes[1] : classes[2]).make(*values[v], in_place[v]));
    }
    const Call expected = CallWith(plugin, recording, in_place[0], in_place[1]);
    ASSERT_EQ(expected.outcome, Outcome::kPublished);
    int compared = 0;
    for (const ClassOf& a : classes) {
      for (const ClassOf& b : classes) {
        TestArray first, second;
        if (!a.make(recording.first, first) || !b.make(recording.second, second)) continue;
        SCOPED_TRACE(std::string(a.name) + " x " + b.name);
        const Call got = CallWith(plugin, recording, first, second);
        EXPECT_EQ(got.outcome, expected.outcome);
        EXPECT_EQ(got.output, expected.output);
        ASSERT_EQ(got.result.size(), expected.result.size());
        EXPECT_EQ(std::memcmp(got.result.data(), expected.result.data(),
                              expected.result.size() * sizeof(double)),
                  0);
        ++compared;
      }
    }
    // At least the converted doubles against the in-place classes.
    EXPECT_GE(compared, 4);
  }
}

// The arguments stay as the caller passed them, in place or not.
TEST(InputClasses, TheFrameNeverWritesToAnArgument) {
  const std::vector<PluginCase> plugins = PluginCases();
  for (const Recording& recording : Recordings()) {
    SCOPED_TRACE(std::string(recording.plugin) + ", " + recording.what);
    const PluginCase plugin = Find(plugins, recording.plugin);
    const std::vector<ClassOf> classes = Classes();
    for (const ClassOf* c : {&classes[0], &classes[1], &classes[2]}) {
      TestArray first, second;
      if (!c->make(recording.first, first) || !c->make(recording.second, second)) continue;
      const std::vector<unsigned char> before_first = first.bytes, before_second = second.bytes;
      const std::vector<TestArray> arguments = Arguments(recording, first, second);
      RecordingHost host(arguments);
      plugin.run(host);
      EXPECT_EQ(host.argument(arguments.size() - 3).bytes, before_first) << c->name;
      EXPECT_EQ(host.argument(arguments.size() - 2).bytes, before_second) << c->name;
    }
  }
}

}  // namespace
}  // namespace corrkit
