# Test helpers: one GoogleTest executable per library area, test names
# prefixed by their area, and libFuzzer targets whose corpus is replayed
# as an ordinary test.
include_guard(GLOBAL)

set(VANTREL_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "VANTREL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# vantrel_test_compile_options(<target>)
#   The compile settings every test program shares, also given to the static
#   libraries of test code they link: same flags, so one precompiled header
#   serves all. In the sanitizer build the test code is compiled without
#   optimisation: it halves its compile time, the sanitizers check just as
#   much, and the libraries under test keep their optimised build.
function(vantrel_test_compile_options target)
  if(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(TARGET vantrel_test_pch AND NOT target STREQUAL "vantrel_test_pch")
    target_link_libraries(${target} PRIVATE Qt6::Core GTest::gtest)
    target_precompile_headers(${target} REUSE_FROM vantrel_test_pch)
  endif()
endfunction()

# Every test program reuses one precompiled header; the carrier program is
# built like a test so that its compile flags match theirs.
if(VANTREL_PRECOMPILE_HEADERS AND NOT TARGET vantrel_test_pch)
  add_executable(vantrel_test_pch "${PROJECT_SOURCE_DIR}/tests/support/PrecompiledHeaderCarrier.cpp")
  vantrel_target_defaults(vantrel_test_pch)
  vantrel_test_compile_options(vantrel_test_pch)
  target_link_libraries(vantrel_test_pch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  vantrel_precompile_headers(vantrel_test_pch <gtest/gtest.h> <QDir> <QFile> <QTemporaryDir>)
endif()

# "program" registers every test program as one ctest test: the suite then starts
# a hundred processes instead of thousands, each of which pays for the sanitizer
# runtime and for Qt and GDAL to start. "case" registers every GoogleTest case.
set(VANTREL_TEST_GRANULARITY "program" CACHE STRING "One ctest test per test program or per case")
set_property(CACHE VANTREL_TEST_GRANULARITY PROPERTY STRINGS program case)

# vantrel_add_test(<area> SOURCES ... [LIBS ...] [MAIN gtest|qtcore|qtgui|qtwidgets] [XVFB])
#   <area> is dotted, e.g. core.shapes; the program's test is named <area>, or
#   its cases <area>.<Suite>.<Test> with VANTREL_TEST_GRANULARITY=case.
#   MAIN selects the entry point: plain gtest_main (default), or one that
#   creates a QCoreApplication / QGuiApplication / QApplication (offscreen) first.
#   XVFB runs the program as one test on a virtual X server (xvfb-run -a, the
#   xcb platform, label "xvfb"), for OpenGL widgets; without xvfb-run it is
#   built but not registered.
function(vantrel_add_test area)
  cmake_parse_arguments(ARG "XVFB" "MAIN" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN gtest)
  endif()
  string(REPLACE "." "_" exe "test_${area}")
  add_executable(${exe} ${ARG_SOURCES})
  vantrel_target_defaults(${exe})
  set_target_properties(${exe} PROPERTIES AUTOMOC ON)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} Qt6::Core GTest::gtest GTest::gmock)
  vantrel_test_compile_options(${exe})
  if(ARG_MAIN STREQUAL "gtest")
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  elseif(ARG_MAIN STREQUAL "qtcore")
    target_link_libraries(${exe} PRIVATE vantrel_test_main_core)
  elseif(ARG_MAIN STREQUAL "qtgui")
    target_link_libraries(${exe} PRIVATE vantrel_test_main_gui)
  elseif(ARG_MAIN STREQUAL "qtwidgets")
    target_link_libraries(${exe} PRIVATE vantrel_test_main_widgets)
  else()
    message(FATAL_ERROR "vantrel_add_test: unknown MAIN ${ARG_MAIN}")
  endif()
  # Relative to the source root, where the tests run: an absolute path here
  # would make every clone miss the compiler cache.
  file(RELATIVE_PATH data_dir "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_compile_definitions(${exe} PRIVATE VANTREL_TEST_DATA_DIR="${data_dir}")
  if(ARG_XVFB)
    find_program(VANTREL_XVFB_RUN xvfb-run)
    if(VANTREL_XVFB_RUN)
      add_test(NAME ${area} COMMAND ${VANTREL_XVFB_RUN} -a $<TARGET_FILE:${exe}>
               WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
      set(xvfb_environment ${VANTREL_TEST_ENVIRONMENT})
      list(FILTER xvfb_environment EXCLUDE REGEX "^QT_QPA_PLATFORM=")
      list(APPEND xvfb_environment "QT_QPA_PLATFORM=xcb")
      set_tests_properties(${area} PROPERTIES ENVIRONMENT "${xvfb_environment}" LABELS xvfb TIMEOUT 300)
    else()
      message(STATUS "xvfb-run not found: ${area} is built but not run")
    endif()
  elseif(VANTREL_TEST_GRANULARITY STREQUAL "case")
    gtest_discover_tests(${exe}
      TEST_PREFIX "${area}."
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT 300)
  else()
    add_test(NAME ${area} COMMAND ${exe} WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
    set_tests_properties(${area} PROPERTIES ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT 1800)
  endif()
endfunction()

# vantrel_add_fuzzer(<name> SOURCE <file> CORPUS <dir> [LIBS ...])
#   <file> defines LLVMFuzzerTestOneInput. Always builds a replay test
#   (<name>.replay) that feeds every corpus file through it; with
#   VANTREL_BUILD_FUZZERS also builds the libFuzzer binary fuzz_<name>.
function(vantrel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  set(replay fuzz_replay_${name})
  add_executable(${replay} ${ARG_SOURCE})
  vantrel_target_defaults(${replay})
  target_link_libraries(${replay} PRIVATE ${ARG_LIBS} vantrel_fuzz_replay_main)
  add_test(NAME fuzz.${name}.replay COMMAND ${replay} ${ARG_CORPUS})
  set_tests_properties(fuzz.${name}.replay PROPERTIES
    ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT 300)
  if(VANTREL_BUILD_FUZZERS)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    vantrel_target_defaults(fuzz_${name})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# vantrel_add_c_test(<test name> <source.c> [LIBS ...])
#   A program written in C: the public C headers must compile as strict C
#   and the functions must link from a C program.
function(vantrel_add_c_test name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  string(REPLACE "." "_" exe "test_${name}")
  add_executable(${exe} ${source})
  set_target_properties(${exe} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${exe} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} vantrel_c_test_scratch)
  if(VANTREL_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang")
    # clang links only the C part of the UBSan runtime into C programs, while the
    # libraries' vptr checks need its C++ part.
    set_target_properties(${exe} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
  add_test(NAME ${name} COMMAND ${exe})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()
