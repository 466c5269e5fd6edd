#pragma once

#include <cstddef>
#include <cstdint>

#include "core/lag_bins.h"

// What the three classic engines (lagged products, coincidences, triggered
// average) share: the parameter test, the window, trial length and number of
// lag bins. An engine lists its LagBins arrays once (Bins()), and Setup,
// Release, resetting and marking them undefined are written here for all of
// them.

namespace corrkit {

// Derived lists its arrays with their reset and undefined values in
//   template <class Visit> void Bins(Visit&& visit)
// calling visit(array, reset_value, undefined_value) for each.
template <class Derived>
class ClassicBins {
 public:
  static constexpr int kLeadingScalars = 2;
  static constexpr int kResultRows = 1;

  ClassicBins(const ClassicBins&) = delete;
  ClassicBins& operator=(const ClassicBins&) = delete;

  // Accepts 1 <= W <= T (error = 0): stores both and allocates the 2W + 1
  // bins of every array, uninitialised. Otherwise (W > T, W * T <= 0, and
  // W <= T < 0, whose bins cannot be sized) error = 1 and the engine is
  // empty, as a fresh one. Bins beyond the shared size limit, or a failed
  // allocation, throw std::bad_alloc and leave the engine empty.
  void Setup(std::int32_t correlation_window, std::int32_t trial_length, std::int32_t& error);
  // Frees the bins; safe without bins and when called twice.
  void Release();

  std::size_t BinCount() const { return bin_count_; }

 protected:
  ClassicBins() = default;
  ~ClassicBins() = default;

  // Every array to its reset value, or to its undefined value.
  void ResetBins();
  void MarkBinsUndefined();

  std::int32_t correlation_window_ = 0;
  std::int32_t trial_length_ = 0;
  std::size_t bin_count_ = 0;

 private:
  Derived& derived() { return static_cast<Derived&>(*this); }
};

// The parameter test of the classic engines (window W, trial length T): W
// may not exceed T and W * T, formed in double so that it cannot overflow,
// must be positive. The sign test alone lets W <= T < 0 through; such a W
// cannot size 2W + 1 bins, so it is refused as well.
inline bool ClassicParametersAccepted(std::int32_t correlation_window, std::int32_t trial_length) {
  const double product =
      static_cast<double>(correlation_window) * static_cast<double>(trial_length);
  return !(correlation_window > trial_length || product <= 0.0 || correlation_window < 0);
}

template <class Derived>
void ClassicBins<Derived>::Setup(std::int32_t correlation_window, std::int32_t trial_length,
                                 std::int32_t& error) {
  Release();
  error = 0;
  if (!ClassicParametersAccepted(correlation_window, trial_length)) {
    error = 1;
    return;
  }
  const std::size_t bins = LagBinCount(correlation_window);
  try {
    // Counted in the batch layer's WorkingBytes (batch/working_memory.cc).
    derived().Bins([bins](auto& array, auto, auto) { array.Allocate(bins); });
  } catch (...) {
    Release();
    throw;
  }
  correlation_window_ = correlation_window;
  trial_length_ = trial_length;
  bin_count_ = bins;
}

template <class Derived>
void ClassicBins<Derived>::Release() {
  derived().Bins([](auto& array, auto, auto) { array.Free(); });
  correlation_window_ = 0;
  trial_length_ = 0;
  bin_count_ = 0;
}

template <class Derived>
void ClassicBins<Derived>::ResetBins() {
  const std::size_t bins = bin_count_;
  derived().Bins([bins](auto& array, auto reset, auto) { array.Fill(reset, bins); });
}

template <class Derived>
void ClassicBins<Derived>::MarkBinsUndefined() {
  const std::size_t bins = bin_count_;
  derived().Bins([bins](auto& array, auto, auto undefined) { array.Fill(undefined, bins); });
}

}  // namespace corrkit
