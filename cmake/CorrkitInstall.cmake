# cmake --install: the shared library, the public headers and a package
# configuration, so that another project finds corrkit with
#   find_package(corrkit CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE corrkit::corrkit)
include(CMakePackageConfigHelpers)

set(CORRKIT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/corrkit")
install(TARGETS corrkit EXPORT corrkitTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/corrkit" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT corrkitTargets NAMESPACE corrkit:: DESTINATION "${CORRKIT_INSTALL_CMAKEDIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/corrkitConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/corrkitConfig.cmake" INSTALL_DESTINATION "${CORRKIT_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/corrkitConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/corrkitConfig.cmake" "${PROJECT_BINARY_DIR}/corrkitConfigVersion.cmake"
        DESTINATION "${CORRKIT_INSTALL_CMAKEDIR}")

# A project outside this tree builds against the installed package and runs.
if(CORRKIT_BUILD_TESTS)
  add_test(NAME install.consumer
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/consumer
                   -DWORK_DIR=${PROJECT_BINARY_DIR}/consumer-check
                   -P "${PROJECT_SOURCE_DIR}/cmake/CheckConsumer.cmake")
  set_tests_properties(install.consumer PROPERTIES LABELS install TIMEOUT 600)
endif()
