// The engine's share of a plug-in call: times one engine's Setup and Compute
// on the arguments of a call, as the entry frame hands them over (samples
// rounded to single precision, time stamps truncated to 32-bit integers),
// with the inputs already converted. Beside the time of the whole call from
// Octave, it shows what the call spends outside the engine.
//
//   engine_time <Plugin> <first.f64> <second.f64> <repetitions> <scalar>... <flag>
//
// The two files hold the input vectors as raw little-endian doubles; the
// scalars are the leading parameters (S, W, T or W, T) and the flag. Prints
// the best time of the repetitions in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/engine_steps.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_events/coincidence_correlogram.h"
#include "rawcorr_mixed/triggered_average.h"
#include "segcorr_analog/sample_pair_engine.h"
#include "segcorr_events/event_pair_engine.h"
#include "segcorr_mixed/mixed_pair_engine.h"

namespace corrkit {
namespace {

std::vector<double> ReadDoubles(const char* path) {
  std::vector<double> values;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "engine_time: cannot open %s\n", path);
    std::exit(2);
  }
  double buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, sizeof(double), 4096, file)) > 0) {
    values.insert(values.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return values;
}

void Convert(const std::vector<double>& in, std::vector<float>& out) {
  out.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = ToSample(in[i]);
}
void Convert(const std::vector<double>& in, std::vector<std::int32_t>& out) {
  out.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = TruncateToInt32(in[i]);
}

template <class Engine>
double BestMilliseconds(const std::vector<double>& first_in, const std::vector<double>& second_in,
                        int repetitions, const std::vector<double>& scalars) {
  constexpr int kScalars = Engine::kLeadingScalars;
  if (static_cast<int>(scalars.size()) != kScalars + 1) {
    std::fprintf(stderr, "engine_time: expected %d scalars and a flag\n", kScalars);
    std::exit(2);
  }
  std::vector<typename Engine::FirstElement> first;
  std::vector<typename Engine::SecondElement> second;
  Convert(first_in, first);
  Convert(second_in, second);
  std::int32_t p[3] = {0, 0, 0};
  for (int i = 0; i < kScalars; ++i) p[i] = TruncateToInt32(scalars[static_cast<std::size_t>(i)]);
  const std::int32_t flag = TruncateToInt32(scalars.back());
  double best = 1e300;
  float sink = 0.0f;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    Engine engine;
    std::int32_t error = 0;
    SetupEngine(engine, p, error);
    if (error != 0) {
      std::fprintf(stderr, "engine_time: parameters rejected\n");
      std::exit(2);
    }
    engine.Compute(first.data(), static_cast<std::int32_t>(first.size()), second.data(),
                   static_cast<std::int32_t>(second.size()), flag);
    sink += static_cast<float>(engine.Correlogram()[0]);
    const auto stop = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
  }
  if (sink == 12345.678f) std::printf(" ");
  return best;
}

}  // namespace
}  // namespace corrkit

int main(int argc, char** argv) {
  using namespace corrkit;
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: engine_time <Plugin> <first.f64> <second.f64> <repetitions> "
                 "<scalar>... <flag>\n");
    return 2;
  }
  const std::string plugin = argv[1];
  const std::vector<double> first = ReadDoubles(argv[2]);
  const std::vector<double> second = ReadDoubles(argv[3]);
  const int repetitions = std::max(1, std::atoi(argv[4]));
  std::vector<double> scalars;
  for (int i = 5; i < argc; ++i) scalars.push_back(std::strtod(argv[i], nullptr));
  double ms = -1.0;
  if (plugin == "SegcorrAnalog") ms = BestMilliseconds<SamplePairEngine>(first, second, repetitions, scalars);
  if (plugin == "SegcorrEvents") ms = BestMilliseconds<EventPairEngine>(first, second, repetitions, scalars);
  if (plugin == "SegcorrMixed") ms = BestMilliseconds<MixedPairEngine>(first, second, repetitions, scalars);
  if (plugin == "RawcorrAnalog") ms = BestMilliseconds<LaggedProductCorrelogram>(first, second, repetitions, scalars);
  if (plugin == "RawcorrEvents") ms = BestMilliseconds<CoincidenceCorrelogram>(first, second, repetitions, scalars);
  if (plugin == "RawcorrMixed") ms = BestMilliseconds<TriggeredAverage>(first, second, repetitions, scalars);
  if (ms < 0.0) {
    std::fprintf(stderr, "engine_time: unknown plug-in %s\n", plugin.c_str());
    return 2;
  }
  std::printf("%.6f\n", ms);
  return 0;
}
