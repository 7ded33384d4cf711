# Test helpers: one GoogleTest executable per library area, test names
# prefixed by their area, and libFuzzer targets whose corpus is replayed
# as an ordinary test.
include_guard(GLOBAL)

set(VANTREL_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "VANTREL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# Seconds a test program (window programs and the sample hosts' screenshot
# tests included) may run. Tests wait for frames and jobs without a clock of
# their own, so on a loaded machine this is the only bound.
set(VANTREL_TEST_TIMEOUT 1800)

# vantrel_test_compile_options(<target>)
#   The compile settings every test program shares, also given to the static
#   libraries of test code they link: same flags, so one precompiled header
#   serves all. In every build type the test code is compiled without
#   optimisation and with line tables only: it compiles several times faster,
#   failures still point at their lines, the sanitizers check just as much, and
#   the libraries under test keep the flags of their build type.
function(vantrel_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0 -g1)
  if(TARGET vantrel_test_pch AND NOT target MATCHES "^vantrel_test_pch")
    target_link_libraries(${target} PRIVATE Qt6::Core GTest::gtest)
    target_precompile_headers(${target} REUSE_FROM vantrel_test_pch)
  endif()
endfunction()

# Every test program reuses one precompiled header; the carrier program is
# built like a test so that its compile flags match theirs. Programs whose
# fixtures build QString from plain literals reuse a twin made without the
# strict-cast define (a header is only reused under the same macros).
function(vantrel_add_test_pch carrier)
  add_executable(${carrier} "${PROJECT_SOURCE_DIR}/tests/support/PrecompiledHeaderCarrier.cpp")
  vantrel_target_defaults(${carrier})
  vantrel_test_compile_options(${carrier})
  target_link_libraries(${carrier} PRIVATE Qt6::Core GTest::gtest GTest::gmock)
  vantrel_precompile_headers(${carrier} <gtest/gtest.h> <QDir> <QFile> <QTemporaryDir>)
endfunction()
if(VANTREL_PRECOMPILE_HEADERS AND NOT TARGET vantrel_test_pch)
  vantrel_add_test_pch(vantrel_test_pch)
  vantrel_add_test_pch(vantrel_test_pch_ascii)
  target_compile_options(vantrel_test_pch_ascii PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

# vantrel_test_allow_ascii_casts(<target>)
#   Test code whose fixtures are string literals may turn them into QString
#   implicitly; the libraries keep the strict casts.
function(vantrel_test_allow_ascii_casts target)
  target_compile_options(${target} PRIVATE -UQT_NO_CAST_FROM_ASCII)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reused STREQUAL "vantrel_test_pch")
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM vantrel_test_pch_ascii)
    add_dependencies(${target} vantrel_test_pch_ascii)
  endif()
endfunction()

# Test programs compile their sources in batches, one translation unit per
# batch: the headers every test includes are parsed once per batch instead of
# once per file. 0 or 1 compiles every file on its own.
set(VANTREL_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity translation unit (0: no unity build)")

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
  if(VANTREL_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTREL_TEST_UNITY_BATCH})
  endif()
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
      set_tests_properties(${area} PROPERTIES ENVIRONMENT "${xvfb_environment}" LABELS xvfb
                           TIMEOUT ${VANTREL_TEST_TIMEOUT})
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
    set_tests_properties(${area} PROPERTIES ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT ${VANTREL_TEST_TIMEOUT})
  endif()
endfunction()

# vantrel_add_fuzzer(<name> SOURCE <file> CORPUS <dir> [LIBS ...])
#   <file> defines LLVMFuzzerTestOneInput. Always builds a replay test
#   (<name>.replay) that feeds every corpus file through it; with
#   VANTREL_BUILD_FUZZERS also builds the libFuzzer binary fuzz_<name> and
#   writes its corpus folder to fuzz-targets/<name>.corpus for scripts/fuzz
#   (the target "fuzzers" builds them all).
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
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz-targets/${name}.corpus "${ARG_CORPUS}\n")
    set_property(GLOBAL APPEND PROPERTY VANTREL_FUZZERS fuzz_${name})
  endif()
endfunction()

# vantrel_add_c_test(<test name> <source.c> [LIBS ...] [XVFB])
#   A program written in C: the public C headers must compile as strict C
#   and the functions must link from a C program. XVFB runs it on a virtual
#   X server as vantrel_add_test does (xvfb-run -a, the xcb platform, label
#   "xvfb"); without xvfb-run it is built but not registered.
function(vantrel_add_c_test name source)
  cmake_parse_arguments(ARG "XVFB" "" "LIBS" ${ARGN})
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
  if(ARG_XVFB)
    find_program(VANTREL_XVFB_RUN xvfb-run)
    if(VANTREL_XVFB_RUN)
      add_test(NAME ${name} COMMAND ${VANTREL_XVFB_RUN} -a $<TARGET_FILE:${exe}>)
      set(xvfb_environment ${VANTREL_TEST_ENVIRONMENT})
      list(FILTER xvfb_environment EXCLUDE REGEX "^QT_QPA_PLATFORM=")
      list(APPEND xvfb_environment "QT_QPA_PLATFORM=xcb")
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${xvfb_environment}" LABELS xvfb
                           TIMEOUT ${VANTREL_TEST_TIMEOUT})
    else()
      message(STATUS "xvfb-run not found: ${name} is built but not run")
    endif()
    return()
  endif()
  add_test(NAME ${name} COMMAND ${exe})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VANTREL_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()
