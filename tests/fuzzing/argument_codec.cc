/*
 * Turns byte strings into lists of test arguments and such lists back into bytes. Decoding pulls
 * everything through one Reader whose position all steps share, so the order of reads must match
 * the order in which the encoder writes. Reads past the end give zeros, so a short input still
 * decodes. The encoder writes each element raw, which keeps its bits, but the header limits a list
 * to 8 arguments of at most 7 rows and 2000 columns.
 */
#include "tests/fuzzing/argument_codec.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace corrkit::fuzzing {
namespace {

using testing::TestArray;

// Values around every boundary the plug-ins test: parameter limits, the
// int32 range and non-finite values. Sizes that would allocate gigabytes of
// bins are left out; sizes beyond the 4 GB bin limit are in.
const double kSpecialValues[] = {
    0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.9, 2.0, -2.0, 3.0, -3.0, 4.0, 5.0, 7.0, 8.0, 10.0,
    16.0, 25.0, 50.0, 99.0, 100.0, 101.0, 1000.0, 65536.0, 1e6, 2147483647.0, 2147483648.0,
    -2147483648.0, -2147483649.0, 1e9, -1e9, 1e300, -1e300,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), 16777216.0, 16777217.0, 1e-300, 0.1,
    2147483000.0, -2147483000.0, 1073741824.0,
};
// The table has 43 entries, so tag 43 wraps round to entry 0 and tag 127 picks entry 41. Adding or
// moving entries changes what stored inputs decode to.
constexpr std::size_t kSpecialCount = sizeof kSpecialValues / sizeof kSpecialValues[0];

// Reads from the caller's buffer without copying it, so the buffer must outlive the reader.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  bool exhausted() const { return position_ >= size_; }
  // If the input ends within an element, its remaining bytes become 0.
  void Raw(void* out, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = Byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

template <class T>
T FromDouble(double value) {
  // Floating types skip the range test, so NaN and infinities reach the arguments.
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    // Written as a negation so that NaN, which fails every comparison, also gives 0. The upper
    // bound is strict because the 64-bit maxima round up to 2^63 and 2^64 as doubles, which do not
    // fit. For narrower types it also maps the maximum itself to 0: 2147483647 becomes 0 as int32.
    if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
          value < static_cast<double>(std::numeric_limits<T>::max()))) {
      return T{0};
    }
    // In range, the fraction is dropped: 1.9 becomes 1.
    return static_cast<T>(value);
  }
}

template <class T>
std::vector<T> ReadValues(Reader& in, std::size_t n) {
  std::vector<T> values(n);
  for (T& v : values) {
    // Past the end every tag reads 0, special value 0.0: the zeros the
    // vector already holds. Stopping here keeps a short input from paying
    // for the decoding of thousands of them.
    if (in.exhausted()) break;
    const std::uint8_t tag = in.Byte();
    if (tag == 255) {
      in.Raw(&v, sizeof(T));
    } else if (tag < 128) {
      v = FromDouble<T>(kSpecialValues[tag % kSpecialCount]);
    } else {
      // Tags 128 to 254 give the integers -64 to 62; for unsigned types the negative ones become
      // 0.
      v = FromDouble<T>(static_cast<double>(static_cast<int>(tag) - 192));
    }
  }
  return values;
}

TestArray ReadArgument(Reader& in) {
  const int type = in.Byte() % 12;
  const std::uint8_t flags = in.Byte();
  const std::size_t rows = in.Byte() % 8;
  std::size_t columns = in.Byte();
  // The low byte was read in a statement of its own, which fixes the order of the two reads. Bytes
  // 0xD0 and 0x07 give 208 + 1792 = 2000, the largest width, so an argument has at most 7 * 2000 =
  // 14000 elements.
  columns = (columns | static_cast<std::size_t>(in.Byte()) << 8) % 2001;
  const std::size_t n = rows * columns;
  TestArray array;
  switch (type) {
    case 1: array = TestArray::Of(ArgumentClass::kSingle, rows, columns, ReadValues<float>(in, n)); break;
    case 2: array = TestArray::Of(ArgumentClass::kInt8, rows, columns, ReadValues<std::int8_t>(in, n)); break;
    case 3: array = TestArray::Of(ArgumentClass::kUInt8, rows, columns, ReadValues<std::uint8_t>(in, n)); break;
    case 4: array = TestArray::Of(ArgumentClass::kInt16, rows, columns, ReadValues<std::int16_t>(in, n)); break;
    case 5: array = TestArray::Of(ArgumentClass::kUInt16, rows, columns, ReadValues<std::uint16_t>(in, n)); break;
    case 6: array = TestArray::Of(ArgumentClass::kInt32, rows, columns, ReadValues<std::int32_t>(in, n)); break;
    case 7: array = TestArray::Of(ArgumentClass::kUInt32, rows, columns, ReadValues<std::uint32_t>(in, n)); break;
    case 8: array = TestArray::Of(ArgumentClass::kInt64, rows, columns, ReadValues<std::int64_t>(in, n)); break;
    case 9: array = TestArray::Of(ArgumentClass::kUInt64, rows, columns, ReadValues<std::uint64_t>(in, n)); break;
    case 10: array = TestArray::Of(ArgumentClass::kLogical, rows, columns, ReadValues<std::uint8_t>(in, n)); break;
    case 11: array = TestArray::Of(ArgumentClass::kOther, rows, columns, ReadValues<double>(in, n)); break;
    // Takes code 0, the only one without a case, so an exhausted input yields empty double arrays.
    default: array = TestArray::Of(ArgumentClass::kDouble, rows, columns, ReadValues<double>(in, n)); break;
  }
  // Both bits of a pair must be set, so one flag byte in four makes the array complex, and one in
  // four sparse.
  array.is_complex = (flags & 0x03) == 0x03;
  array.is_sparse = (flags & 0x0C) == 0x0C;
  return array;
}

// Inverse of the switch in ReadArgument; a code changed in one must change in the other, or arrays
// come back with another class.
int ClassCode(ArgumentClass type) {
  switch (type) {
    case ArgumentClass::kDouble: return 0;
    case ArgumentClass::kSingle: return 1;
    case ArgumentClass::kInt8: return 2;
    case ArgumentClass::kUInt8: return 3;
    case ArgumentClass::kInt16: return 4;
    case ArgumentClass::kUInt16: return 5;
    case ArgumentClass::kInt32: return 6;
    case ArgumentClass::kUInt32: return 7;
    case ArgumentClass::kInt64: return 8;
    case ArgumentClass::kUInt64: return 9;
    case ArgumentClass::kLogical: return 10;
    case ArgumentClass::kOther: return 11;
  }
  return 11;
}

// Must equal the size of the type ReadArgument reads for the class. A different size would shift
// every byte that follows.
std::size_t ElementSize(ArgumentClass type) {
  switch (type) {
    case ArgumentClass::kDouble: case ArgumentClass::kInt64: case ArgumentClass::kUInt64:
    case ArgumentClass::kOther: return 8;
    case ArgumentClass::kSingle: case ArgumentClass::kInt32: case ArgumentClass::kUInt32: return 4;
    case ArgumentClass::kInt16: case ArgumentClass::kUInt16: return 2;
    case ArgumentClass::kInt8: case ArgumentClass::kUInt8: case ArgumentClass::kLogical: return 1;
  }
  return 8;
}

}  // namespace

std::vector<TestArray> DecodeArguments(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const int count = in.Byte() % 9;
  std::vector<TestArray> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(ReadArgument(in));
  return arguments;
}

std::vector<std::uint8_t> EncodeArguments(const std::vector<TestArray>& arguments) {
  std::vector<std::uint8_t> out;
  // Nine arguments would be written as 9 and read back as 0, so callers must stay at 8 or fewer.
  out.push_back(static_cast<std::uint8_t>(arguments.size()));
  for (const TestArray& array : arguments) {
    out.push_back(static_cast<std::uint8_t>(ClassCode(array.type)));
    out.push_back(static_cast<std::uint8_t>((array.is_complex ? 0x03 : 0) | (array.is_sparse ? 0x0C : 0)));
    out.push_back(static_cast<std::uint8_t>(array.rows));
    out.push_back(static_cast<std::uint8_t>(array.columns & 0xFF));
    out.push_back(static_cast<std::uint8_t>(array.columns >> 8));
    const std::size_t element = ElementSize(array.type);
    for (std::size_t i = 0; i < array.rows * array.columns; ++i) {
      // The raw tag precedes every element, so a float takes five bytes and a double nine.
      out.push_back(255);
      for (std::size_t b = 0; b < element; ++b) out.push_back(array.bytes[i * element + b]);
    }
  }
  return out;
}

}  // namespace corrkit::fuzzing
