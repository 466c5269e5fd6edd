// Writes the seed corpus of the fuzz targets: argument lists taken from the
// test cases of both families (six arguments for the scaled plug-ins, five
// for the classic ones), including refused and wrong-count calls.
//
//   corrkit_fuzz_seeds <folder>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzzing/argument_codec.h"

namespace {

using corrkit::ArgumentClass;
using corrkit::testing::TestArray;

TestArray S(double v) { return TestArray::Scalar(v); }
// Takes a vector by value, so a table entry can pass either a braced list or one of the named
// vectors, which stays intact for later entries.
TestArray Row(std::vector<double> v) { return TestArray::Row(v); }

// Builds the table from fixed formulas with no random source. Position decides the file name in
// main: the 13 scaled entries become seed_0 to seed_12, the 11 classic ones seed_13 to seed_23 and
// the wrong counts seed_24 to seed_26, so an insertion renumbers what follows.
std::vector<std::vector<TestArray>> Seeds() {
  std::vector<double> ramp, ones;
  for (int i = 1; i <= 10; ++i) ramp.push_back(i);
  for (int i = 0; i < 6; ++i) ones.push_back(1);
  std::vector<double> long_a, long_b;
  // A sine plus a sawtooth of period 7, and a cosine plus one of period 5, so the two signals
  // differ in shape; long_a stays within -3 to 9, long_b within -2 to 6.
  for (int i = 0; i < 400; ++i) {
    long_a.push_back(std::sin(i * 0.37) * 3 + i % 7);
    long_b.push_back(std::cos(i * 0.21) * 2 + i % 5);
  }
  std::vector<double> stamps;
  // 67 ascending stamps, 0, 3, ... 198, all inside the 400 samples they are paired with.
  for (int i = 0; i < 200; i += 3) stamps.push_back(i);
  return {
      // Scaled plug-ins: S, W, T, first vector, second vector, flag.
      {S(4), S(1), S(8), Row({1, 5, 2, 3, 7, 4, 6, 8}), Row({2, 4, 1, 3, 8, 6, 5, 7}), S(0)},
      {S(5), S(2), S(100), Row({10, 12, 13}), Row({11, 13}), S(0)},
      {S(5), S(1), S(100), Row({0, 3, 5, 6}), Row({1, 3, 6, 9}), S(1)},
      {S(4), S(3), S(100), Row({3}), Row({0}), S(0)},
      {S(2), S(3), S(10), Row({9}), Row({11}), S(0)},
      {S(4), S(1), S(8), Row({1, 5}), Row({1, 5, 2, 3, 7, 4, 6, 8}), S(0)},
      {S(25), S(10), S(100), Row(long_a), Row(long_b), S(1)},
      {S(20), S(30), S(100), Row(stamps), Row(long_b), S(0)},
      {S(5), S(11), S(10), Row({1, 2}), Row({1, 2}), S(0)},
      {S(-2), S(-3), S(10), Row({1, 2}), Row({1, 2}), S(0)},
      {S(2), S(3), S(10), TestArray::Empty(), Row({1, 2, 3}), S(0)},
      {S(2), S(3), S(10), TestArray::Column({1, 2, 3}), Row({1, 2, 3}), S(0)},
      {S(2), S(3), S(10), TestArray::Other(1, 3), Row({1, 2, 3}), S(0)},
      // Classic plug-ins: W, T, first vector, second vector, flag.
      {S(1), S(4), Row({1, 2, 3, 4, 5, 6}), Row(ones), S(0)},
      {S(3), S(3), Row({1, 2}), Row({3, 4}), S(3)},
      {S(2), S(100), Row({10}), Row({8, 10, 11, 13}), S(1)},
      {S(6), S(100), Row({95}), Row({99, 101}), S(0)},
      {S(1), S(10), Row({2, 5}), Row(ramp), S(1)},
      {S(10), S(10), Row({2, 15, 25}), Row(long_a), S(0)},
      {S(50), S(100), Row(stamps), Row(long_a), S(2.9)},
      {S(-3), S(-2), Row({1}), Row({1}), S(0)},
      {S(5), S(4), Row({1}), Row({1}), S(0)},
      {S(1), S(4), Row({1}), TestArray::Empty(), S(0)},
      {S(1), S(4), TestArray::Of<std::int32_t>(ArgumentClass::kInt32, 1, 3, {1, 2, 3}),
       TestArray::Of<float>(ArgumentClass::kSingle, 3, 1, {1, 2, 3}), S(1)},
      // Wrong argument counts.
      {},
      {S(1), S(2), S(3), S(4)},
      {S(1), S(2), S(3), S(4), S(5), S(6), S(7)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a file that could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const auto& seed : Seeds()) {
    const std::vector<std::uint8_t> bytes = corrkit::fuzzing::EncodeArguments(seed);
    const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(n++);
    // Binary mode keeps the encoded bytes untranslated, and an existing seed is overwritten. The
    // folder must already exist, since fopen creates none.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The null test comes first, so fwrite never gets a null file. A short write also counts as
    // failure, and the first failure ends the run, leaving earlier seeds in place.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
