// A plan made once and run several times into the caller's memory: every
// run reads the data as they are at that run, writes every value of the
// caller's arrays, and gives the plug-in engines' rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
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
      plan.Execute(set, nullptr, into, RunOptions{1 + run, {}, nullptr, {}});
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
// MATLAB/Octave functions read too: the same outcome from the library.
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
  const DataSet sampled = SampledSet(channels), events = EventSet(trains), none = EventSet({});
  int read = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '|');) {
      const std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
      fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    ASSERT_EQ(fields.size(), 6u) << line;
    SCOPED_TRACE(fields[0]);
    // The request's integers: a whole float is its integer, as a caller's
    // conversion gives it.
    const double window = std::stod(fields[2]);
    ASSERT_EQ(std::trunc(window), window);
    Request request = ClassicRequest(static_cast<std::int32_t>(window),
                                     Trials::Fixed(std::stoll(fields[3])));
    const DataSet& a = fields[1] == "sampled" ? sampled : fields[1] == "events" ? events : none;
    const std::string& outcome = fields[5];
    // A normalisation by its number, cast as it is, or by its name, which
    // the library reads (and refuses when it knows no such name).
    const std::string& normalize = fields[4];
    const bool numbered = normalize.find_first_not_of("-0123456789") == std::string::npos;
    std::string refused;
    if (numbered) {
      Classic(request).normalize = static_cast<ClassicNormalization>(std::stoi(normalize));
    } else {
      try {
        Classic(request).normalize = ParseClassicNormalization(normalize);
      } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
        refused = error.what();
      }
    }
    if (outcome.rfind("refused ", 0) == 0) {
      const Error error = refused.empty() ? RefusalOf(a, nullptr, request)
                                          : Error(ErrorKind::kInvalidArgument, refused);
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
      EXPECT_NE(std::string(error.what()).find(outcome.substr(8)), std::string::npos)
          << error.what();
    } else if (outcome.rfind("same as ", 0) == 0) {
      ASSERT_EQ(refused, "") << outcome;
      Request numbered_request = request;
      Classic(numbered_request).normalize =
          static_cast<ClassicNormalization>(std::stoi(outcome.substr(8)));
      EXPECT_TRUE(SameBits(Compute(a, nullptr, request).r,
                           Compute(a, nullptr, numbered_request).r));
    } else {
      ASSERT_EQ(refused, "") << outcome;
      ASSERT_EQ(outcome.rfind("ok ", 0), 0u) << outcome;
      std::size_t bins = 0, pairs = 0;
      std::istringstream(outcome.substr(3)) >> bins >> pairs;
      const Result result = Compute(a, nullptr, request);
      EXPECT_EQ(result.bins, bins);
      EXPECT_EQ(result.pair_count(), pairs);
    }
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace corrkit::testing
