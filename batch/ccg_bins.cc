#include "batch/ccg_bins.h"

#include <algorithm>
#include <limits>

namespace corrkit::batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sum of d for d = 0 .. x - 1.
std::int64_t Triangle(std::int64_t x) { return x * (x - 1) / 2; }

// sum over the lags d in [lo, hi) with |d| < L of (L - |d|): exact (the
// plan keeps lags below 2^29 and trials below 2^31, so every term fits).
std::int64_t LagWeight(std::int64_t lo, std::int64_t hi, std::int64_t length) {
  const std::int64_t a = std::max(lo, 1 - length), b = std::min(hi, length);
  if (a >= b) return 0;
  std::int64_t absolute = 0;
  if (a < 0) {
    const std::int64_t m = std::min<std::int64_t>(b, 0);
    absolute += Triangle(1 - a) - Triangle(1 - m);
  }
  if (b > 0) absolute += Triangle(b) - Triangle(std::max<std::int64_t>(a, 0));
  return (b - a) * length - absolute;
}

template <class Counter>
void AddLags(const CcgBins& bins, const Counter* origin, bool mirrored, std::int64_t first,
             std::int64_t last, double* binned) {
  const std::int64_t sign = mirrored ? -1 : 1;
  const std::size_t n = bins.count();
  // The first bin that ends after `first`; bins are contiguous and ascend.
  std::size_t k = static_cast<std::size_t>(
      std::upper_bound(bins.edges.begin() + 1, bins.edges.end(), first) - (bins.edges.begin() + 1));
  for (; k < n && bins.edges[k] <= last; ++k) {
    const std::int64_t lo = std::max(bins.edges[k], first);
    const std::int64_t hi = std::min(bins.edges[k + 1], last + 1);
    std::int64_t sum = 0;
    for (std::int64_t d = lo; d < hi; ++d) sum += origin[sign * d];
    // Exact integers: the order in which parts of a bin arrive does not
    // change the sum.
    binned[k] += static_cast<double>(sum);
  }
}

}  // namespace

std::int64_t CcgLagWindow(const CcgParameters& request) {
  const std::int64_t b = request.bin, k = request.half;
  return request.convention == BinConvention::kCentered ? k * b + (b - 1) / 2 : k * b;
}

CcgBins MakeCcgBins(const CcgParameters& request) {
  CcgBins bins;
  bins.request = request;
  bins.window = CcgLagWindow(request);
  const std::int64_t b = request.bin, half = request.half, w = bins.window;
  if (request.convention == BinConvention::kFloor) {
    for (std::int64_t k = -half; k <= half; ++k) bins.edges.push_back(k * b);
    for (std::int64_t k = -half; k < half; ++k) {
      bins.centres.push_back((static_cast<double>(k) + 0.5) * static_cast<double>(b));
    }
  } else {
    // Bin k >= 1 starts at the first lag that rounds up to it, k B - B / 2
    // (half away from zero); bin 0 at -floor((B - 1) / 2); the negative
    // bins mirror the positive ones: bin -k ends one past the negated
    // start of bin k.
    auto positive_end = [&](std::int64_t k) { return k < half ? (k + 1) * b - b / 2 : w + 1; };
    for (std::int64_t k = -half; k <= -1; ++k) bins.edges.push_back(1 - positive_end(-k));
    bins.edges.push_back(-((b - 1) / 2));
    for (std::int64_t k = 1; k <= half; ++k) bins.edges.push_back(k * b - b / 2);
    bins.edges.push_back(w + 1);
    for (std::int64_t k = -half; k <= half; ++k) {
      bins.centres.push_back(static_cast<double>(k) * static_cast<double>(b));
    }
  }
  for (std::size_t k = 0; k + 1 < bins.edges.size(); ++k) {
    bins.lag_counts.push_back(bins.edges[k + 1] - bins.edges[k]);
  }
  return bins;
}

void AddLagsToBins(const CcgBins& bins, const std::int64_t* origin, bool mirrored,
                   std::int64_t first, std::int64_t last, double* binned) {
  AddLags(bins, origin, mirrored, first, last, binned);
}

void AddLagsToBins(const CcgBins& bins, const std::int32_t* origin, bool mirrored,
                   std::int64_t first, std::int64_t last, double* binned) {
  AddLags(bins, origin, mirrored, first, last, binned);
}

void ExpectedPairs::Add(std::int64_t length, std::int64_t pairs) {
  if (length <= 0 || pairs <= 0) return;
  auto at = std::lower_bound(terms_.begin(), terms_.end(), length,
                             [](const std::pair<std::int64_t, double>& term, std::int64_t l) {
                               return term.first < l;
                             });
  if (at != terms_.end() && at->first == length) {
    at->second += static_cast<double>(pairs);
  } else {
    terms_.insert(at, {length, static_cast<double>(pairs)});
  }
}

void ExpectedPairs::Bins(const CcgBins& bins, double* expected) const {
  for (std::size_t k = 0; k < bins.count(); ++k) {
    double e = 0.0;
    for (const auto& [length, pairs] : terms_) {
      const std::int64_t weight = LagWeight(bins.edges[k], bins.edges[k + 1], length);
      if (weight == 0) continue;
      const auto l = static_cast<double>(length);
      e += pairs * static_cast<double>(weight) / (l * l);
    }
    expected[k] = e;
  }
}

void NormalizeCcgRow(const CcgBins& bins, double references, const ExpectedPairs* expected,
                     double* row, std::vector<double>& scratch) {
  const std::size_t n = bins.count();
  switch (bins.request.normalize) {
    case CcgNormalization::kCount:
      return;
    case CcgNormalization::kPerReference:
      for (std::size_t k = 0; k < n; ++k) row[k] = references > 0 ? row[k] / references : kNaN;
      return;
    case CcgNormalization::kRate: {
      const double rate = bins.request.sampling_rate;
      for (std::size_t k = 0; k < n; ++k) {
        const double seconds = static_cast<double>(bins.lag_counts[k]) / rate;
        row[k] = references > 0 ? row[k] / (references * seconds) : kNaN;
      }
      return;
    }
    case CcgNormalization::kExpected:
      scratch.resize(n);
      expected->Bins(bins, scratch.data());
      for (std::size_t k = 0; k < n; ++k) row[k] = scratch[k] > 0 ? row[k] / scratch[k] : kNaN;
      return;
  }
}

}  // namespace corrkit::batch
