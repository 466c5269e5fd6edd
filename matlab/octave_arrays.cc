// Octave's own double arrays for the MEX adapter's results, compiled into the
// Octave MEX files only (batch_mex.cc declares the one function; MATLAB
// builds neither compile nor call it).
//
// Octave copies an array made by mxCreate* into a value of its own when a
// MEX function returns it: for a result of hundreds of megabytes that is a
// second copy at the peak and, with the faults of its fresh pages, a good
// part of the call's time. An array that is already an Octave value is
// returned as it is. Octave's own functions (zeros) fill their arrays on
// one thread, which faults in every small page of them before the library
// runs; here the value adopts storage that nobody has touched yet, so that
// the library's threads fault it in (on huge pages where the system offers
// them) while they write the result.
//
// This needs Octave's C++ classes (its mxArray is `void` to MEX code, so the
// file cannot include mex.h), and thus lives apart from batch_mex.cc.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#if defined(__has_include)
#if __has_include(<octave/mxarray.h>) && __has_include(<octave/dNDArray.h>)
#include <octave/oct.h>
#include <octave/mxarray.h>
#define CORRKIT_OCTAVE_VALUES 1
#endif
#endif

namespace corrkit::front {

// A real double array of sizes[0] x ... x sizes[count - 1] (count >= 2) as
// an Octave value's mxArray, its data uninitialised and the value's alone;
// nullptr where this Octave's classes are not at hand. Throws
// std::bad_alloc when the storage cannot be had.
void* OctaveDoubleArray(const std::size_t* sizes, std::size_t count) {
#if defined(CORRKIT_OCTAVE_VALUES)
  dim_vector dimensions = dim_vector::alloc(static_cast<int>(count));
  std::size_t elements = 1;
  for (std::size_t d = 0; d < count; ++d) {
    if (sizes[d] > static_cast<std::size_t>(std::numeric_limits<octave_idx_type>::max())) {
      throw std::bad_alloc();
    }
    if (sizes[d] != 0 && elements > std::numeric_limits<std::size_t>::max() / sizeof(double) / sizes[d]) {
      throw std::bad_alloc();
    }
    elements *= sizes[d];
    dimensions(static_cast<int>(d)) = static_cast<octave_idx_type>(sizes[d]);
  }
  if (elements > static_cast<std::size_t>(std::numeric_limits<octave_idx_type>::max())) {
    throw std::bad_alloc();
  }
  // The storage as Array's own allocator makes it (and frees it with the
  // value), but without the value-initialisation its constructors do.
  double* storage = std::allocator<double>().allocate(elements);
  const NDArray array(Array<double>(storage, dimensions));  // owns storage from here
#if defined(MX_HAS_INTERLEAVED_COMPLEX) && MX_HAS_INTERLEAVED_COMPLEX
  constexpr bool interleaved = true;
#else
  constexpr bool interleaved = false;
#endif
  return new mxArray(interleaved, octave_value(array));
#else
  (void)sizes;
  (void)count;
  return nullptr;
#endif
}

}  // namespace corrkit::front
