#pragma once

#include <cstdint>

#include "corrkit/corrkit.h"

// Reads the time stamps of a train of either width as 64-bit values.

namespace corrkit::batch {

class TimeReader {
 public:
  explicit TimeReader(const EventTrain& train)
      : narrow_(train.type == TimeType::kInt32 ? static_cast<const std::int32_t*>(train.data)
                                               : nullptr),
        wide_(train.type == TimeType::kInt64 ? static_cast<const std::int64_t*>(train.data)
                                             : nullptr) {}

  std::int64_t operator[](std::int64_t i) const { return narrow_ != nullptr ? narrow_[i] : wide_[i]; }

  // The first position in [first, last) whose stamp is >= time (last when
  // none is); the stamps must ascend.
  std::int64_t LowerBound(std::int64_t first, std::int64_t last, std::int64_t time) const {
    while (first < last) {
      const std::int64_t middle = first + (last - first) / 2;
      if ((*this)[middle] < time) {
        first = middle + 1;
      } else {
        last = middle;
      }
    }
    return first;
  }

 private:
  const std::int32_t* narrow_;
  const std::int64_t* wide_;
};

}  // namespace corrkit::batch
