# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE). The release archives take the
# licence and the README (component "archive") besides what `cmake --install` installs, in one
# archive; the Debian package does not (it has its copyright file), and Debian ships its manual
# pages compressed and its zsh completions in vendor-completions.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_compress_man.cmake
                              ${CMAKE_CURRENT_LIST_DIR}/deb_zsh_completions.cmake)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified archive)
endif()
