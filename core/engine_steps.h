#pragma once

#include <cstdint>

// Where an engine takes its flag when it is given trial by trial: the
// scaled engines (S, W, T before the vectors) take the Fisher flag at
// Begin, the classic ones (W, T) their normalisation at Finish.

namespace corrkit {

template <class Engine>
constexpr bool kScaledEngine = Engine::kLeadingScalars == 3;

template <class Engine>
void BeginEngine(Engine& engine, std::int32_t flag) {
  if constexpr (kScaledEngine<Engine>) {
    engine.Begin(flag);
  } else {
    engine.Begin();
  }
}

template <class Engine>
void FinishEngine(Engine& engine, std::int32_t flag) {
  if constexpr (kScaledEngine<Engine>) {
    engine.Finish();
  } else {
    engine.Finish(flag);
  }
}

}  // namespace corrkit
