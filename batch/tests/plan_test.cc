// A plan made once and run several times into the caller's memory: every
// run reads the data as they are at that run, writes every value of the
// caller's arrays, and gives the plug-in engines' rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

constexpr std::int32_t kS = 25, kW = 30, kT = 200;

struct PlanCase {
  const char* name;
  Family family;
  bool events;
  std::int32_t flag;
};

const PlanCase kCases[] = {
    {"pearson", Family::kScaled, false, 0},
    {"phi", Family::kScaled, true, 0},
    {"lagged-product mean", Family::kClassic, false, 3},
    {"coincidence per reference", Family::kClassic, true, 1},
};

Request RequestOf(const PlanCase& c) {
  Request request = testing::RequestOf(c.family, kS, kW, c.flag, Trials::Fixed(kT));
  request.keep_trials = true;
  return request;
}

// The engine's rows of the pair (i, j) of the data as they are now.
Rows EngineRows(const PlanCase& c, const std::vector<std::vector<double>>& channels,
                const std::vector<std::vector<std::int64_t>>& trains, std::size_t i,
                std::size_t j) {
  if (c.events) {
    const std::vector<std::int32_t> a = ToInt32(trains[i]), b = ToInt32(trains[j]);
    return c.family == Family::kScaled
               ? ScaledPluginRows<EventPairEngine>(kS, kW, kT, a, b, c.flag)
               : ClassicPluginRows<CoincidenceCorrelogram>(kW, kT, a, b, c.flag);
  }
  const std::vector<float> a = ToFloat(channels[i]), b = ToFloat(channels[j]);
  return c.family == Family::kScaled
             ? ScaledPluginRows<SamplePairEngine>(kS, kW, kT, a, b, c.flag)
             : ClassicPluginRows<LaggedProductCorrelogram>(kW, kT, a, b, c.flag);
}

TEST(Plan, EveryRunReadsTheDataAsTheyAreAndFillsTheCallersArrays) {
  for (const PlanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fixed views whose data change between runs, as a caller refilling
    // its arrays in place would have them; the trains keep their counts.
    std::vector<std::vector<double>> channels = RandomChannels(3, 1000, 3);
    std::vector<std::vector<std::int64_t>> trains = RandomTrains(3, 1000, 0.05, 5);
    const DataSet set = c.events ? EventSet(trains) : SampledSet(channels);
    Plan plan(set, nullptr, RequestOf(c));
    ASSERT_EQ(plan.pair_count(), 9u);
    ASSERT_EQ(plan.bins(), static_cast<std::size_t>(2 * kW + 1));
    ASSERT_EQ(plan.trial_count(), 5u);
    ASSERT_EQ(plan.values(), 9u * plan.bins());
    ASSERT_EQ(plan.trial_values(), 5u * plan.values());
    ASSERT_EQ(plan.has_sums(), c.family == Family::kScaled);
    // Values no run may leave behind.
    std::vector<double> r(plan.values(), -7.0), sum(plan.values(), -7.0),
        count(plan.values(), -7.0), trial_sum(plan.trial_values(), -7.0),
        trial_count(plan.trial_values(), -7.0);
    ResultBuffers into;
    into.r = r.data();
    into.trial_sum = trial_sum.data();
    into.trial_count = trial_count.data();
    if (plan.has_sums()) {
      into.sum = sum.data();
      into.count = count.data();
    }
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      if (run > 0) {
        // New values in the same places: other stamps, as many of them.
        const std::vector<std::vector<double>> next = RandomChannels(3, 1000, 40 + run);
        for (std::size_t t = 0; t < 3; ++t) {
          channels[t] = next[t];
          for (std::int64_t& stamp : trains[t]) stamp = (stamp * (run + 2)) % 997;
          std::sort(trains[t].begin(), trains[t].end());
        }
      }
      plan.Execute(set, nullptr, into, Threads(1 + run));
      Result described = plan.Describe();
      ASSERT_EQ(described.pairs.size(), 9u);
      for (std::size_t p = 0; p < 9; ++p) {
        const Rows expected = EngineRows(c, channels, trains, p / 3, p % 3);
        const std::size_t at = p * plan.bins();
        Rows got;
        got.r.assign(r.begin() + at, r.begin() + at + plan.bins());
        if (plan.has_sums()) {
          got.sum.assign(sum.begin() + at, sum.begin() + at + plan.bins());
          got.count.assign(count.begin() + at, count.begin() + at + plan.bins());
        }
        ExpectSameRows(expected, got, "pair " + std::to_string(p));
      }
      for (double v : trial_count) ASSERT_NE(v, -7.0) << "a trial count left unwritten";
    }
  }
}

TEST(Plan, RefusesDataOfAnotherShapeAndMissingArrays) {
  const auto channels = RandomChannels(3, 1000, 3);
  const DataSet set = SampledSet(channels);
  Request request = RequestOf(kCases[0]);
  Plan plan(set, nullptr, request);
  std::vector<double> r(plan.values()), sum(plan.values()), count(plan.values()),
      trial(plan.trial_values());
  ResultBuffers into;
  into.r = r.data();
  into.sum = sum.data();
  into.trial_sum = into.trial_count = trial.data();
  struct Case {
    const char* name;
    std::vector<std::vector<double>> data;
    bool count_given;
    const char* message;
  };
  const Case cases[] = {
      {"count missing", channels, false, "buffers: count is needed by this plan but is null"},
      {"a fourth channel", RandomChannels(4, 1000, 3), true,
       "the data sets do not have the plan's shape: 4 x 4 sets in 5 trials, planned for 3 x 3 "
       "in 5"},
      {"a sixth trial", RandomChannels(3, 1100, 3), true,
       "the data sets do not have the plan's shape: 3 x 3 sets in 6 trials, planned for 3 x 3 "
       "in 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    into.count = c.count_given ? count.data() : nullptr;
    const DataSet other = SampledSet(c.data);
    try {
      plan.Execute(other, nullptr, into);
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // The plan still runs on data of its shape after a refusal.
  into.count = count.data();
  plan.Execute(set, nullptr, into);
  const Result whole = Compute(set, nullptr, request);
  EXPECT_TRUE(SameBits(r.data(), whole.r));
}

// A stamp in other units than T asks for a trial table no machine holds:
// refused as invalid with what it asked for, not as out of memory, and
// before any of it is allocated.
TEST(Plan, ATrialTableBeyondTheMachinesMemoryIsAnInvalidRequest) {
  const std::vector<std::vector<std::int64_t>> trains = {{0, 5, 999999999999999}, {3, 7}};
  const Error error = RefusalOf(EventSet(trains), nullptr, ClassicRequest(5, Trials::Fixed(1000)));
  EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
  const std::string message = error.what();
  EXPECT_EQ(message.rfind("trials: T = 1000 over [0, 1000000000000000) asks for 1000000000000 "
                          "trials, whose tables alone (",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("are the stamps in sampling units?"), std::string::npos) << message;
}

// The calls of tests/agreement/cases.txt, which the Python package and the
// MATLAB/Octave functions read too: the same outcome from the library, and
// a refusal of the same argument at the same positions.

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::stringstream split(text);
  for (std::string field; std::getline(split, field, separator);) {
    const std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
  }
  return fields;
}

// "on:off,on:off" as pairs of integers.
std::vector<std::pair<std::int64_t, std::int64_t>> Couples(const std::string& text) {
  std::vector<std::pair<std::int64_t, std::int64_t>> couples;
  for (const std::string& couple : Split(text, ',')) {
    const std::vector<std::string> ends = Split(couple, ':');
    couples.emplace_back(std::stoll(ends.at(0)), std::stoll(ends.at(1)));
  }
  return couples;
}

// One key=value of the table's parameters into the request, as a caller's
// conversion gives it (a whole float is its integer; a classic
// normalisation's number cast as it is, its name read by the library,
// which may refuse it).
void Apply(Request& request, const std::string& key, const std::string& value) {
  auto integer = [&] {
    const double number = std::stod(value);
    EXPECT_EQ(std::trunc(number), number) << key << "=" << value;
    return static_cast<std::int64_t>(number);
  };
  const Family family = request.family();
  if (key == "window" && family == Family::kScaled) {
    Scaled(request).window = static_cast<std::int32_t>(integer());
  } else if (key == "window") {
    Classic(request).window = static_cast<std::int32_t>(integer());
  } else if (key == "segment") {
    Scaled(request).segment = static_cast<std::int32_t>(integer());
  } else if (key == "trials") {
    if (value == "whole") {
      request.trials = Trials::Whole();
    } else if (value.find(':') != std::string::npos) {
      std::vector<TrialRange> ranges;
      for (const auto& [onset, offset] : Couples(value)) ranges.push_back({onset, offset});
      request.trials = Trials::List(std::move(ranges));
    } else {
      request.trials = Trials::Fixed(integer());
    }
  } else if (key == "normalize" && family == Family::kCcg) {
    const CcgNormalization kinds[] = {CcgNormalization::kCount, CcgNormalization::kPerReference,
                                      CcgNormalization::kRate, CcgNormalization::kExpected};
    for (CcgNormalization kind : kinds) {
      if (value == CcgNormalizationName(kind)) Ccg(request).normalize = kind;
    }
  } else if (key == "normalize") {
    const bool numbered = value.find_first_not_of("-0123456789") == std::string::npos;
    Classic(request).normalize = numbered
                                     ? static_cast<ClassicNormalization>(std::stoi(value))
                                     : ParseClassicNormalization(value);
  } else if (key == "pairs" && value == "upper") {
    request.upper_pairs = true;
  } else if (key == "pairs") {
    for (const auto& [a, b] : Couples(value)) {
      // A negative index as a caller's conversion to the unsigned index
      // gives it.
      request.pairs.push_back({static_cast<std::size_t>(a), static_cast<std::size_t>(b)});
    }
  } else if (key == "surrogate") {
    const SurrogateMethod methods[] = {SurrogateMethod::kShift, SurrogateMethod::kShuffle,
                                       SurrogateMethod::kJitter};
    for (SurrogateMethod method : methods) {
      if (value == SurrogateName(method)) request.surrogates.method = method;
    }
  } else if (key == "surrogates") {
    request.surrogates.count = integer();
  } else if (key == "jitter") {
    request.surrogates.jitter = integer();
  } else if (key == "alpha") {
    request.surrogates.alpha = std::stod(value);
  } else if (key == "seed") {
    request.surrogates.seed = static_cast<std::uint64_t>(integer());
  } else if (key == "bin") {
    Ccg(request).bin = static_cast<std::int32_t>(integer());
  } else if (key == "half") {
    Ccg(request).half = static_cast<std::int32_t>(integer());
  } else if (key == "span") {
    const auto span = Couples(value).at(0);
    request.trials = Trials::Whole({span.first, span.second});
  } else if (key == "sampling_rate") {
    Ccg(request).sampling_rate = std::stod(value);
  } else {
    ADD_FAILURE() << "unknown parameter " << key;
  }
}

// The request of a row: its family's parameters, then each key=value.
Request RowRequest(const std::string& family, const std::string& parameters) {
  Request request;
  if (family == "scaled") {
    request.parameters = ScaledParameters{};
  } else if (family == "classic") {
    request.parameters = ClassicParameters{};
  } else {
    EXPECT_EQ(family, "ccg");
    request.parameters = CcgParameters{};
    // The spike-train correlogram's default layout: the whole recording.
    request.trials = Trials::Whole();
  }
  for (const std::string& parameter : Split(parameters, ' ')) {
    const std::size_t equals = parameter.find('=');
    EXPECT_NE(equals, std::string::npos) << parameter;
    Apply(request, parameter.substr(0, equals), parameter.substr(equals + 1));
  }
  return request;
}

TEST(Agreement, TheTableOfCallsHasTheSameOutcomeInTheLibrary) {
  const std::string here = __FILE__;
  const std::string path =
      here.substr(0, here.rfind("/batch/tests/")) + "/tests/agreement/cases.txt";
  std::ifstream table(path);
  ASSERT_TRUE(table) << "cannot open " << path;
  std::vector<std::vector<double>> channels(2, std::vector<double>(100));
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 100; ++i) {
      channels[c][i] = std::sin(0.1 * static_cast<double>(i) * static_cast<double>(c + 1));
    }
  }
  const std::vector<std::vector<std::int64_t>> trains = {{1, 5, 9, 30, 44}, {2, 6, 40, 41}};
  const std::vector<std::vector<std::int64_t>> descending = {{1, 5, 9, 30, 44}, {2, 6, 4, 41}};
  const DataSet sampled = SampledSet(channels), events = EventSet(trains);
  const DataSet unsorted = EventSet(descending), none = EventSet({});
  const DataSet no_channels = DataSet::Sampled(std::vector<SampledChannel>{}, 100);
  auto set = [&](const std::string& kind) -> const DataSet* {
    if (kind == "sampled") return &sampled;
    if (kind == "events") return &events;
    if (kind == "descending") return &unsorted;
    if (kind == "none") return &none;
    if (kind == "nochannels") return &no_channels;
    EXPECT_EQ(kind, "-");
    return nullptr;
  };
  int read = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, '|');
    ASSERT_EQ(fields.size(), 6u) << line;
    SCOPED_TRACE(fields[0]);
    const DataSet* a = set(fields[2]);
    const DataSet* b = set(fields[3]);
    const std::string& outcome = fields[5];
    if (outcome.rfind("refused ", 0) == 0) {
      std::istringstream words(outcome.substr(8));
      std::string argument, positions;
      words >> argument >> positions;
      std::string text;
      std::getline(words >> std::ws, text);
      std::vector<std::int64_t> expected;
      if (positions != "-") {
        for (const std::string& p : Split(positions, ',')) expected.push_back(std::stoll(p));
      }
      // Refused where the request is made (a name the library does not
      // know) or by the plan.
      const Error error = [&] {
        try {
          return RefusalOf(*a, b, RowRequest(fields[1], fields[4]));
        } catch (const Error& refused) {
          return refused;
        }
      }();
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(error.argument(), argument) << error.what();
      EXPECT_EQ(error.positions(), expected) << error.what();
      // The library's own rendering: base 0, its own names.
      const Error rendered(ErrorKind::kInvalidArgument, argument, text, expected);
      EXPECT_EQ(std::string(error.what()), rendered.what());
    } else if (outcome.rfind("same as ", 0) == 0) {
      // The values of the call with the parameter given another way.
      const std::string other = outcome.substr(8);
      const std::size_t equals = other.find('=');
      ASSERT_NE(equals, std::string::npos) << other;
      std::string parameters;
      for (const std::string& parameter : Split(fields[4], ' ')) {
        const bool replaced = parameter.rfind(other.substr(0, equals + 1), 0) == 0;
        parameters += (parameters.empty() ? "" : " ") + (replaced ? other : parameter);
      }
      EXPECT_TRUE(SameBits(Compute(*a, b, RowRequest(fields[1], fields[4])).r,
                           Compute(*a, b, RowRequest(fields[1], parameters)).r));
    } else {
      ASSERT_EQ(outcome.rfind("ok ", 0), 0u) << outcome;
      std::size_t bins = 0, pairs = 0;
      std::istringstream(outcome.substr(3)) >> bins >> pairs;
      const Result result = Compute(*a, b, RowRequest(fields[1], fields[4]));
      EXPECT_EQ(result.bins, bins);
      EXPECT_EQ(result.pair_count(), pairs);
    }
    ++read;
  }
  EXPECT_GT(read, 0);
}

// A front end shows the library's refusal with its own names and index
// base: the same argument and positions, counted from 1 here, in a host
// that calls the sets "A" and "B" and the pairs "option 'Pairs'".
TEST(Errors, AFrontEndRendersARefusalInItsOwnBaseAndNames) {
  const auto host = [](const std::string& name) -> std::string {
    if (name == "a") return "A";
    if (name == "b") return "B";
    if (name == "pairs") return "option 'Pairs'";
    return name;
  };
  const std::vector<std::vector<std::int64_t>> trains = {{1, 5, 9}, {3, 8, 20}};
  const std::vector<std::vector<std::int64_t>> descending = {{1, 5, 9}, {3, 8, 7, 20}};
  const std::vector<std::vector<double>> channels(1, std::vector<double>(50));
  const DataSet events = EventSet(trains), unsorted = EventSet(descending);
  const DataSet sampled = SampledSet(channels);
  const Request request = ClassicRequest(2, Trials::Fixed(20));
  Request listed = request;
  listed.pairs = {{0, 0}, {0, 2}};
  Request ranges = request;
  ranges.trials = Trials::List({{0, 10}, {9, 4}});
  struct Case {
    const char* name;
    const DataSet* a;
    const DataSet* b;
    const Request* request;
    const char* argument;
    std::vector<std::int64_t> positions;
    const char* library;  // what()
    const char* host;     // Text(1, host)
  } cases[] = {
      {"a descent in b", &events, &unsorted, &request, "b", {1, 2},
       "b: train 1 is not ascending: stamp 7 at position 2 follows 8",
       "B: train 2 is not ascending: stamp 7 at position 3 follows 8"},
      {"a pair past the end", &events, nullptr, &listed, "pairs", {1, 0, 2},
       "pairs: pair 1 (0, 2) is out of range: A holds 2, B holds 2",
       "option 'Pairs': pair 2 (1, 3) is out of range: A holds 2, B holds 2"},
      {"a reversed range", &events, nullptr, &ranges, "trials", {1},
       "trials: range 1 ends (4) before it begins (9)",
       "trials: range 2 ends (4) before it begins (9)"},
      {"sampled against events", &sampled, &events, &request, "b", {},
       "b: sampled channels against event trains is not a method of its own; put the event "
       "trains first (a) and the sampled channels second (b)",
       "B: sampled channels against event trains is not a method of its own; put the event "
       "trains first (A) and the sampled channels second (B)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = RefusalOf(*c.a, c.b, *c.request);
    EXPECT_EQ(error.argument(), c.argument);
    EXPECT_EQ(error.positions(), c.positions);
    EXPECT_EQ(std::string(error.what()), c.library);
    EXPECT_EQ(error.Text(1, host), c.host);
    // A copy (as a rethrow makes) renders the same.
    const Error copy = error;
    EXPECT_EQ(copy.Text(1, host), c.host);
  }
  // A message made whole names nothing: rendered as it is, braces and all.
  const Error whole(ErrorKind::kOutOfMemory, "the {b} of {0} and {X}");
  EXPECT_EQ(whole.argument(), "");
  EXPECT_EQ(whole.Text(1, host), "the {b} of {0} and {X}");
  // A placeholder past the positions, or not a name, stays as written.
  const Error odd(ErrorKind::kInvalidArgument, "a", "train {0}, {3}, {B} and {}", {4});
  EXPECT_EQ(odd.Text(1, host), "A: train 5, {3}, {B} and {}");
  EXPECT_EQ(std::string(odd.what()), "a: train 4, {3}, {B} and {}");
  // The largest position, counted from 1, is past the signed range.
  const Error largest(ErrorKind::kInvalidArgument, "pairs", "pair {0}",
                      {std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(largest.Text(1, host), "option 'Pairs': pair 9223372036854775808");
}

}  // namespace
}  // namespace corrkit::testing
