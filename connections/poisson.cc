// The mid-p values of a Poisson count, accurate over the whole double range.
//
// The mass function is Loader's saddle-point form,
//   f(n; l) = exp(-stirlerr(n) - bd0(n, l)) / sqrt(2 pi n),
// with stirlerr(n) = ln n! - ((n + 1/2) ln n - n + ln(2 pi) / 2) and
// bd0(n, l) = n ln(n / l) + l - n: both are small, well-conditioned terms,
// where n ln l - l - ln n! would cancel terms of size n and lose about
// log10(n) digits (seven at a count of 1e7). The tails are then summed from
// f(n) outward, on the side of n where the terms fall: that tail is the
// smaller one, and the other is 1 minus it and f(n), never a difference of
// two numbers near 1.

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

// bd0(x, m) = x ln(x / m) + m - x >= 0, for x > 0 and m > 0; near x = m by
// its series in v = (x - m) / (x + m), which keeps its relative accuracy.
double Deviance(double x, double m) {
  if (std::fabs(x - m) < 0.1 * (x + m)) {
    double v = (x - m) / (x + m);
    double s = (x - m) * v;
    double term = 2.0 * x * v;
    v = v * v;
    for (int j = 1; j < 1000; ++j) {
      term *= v;
      const double next = s + term / static_cast<double>(2 * j + 1);
      if (next == s) return next;
      s = next;
    }
    return s;
  }
  return x * std::log(x / m) + m - x;
}

// f(n; mean), n >= 1, mean > 0.
double PoissonMass(double n, double mean) {
  return std::exp(-StirlingError(n) - Deviance(n, mean)) / std::sqrt(kTwoPi * n);
}

// A sum of terms that shrink geometrically is done when the next term no
// longer changes it.
constexpr double kNegligible = 0x1p-56;

// 1 / k for the small k of most counts: the tails' recurrences multiply
// instead of dividing, which keeps their chain of dependent operations
// short. (A rounded reciprocal times the mean differs from mean / k by an
// ulp at most.)
constexpr int kReciprocals = 4096;
struct Reciprocals {
  double value[kReciprocals];
  Reciprocals() {
    value[0] = 0.0;
    for (int k = 1; k < kReciprocals; ++k) value[k] = 1.0 / k;
  }
};
const Reciprocals& ReciprocalTable() {
  static const Reciprocals table;
  return table;
}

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
  double tail = 0.0;
  const double* reciprocal = ReciprocalTable().value;
  if (n >= mean) {
    // P(X > n): the terms f(k + 1) = f(k) mean / (k + 1) fall from k = n.
    double term = f;
    double k = n + 1.0;
    for (; k < kReciprocals; k += 1.0) {
      term *= mean * reciprocal[static_cast<int>(k)];
      tail += term;
      if (!(term > tail * kNegligible)) break;
    }
    if (k >= kReciprocals) {
      for (;; k += 1.0) {
        term *= mean / k;
        tail += term;
        if (!(term > tail * kNegligible)) break;
      }
    }
    const double rest = 1.0 - f - tail;  // P(X < n), at least about 0.36
    return MidP{tail + 0.5 * f, rest + 0.5 * f};
  }
  // P(X < n): the terms f(k - 1) = f(k) k / mean fall from k = n down to 0.
  double term = f;
  const double inverse = 1.0 / mean;
  for (double k = n; k > 0.0; k -= 1.0) {
    term *= k * inverse;
    tail += term;
    if (!(term > tail * kNegligible)) break;
  }
  const double rest = 1.0 - f - tail;  // P(X > n), at least about 0.3
  return MidP{rest + 0.5 * f, tail + 0.5 * f};
}

}  // namespace corrkit
