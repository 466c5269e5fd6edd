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
#
# Every target's objects get a unit test, kernel_symbols.<library>.<target>
# (cmake/CheckKernelSymbols.cmake): it fails when an object compiled for one
# target defines a global or weak symbol outside that target's namespace,
# the way a wide copy of a shared inline function would reach ordinary code.
# It checks the objects of the build it is registered in, sanitizer builds
# included (their instrumentation adds local symbols only).

include(CheckCXXCompilerFlag)

set(CORRKIT_SIMD_X86 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(CORRKIT_SIMD_X86 ON)
  check_cxx_compiler_flag(-mavx2 CORRKIT_SIMD_CAN_AVX2)
  check_cxx_compiler_flag(-mavx512f CORRKIT_SIMD_CAN_AVX512)
endif()

set(CORRKIT_SIMD_SYMBOL_CHECK "${CMAKE_CURRENT_LIST_DIR}/CheckKernelSymbols.cmake")

# corrkit_add_kernel_symbols_test(<name> <target> <object library> [EXPECT <text>...])
function(corrkit_add_kernel_symbols_test name target objects)
  if(NOT CORRKIT_BUILD_TESTS)
    return()
  endif()
  if(NOT CMAKE_NM)
    message(WARNING "corrkit: no nm found; the kernel symbol tests are not registered")
    return()
  endif()
  cmake_parse_arguments(KS "" "" "EXPECT" ${ARGN})
  set(expect "")
  if(KS_EXPECT)
    list(JOIN KS_EXPECT "|" joined)
    set(expect "-DEXPECT=${joined}")
  endif()
  add_test(NAME ${name}
           COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DTARGET=${target}"
                   "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${objects}>,|>" ${expect}
                   -P "${CORRKIT_SIMD_SYMBOL_CHECK}")
  set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()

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
    corrkit_add_kernel_symbols_test(kernel_symbols.${library}.${target} ${target} ${objects})
  endforeach()
  target_compile_definitions(${library} PUBLIC
    CORRKIT_SIMD_HAVE_AVX2=${have_avx2} CORRKIT_SIMD_HAVE_AVX512=${have_avx512})
endfunction()

# The symbol check's own test: a fixture object that breaks the rule in each
# way it knows (an inline helper outside the target namespace, standard
# library templates, a global function outside it, another target's
# namespace) must be reported, symbol by symbol. Built at -O0 so that the
# inline functions are emitted rather than inlined away; never linked.
if(CORRKIT_BUILD_TESTS AND CMAKE_NM)
  add_library(corrkit_kernel_symbols_fixture OBJECT
              "${PROJECT_SOURCE_DIR}/tests/kernel_symbols/leaky_kernel.cc")
  target_compile_definitions(corrkit_kernel_symbols_fixture PRIVATE
                             CORRKIT_SIMD_NAMESPACE=simd_avx2)
  target_compile_options(corrkit_kernel_symbols_fixture PRIVATE -O0)
  target_include_directories(corrkit_kernel_symbols_fixture PRIVATE "${PROJECT_SOURCE_DIR}")
  corrkit_add_kernel_symbols_test(kernel_symbols.check_reports_leaks avx2
    corrkit_kernel_symbols_fixture
    EXPECT "W corrkit::SharedHelper(int)"
           "std::max_element"
           "T LeakyKernelWithCLinkage"
           "T corrkit::simd_baseline::WrongTarget(int)"
           "corrkit::kSharedTable")
  # The fixture's symbols inside corrkit::simd_avx2 are allowed and must not
  # be reported.
  set_tests_properties(kernel_symbols.check_reports_leaks PROPERTIES
                       FAIL_REGULAR_EXPRESSION "simd_avx2::")
endif()
