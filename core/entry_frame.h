#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "core/arguments.h"
#include "core/constants.h"
#include "core/conversions.h"
#include "core/entry_profile.h"
#include "core/host.h"

// The procedure every plug-in's entry point follows. Written once; each
// plug-in instantiates it with its engine class and its profile.
//
// Engine requirements:
//   static constexpr int kLeadingScalars;   // 3 (S, W, T) or 2 (W, T)
//   static constexpr int kResultRows;       // 3 or 1
//   using FirstElement = float | std::int32_t;  // samples or time stamps
//   using SecondElement = float | std::int32_t;
//   void Setup(int32 ..., int32& error);    // kLeadingScalars integers
//   void Compute(const FirstElement*, int32, const SecondElement*, int32, int32 flag);
//   std::size_t BinCount() const;           // 2W+1
//   const float* Correlogram() const;      // or const double*
//   const float* Sums() const; const int32|int64* Counts() const;  // when 3 rows
//   the destructor releases the bins.
//
// Errors leave the frame as exceptions, and only two kinds exist:
// InvalidArgumentError (an argument the frame refuses to read, thrown before
// anything is allocated) and std::bad_alloc. Everything the call allocated is
// owned by objects of this scope, so it is freed on the way out; the host
// adapter turns the exception into the host's error form.

namespace corrkit {

enum class Outcome {
  kPublished,           // result in output slot 0, success message printed
  kHelpShown,           // wrong argument count
  kParametersRejected,  // Setup refused the parameters
};

template <class Engine>
Outcome RunEntryFrame(const EntryProfile& profile, Host& host) {
  constexpr int kScalars = Engine::kLeadingScalars;
  constexpr int kArguments = kScalars + 3;
  static_assert(kScalars == 2 || kScalars == 3, "2 or 3 leading scalars");
  static_assert(Engine::kResultRows == 1 || Engine::kResultRows == 3,
                "1 or 3 result rows");

  host.Print(profile.entry_message);
  if (host.ArgumentCount() != kArguments) {
    host.Print(profile.help_text);
    return Outcome::kHelpShown;
  }

  // Every argument is checked before any of them is read or anything is
  // allocated, so a refusal leaves nothing behind.
  const int first_position = kScalars;
  for (int i = 0; i < kScalars; ++i) {
    CheckScalarArgument(profile, host.Argument(i), i, profile.scalars[i].name);
  }
  CheckVectorArgument(profile, host.Argument(first_position), first_position,
                      profile.first_vector.name);
  CheckVectorArgument(profile, host.Argument(first_position + 1),
                      first_position + 1, profile.second_vector.name);
  CheckScalarArgument(profile, host.Argument(first_position + 2),
                      first_position + 2, profile.flag_name);

  double scalars[kScalars];
  for (int i = 0; i < kScalars; ++i) {
    scalars[i] = ReadScalar(host.Argument(i));
  }
  WorkingArray<typename Engine::FirstElement> first(
      host.Argument(first_position));
  WorkingArray<typename Engine::SecondElement> second(
      host.Argument(first_position + 1));
  const double flag = ReadScalar(host.Argument(first_position + 2));

  std::int32_t parameters[kScalars];
  for (int i = 0; i < kScalars; ++i) {
    parameters[i] = TruncateToInt32(scalars[i]);
    host.PrintInt(profile.scalars[i].echo, parameters[i]);
  }
  host.PrintInt(profile.first_vector.echo, first.size());
  host.PrintInt(profile.second_vector.echo, second.size());

  Engine engine;
  std::int32_t error = 0;
  if constexpr (kScalars == 3) {
    engine.Setup(parameters[0], parameters[1], parameters[2], error);
  } else {
    engine.Setup(parameters[0], parameters[1], error);
  }
  if (error != 0) {
    host.Print(profile.error_message);
    return Outcome::kParametersRejected;
  }

  engine.Compute(first.data(), first.size(), second.data(), second.size(),
                 TruncateToInt32(flag));

  constexpr std::size_t kRows = Engine::kResultRows;
  const std::size_t columns = engine.BinCount();
  double* out = host.CreateResult(kRows, columns);
  const double nan = host.NaN();
  const auto* correlogram = engine.Correlogram();
  for (std::size_t k = 0; k < columns; ++k) {
    out[kRows * k] = PublishedValue(correlogram[k], nan);
  }
  if constexpr (kRows == 3) {
    const float* sums = engine.Sums();
    const auto* counts = engine.Counts();
    for (std::size_t k = 0; k < columns; ++k) {
      out[kRows * k + 1] = PublishedValue(sums[k], nan);
      out[kRows * k + 2] = PublishedCount(counts[k], nan);
    }
  }
  host.Print(profile.success_message);
  return Outcome::kPublished;
}

}  // namespace corrkit
