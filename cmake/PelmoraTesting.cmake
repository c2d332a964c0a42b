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

# The tests of the core and its tools (without Qt) reuse another: the
# standard library, GoogleTest and the bridge's records, whose templates,
# built once there, took a third of such a source's compile time.
add_executable(pelmora_wire_test_pch EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/pch_holder.cpp")
target_link_libraries(pelmora_wire_test_pch PRIVATE bridge_wire nlohmann_json::nlohmann_json GTest::gmock
                      pelmora_warnings)
target_precompile_headers(pelmora_wire_test_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_wire_test.h")

# Sanitized builds compile the tests themselves without optimisation: it
# halves their compile time (the asan preset builds everything that way; the
# tsan one keeps its libraries optimised). The shared header must be built
# the same way.
set(PELMORA_TEST_OPT "")
if(PELMORA_SANITIZE)
  set(PELMORA_TEST_OPT -O0)
endif()
foreach(_holder pelmora_test_pch pelmora_wire_test_pch)
  target_compile_options(${_holder} PRIVATE ${PELMORA_TEST_OPT})
endforeach()

# The order a fresh clone's suite starts its tests in: ctest starts the
# costliest first, from the times of the last run or, on a fresh clone, from
# each test's COST. The display tests are the longest: they start first.
# Then the few long executables (COST, in seconds of a 2-core run), so none
# of them is left running alone at the end.
set(PELMORA_X11_COST 1000)

# Every Qt test runs on an X display of its own (a fresh Xvfb), so tests
# running side by side never share a clipboard, a key grab or the focus. The
# offscreen ones need it too: Qt's offscreen platform uses a display when
# there is one, and the suite has always run them with one.
set(PELMORA_DISPLAY_RUNNER sh "${CMAKE_SOURCE_DIR}/scripts/run_with_display.sh")

# The build people run is the release configuration: `make test` also builds
# the tests marked RELEASE there (the ci-release preset, target
# pelmora_release_tests) and runs them (label "release"). They are the tests
# whose outcome the build can change: memory scans (the sanitizer's allocator
# keeps freed memory apart, glibc's reuses it), the lock's behaviour under
# load, uid and file-mode checks, and runs of the built executables.
# An executable that holds other cases too names the files of those cases
# (RELEASE_SOURCES): the release test build (PELMORA_RELEASE_TESTS, set by
# the ci-release preset) compiles only them, so it stays within what CI can
# build on two cores; every case still runs under the sanitizers.
option(PELMORA_RELEASE_TESTS "Build each RELEASE test from its RELEASE_SOURCES only" OFF)
# pelmora_release_test(<target>...): targets the release run needs built.
function(pelmora_release_test)
  set_property(GLOBAL APPEND PROPERTY PELMORA_RELEASE_TEST_TARGETS ${ARGN})
endfunction()

# Called last, when every target exists: the one target the release run builds.
function(pelmora_add_release_tests_target)
  get_property(_targets GLOBAL PROPERTY PELMORA_RELEASE_TEST_TARGETS)
  list(REMOVE_DUPLICATES _targets)
  add_custom_target(pelmora_release_tests)
  if(_targets)
    add_dependencies(pelmora_release_tests ${_targets})
  endif()
endfunction()

# pelmora_add_gtest(<target> LABEL <unit|widget|integration|x11>
#                   SOURCES <files...> [LIBS <targets...>] [NO_QT [WIRE]]
#                   [TIMEOUT <s>] [COST <s>] [UNPRIVILEGED]
#                   [RELEASE [RELEASE_SOURCES <files...>]])
# Every Qt test runs on a display of its own (PELMORA_DISPLAY_RUNNER), with
# the offscreen platform unless it is an x11 test. UNPRIVILEGED
# registers a second run, <target>_unprivileged, as an ordinary user without
# capabilities (scripts/run_unprivileged.sh): for tests where a uid, a file
# mode or a capability matters, since CI runs as root. RELEASE: run in the
# release configuration too (above). WIRE, for a test without Qt that links
# the bridge, reuses the header with its records.
function(pelmora_add_gtest target)
  cmake_parse_arguments(ARG "NO_QT;WIRE;UNPRIVILEGED;RELEASE" "LABEL;TIMEOUT;COST" "SOURCES;LIBS;RELEASE_SOURCES"
                        ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "pelmora_add_gtest(${target}): LABEL is required")
  endif()
  if(NOT ARG_TIMEOUT)
    # A hang's bound, not a speed target: a sanitized suite on two loaded
    # cores takes several times what it takes on an idle machine.
    set(ARG_TIMEOUT 900)
  endif()
  if(ARG_RELEASE_SOURCES AND NOT ARG_RELEASE)
    message(FATAL_ERROR "pelmora_add_gtest(${target}): RELEASE_SOURCES without RELEASE")
  endif()
  if(PELMORA_RELEASE_TESTS AND ARG_RELEASE_SOURCES)
    set(ARG_SOURCES ${ARG_RELEASE_SOURCES})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pelmora_warnings GTest::gmock)
  pelmora_wipe_freed(${target})
  target_compile_options(${target} PRIVATE ${PELMORA_TEST_OPT})
  pelmora_unity(${target})
  if(ARG_NO_QT)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    if(ARG_WIRE)
      target_precompile_headers(${target} REUSE_FROM pelmora_wire_test_pch)
    endif()
  else()
    target_link_libraries(${target} PRIVATE pelmora_test_main)
    target_precompile_headers(${target} REUSE_FROM pelmora_test_pch)
  endif()

  # One ctest per executable, not per case: starting a sanitized Qt test
  # binary costs about a second, more than most of its cases together, and
  # CI runs on two cores. A failure still names its case in the output.
  target_compile_definitions(${target} PRIVATE PELMORA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(_props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    list(APPEND _props COST ${ARG_COST})
  endif()
  if(ARG_LABEL STREQUAL "x11")
    set(_env "QT_QPA_PLATFORM=xcb")
    list(APPEND _props COST ${PELMORA_X11_COST})
  else()
    set(_env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ARG_NO_QT)
    set(_runner "")
  else()
    set(_runner ${PELMORA_DISPLAY_RUNNER})
  endif()
  add_test(NAME ${target} COMMAND ${_runner} $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES ${_props} ENVIRONMENT "${_env}")
  if(ARG_UNPRIVILEGED)
    add_test(NAME ${target}_unprivileged
             COMMAND ${_runner} sh "${CMAKE_SOURCE_DIR}/scripts/run_unprivileged.sh" $<TARGET_FILE:${target}>)
    set_tests_properties(${target}_unprivileged PROPERTIES ${_props} ENVIRONMENT "${_env}" SKIP_RETURN_CODE 77)
  endif()
  if(ARG_RELEASE)
    pelmora_release_test(${target})
    set_property(TEST ${target} APPEND PROPERTY LABELS release)
    if(ARG_UNPRIVILEGED)
      set_property(TEST ${target}_unprivileged APPEND PROPERTY LABELS release)
    endif()
  endif()
endfunction()

# The fuzzers are built by clang from their libraries' own sources, in one
# batch per fuzzer (the sources share their headers and templates, so one
# batch builds in a fraction of the time its files take apart; it comes from
# the compiler cache when nothing changed), instrumented whole for
# libFuzzer's coverage.
# Unoptimised they build in about half the time, which matters more on two
# cores than the executions their bounded runs lose.
set(PELMORA_FUZZ_FLAGS -std=c++20 -gline-tables-only -O0
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
find_program(PELMORA_CLANGXX NAMES clang++ clang++-14)

# pelmora_add_fuzzer(<target> SOURCES <files...> [INCLUDES <module include roots...>]
#                    [LINK <link flags...>] [DEPENDS <targets...>])
# Builds <current binary dir>/fuzz/<target>; the roots are names under
# module_include ("vault_core", "platform_csv").
function(pelmora_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LINK;DEPENDS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  set(_includes "")
  foreach(_root IN LISTS ARG_INCLUDES)
    list(APPEND _includes -I${CMAKE_BINARY_DIR}/module_include/${_root})
  endforeach()
  set(_batch ${_dir}/${target}.batch.cpp)
  set(_lines "// Generated: every source of the ${target}, compiled as one.\n")
  foreach(_source IN LISTS ARG_SOURCES)
    string(APPEND _lines "#include \"${_source}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${_batch} CONTENT "${_lines}")
  set(_objects ${_dir}/${target}.batch.o)
  add_custom_command(OUTPUT ${_objects}
    COMMAND ${PELMORA_COMPILER_LAUNCHER} ${PELMORA_CLANGXX} ${PELMORA_FUZZ_FLAGS} ${_includes}
            -MD -MF ${_objects}.d -c ${_batch} -o ${_objects}
    DEPENDS ${_batch} ${ARG_SOURCES} ${ARG_DEPENDS}
    DEPFILE ${_objects}.d
    COMMENT "Building the ${target}'s sources with clang"
    VERBATIM)
  add_custom_command(OUTPUT ${_dir}/${target}
    COMMAND ${PELMORA_CLANGXX} ${PELMORA_FUZZ_FLAGS} ${_objects} ${ARG_LINK} -o ${_dir}/${target}
    DEPENDS ${_objects}
    COMMENT "Linking the ${target} with clang"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_dir}/${target})
endfunction()

# pelmora_add_e2e(<name> <script> [TIMEOUT <s>])
# A Python unittest script in host/tests/e2e/ that drives the built pelmora
# executable (and pelmora-cli) on a display of its own; labelled x11. It
# reads the window through AT-SPI, so it needs the system's Python with
# pyatspi.
# It drives the executables people run: it runs in the release configuration
# too (label "release").
find_program(PELMORA_E2E_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
function(pelmora_add_e2e name script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  pelmora_release_test(pelmora pelmora-cli)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  set(_dir ${CMAKE_SOURCE_DIR}/host/tests/e2e)
  add_test(NAME ${name} COMMAND ${PELMORA_DISPLAY_RUNNER} ${PELMORA_E2E_PYTHON} ${_dir}/${script})
  set_tests_properties(${name} PROPERTIES
    LABELS "x11;release"
    TIMEOUT ${ARG_TIMEOUT}
    COST ${PELMORA_X11_COST}
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;PYTHONPATH=${_dir};PYTHONDONTWRITEBYTECODE=1;PELMORA_EXE=$<TARGET_FILE:pelmora>;PELMORA_CLI=$<TARGET_FILE:pelmora-cli>")
endfunction()
