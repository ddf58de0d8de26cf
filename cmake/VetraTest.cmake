# vetra_add_test(NAME name SOURCES a.cpp ... LIBS target ... [QT])
# One executable per test unit, linked to the target it tests. QT tests run
# under the offscreen platform.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vetra_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    VETRA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VETRA_BIN_DIR="${VETRA_BIN_DIR}")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
