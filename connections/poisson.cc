// The mid-p values of a Poisson count, accurate over the whole double range.
//
// The mass function is Loader's saddle-point form,
//   f(n; l) = exp(-stirlerr(n) - bd0(n, l)) / sqrt(2 pi n),
// with stirlerr(n) = ln n! - ((n + 1/2) ln n - n + ln(2 pi) / 2) and
// bd0(n, l) = n ln(n / l) + l - n: both are small, well-conditioned terms,
// where n ln l - l - ln n! would cancel terms of size n and lose about
// log10(n) digits (seven at a count of 1e7). A tail is then summed from
// f(n) outward, and the other is 1 minus it and f(n). The tail summed is
// the smaller one (on the side of n where the terms fall), so that the
// other is never a difference of two numbers near 1 -- except near the
// mode of small means, where both tails are large: there the one of fewer
// terms is summed, and its complement is kept only when it is at least
// 1/8, a subtraction that loses no more than three bits.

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
// short; and 1 / sqrt(2 pi k), the mass function's scale. (A rounded
// reciprocal times x differs from x / k by an ulp at most.)
constexpr int kTable = 4096;
struct Tables {
  double reciprocal[kTable];
  double mass_scale[kTable];
  Tables() {
    reciprocal[0] = mass_scale[0] = 0.0;
    for (int k = 1; k < kTable; ++k) {
      reciprocal[k] = 1.0 / k;
      mass_scale[k] = 1.0 / std::sqrt(kTwoPi * k);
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
  const double scale =
      n < kTable ? PerCount().mass_scale[static_cast<int>(n)] : 1.0 / std::sqrt(kTwoPi * n);
  return std::exp(-StirlingError(n) - Deviance(n, mean)) * scale;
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

// Whether P(X < n), for n >= mean, is the cheaper sum and its complement
// likely large: n within a standard deviation above the mean (P(X > n) +
// f(n) / 2 is then about 0.16 or more), and fewer than the 9 sqrt(mean)
// terms or so after which the terms above n become negligible.
bool BelowIsCheaper(double n, double mean) {
  const double above = n - mean;
  return above * above <= mean && n * n < 81.0 * mean;
}

// The smallest complement kept: 1 - x for x <= 7/8 loses at most three
// bits to the cancellation.
constexpr double kLargeTail = 0.125;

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
  const double f = PoissonMass(n, mean);
  if (n < mean) {
    // P(X < n) is the smaller tail; P(X > n) is at least about 0.3.
    const double below = SumBelow(n, mean, f);
    const double above = 1.0 - f - below;
    return MidP{above + 0.5 * f, below + 0.5 * f};
  }
  if (BelowIsCheaper(n, mean)) {
    const double below = SumBelow(n, mean, f);
    const double excess = (1.0 - f - below) + 0.5 * f;
    if (excess >= kLargeTail) return MidP{excess, below + 0.5 * f};
  }
  // P(X > n) is the smaller tail; P(X < n) is at least about 0.36.
  const double above = SumAbove(n, mean, f);
  const double below = 1.0 - f - above;
  return MidP{above + 0.5 * f, below + 0.5 * f};
}

}  // namespace corrkit
