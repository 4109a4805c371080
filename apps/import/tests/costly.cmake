# Read by CTest after the import tests are listed (pemrik_import_tests_TESTS): the tests that
# kill imports over and over get a cost, so that they start first.
foreach(name IN LISTS pemrik_import_tests_TESTS)
  if(name MATCHES "KilledImports")
    set_tests_properties("${name}" PROPERTIES COST 10000)
  endif()
endforeach()
