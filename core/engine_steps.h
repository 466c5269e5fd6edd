#pragma once

#include <cstdint>

// The steps of an engine whatever its family: the scaled engines take
// S, W, T before the vectors, the classic ones W, T. Given trial by trial,
// the scaled engines take the Fisher flag at Begin, the classic ones their
// normalisation at Finish.

namespace corrkit {

template <class Engine>
constexpr bool kScaledEngine = Engine::kLeadingScalars == 3;

// Setup from the engine's leading scalars in their order: S, W, T for the
// scaled engines, W, T for the classic ones.
template <class Engine>
void SetupEngine(Engine& engine, const std::int32_t* leading, std::int32_t& error) {
  if constexpr (kScaledEngine<Engine>) {
    engine.Setup(leading[0], leading[1], leading[2], error);
  } else {
    engine.Setup(leading[0], leading[1], error);
  }
}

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
