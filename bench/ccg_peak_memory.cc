// Peak resident memory of the spike-train correlograms of every pair of
// many units, beside the size of their result: ccg_peak_memory [units]
// [threads] (defaults 400, all cores; sizes in MiB). Poisson units at 5 Hz
// over 1000 s with 30 kHz stamps, +-50 ms in 1 ms centred bins (B = 30,
// K = 50), the whole recording as one trial. Prints the peak before the
// call (the recording alone), after it, the result's bytes and the call's
// wall time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/workloads.h"
#include "corrkit/corrkit.h"

using corrkit::bench::PeakMegabytes;

int main(int argc, char** argv) {
  const std::size_t units = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::int64_t span = 1000 * 30000;
  const auto trains = corrkit::bench::PoissonTrains(units, 5.0 / 30000.0, span);
  std::size_t spikes = 0;
  const corrkit::DataSet set = corrkit::bench::EventSetOf(trains, spikes);
  const corrkit::Request request = corrkit::bench::UnitsCcg({0, span});
  corrkit::RunOptions run;
  run.threads = threads;

  std::printf("units %zu, spikes %zu, threads %d\n", units, spikes,
              threads > 0 ? threads : corrkit::DefaultThreadCount());
  const double before = PeakMegabytes();
  std::printf("peak RSS before the call: %.1f MiB\n", before);
  const auto start = std::chrono::steady_clock::now();
  const corrkit::Result result = corrkit::Compute(set, nullptr, request, run);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double result_mib = static_cast<double>(result.r.size()) * 8 / 1048576.0;
  const double after = PeakMegabytes();
  std::printf("call: %.1f ms\n", 1e3 * took.count());
  std::printf("result r: %zu values, %.1f MiB\n", result.r.size(), result_mib);
  std::printf("peak RSS after the call: %.1f MiB (%.1f MiB above the recording, %.3f x the result)\n",
              after, after - before, (after - before) / result_mib);
  return 0;
}
