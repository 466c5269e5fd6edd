# Test registration helpers, so that every test is registered the same way.

if(CORRKIT_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# corrkit_add_unit_test(<name> SOURCES <files...> LIBRARIES <targets...>)
function(corrkit_add_unit_test name)
  if(NOT CORRKIT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(UT "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${UT_SOURCES})
  target_link_libraries(${name} PRIVATE ${UT_LIBRARIES} corrkit_testing GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# corrkit_add_octave_test(<name> <function in tests/octave>): runs the test
# function in octave-cli with the built plug-ins on the path.
function(corrkit_add_octave_test name function)
  if(NOT CORRKIT_BUILD_TESTS OR NOT CORRKIT_HAVE_OCTAVE)
    return()
  endif()
  add_test(NAME octave.${name}
           COMMAND "${CORRKIT_OCTAVE_CLI}" --norc --quiet --no-history --no-window-system
                   --eval "addpath('${CORRKIT_MEX_DIR}'); addpath('${PROJECT_SOURCE_DIR}/tests/octave'); ${function}();")
  set_tests_properties(octave.${name} PROPERTIES LABELS octave TIMEOUT 600)
endfunction()
