// All pairs of three channels through the installed library: a channel
// against itself at lag 0 has the coefficient 1 in every segment.
#include <corrkit/corrkit.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  std::vector<std::vector<double>> channels(3, std::vector<double>(400));
  for (std::size_t c = 0; c < channels.size(); ++c) {
    for (std::size_t i = 0; i < channels[c].size(); ++i) {
      channels[c][i] = std::sin(0.1 * static_cast<double>(i * (c + 1))) + 0.01 * static_cast<double>(i % 7);
    }
  }
  const double* pointers[] = {channels[0].data(), channels[1].data(), channels[2].data()};
  const corrkit::DataSet lfp = corrkit::DataSet::Sampled(pointers, 3, 400);
  corrkit::Request request;
  request.family = corrkit::Family::kScaled;
  request.segment = 20;
  request.window = 5;
  request.trials = corrkit::Trials::Fixed(100);
  try {
    const corrkit::Result result = corrkit::Compute(lfp, nullptr, request);
    const double lag0 = result.R(result.PairOf(1, 1))[5];
    std::printf("%s: %zu pairs, r(1,1) at lag 0 = %.6f\n", corrkit::MethodName(result.method),
                result.pair_count(), lag0);
    return result.pair_count() == 9 && std::fabs(lag0 - 1.0) < 1e-6 ? 0 : 1;
  } catch (const corrkit::Error& error) {
    std::printf("corrkit error: %s\n", error.what());
    return 1;
  }
}
