// What a plan reports for the spike-train correlograms of every pair of
// many units, the request of bench/octave/peak_memory.m (Poisson units at
// 5 Hz over 1000 s with 30 kHz stamps, 1 ms centred bins to +-50 ms: B =
// 30, K = 50, the whole recording as one trial): the result's bytes and
// the working memory a run on every core (and on one) takes beside it, for
// 300 and 600 units, so that a host's measured peak can be set against
// result + working memory.
//
//   plan_working_memory [--run] [units...]   (default units: 300 600)
//
// With --run, each call runs too (on every core, into a new Result) and the
// peak resident memory it added is printed beside the plan's sum; run one
// size per process for a clean peak.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/workloads.h"
#include "corrkit/corrkit.h"

int main(int argc, char** argv) {
  bool run = false;
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0) {
      run = true;
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {300, 600};
  const std::int64_t span = 1000 * 30000;
  const int cores = corrkit::DefaultThreadCount();
  const double mib = 1048576.0;
  for (const std::size_t units : sizes) {
    const auto trains = corrkit::bench::PoissonTrains(units, 5.0 / 30000.0, span);
    std::size_t spikes = 0;
    const corrkit::DataSet set = corrkit::bench::EventSetOf(trains, spikes);
    corrkit::Plan plan(set, nullptr, corrkit::bench::UnitsCcg());
    const double result = static_cast<double>(plan.result_bytes()) / mib;
    const double working = static_cast<double>(plan.working_bytes(cores)) / mib;
    std::printf("%zu units, %zu spikes: result %.2f MiB, working memory %.2f MiB on %d threads "
                "(%.2f MiB on 1), result + working %.2f MiB\n",
                units, spikes, result, working, cores,
                static_cast<double>(plan.working_bytes(1)) / mib, result + working);
    if (run) {
      const double before = corrkit::bench::PeakMegabytes();
      const corrkit::Result counts = plan.Execute();
      const double added = corrkit::bench::PeakMegabytes() - before;
      std::printf("  run: peak resident memory %.2f MiB above the inputs, "
                  "%.3f x result + working\n",
                  added, added / (result + working));
      (void)counts;
    }
  }
  return 0;
}
