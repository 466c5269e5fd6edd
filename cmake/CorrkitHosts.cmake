# Finding the hosts the plug-ins are built for, and corrkit_add_plugin(), which
# builds one plug-in for every host found.
#
# Octave: the plug-in is linked by `mkoctfile --mex` of the Octave at hand, so
# it gets exactly the libraries and symbols that this Octave's MEX loader
# wants (Octave 10 and later link liboctmex and require the
# __octave_mex_soversion__ symbol, which mkoctfile emits).
#
# MATLAB: CMake's FindMatlab and matlab_add_mex, from the same sources.

set(CORRKIT_HAVE_OCTAVE OFF)
if(NOT CORRKIT_OCTAVE STREQUAL "OFF")
  find_program(CORRKIT_MKOCTFILE NAMES mkoctfile)
  find_program(CORRKIT_OCTAVE_CLI NAMES octave-cli octave)
  if(CORRKIT_MKOCTFILE AND CORRKIT_OCTAVE_CLI)
    set(CORRKIT_HAVE_OCTAVE ON)
    message(STATUS "corrkit: Octave plug-ins with ${CORRKIT_MKOCTFILE}, into ${CORRKIT_MEX_DIR}")
  elseif(CORRKIT_OCTAVE STREQUAL "ON")
    message(FATAL_ERROR "CORRKIT_OCTAVE=ON but mkoctfile or octave-cli was not found")
  else()
    message(STATUS "corrkit: Octave not found, the Octave plug-ins are not built")
  endif()
endif()

set(CORRKIT_HAVE_MATLAB OFF)
if(NOT CORRKIT_MATLAB STREQUAL "OFF")
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
  if(Matlab_FOUND)
    set(CORRKIT_HAVE_MATLAB ON)
    message(STATUS "corrkit: MATLAB plug-ins with ${Matlab_ROOT_DIR}, into ${CORRKIT_MATLAB_MEX_DIR}")
  elseif(CORRKIT_MATLAB STREQUAL "ON")
    message(FATAL_ERROR "CORRKIT_MATLAB=ON but MATLAB was not found")
  else()
    message(STATUS "corrkit: MATLAB not found, the MATLAB plug-ins are not built")
  endif()
endif()

# Flags for the two sources that mkoctfile compiles (the host adapter and the
# plug-in's gateway): the project's arithmetic and warning rules.
set(CORRKIT_MKOCTFILE_CXXFLAGS "-O2 -std=c++17 -fPIC ${CORRKIT_ARITHMETIC_FLAGS} ${CORRKIT_WARNING_FLAGS}")
string(REPLACE ";" " " CORRKIT_MKOCTFILE_CXXFLAGS "${CORRKIT_MKOCTFILE_CXXFLAGS}")
set_property(GLOBAL PROPERTY CORRKIT_OCTAVE_PLUGINS "")

# corrkit_add_plugin(<FunctionName> LIBRARY <engine library target> GATEWAY <source>)
function(corrkit_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "LIBRARY;GATEWAY" "" ${ARGN})
  set(gateway "${CMAKE_CURRENT_SOURCE_DIR}/${PLUGIN_GATEWAY}")
  set(adapter "${PROJECT_SOURCE_DIR}/core/mex/mex_host.cc")

  if(CORRKIT_HAVE_OCTAVE)
    set(output "${CORRKIT_MEX_DIR}/${name}.mex")
    set(workdir "${CMAKE_CURRENT_BINARY_DIR}/${name}_octave")
    file(MAKE_DIRECTORY "${workdir}" "${CORRKIT_MEX_DIR}")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E env "CXXFLAGS=${CORRKIT_MKOCTFILE_CXXFLAGS}"
              "${CORRKIT_MKOCTFILE}" --mex "-I${PROJECT_SOURCE_DIR}" -o "${output}"
              "${adapter}" "${gateway}"
              "$<TARGET_FILE:${PLUGIN_LIBRARY}>" "$<TARGET_FILE:corrkit_core>"
      WORKING_DIRECTORY "${workdir}"
      DEPENDS "${adapter}" "${gateway}" ${PLUGIN_LIBRARY} corrkit_core
              "${PROJECT_SOURCE_DIR}/core/plugin.h" "${PROJECT_SOURCE_DIR}/core/host.h"
              "${PROJECT_SOURCE_DIR}/core/arguments.h"
      COMMENT "Linking Octave plug-in ${name}.mex"
      VERBATIM)
    add_custom_target(${name}_octave ALL DEPENDS "${output}")
    set_property(GLOBAL APPEND PROPERTY CORRKIT_OCTAVE_PLUGINS ${name}_octave)
  endif()

  if(CORRKIT_HAVE_MATLAB)
    matlab_add_mex(NAME ${name}_matlab MODULE SRC "${adapter}" "${gateway}"
                   OUTPUT_NAME ${name} LINK_TO ${PLUGIN_LIBRARY} corrkit_core)
    target_include_directories(${name}_matlab PRIVATE "${PROJECT_SOURCE_DIR}")
    set_target_properties(${name}_matlab PROPERTIES
                          LIBRARY_OUTPUT_DIRECTORY "${CORRKIT_MATLAB_MEX_DIR}")
  endif()
endfunction()
