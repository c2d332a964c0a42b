# Compiler settings shared by every target.
option(PELMORA_WERROR "Treat warnings as errors" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Sloppiness lets ccache serve objects built with precompiled headers.
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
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
  endif()
endif()

add_library(pelmora_warnings INTERFACE)
target_compile_options(pelmora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
  -Wno-missing-field-initializers)
if(PELMORA_WERROR)
  target_compile_options(pelmora_warnings INTERFACE -Werror)
endif()

# Precompiled Qt headers, one copy per Qt-using target.
function(pelmora_qt_pch target)
  target_precompile_headers(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_qt.h")
endfunction()
