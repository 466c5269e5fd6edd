#pragma once

#include <cstdint>

#include "core/scaled_correlogram.h"

// Scaled correlogram of two event trains. Each train is a two-valued variable
// over the time units (sampling units): 1 where it has an event, 0 elsewhere.
// Within every trial in which both trains have events, and for every lag d,
// the time axis is cut into segments of S units on the grid o + m*S, with
// o = max(0, -d); the phi coefficient of every segment in which both trains
// have events is computed from the counts of coincident and lone events, and
// every coefficient that is defined and lies in [-1, 1] is accumulated.
// An event of the first train at t coincides at lag d with an event of the
// second train at t + d.

namespace corrkit {

// Phi coefficient of a 2 x 2 table: n11 coincidences, n10 lone events of the
// first train, n01 lone events of the second, n00 units with neither. The
// marginal sums are multiplied in double precision; UNDEFINED_VALUE when
// their product is not positive (one of the variables is constant). A table
// with a negative n00 (more events than units) can give a value outside
// [-1, 1], which the caller rejects.
float PhiCoefficient(std::int32_t n11, std::int32_t n10, std::int32_t n01,
                     std::int32_t n00);

class EventPairEngine : public ScaledCorrelogram {
 public:
  using FirstElement = std::int32_t;
  using SecondElement = std::int32_t;

  // Borrows both trains (time stamps in sampling units, expected ascending;
  // never verified nor reordered) for the duration of the call. An empty or
  // absent train marks every bin undefined.
  void Compute(const std::int32_t* times_a, std::int32_t n_a,
               const std::int32_t* times_b, std::int32_t n_b,
               std::int32_t use_fisher_z_transform);

  // Adds the coefficients of one paired trial, given the inclusive positions
  // of its events in the two trains: lag bins ascending, segments ascending.
  // Allocates one shifted copy of the trial's second-train events, freed on
  // return. Negative positions or empty ranges are ignored. Only valid
  // inside Compute.
  void ProcessTrial(std::int32_t first_a, std::int32_t last_a,
                    std::int32_t first_b, std::int32_t last_b);

 private:
  // The lag bins of one trial's events a[0 .. count_a) and b[0 .. count_b),
  // with times held in Time (std::int32_t or std::int64_t).
  template <class Time>
  void AccumulateLags(const std::int32_t* a, std::int64_t count_a, const std::int32_t* b,
                      std::int64_t count_b);

  const std::int32_t* times_a_ = nullptr;
  const std::int32_t* times_b_ = nullptr;
};

}  // namespace corrkit
