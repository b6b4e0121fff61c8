# talvor_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
# One test executable per module, sharing GoogleTest's main; ctest runs each
# test case separately so a failure names the case.
include(GoogleTest)

function(talvor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The app's folders only for a test of the app: a library's test that
  # included an app header would hide the library reaching into the app.
  set(app_includes "")
  foreach(lib IN LISTS T_LIBS)
    if(lib MATCHES "^talvor_(core|ui|app)$")
      set(app_includes ${TALVOR_INCLUDE_ROOTS})
    endif()
  endforeach()
  target_include_directories(${T_NAME} PRIVATE ${app_includes} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    TALVOR_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TALVOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TALVOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(WIN32)
    # setenv and unsetenv, which the tests use as on Linux.
    target_compile_options(${T_NAME} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/posix_on_windows.hpp)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would run the program at build time (under wine);
    # scripts/test-windows runs the test programs whole instead.
    set_property(GLOBAL APPEND PROPERTY TALVOR_TEST_PROGRAMS ${T_NAME})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
