// All pairs of three channels through the installed library: a channel
// against itself at lag 0 has the coefficient 1 in every segment. And its
// connection test: of two flat correlograms, the one with a tall bin 3
// bins after the reference is an excitatory connection peaking there.
#include <corrkit/connections.h>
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
  request.parameters = corrkit::ScaledParameters{20, 5};  // S, W
  request.trials = corrkit::Trials::Fixed(100);
  try {
    const corrkit::Result result = corrkit::Compute(lfp, nullptr, request);
    const double lag0 = result.R(result.PairOf(1, 1))[5];
    std::printf("%s: %zu pairs, r(1,1) at lag 0 = %.6f\n", corrkit::MethodName(result.method),
                result.pair_count(), lag0);
    if (result.pair_count() != 9 || !(std::fabs(lag0 - 1.0) < 1e-6)) return 1;

    const std::size_t bins = 201, centre = 100;
    std::vector<double> counts(2 * bins, 12.0);
    counts[bins + centre + 3] = 60.0;
    const std::int64_t reference[] = {5000, 5000};
    const corrkit::ConnectionResult tested =
        corrkit::TestConnections(counts.data(), 2, bins, reference, corrkit::ConnectionOptions{});
    const corrkit::ConnectionFinding& found = tested.excitatory[1];
    std::printf("connections: pair 0 %s, pair 1 %s at lag %d (p = %.3g)\n",
                corrkit::ConnectionKindName(tested.excitatory[0].kind),
                corrkit::ConnectionKindName(found.kind), found.peak_lag, found.p);
    const bool flat_one = tested.excitatory[0].kind == corrkit::ConnectionKind::kNone &&
                          tested.inhibitory[0].kind == corrkit::ConnectionKind::kNone;
    return flat_one && found.kind == corrkit::ConnectionKind::kExcitatory && found.peak_lag == 3 &&
                   tested.p_excess.size() == 2 * bins
               ? 0
               : 1;
  } catch (const corrkit::Error& error) {
    std::printf("corrkit error: %s\n", error.what());
    return 1;
  }
}
