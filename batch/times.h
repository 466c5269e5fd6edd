#pragma once

#include <algorithm>
#include <cstdint>

#include "corrkit/corrkit.h"

// Reads the time stamps of a train of either width as 64-bit values, and
// finds where a train stops ascending.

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

// The first position i > 0 with stamps[i] < stamps[i - 1], or count when
// the stamps ascend. Blocks of stamps are checked without a branch (a loop
// the compiler vectorises) and only a block that descends is searched: a
// long train is checked at memory speed.
template <class Stamp>
inline std::int64_t FirstDescent(const Stamp* stamps, std::int64_t count) {
  constexpr std::int64_t kBlock = 4096;
  for (std::int64_t from = 1; from < count; from += kBlock) {
    const std::int64_t to = std::min(count, from + kBlock);
    bool descends = false;
    for (std::int64_t i = from; i < to; ++i) descends |= stamps[i] < stamps[i - 1];
    if (!descends) continue;
    for (std::int64_t i = from; i < to; ++i) {
      if (stamps[i] < stamps[i - 1]) return i;
    }
  }
  return count;
}

inline std::int64_t FirstDescent(const EventTrain& train) {
  if (train.count < 2) return train.count;
  return train.type == TimeType::kInt32
             ? FirstDescent(static_cast<const std::int32_t*>(train.data), train.count)
             : FirstDescent(static_cast<const std::int64_t*>(train.data), train.count);
}

}  // namespace corrkit::batch
