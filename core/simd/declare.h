#pragma once

// Macros only, so that kernel sources may include it (see core/simd/dispatch.h).

// Which targets corrkit_add_simd_kernels compiled into the kernel's library.
#ifndef CORRKIT_SIMD_HAVE_AVX2
#define CORRKIT_SIMD_HAVE_AVX2 0
#endif
#ifndef CORRKIT_SIMD_HAVE_AVX512
#define CORRKIT_SIMD_HAVE_AVX512 0
#endif

// Declares a kernel in the three target namespaces (inside namespace corrkit).
#define CORRKIT_SIMD_DECLARE(declaration) \
  namespace simd_baseline {               \
  declaration;                            \
  }                                       \
  namespace simd_avx2 {                   \
  declaration;                            \
  }                                       \
  namespace simd_avx512 {                 \
  declaration;                            \
  }

