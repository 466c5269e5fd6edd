/*
 * Decides whether a host argument can be read and converts its elements to doubles, samples or
 * time stamps. The checks throw InvalidArgumentError; the readers do not repeat them, so a check
 * has to come before a read. Every read goes through ConvertByClass, which picks the stored type
 * once, and then through a loop that hands each element as a double to the caller's rule. No state
 * is kept between calls.
 */
#include "core/arguments.h"

#include <cstdio>
#include <new>

#include "core/conversions.h"

namespace corrkit {
namespace {

// INT32_MAX, because the working arrays and the conversions count elements in std::int32_t.
constexpr std::size_t kMaxElements = 2147483647u;

bool IsReadableNumeric(const ArgumentView& arg) {
  return arg.type != ArgumentClass::kOther && !arg.is_complex &&
         !arg.is_sparse;
}

// Elements [first, first + count) of the argument's data as Source.
template <class Source, class Out, class Rule>
void ConvertAll(const void* data, std::size_t first, Out* __restrict out, std::int32_t count,
                Rule rule) {
  // The restrict qualifiers promise that input and output do not overlap, so a conversion in place
  // is not allowed.
  const Source* __restrict in = static_cast<const Source*>(data) + first;
  for (std::int32_t i = 0; i < count; ++i) {
    // Going through double is exact for every class but the 64-bit integers, which are rounded
    // beyond 2^53.
    out[i] = rule(static_cast<double>(in[i]));
  }
}

template <class Out, class Rule>
void ConvertByClass(const ArgumentView& arg, std::size_t first, Out* out, std::int32_t count,
                    Rule rule) {
  // Returns before the data pointer is used, as it may be null for an empty vector.
  if (count <= 0) return;
  const void* data = arg.data;
  switch (arg.type) {
    case ArgumentClass::kDouble: return ConvertAll<double>(data, first, out, count, rule);
    case ArgumentClass::kSingle: return ConvertAll<float>(data, first, out, count, rule);
    case ArgumentClass::kInt8: return ConvertAll<std::int8_t>(data, first, out, count, rule);
    case ArgumentClass::kUInt8: return ConvertAll<std::uint8_t>(data, first, out, count, rule);
    case ArgumentClass::kInt16: return ConvertAll<std::int16_t>(data, first, out, count, rule);
    case ArgumentClass::kUInt16: return ConvertAll<std::uint16_t>(data, first, out, count, rule);
    case ArgumentClass::kInt32: return ConvertAll<std::int32_t>(data, first, out, count, rule);
    case ArgumentClass::kUInt32: return ConvertAll<std::uint32_t>(data, first, out, count, rule);
    case ArgumentClass::kInt64: return ConvertAll<std::int64_t>(data, first, out, count, rule);
    case ArgumentClass::kUInt64: return ConvertAll<std::uint64_t>(data, first, out, count, rule);
    case ArgumentClass::kLogical: {
      const unsigned char* in = static_cast<const unsigned char*>(data) + first;
      // Any nonzero byte counts as 1, whatever its value.
      for (std::int32_t i = 0; i < count; ++i) out[i] = rule(in[i] != 0 ? 1.0 : 0.0);
      return;
    }
    case ArgumentClass::kOther: return;  // refused by the checks
  }
}

}  // namespace

InvalidArgumentError::InvalidArgumentError(const char* function_name,
                                           int position,
                                           const char* argument_name,
                                           const char* requirement)
    : position_(position) {
  const int prefix = std::snprintf(message_, sizeof message_, "%s: ", function_name);
  // snprintf returns the length it wanted to write. "Foo" gives 5, so the detail starts at offset
  // 5; a name too long for the buffer gives offset 0 and the detail overwrites it.
  detail_offset_ = prefix > 0 && prefix < static_cast<int>(sizeof message_) ? prefix : 0;
  std::snprintf(message_ + detail_offset_, sizeof message_ - detail_offset_,
                "argument %d (%s) %s", position + 1, argument_name, requirement);
}

void CheckScalarArgument(const EntryProfile& profile, const ArgumentView& arg,
                         int position, const char* name) {
  // Extra elements are accepted, since only the first is read.
  if (!IsReadableNumeric(arg) || arg.elements == 0 || arg.data == nullptr) {
    throw InvalidArgumentError(profile.function_name, position, name,
                               "must be a real scalar");
  }
}

void CheckVectorArgument(const EntryProfile& profile, const ArgumentView& arg,
                         int position, const char* name) {
  // A null pointer is refused only when there are elements to read.
  if (!IsReadableNumeric(arg) || (arg.rows > 1 && arg.columns > 1) ||
      (arg.elements > 0 && arg.data == nullptr)) {
    throw InvalidArgumentError(profile.function_name, position, name,
                               "must be a real vector");
  }
  if (arg.elements > kMaxElements) {
    throw InvalidArgumentError(profile.function_name, position, name,
                               "has more than 2147483647 elements");
  }
}

double ReadScalar(const ArgumentView& arg) {
  // Stays 0 if the class is one that ConvertByClass does not read.
  double value = 0.0;
  ConvertByClass(arg, 0, &value, 1, [](double v) { return v; });
  return value;
}

void ConvertElements(const ArgumentView& arg, std::size_t first, float* out,
                     std::int32_t count) {
  ConvertByClass(arg, first, out, count, [](double v) { return ToSample(v); });
}

void ConvertElements(const ArgumentView& arg, std::size_t first, std::int32_t* out,
                     std::int32_t count) {
  ConvertByClass(arg, first, out, count, [](double v) { return TruncateToInt32(v); });
}

}  // namespace corrkit
