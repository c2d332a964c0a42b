# Compiler settings shared by every target.
option(PELMORA_WERROR "Treat warnings as errors" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Sloppiness lets ccache serve objects built with precompiled headers.
  # NOHASHDIR: with -g the working directory is hashed, so two checkouts of
  # one commit would never share an object.
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  # The fuzzers' clang steps go through it too.
  set(PELMORA_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
endif()

# lld links the large sanitized test executables several times faster than
# the default linker; gold is the fallback that binutils always has.
find_program(PELMORA_LLD ld.lld)
if(PELMORA_LLD)
  add_link_options(-fuse-ld=lld)
else()
  add_link_options(-fuse-ld=gold)
endif()

# Sanitizers for every target, e.g. "address;undefined" or "thread". Set by
# the ci/asan and tsan presets; runtime options come from their test presets.
set(PELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined, or thread)")
if(PELMORA_SANITIZE)
  list(JOIN PELMORA_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers})
  if("undefined" IN_LIST PELMORA_SANITIZE)
    # A report is a failure, not a line in the log.
    add_compile_options(-fno-sanitize-recover=undefined)
    # The null and alignment checks instrument every memory access and cost
    # a third of the compile time; AddressSanitizer already stops on a null
    # access, and unaligned loads are harmless on the machines we build for.
    add_compile_options(-fno-sanitize=alignment,null)
    # clang 14's check of calls through function pointers cannot be emitted
    # for coroutines in shared (inline) functions; g++ has no such check.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
endif()

# An executable whose heap blocks are wiped before they are freed: the
# application, the command-line tool, and every test and benchmark, so they
# check and measure what people run.
function(pelmora_wipe_freed target)
  target_link_libraries(${target} PRIVATE pelmora_wipe_on_free)
endfunction()

add_library(pelmora_warnings INTERFACE)
target_compile_options(pelmora_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Woverloaded-virtual
  -Wno-missing-field-initializers)
if(PELMORA_WERROR)
  target_compile_options(pelmora_warnings INTERFACE -Werror)
endif()

# Sources compiled in batches: our files include the same Qt, QCoro and
# standard headers and instantiate the same templates, so a batch builds in
# a fraction of the time its files take apart, which is what keeps the
# sanitized build within reach of two cores. Each batch also loads the
# precompiled header again (a quarter of its time goes to the system reading
# it): batches of sixteen cost about a third less than two of eight, 32 save
# little more where a header is precompiled and need over a gigabyte each
# where none is. Day-to-day builds keep batches of eight, so an edit
# recompiles little; the ci preset, built once from a cold cache, takes 24.
# Targets opt in with pelmora_unity(); their file-local names (anonymous
# namespaces, statics) must then be unique within the target.
option(PELMORA_UNITY "Compile each target's sources in batches" ON)
set(PELMORA_UNITY_BATCH 8 CACHE STRING "Sources per batch of a target built with pelmora_unity()")
function(pelmora_unity target)
  if(PELMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELMORA_UNITY_BATCH})
    # A coroutine frame holding a file-local type trips the first warning
    # once its file sits in a batch (the frame never leaves the file); with
    # more inlining g++ 12 also guesses "maybe uninitialized" about
    # std::optional members that are always set.
    target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage;-Wno-maybe-uninitialized>")
  endif()
endfunction()

# Precompiled Qt headers, one copy shared by every Qt library: the holder is
# a tiny static library built with the same flags as they are. Libraries of
# screens and widgets pass WIDGETS and reuse a larger header with Qt Widgets
# and QCoro, which every one of their sources would otherwise parse again.
function(pelmora_qt_pch target)
  cmake_parse_arguments(ARG "WIDGETS" "" "" ${ARGN})
  if(ARG_WIDGETS)
    if(NOT TARGET pelmora_qt_widgets_pch_holder)
      add_library(pelmora_qt_widgets_pch_holder STATIC "${CMAKE_SOURCE_DIR}/cmake/pch_holder_lib.cpp")
      # Only the macros every user defines: GCC refuses a header built with
      # a macro its user lacks.
      target_link_libraries(pelmora_qt_widgets_pch_holder PRIVATE Qt6::Widgets QCoro6::Core pelmora_warnings)
      target_precompile_headers(pelmora_qt_widgets_pch_holder PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_widgets.h")
      set_target_properties(pelmora_qt_widgets_pch_holder PROPERTIES AUTOMOC OFF)
    endif()
    target_precompile_headers(${target} REUSE_FROM pelmora_qt_widgets_pch_holder)
    return()
  endif()
  if(NOT TARGET pelmora_qt_pch_holder)
    add_library(pelmora_qt_pch_holder STATIC "${CMAKE_SOURCE_DIR}/cmake/pch_holder_lib.cpp")
    # Qt Core only: GCC refuses a header built with a macro its user lacks.
    target_link_libraries(pelmora_qt_pch_holder PRIVATE Qt6::Core pelmora_warnings)
    target_precompile_headers(pelmora_qt_pch_holder PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_qt.h")
    set_target_properties(pelmora_qt_pch_holder PROPERTIES AUTOMOC OFF)
  endif()
  target_precompile_headers(${target} REUSE_FROM pelmora_qt_pch_holder)
endfunction()
