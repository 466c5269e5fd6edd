#pragma once

#include <vector>

#include "core/entry_frame.h"
#include "core/host.h"
#include "core/testing/recording_host.h"
#include "segcorr_analog/segcorr_analog.h"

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
  return {
      {"SegcorrAnalog", &RunSegcorrAnalog,
       {TestArray::Scalar(4), TestArray::Scalar(2), TestArray::Scalar(6), samples_a, samples_b,
        TestArray::Scalar(1)}},
  };
}

}  // namespace corrkit
