# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) after it has installed the project into its staging
# tree and before it builds the package: Debian ships manual pages compressed, so replace each
# staged man1/*.1 by its .1.gz. gzip -n leaves out the name and time stamp, so the package
# stays the same from one build to the next. `cmake --install` is unaffected.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${CPACK_TEMPORARY_DIRECTORY} to compress")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${status}")
  endif()
endforeach()
