#pragma once

#include <cstdint>

#include "core/conversions.h"
#include "corrkit/corrkit.h"

// The samples of a channel as the engines take them, single precision,
// wherever and however the caller holds them: float32 as they are, float64
// rounded as the plug-ins round them, int16 converted exactly; one sample
// every `stride` elements.

namespace corrkit::batch {

// Whether a channel's samples already are what the engines read
// (contiguous float32), so that they are read in place.
inline bool ReadInPlace(const SampledChannel& channel) {
  return channel.type == SampleType::kFloat32 && channel.stride == 1;
}

// Whether any channel of a set is read through a buffer of converted
// samples rather than in place.
inline bool AnyCopied(const DataSet& set) {
  for (const SampledChannel& channel : set.channels()) {
    if (!ReadInPlace(channel)) return true;
  }
  return false;
}

// The samples of a channel from sample `at` on, in place, when they are
// read in place; null otherwise.
inline const float* SamplesInPlace(const SampledChannel& channel, std::int64_t at) {
  if (!ReadInPlace(channel)) return nullptr;
  return static_cast<const float*>(channel.data) + at;
}

// Samples [at, at + count) of a channel into out, as single-precision
// values taken to Out (float, or double for the FFT method, which holds
// every float exactly).
template <class Out>
void ReadSamples(const SampledChannel& channel, std::int64_t at, std::int64_t count, Out* out) {
  const std::int64_t stride = channel.stride;
  switch (channel.type) {
    case SampleType::kFloat32: {
      const float* samples = static_cast<const float*>(channel.data) + at * stride;
      for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<Out>(samples[i * stride]);
      return;
    }
    case SampleType::kFloat64: {
      const double* samples = static_cast<const double*>(channel.data) + at * stride;
      for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<Out>(ToSample(samples[i * stride]));
      }
      return;
    }
    case SampleType::kInt16: {
      const std::int16_t* samples = static_cast<const std::int16_t*>(channel.data) + at * stride;
      for (std::int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<Out>(static_cast<float>(samples[i * stride]));
      }
      return;
    }
  }
}

}  // namespace corrkit::batch
