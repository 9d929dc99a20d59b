# Tests of the Windows cross build: GoogleTest built from Debian's sources
# with the cross compiler, and every test program run under wine as one CTest
# test (a wine start-up per test case would cost seconds each). A fixture
# makes the wine prefix inside the build folder and keeps one wineserver
# running for the whole run.

set(QV_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS "${QV_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${QV_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads inside GoogleTest
add_subdirectory("${QV_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own build names its targets GTest::gtest, GTest::gmock, ... as
# find_package(GTest) does on Linux.

set(QV_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(QV_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")

add_test(NAME wine_start COMMAND "${QV_WINE_RUN}" --start)
add_test(NAME wine_stop COMMAND "${QV_WINE_RUN}" --stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "WINEPREFIX=${QV_WINE_PREFIX}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "WINEPREFIX=${QV_WINE_PREFIX}")

# qv_wine_test(TARGET [ENVIRONMENT VAR=VALUE...]): runs the test program under wine.
function(qv_wine_test name)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "WINEPREFIX=${QV_WINE_PREFIX};QUENVAULT_CONFIG=${QV_RUNTIME_PATH_PREFIX}${QV_SOURCE_CONFIG};${ARG_ENVIRONMENT}")
endfunction()
