# Runtime instruction-set dispatch: one kernel source compiled once per target.
#
# corrkit_add_simd_kernels(<library> <source>...)
#
# Compiles every <source> once per instruction-set target into <library>:
#   baseline  the x86-64 baseline (SSE2), or the plain build on other machines
#   avx2      -mavx2                      (x86-64 only)
#   avx512    -mavx512f                   (x86-64, when the compiler accepts it)
# Each copy sees CORRKIT_SIMD_NAMESPACE (simd_baseline, simd_avx2,
# simd_avx512) and puts its functions in that namespace; core/simd/dispatch.h
# picks one at run time. <library> gets the PUBLIC definitions
# CORRKIT_SIMD_HAVE_AVX2 and CORRKIT_SIMD_HAVE_AVX512 (0 or 1), so that the
# dispatch tables and the tests know which targets exist.
#
# The objects go into <library> itself, so everything that links it (unit
# tests, benchmarks, the .mex linked by mkoctfile from the archive) gets every
# target. Only the kernel sources get the -m flags; nothing else in the
# project is built for more than the baseline. No -mfma: the results are
# bit-exact to unfused arithmetic (and -ffp-contract=off stays in force).

include(CheckCXXCompilerFlag)

set(CORRKIT_SIMD_X86 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(CORRKIT_SIMD_X86 ON)
  check_cxx_compiler_flag(-mavx2 CORRKIT_SIMD_CAN_AVX2)
  check_cxx_compiler_flag(-mavx512f CORRKIT_SIMD_CAN_AVX512)
endif()

function(corrkit_add_simd_kernels library)
  set(targets baseline)
  set(have_avx2 0)
  set(have_avx512 0)
  if(CORRKIT_SIMD_X86 AND CORRKIT_SIMD_CAN_AVX2)
    list(APPEND targets avx2)
    set(have_avx2 1)
  endif()
  if(CORRKIT_SIMD_X86 AND CORRKIT_SIMD_CAN_AVX512)
    list(APPEND targets avx512)
    set(have_avx512 1)
  endif()
  set(flags_baseline "")
  set(flags_avx2 -mavx2)
  set(flags_avx512 -mavx512f)

  foreach(target IN LISTS targets)
    set(objects ${library}_simd_${target})
    add_library(${objects} OBJECT ${ARGN})
    target_compile_definitions(${objects} PRIVATE CORRKIT_SIMD_NAMESPACE=simd_${target})
    target_compile_options(${objects} PRIVATE ${flags_${target}})
    target_include_directories(${objects} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_sources(${library} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
  target_compile_definitions(${library} PUBLIC
    CORRKIT_SIMD_HAVE_AVX2=${have_avx2} CORRKIT_SIMD_HAVE_AVX512=${have_avx512})
endfunction()
