# Offline install of the Python package into a fresh virtual environment
# (pip with --no-index --no-build-isolation: no package index is reached;
# the build uses the interpreter's own setuptools and pybind11, Debian's),
# then a check that the installed module is the one imported, and the
# pytest suite (but for the separate-host tests) again on the installed
# module (against the .mex files when CORRKIT_MEX_DIR is set), run from
# outside both trees.
#   cmake -DPYTHON=<python3> -DSOURCE_DIR=<repo>/python -DWORK_DIR=<dir> -P CheckPipInstall.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${output}")
  endif()
  message(STATUS "${step}: ok")
endfunction()

run("venv" "${PYTHON}" -m venv --system-site-packages "${WORK_DIR}/venv")
set(pip "${WORK_DIR}/venv/bin/python" -m pip)
run("offline install" "${CMAKE_COMMAND}" -E env "CORRKIT_BUILD_DIR=${WORK_DIR}/setuptools"
    PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1
    ${pip} install --no-index --no-build-isolation "${SOURCE_DIR}")
run("installed module" "${CMAKE_COMMAND}" -E env --unset=PYTHONPATH
    "${WORK_DIR}/venv/bin/python" "${SOURCE_DIR}/tests/installed_check.py" "${WORK_DIR}/venv")
# The separate-host tests are left out here: their scheduler and workers run
# in network namespaces with the system's interpreter, not this venv's, so
# they would test the build tree's module again, and they would race the
# build tree's own run of them (python.multihost) for the machine's
# namespaces, links and SLURM daemons.
run("pytest on the installed module" "${CMAKE_COMMAND}" -E env --unset=PYTHONPATH
    "${WORK_DIR}/venv/bin/python" -m pytest -q -p no:cacheprovider
    "--ignore=${SOURCE_DIR}/tests/test_multihost.py" "${SOURCE_DIR}/tests")
