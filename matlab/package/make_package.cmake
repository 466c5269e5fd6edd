# Writes the Octave package corrkit-<version>.tar.gz, in the layout that
# Octave's `pkg install` takes: DESCRIPTION and COPYING at the top, the C++
# sources the MEX files need under src/ (in the repository's own folders, so
# that its include paths hold), src/Makefile and src/sources.mk, the help
# files of the batch functions in src/help/, and the functions written in
# the M language (matlab/functions) in inst/.
#
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -DVERSION=<x.y.z>
#         -DOUTPUT=<file.tar.gz> -P make_package.cmake
#
# The sources are found by the layout of the tree, as corrkit_build.m finds
# them: core/*.cc, batch/*.cc, connections/*.cc, every folder with a *_gateway.cc (a plug-in:
# its gateway, engine sources and *_kernel.cc vector kernels), and
# matlab/*_front.cc with the adapter matlab/batch_mex.cc (and Octave's
# arrays for it, matlab/octave_arrays.cc); every header of
# those folders goes along.

foreach(variable SOURCE_DIR WORK_DIR VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_package.cmake: -D${variable}=... is missing")
  endif()
endforeach()

set(package "corrkit-${VERSION}")
set(stage "${WORK_DIR}/${package}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${stage}/src/help" "${stage}/inst")

# Sorted paths relative to the repository.
function(corrkit_glob out)
  set(patterns "")
  foreach(pattern IN LISTS ARGN)
    list(APPEND patterns "${SOURCE_DIR}/${pattern}")
  endforeach()
  file(GLOB found RELATIVE "${SOURCE_DIR}" ${patterns})
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The MATLAB name a gateway or front binds: `<symbol> = {"Name", ...}`.
function(corrkit_declared_name out file symbol)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(REGEX MATCH "${symbol} *= *{ *\"([A-Za-z0-9_]+)\"" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "make_package.cmake: ${file} declares no ${symbol} with a function name")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

set(copied "")
macro(corrkit_take)
  list(APPEND copied ${ARGN})
endmacro()

corrkit_glob(core_sources core/*.cc)
corrkit_glob(batch_sources batch/*.cc)
corrkit_glob(connections_sources connections/*.cc)
corrkit_glob(headers core/*.h core/simd/*.h batch/*.h connections/*.h include/corrkit/*.h matlab/*.h)
corrkit_take(${core_sources} ${batch_sources} ${connections_sources} ${headers} core/mex/mex_host.cc
             matlab/batch_mex.cc matlab/octave_arrays.cc)

set(sources_mk "# Written by make_package.cmake with the package.\n")
string(APPEND sources_mk "CORE_SOURCES := ${core_sources}\n")
string(APPEND sources_mk "BATCH_SOURCES := ${batch_sources}\n")
string(APPEND sources_mk "CONNECTIONS_SOURCES := ${connections_sources}\n")
string(APPEND sources_mk "HOST_SOURCE := core/mex/mex_host.cc\n")
string(APPEND sources_mk "ADAPTER_SOURCE := matlab/batch_mex.cc matlab/octave_arrays.cc\n")

corrkit_glob(gateways */*_gateway.cc)
set(plugins "")
foreach(gateway IN LISTS gateways)
  get_filename_component(folder "${gateway}" DIRECTORY)
  corrkit_declared_name(name "${gateway}" kPluginEntry)
  corrkit_glob(all "${folder}/*.cc")
  corrkit_glob(kernels "${folder}/*_kernel.cc")
  corrkit_glob(folder_headers "${folder}/*.h")
  set(engine ${all})
  list(REMOVE_ITEM engine ${gateway} ${kernels})
  list(APPEND plugins ${name})
  string(APPEND sources_mk "${name}_GATEWAY := ${gateway}\n")
  string(APPEND sources_mk "${name}_SOURCES := ${engine}\n")
  string(APPEND sources_mk "${name}_KERNELS := ${kernels}\n")
  corrkit_take(${all} ${folder_headers})
endforeach()
if(NOT plugins)
  message(FATAL_ERROR "make_package.cmake: no plug-in folder (with a *_gateway.cc) in ${SOURCE_DIR}")
endif()

corrkit_glob(fronts matlab/*_front.cc)
set(front_names "")
foreach(front IN LISTS fronts)
  corrkit_declared_name(name "${front}" kFront)
  list(APPEND front_names ${name})
  string(APPEND sources_mk "${name}_FRONT := ${front}\n")
  corrkit_take(${front})
  file(COPY "${SOURCE_DIR}/matlab/${name}.m" DESTINATION "${stage}/src/help")
endforeach()
corrkit_glob(m_functions matlab/functions/*.m)
foreach(function IN LISTS m_functions)
  file(COPY "${SOURCE_DIR}/${function}" DESTINATION "${stage}/inst")
endforeach()
string(APPEND sources_mk "PLUGINS := ${plugins}\n")
string(APPEND sources_mk "FRONTS := ${front_names}\n")
string(REPLACE ";" " " sources_mk "${sources_mk}")

foreach(file IN LISTS copied)
  get_filename_component(folder "${file}" DIRECTORY)
  file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${stage}/src/${folder}")
endforeach()
file(WRITE "${stage}/src/sources.mk" "${sources_mk}")
file(COPY "${SOURCE_DIR}/matlab/package/Makefile" DESTINATION "${stage}/src")
file(COPY "${SOURCE_DIR}/matlab/package/COPYING" DESTINATION "${stage}")
string(TIMESTAMP CORRKIT_DATE "%Y-%m-%d" UTC)
set(CORRKIT_VERSION "${VERSION}")
configure_file("${SOURCE_DIR}/matlab/package/DESCRIPTION.in" "${stage}/DESCRIPTION" @ONLY)

get_filename_component(output_folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_folder}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${OUTPUT}" "${package}"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_package.cmake: tar failed (${status})")
endif()
