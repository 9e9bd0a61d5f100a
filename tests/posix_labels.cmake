# Included by ctest after the discovered tests (TEST_INCLUDE_FILES): the binary tests that need
# POSIX machinery carry the labels binary and posix.
if(ostrel_posix_tests)
  set_tests_properties(${ostrel_posix_tests} PROPERTIES LABELS "binary;posix")
endif()
