#pragma once

#include <cstdint>

// Random numbers that are the same on every machine, compiler and standard
// library: a counter-based stream (the SplitMix64 output function of a key
// plus a counter) and integers drawn from it by fixed arithmetic (Lemire's
// multiply-and-reject), never through the standard library's
// distributions, whose algorithms differ between implementations. A stream
// is a pure function of its key, so every surrogate, trial and train gets
// its own stream regardless of which thread draws it.

namespace corrkit::batch {

// 64 x 64 -> 128-bit products (GCC and Clang).
__extension__ typedef unsigned __int128 Uint128;

inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t Mix64(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The key of a sub-stream: distinct for every (key, id).
inline std::uint64_t SubKey(std::uint64_t key, std::uint64_t id) {
  return Mix64(key ^ Mix64(id * kGolden + 0x632BE59BD9B4E019ULL));
}

class RandomStream {
 public:
  explicit RandomStream(std::uint64_t key) : key_(key) {}

  std::uint64_t Next() {
    ++counter_;
    return Mix64(key_ + counter_ * kGolden);
  }

  // Uniform in [0, range), range >= 1.
  std::uint64_t Below(std::uint64_t range) {
    Uint128 product = static_cast<Uint128>(Next()) * range;
    auto low = static_cast<std::uint64_t>(product);
    if (low < range) {
      const std::uint64_t threshold = (0 - range) % range;
      while (low < threshold) {
        product = static_cast<Uint128>(Next()) * range;
        low = static_cast<std::uint64_t>(product);
      }
    }
    return static_cast<std::uint64_t>(product >> 64);
  }

 private:
  std::uint64_t key_;
  std::uint64_t counter_ = 0;
};

}  // namespace corrkit::batch
