#pragma once

#include <vector>

#include "core/entry_frame.h"
#include "core/host.h"
#include "core/testing/recording_host.h"
#include "rawcorr_analog/rawcorr_analog.h"
#include "rawcorr_events/rawcorr_events.h"
#include "rawcorr_mixed/rawcorr_mixed.h"
#include "segcorr_analog/segcorr_analog.h"
#include "segcorr_events/segcorr_events.h"
#include "segcorr_mixed/segcorr_mixed.h"

// Every plug-in's entry point with an argument list that publishes a result,
// for tests that run across all plug-ins.

namespace corrkit {

struct PluginCase {
  const char* name;
  Outcome (*run)(Host&);
  std::vector<testing::TestArray> arguments;
};

inline std::vector<PluginCase> PluginCases() {
  using testing::TestArray;
  const TestArray samples_a = TestArray::Row({1, 5, 2, 3, 7, 4, 6, 8, 2, 9, 1, 4});
  const TestArray samples_b = TestArray::Row({2, 4, 1, 3, 8, 6, 5, 7, 3, 1, 2, 8});
  const TestArray stamps_a = TestArray::Row({1, 3, 4, 7, 12, 13, 15, 21, 22, 26});
  const TestArray stamps_b = TestArray::Row({0, 2, 4, 8, 11, 14, 15, 20, 23, 25, 29});
  const TestArray s = TestArray::Scalar(3), w = TestArray::Scalar(2), t = TestArray::Scalar(6);
  const TestArray plain = TestArray::Scalar(0), fisher = TestArray::Scalar(1);
  return {
      {"SegcorrAnalog", &RunSegcorrAnalog, {s, w, t, samples_a, samples_b, fisher}},
      {"SegcorrEvents", &RunSegcorrEvents, {s, w, TestArray::Scalar(10), stamps_a, stamps_b, fisher}},
      {"SegcorrMixed", &RunSegcorrMixed, {s, w, t, TestArray::Row({1, 5, 8}), samples_a, plain}},
      {"RawcorrAnalog", &RunRawcorrAnalog, {w, t, samples_a, samples_b, TestArray::Scalar(3)}},
      {"RawcorrEvents", &RunRawcorrEvents, {w, TestArray::Scalar(10), stamps_a, stamps_b, fisher}},
      {"RawcorrMixed", &RunRawcorrMixed, {w, t, TestArray::Row({1, 5, 8}), samples_a, plain}},
  };
}

}  // namespace corrkit
