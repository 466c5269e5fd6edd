// Results recorded bit for bit in tests/golden/results.txt. The same file is
// checked by this test in every build (Release, sanitizers) and by the Octave
// test test_determinism.m through the .mex files, so all builds must give the
// same bits, and any change of a single result bit shows up here.
//
// Each line: plug-in, its scalars, flag, then for each vector its kind
// (samples or stamps), seed and length, then the result's element count and
// elements as 16-digit hexadecimal IEEE-754 patterns, column by column. The
// inputs come from a 32-bit linear congruential generator that the Octave
// test reproduces exactly.
//
// CORRKIT_WRITE_GOLDEN=<file> rewrites the file from the current build
// (only after a deliberate change of results).

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin_table.h"

#ifndef CORRKIT_GOLDEN_FILE
#error "CORRKIT_GOLDEN_FILE must name tests/golden/results.txt"
#endif

namespace corrkit {
namespace {

using testing::RecordingHost;
using testing::TestArray;

struct Case {
  std::string plugin;
  std::vector<double> scalars;  // leading scalars, then the flag
  std::string kind_a;
  std::uint32_t seed_a;
  int n_a;
  std::string kind_b;
  std::uint32_t seed_b;
  int n_b;
};

// Samples in [-4, 4) and ascending time stamps with gaps of 1 to 30 units,
// both exact in double so that the Octave test builds the same inputs.
std::vector<double> Generate(const std::string& kind, std::uint32_t seed, int n) {
  std::vector<double> values;
  std::uint32_t x = seed;
  double time = 0;
  for (int i = 0; i < n; ++i) {
    x = 1664525u * x + 1013904223u;
    const double u = static_cast<double>(x) / 4294967296.0;
    if (kind == "samples") {
      values.push_back((u - 0.5) * 8.0);
    } else {
      time += 1.0 + static_cast<double>(static_cast<int>(u * 30.0));
      values.push_back(time);
    }
  }
  return values;
}

std::vector<Case> Cases() {
  return {
      {"SegcorrAnalog", {25, 10, 100, 0}, "samples", 1, 1000, "samples", 2, 950},
      {"SegcorrAnalog", {7, 30, 60, 1}, "samples", 3, 600, "samples", 3, 600},
      {"SegcorrEvents", {20, 15, 200, 0}, "stamps", 4, 300, "stamps", 5, 320},
      {"SegcorrEvents", {5, 40, 100, 1}, "stamps", 6, 200, "stamps", 6, 200},
      {"SegcorrMixed", {25, 10, 200, 0}, "stamps", 7, 150, "samples", 8, 2000},
      {"SegcorrMixed", {10, 20, 100, 1}, "stamps", 9, 120, "samples", 10, 1500},
      {"RawcorrAnalog", {20, 100, 0}, "samples", 11, 1000, "samples", 12, 1000},
      {"RawcorrAnalog", {50, 200, 1}, "samples", 13, 900, "samples", 14, 700},
      {"RawcorrAnalog", {15, 80, 2}, "samples", 15, 800, "samples", 16, 800},
      {"RawcorrAnalog", {15, 80, 3}, "samples", 15, 800, "samples", 16, 800},
      {"RawcorrEvents", {30, 500, 0}, "stamps", 17, 400, "stamps", 18, 400},
      {"RawcorrEvents", {30, 500, 1}, "stamps", 17, 400, "stamps", 18, 400},
      {"RawcorrMixed", {40, 300, 1}, "stamps", 19, 100, "samples", 20, 3000},
      {"RawcorrMixed", {40, 300, 0}, "stamps", 21, 100, "samples", 22, 3000},
  };
}

std::vector<double> RunCase(const Case& c) {
  Outcome (*run)(Host&) = nullptr;
  for (const PluginCase& plugin : PluginCases()) {
    if (c.plugin == plugin.name) run = plugin.run;
  }
  if (run == nullptr) {
    ADD_FAILURE() << "unknown plug-in " << c.plugin;
    return {};
  }
  std::vector<TestArray> arguments;
  for (std::size_t i = 0; i + 1 < c.scalars.size(); ++i) {
    arguments.push_back(TestArray::Scalar(c.scalars[i]));
  }
  arguments.push_back(TestArray::Row(Generate(c.kind_a, c.seed_a, c.n_a)));
  arguments.push_back(TestArray::Row(Generate(c.kind_b, c.seed_b, c.n_b)));
  arguments.push_back(TestArray::Scalar(c.scalars.back()));
  RecordingHost host(arguments);
  EXPECT_EQ(run(host), Outcome::kPublished);
  return host.result_data();
}

std::string Describe(const Case& c) {
  std::ostringstream out;
  out << c.plugin << " " << c.scalars.size();
  for (double v : c.scalars) out << " " << v;
  out << " " << c.kind_a << " " << c.seed_a << " " << c.n_a << " " << c.kind_b << " "
      << c.seed_b << " " << c.n_b;
  return out.str();
}

std::string Hex(const std::vector<double>& values) {
  std::ostringstream out;
  out << values.size();
  for (double v : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[20];
    std::snprintf(text, sizeof text, " %016" PRIx64, bits);
    out << text;
  }
  return out.str();
}

TEST(Determinism, ResultsMatchTheRecordedBitsAndRepeat) {
  const std::vector<Case> cases = Cases();
  if (const char* path = std::getenv("CORRKIT_WRITE_GOLDEN")) {
    std::ofstream out(path);
    for (const Case& c : cases) out << Describe(c) << " " << Hex(RunCase(c)) << "\n";
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(CORRKIT_GOLDEN_FILE);
  ASSERT_TRUE(in) << "cannot read " << CORRKIT_GOLDEN_FILE;
  std::string line;
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    ASSERT_TRUE(std::getline(in, line));
    const std::string prefix = Describe(c) + " ";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << "case list and file disagree";
    const std::vector<double> first = RunCase(c);
    EXPECT_EQ(Hex(first), line.substr(prefix.size()));
    EXPECT_EQ(Hex(RunCase(c)), Hex(first)) << "a repeated call differs";
  }
}

}  // namespace
}  // namespace corrkit
