# Every Qt test reuses one precompiled header instead of compiling its own:
# on two cores thirty copies cost minutes. The holder is a tiny executable so
# its header is built with the same position-independent flags as the tests.
add_executable(pelmora_test_pch EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/pch_holder.cpp")
target_include_directories(pelmora_test_pch PRIVATE "${CMAKE_SOURCE_DIR}")
# Only what every test defines (the test main brings Widgets and QCoro
# to each): GCC refuses a header built with a macro the user lacks.
target_link_libraries(pelmora_test_pch PRIVATE Qt6::Widgets QCoro6::Core GTest::gmock pelmora_warnings)
target_precompile_headers(pelmora_test_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_test.h")
set_target_properties(pelmora_test_pch PROPERTIES AUTOMOC OFF)

# Sanitized builds compile the tests themselves without optimisation: it
# halves their compile time (the asan preset builds everything that way; the
# tsan one keeps its libraries optimised). The shared header must be built
# the same way.
set(PELMORA_TEST_OPT "")
if(PELMORA_SANITIZE)
  set(PELMORA_TEST_OPT -O0)
endif()
target_compile_options(pelmora_test_pch PRIVATE ${PELMORA_TEST_OPT})

# pelmora_add_gtest(<target> LABEL <unit|widget|integration|x11>
#                   SOURCES <files...> [LIBS <targets...>] [NO_QT] [TIMEOUT <s>])
# Every test runs with the offscreen platform; x11 tests use the display that
# `make test` provides through xvfb-run and take turns on it.
function(pelmora_add_gtest target)
  cmake_parse_arguments(ARG "NO_QT" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "pelmora_add_gtest(${target}): LABEL is required")
  endif()
  if(NOT ARG_TIMEOUT)
    # A hang's bound, not a speed target: a sanitized suite on two loaded
    # cores takes several times what it takes on an idle machine.
    set(ARG_TIMEOUT 900)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pelmora_warnings GTest::gmock)
  target_compile_options(${target} PRIVATE ${PELMORA_TEST_OPT})
  pelmora_unity(${target})
  if(ARG_NO_QT)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  else()
    target_link_libraries(${target} PRIVATE pelmora_test_main)
    target_precompile_headers(${target} REUSE_FROM pelmora_test_pch)
  endif()

  # One ctest per executable, not per case: starting a sanitized Qt test
  # binary costs about a second, more than most of its cases together, and
  # CI runs on two cores. A failure still names its case in the output.
  target_compile_definitions(${target} PRIVATE PELMORA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(_props LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL STREQUAL "x11")
    set(_env "QT_QPA_PLATFORM=xcb")
    list(APPEND _props RESOURCE_LOCK x11_display)
  else()
    set(_env "QT_QPA_PLATFORM=offscreen")
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ${_props} ENVIRONMENT "${_env}")
endfunction()

# The fuzzers are built by clang from their libraries' own sources, in one
# step each. Unoptimised they build in about half the time, which matters
# more on two cores than the executions their bounded runs lose.
set(PELMORA_FUZZ_FLAGS -std=c++20 -gline-tables-only -O0
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
