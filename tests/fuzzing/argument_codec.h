#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/testing/recording_host.h"

// A byte format for argument lists, read by the fuzz targets and written by
// the seed writer. Every byte string decodes to some argument list (missing
// bytes read as zero), so the fuzzer can mutate freely.
//
//   count            1 byte, taken modulo 9
//   per argument:    class (1 byte, modulo 12; 11 = non-numeric)
//                    flags (1 byte: 0x03 set = complex, 0x0C set = sparse)
//                    rows (1 byte, modulo 8), columns (2 bytes LE, modulo 2001)
//                    rows x columns elements, each a tag byte and then:
//                      tag 255: the element's raw bytes (little endian)
//                      tag < 128: special value number tag (NaN, limits, ...)
//                      otherwise: the small integer tag - 192

namespace corrkit::fuzzing {

std::vector<testing::TestArray> DecodeArguments(const std::uint8_t* data, std::size_t size);

// Writes `arguments` so that DecodeArguments gives them back; numeric values
// are written raw, so any value round-trips exactly.
std::vector<std::uint8_t> EncodeArguments(const std::vector<testing::TestArray>& arguments);

}  // namespace corrkit::fuzzing
