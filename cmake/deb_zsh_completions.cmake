# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging tree, like deb_compress_man.cmake: Debian's
# zsh reads the completions of packages from /usr/share/zsh/vendor-completions, and site-functions
# only under /usr/local, so move the staged zsh completions there. `cmake --install` is unaffected.
file(GLOB_RECURSE functions LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/zsh/site-functions/_*")
if(NOT functions)
  message(FATAL_ERROR "no zsh completion under ${CPACK_TEMPORARY_DIRECTORY} to move")
endif()
foreach(function IN LISTS functions)
  get_filename_component(site_functions "${function}" DIRECTORY)
  get_filename_component(zsh "${site_functions}" DIRECTORY)
  get_filename_component(name "${function}" NAME)
  file(MAKE_DIRECTORY "${zsh}/vendor-completions")
  file(RENAME "${function}" "${zsh}/vendor-completions/${name}")
  file(GLOB left "${site_functions}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${site_functions}")
  endif()
endforeach()
