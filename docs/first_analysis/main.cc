// The first analysis: every pair of four LFP channels, channel 1 repeating
// channel 0 three samples (3 ms) later.
#include <corrkit/corrkit.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

int main() {
  const std::int64_t length = 50 * 2000;  // 50 trials of 2 s at 1 kHz
  std::mt19937_64 generator(0);
  std::normal_distribution<double> noise;
  std::vector<std::vector<double>> lfp(4, std::vector<double>(length));
  for (auto& channel : lfp) {
    for (double& x : channel) x = noise(generator);
  }
  for (std::int64_t t = length - 1; t >= 3; --t) lfp[1][t] += lfp[0][t - 3];  // 3 ms later

  const double* channels[] = {lfp[0].data(), lfp[1].data(), lfp[2].data(), lfp[3].data()};
  corrkit::Request request;
  // Pearson coefficients in segments of S = 25 ms, lags -50..50:
  corrkit::ScaledParameters& scaled = request.parameters.emplace<corrkit::ScaledParameters>();
  scaled.segment = 25;
  scaled.window = 50;
  request.trials = corrkit::Trials::Fixed(2000);
  try {
    const corrkit::Result result =
        corrkit::Compute(corrkit::DataSet::Sampled(channels, 4, length), nullptr, request);
    const double* r = result.R(result.PairOf(0, 1));  // 101 values, lag -50 first
    std::size_t peak = 0;
    for (std::size_t k = 1; k < result.bins; ++k) {
      if (r[k] > r[peak]) peak = k;
    }
    const int lag = static_cast<int>(peak) - result.window;
    std::printf("%s: %zu pairs; channel 0 x channel 1 peaks at lag %d\n",
                corrkit::MethodName(result.method), result.pair_count(), lag);
    return result.pair_count() == 16 && lag == 3 ? 0 : 1;
  } catch (const corrkit::Error& error) {
    std::fprintf(stderr, "corrkit: %s\n", error.what());
    return 1;
  }
}
