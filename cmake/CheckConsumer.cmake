# Installs the built tree into a fresh prefix, configures and builds the
# consumer project in SOURCE_DIR against it, and runs the consumer (its
# program PROGRAM, by default `consumer`).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" "-DCMAKE_PREFIX_PATH=${prefix}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
if(NOT PROGRAM)
  set(PROGRAM consumer)
endif()
run("${WORK_DIR}/build/${PROGRAM}")
