// The mid-p values of a Poisson count, accurate over the whole double range.
//
// For means and counts up to 64 (most bins), the mass function's terms
// are taken from k = 0 up, f(0) = exp(-mean), f(k) = f(k - 1) mean / k,
// which give f(n) and P(X < n) at once. Otherwise the mass function is
// Loader's saddle-point form,
//   f(n; l) = exp(-stirlerr(n) - bd0(n, l)) / sqrt(2 pi n),
// with stirlerr(n) = ln n! - ((n + 1/2) ln n - n + ln(2 pi) / 2) and
// bd0(n, l) = n ln(n / l) + l - n: both are small, well-conditioned terms,
// where n ln l - l - ln n! would cancel terms of size n and lose about
// log10(n) digits (seven at a count of 1e7), and a tail is summed from
// f(n) outward. Either way the other tail is 1 minus the one summed and
// f(n), and the one summed is the smaller (on the side of n where the
// terms fall), so that the other is never a difference of two numbers
// near 1 -- except that the products' P(X < n) of a count near the mode
// (n >= mean), where both tails are large, is kept and its complement
// taken when the latter's p-value is at least 1/8, a subtraction that
// loses no more than three bits.

#include <cmath>

#include "corrkit/connections.h"

namespace corrkit {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// stirlerr(n) for n = 1 .. 15, to 20 digits (computed in 40-digit
// arithmetic); index 0 unused.
constexpr double kStirlingError[16] = {
    0.0,
    0.08106146679532725822,
    0.041340695955409294094,
    0.027677925684998339149,
    0.020790672103765093112,
    0.016644691189821192163,
    0.013876128823070747999,
    0.011896709945891770095,
    0.010411265261972096497,
    0.0092554621827127329177,
    0.0083305634333628712565,
    0.007573675487951840795,
    0.0069428401072095298657,
    0.0064089941880042070684,
    0.0059513701127588477356,
    0.005554733551962801371,
};

// stirlerr(n), n >= 1 a whole number: the table, then the Stirling series
// (its first omitted term is below 1e-21 at n > 15).
double StirlingError(double n) {
  if (n <= 15.0) return kStirlingError[static_cast<int>(n)];
  const double s0 = 1.0 / 12.0, s1 = 1.0 / 360.0, s2 = 1.0 / 1260.0, s3 = 1.0 / 1680.0,
               s4 = 1.0 / 1188.0;
  const double nn = n * n;
  if (n > 500.0) return (s0 - s1 / nn) / n;
  if (n > 80.0) return (s0 - (s1 - s2 / nn) / nn) / n;
  if (n > 35.0) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / n;
  return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / n;
}

// Per whole number k below kTable, for the small counts of most bins:
// 1 / k, so that the tails' recurrences and the deviance's series multiply
// instead of dividing, which keeps their chains of dependent operations
// short; 1 / sqrt(2 pi k), the mass function's scale; and stirlerr(k), the
// same bits as StirlingError(k) without its chain of divisions. (A rounded
// reciprocal times x differs from x / k by an ulp at most.)
constexpr int kTable = 4096;
struct Tables {
  double reciprocal[kTable];
  double mass_scale[kTable];
  double stirling_error[kTable];
  Tables() {
    reciprocal[0] = mass_scale[0] = stirling_error[0] = 0.0;
    for (int k = 1; k < kTable; ++k) {
      reciprocal[k] = 1.0 / k;
      mass_scale[k] = 1.0 / std::sqrt(kTwoPi * k);
      stirling_error[k] = StirlingError(k);
    }
  }
};
const Tables& PerCount() {
  static const Tables tables;
  return tables;
}

// bd0(x, m) = x ln(x / m) + m - x >= 0, for x > 0 and m > 0; near x = m by
// its series in v = (x - m) / (x + m), which keeps its relative accuracy.
double Deviance(double x, double m) {
  if (std::fabs(x - m) < 0.1 * (x + m)) {
    // |v| < 0.1: each term is below 1/100 of the one before, so the series
    // ends long before 2j + 1 leaves the table.
    const double* reciprocal = PerCount().reciprocal;
    double v = (x - m) / (x + m);
    double s = (x - m) * v;
    double term = 2.0 * x * v;
    v = v * v;
    for (int j = 1; j < kTable / 2; ++j) {
      term *= v;
      const double next = s + term * reciprocal[2 * j + 1];
      if (next == s) return next;
      s = next;
    }
    return s;
  }
  return x * std::log(x / m) + m - x;
}

// f(n; mean), n >= 1, mean > 0.
double PoissonMass(double n, double mean) {
  if (n < kTable) {
    const Tables& table = PerCount();
    const auto k = static_cast<int>(n);
    return std::exp(-table.stirling_error[k] - Deviance(n, mean)) * table.mass_scale[k];
  }
  return std::exp(-StirlingError(n) - Deviance(n, mean)) * (1.0 / std::sqrt(kTwoPi * n));
}

// A sum of terms that shrink geometrically is done when the next term no
// longer changes it.
constexpr double kNegligible = 0x1p-56;

// P(X > n) from f = f(n): the terms f(k + 1) = f(k) mean / (k + 1), which
// fall from k = n when n >= mean (and rise to the mode first below it).
double SumAbove(double n, double mean, double f) {
  const double* reciprocal = PerCount().reciprocal;
  double tail = 0.0;
  double term = f;
  double k = n + 1.0;
  for (; k < kTable; k += 1.0) {
    term *= mean * reciprocal[static_cast<int>(k)];
    tail += term;
    if (!(term > tail * kNegligible)) return tail;
  }
  for (;; k += 1.0) {
    term *= mean / k;
    tail += term;
    if (!(term > tail * kNegligible)) return tail;
  }
}

// P(X < n) from f = f(n): the terms f(k - 1) = f(k) k / mean from k = n
// down to 0, falling when n <= mean (and rising to the mode first above it).
double SumBelow(double n, double mean, double f) {
  double tail = 0.0;
  double term = f;
  const double inverse = 1.0 / mean;
  for (double k = n; k > 0.0; k -= 1.0) {
    term *= k * inverse;
    tail += term;
    if (!(term > tail * kNegligible)) break;
  }
  return tail;
}

// The smallest complement kept: 1 - x for x <= 7/8 loses at most three
// bits to the cancellation.
constexpr double kLargeTail = 0.125;

// Small means and counts, those of most bins, take the mass function's
// terms from k = 0 up: f(0) = exp(-mean), f(k) = f(k - 1) mean / k, which
// give f(n) and P(X < n) (summed from its small end) at the cost of one
// exp and n products, where the saddle-point form costs a log, an exp and
// divisions before a tail is summed. Each term carries a few rounding
// errors per product, at most n ulps or so: below 1e-14 for these counts.
// The terms rise to the mode and fall after it, so none is smaller than
// both f(0) >= exp(-64) and f(n): none has lost bits to underflow when
// f(n) is at least kSmallestProduct. Below that the saddle-point form is
// used instead.
constexpr double kProductMean = 64.0;
constexpr double kProductCount = 64.0;
constexpr double kSmallestProduct = 0x1p-900;

}  // namespace

MidP PoissonMidP(double n, double mean) {
  if (mean == 0.0) {
    // All the mass at 0.
    return n == 0.0 ? MidP{0.5, 0.5} : MidP{0.0, 1.0};
  }
  if (n == 0.0) {
    const double f = std::exp(-mean);
    // P(X > 0) = 1 - exp(-mean), without the cancellation for small means.
    return MidP{-std::expm1(-mean) + 0.5 * f, 0.5 * f};
  }
  if (mean <= kProductMean && n <= kProductCount) {
    const double* reciprocal = PerCount().reciprocal;
    double term = std::exp(-mean);
    double below = 0.0;
    const auto count = static_cast<int>(n);
    for (int k = 1; k <= count; ++k) {
      below += term;
      term *= mean * reciprocal[k];
    }
    const double f = term;
    if (f >= kSmallestProduct) {
      // Below the mean, P(X > n) is at least about 0.3.
      const double excess = (1.0 - f - below) + 0.5 * f;
      if (n < mean || excess >= kLargeTail) return MidP{excess, below + 0.5 * f};
      // P(X > n) is the smaller tail; P(X < n) is at least about 0.36.
      const double above = SumAbove(n, mean, f);
      return MidP{above + 0.5 * f, (1.0 - f - above) + 0.5 * f};
    }
  }
  const double f = PoissonMass(n, mean);
  if (n < mean) {
    // P(X < n) is the smaller tail; P(X > n) is at least about 0.3.
    const double below = SumBelow(n, mean, f);
    const double above = 1.0 - f - below;
    return MidP{above + 0.5 * f, below + 0.5 * f};
  }
  // P(X > n) is the smaller tail; P(X < n) is at least about 0.36.
  const double above = SumAbove(n, mean, f);
  const double below = 1.0 - f - above;
  return MidP{above + 0.5 * f, below + 0.5 * f};
}

}  // namespace corrkit
