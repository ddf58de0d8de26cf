# The R package of r/: the target vetra_r_package (make r-package) builds
# build/r/vetra_<version>.tar.gz with the engine, calib and text sources copied
# in; the test r_package_check builds it and runs R CMD check with its tests.
add_custom_target(vetra_r_package
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-r-package ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
  USES_TERMINAL)
add_test(NAME r_package_check
         COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-r-package ${CMAKE_BINARY_DIR}
                 ${PROJECT_VERSION})
# The first check compiles the engine with R's flags (about 15 minutes on a loaded
# machine of two cores); ccache makes later ones quick.
set_tests_properties(r_package_check PROPERTIES TIMEOUT 1800)
