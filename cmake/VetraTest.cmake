# vetra_add_test(NAME name SOURCES a.cpp ... LIBS target ... [QT] [PG])
# One executable per test unit, linked to the target it tests. QT tests run
# under the offscreen platform. PG tests need the throw-away PostgreSQL server
# that the fixture pg_cluster starts before them and removes after them
# (VETRA_TEST_PG names the file that says where it listens).
find_package(GTest REQUIRED)
include(GoogleTest)

function(vetra_add_test)
  cmake_parse_arguments(T "QT;PG" "NAME" "SOURCES;LIBS" ${ARGN})
  # One variable only where gtest_discover_tests takes it: it splits a list
  # value. Those PG tests open no window.
  set(env "QT_QPA_PLATFORM=offscreen")
  set(fixture "")
  if(T_PG AND T_QT)
    # A window on the server: both, as a list (add_test keeps it whole).
    set(env "QT_QPA_PLATFORM=offscreen;VETRA_TEST_PG=${VETRA_PG_TEST_INFO}")
    set(fixture FIXTURES_REQUIRED pg_cluster)
  elseif(T_PG)
    set(env "VETRA_TEST_PG=${VETRA_PG_TEST_INFO}")
    set(fixture FIXTURES_REQUIRED pg_cluster)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    VETRA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VETRA_BIN_DIR="${VETRA_BIN_DIR}")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" ${fixture})
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" ${fixture})
  endif()
endfunction()

# The throw-away server of the PG tests: started once before them, stopped and
# removed after them, also when one fails.
set(VETRA_PG_TEST_INFO ${CMAKE_BINARY_DIR}/pg-test-cluster.info)
add_test(NAME pg_cluster_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-test-cluster start ${VETRA_PG_TEST_INFO})
add_test(NAME pg_cluster_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-test-cluster stop ${VETRA_PG_TEST_INFO})
set_tests_properties(pg_cluster_start PROPERTIES FIXTURES_SETUP pg_cluster TIMEOUT 120)
set_tests_properties(pg_cluster_stop PROPERTIES FIXTURES_CLEANUP pg_cluster TIMEOUT 120)
