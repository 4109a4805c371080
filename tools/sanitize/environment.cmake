# Read by CTest before it runs the sanitized build's tests: every test, and every program a
# test starts, reports leaks and undefined behaviour with the suppressions beside this file
# (third-party libraries only). Options already in the environment come first and stay.
function(pemrik_add_sanitizer_options variable options)
  if(DEFINED ENV{${variable}} AND NOT "$ENV{${variable}}" STREQUAL "")
    set(ENV{${variable}} "$ENV{${variable}}:${options}")
  else()
    set(ENV{${variable}} "${options}")
  endif()
endfunction()

pemrik_add_sanitizer_options(LSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
pemrik_add_sanitizer_options(UBSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/ubsan.supp:print_stacktrace=1")
