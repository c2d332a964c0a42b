# Module-prefixed include paths: a module's headers are included as
# "<prefix>/<path inside its folder>" ("app_core/services/vault/vault_service.h",
# "vault_core/tools/watchtower.h"), so an include line says which module a
# header is from. Each prefix gets an include root of its own in the build
# tree, holding only a link named by the prefix to the module's folder; a
# target sees exactly the modules it links, never the whole source tree.
# scripts/module_includes.py lists the same prefixes.
function(pelmora_module_include target visibility prefix folder)
  string(REPLACE "/" "_" _root_name "${prefix}")
  set(_root "${CMAKE_BINARY_DIR}/module_include/${_root_name}")
  get_filename_component(_link_parent "${_root}/${prefix}" DIRECTORY)
  file(MAKE_DIRECTORY "${_link_parent}")
  if(NOT IS_SYMLINK "${_root}/${prefix}")
    file(CREATE_LINK "${folder}" "${_root}/${prefix}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${visibility} "${_root}")
endfunction()
