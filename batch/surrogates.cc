#include "batch/surrogates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "batch/random.h"

namespace corrkit::batch {

namespace {

constexpr std::int64_t kDefaultSurrogates = 1000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The quantile q of the sorted values v[0 .. n) (n >= 1), linear between
// order statistics: h = (n - 1) q.
double Quantile(const double* v, std::size_t n, double q) {
  const double h = static_cast<double>(n - 1) * q;
  const auto low = static_cast<std::size_t>(std::floor(h));
  if (low + 1 >= n) return v[n - 1];
  return v[low] + (h - static_cast<double>(low)) * (v[low + 1] - v[low]);
}

}  // namespace

// Its tables are counted in WorkingBytes (a run on other data draws them
// again).
SurrogatePlan MakeSurrogatePlan(const Plan& plan, const SurrogateRequest& request) {
  SurrogatePlan out;
  out.method = request.method;
  out.alpha = request.alpha;
  out.seed = request.seed;
  if (request.method == SurrogateMethod::kNone) return out;
  // The request was checked against the plan when it was made.
  const std::size_t k_count = plan.trial_count();

  if (request.method == SurrogateMethod::kShift) {
    const auto shifts = static_cast<std::int64_t>(k_count) - 1;
    std::vector<std::int64_t> chosen(static_cast<std::size_t>(shifts));
    for (std::int64_t s = 0; s < shifts; ++s) chosen[static_cast<std::size_t>(s)] = s + 1;
    if (request.count > 0 && request.count < shifts) {
      // Shifts drawn without repetition: the first `count` of a random
      // permutation of 1 .. K-1.
      RandomStream stream(SubKey(request.seed, std::numeric_limits<std::uint64_t>::max()));
      for (std::int64_t i = 0; i < request.count; ++i) {
        const auto j = i + static_cast<std::int64_t>(stream.Below(static_cast<std::uint64_t>(shifts - i)));
        std::swap(chosen[static_cast<std::size_t>(i)], chosen[static_cast<std::size_t>(j)]);
      }
      chosen.resize(static_cast<std::size_t>(request.count));
    }
    out.shifts = std::move(chosen);
  } else if (request.method == SurrogateMethod::kShuffle) {
    const std::int64_t n = request.count > 0 ? request.count : kDefaultSurrogates;
    std::vector<std::size_t> order(k_count);
    for (std::int64_t s = 0; s < n; ++s) {
      // A uniform permutation without fixed points: Fisher-Yates, drawn
      // again until no trial meets itself (about e draws on average).
      RandomStream stream(SubKey(request.seed, static_cast<std::uint64_t>(s)));
      for (;;) {
        for (std::size_t k = 0; k < k_count; ++k) order[k] = k;
        for (std::size_t k = k_count - 1; k > 0; --k) {
          std::swap(order[k], order[static_cast<std::size_t>(stream.Below(k + 1))]);
        }
        bool fixed_point = false;
        for (std::size_t k = 0; k < k_count; ++k) fixed_point |= order[k] == k;
        if (!fixed_point) break;
      }
      out.partners.emplace_back(order.begin(), order.end());
    }
  } else {
    const std::int64_t n = request.count > 0 ? request.count : kDefaultSurrogates;
    out.jitters.resize(static_cast<std::size_t>(n));
    for (std::int64_t s = 0; s < n; ++s) {
      out.jitters[static_cast<std::size_t>(s)] = {request.jitter,
                                                  SubKey(request.seed, static_cast<std::uint64_t>(s))};
    }
  }
  out.count = std::max({out.shifts.size(), out.partners.size(), out.jitters.size()});
  return out;
}

void RunSurrogates(CorrelogramRunner& runner, const Plan& plan, const SurrogatePlan& surrogates,
                   std::size_t p, std::size_t first, std::size_t last, std::vector<double>& x,
                   const std::atomic<bool>& stop) {
  const PairIndex pair = plan.Pair(p);
  const std::size_t k_count = plan.trial_count();
  runner.SetStopFlag(&stop);
  for (std::size_t s = first; s < last; ++s) {
    if (stop.load(std::memory_order_relaxed)) return;
    runner.Begin();
    if (surrogates.method == SurrogateMethod::kJitter) {
      // Every trial with itself, the events jittered (B's trains, or A's
      // train against sampled B).
      for (std::size_t k = 0; k < k_count; ++k) {
        runner.AddTrial(pair, TrialPairing{k, k, -1, &surrogates.jitters[s]});
      }
    } else {
      // Trial k of A with its partner of B, over their common length.
      for (std::size_t k = 0; k < k_count; ++k) {
        const std::size_t b = surrogates.Partner(s, k, k_count);
        const std::int64_t common = std::min(plan.trials[k].event_end - plan.trials[k].onset,
                                             plan.trials[b].event_end - plan.trials[b].onset);
        runner.AddTrial(pair, TrialPairing{k, b, common, nullptr});
      }
    }
    if (stop.load(std::memory_order_relaxed)) return;  // sums cut short
    runner.Finish();
    runner.WriteRows(pair, x.data() + s * plan.bins, nullptr, nullptr);
  }
}

void ReduceSurrogates(const std::vector<double>& x, std::size_t count, std::size_t bins,
                      double alpha, const double* observed, const SurrogateRows& out,
                      std::vector<double>& scratch) {
  // The defined values of one lag (then the global band's distances), and
  // every lag's spread for the global band.
  scratch.resize(count + bins);
  double* const values = scratch.data();
  double* const sd = scratch.data() + count;
  for (std::size_t k = 0; k < bins; ++k) {
    // The defined surrogates of the lag, in order.
    std::size_t defined = 0;
    for (std::size_t s = 0; s < count; ++s) {
      const double v = x[s * bins + k];
      if (!std::isnan(v)) values[defined++] = v;
    }
    if (defined == 0) {
      out.mean[k] = out.lower[k] = out.upper[k] = kNaN;
      out.p[k] = kNaN;
      sd[k] = kNaN;
      out.corrected[k] = kNaN;
      continue;
    }
    // Mean and standard deviation over them, in order.
    double sum = 0.0;
    for (std::size_t s = 0; s < defined; ++s) sum += values[s];
    const double m = sum / static_cast<double>(defined);
    double squares = 0.0;
    for (std::size_t s = 0; s < defined; ++s) squares += (values[s] - m) * (values[s] - m);
    sd[k] = defined > 1 ? std::sqrt(squares / static_cast<double>(defined - 1)) : 0.0;
    out.mean[k] = m;
    out.corrected[k] = observed[k] - m;
    if (std::isnan(observed[k])) {
      out.p[k] = kNaN;
    } else {
      const double distance = std::fabs(observed[k] - m);
      std::size_t extreme = 0;
      for (std::size_t s = 0; s < defined; ++s) extreme += std::fabs(values[s] - m) >= distance;
      out.p[k] = static_cast<double>(1 + extreme) / static_cast<double>(1 + defined);
    }
    std::sort(values, values + defined);
    out.lower[k] = Quantile(values, defined, alpha / 2.0);
    out.upper[k] = Quantile(values, defined, 1.0 - alpha / 2.0);
  }
  // Global band: every surrogate's largest standardised distance over the
  // lags where it has a value and the spread is positive.
  std::size_t n = 0;
  for (std::size_t s = 0; s < count; ++s) {
    double largest = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < bins; ++k) {
      const double v = x[s * bins + k];
      if (std::isnan(v) || !(sd[k] > 0.0)) continue;
      largest = std::max(largest, std::fabs(v - out.mean[k]) / sd[k]);
      any = true;
    }
    if (any) values[n++] = largest;
  }
  std::sort(values, values + n);
  const double q = n > 0 ? Quantile(values, n, 1.0 - alpha) : 0.0;
  // The observed correlogram's own largest distance on the same lags, and
  // the share of surrogates at least as far: the max-statistic p-value of
  // the whole correlogram, with the +1 that keeps it a valid p-value.
  double observed_largest = 0.0;
  bool observed_any = false;
  for (std::size_t k = 0; k < bins; ++k) {
    if (std::isnan(observed[k]) || !(sd[k] > 0.0)) continue;
    observed_largest = std::max(observed_largest, std::fabs(observed[k] - out.mean[k]) / sd[k]);
    observed_any = true;
  }
  if (observed_any && n > 0) {
    const auto at_least = static_cast<std::size_t>(
        values + n - std::lower_bound(values, values + n, observed_largest));
    *out.global_p = static_cast<double>(1 + at_least) / static_cast<double>(1 + n);
  } else {
    *out.global_p = kNaN;
  }
  for (std::size_t k = 0; k < bins; ++k) {
    if (std::isnan(out.mean[k])) {
      out.global_lower[k] = out.global_upper[k] = kNaN;
    } else {
      out.global_lower[k] = out.mean[k] - q * sd[k];
      out.global_upper[k] = out.mean[k] + q * sd[k];
    }
  }
}

}  // namespace corrkit::batch
