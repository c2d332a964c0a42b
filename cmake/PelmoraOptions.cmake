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
