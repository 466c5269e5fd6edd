// Peak resident memory of one all-pairs call over many spike trains, beside
// the size of its result: batch_peak_memory [units] [threads] [repeats]
// (defaults 1000, all cores, 1; sizes in MiB). The recording is that of batch_bench's
// spikes_all_pairs (Poisson units at 5 Hz over 1000 s in ms, W = 25, one
// trial). Prints the peak before the call (the recording alone), after it,
// the result's bytes, and the wall time of each call.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/workloads.h"
#include "corrkit/corrkit.h"

using corrkit::bench::PeakMegabytes;

int main(int argc, char** argv) {
  const std::size_t units = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
  const auto trains = corrkit::bench::PoissonTrains(units, 0.005, 1000000);
  std::size_t spikes = 0;
  const corrkit::DataSet set = corrkit::bench::EventSetOf(trains, spikes);
  corrkit::Request request;
  request.parameters = corrkit::ClassicParameters{25};
  request.trials = corrkit::Trials::Fixed(1000000);
  corrkit::RunOptions run;
  run.threads = threads;

  std::printf("units %zu, spikes %zu, threads %d\n", units, spikes,
              threads > 0 ? threads : corrkit::DefaultThreadCount());
  std::printf("peak RSS before the call: %.1f MiB\n", PeakMegabytes());
  double values = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const corrkit::Result result = corrkit::Compute(set, nullptr, request, run);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    values = static_cast<double>(result.r.size());
    std::printf("call %d: %.1f ms\n", r + 1, 1e3 * took.count());
  }
  std::printf("result r: %.0f values, %.1f MiB\n", values, values * 8 / 1048576.0);
  std::printf("peak RSS after the call: %.1f MiB\n", PeakMegabytes());
  return 0;
}
