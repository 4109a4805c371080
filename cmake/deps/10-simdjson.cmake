# Parsing the elements of very large JSON exports (conversation lists of hundreds of MB).
# Opened on its first call (first_use.cmake), as the heavy libraries are: the MCP mode parses
# no export before it answers, and libsimdjson.so would bring the C++ standard library's shared
# copy into every start (apps/desktop links that in). The programs link stubs in its place,
# with the one piece of its data that its inline functions read, its table of error messages,
# written at build time from the installed library. The target is made here, before the
# package's own file would make it, as a target without a file (a shared library target would
# give each program a search path of the build folder), with the package's definitions.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT TARGET simdjson::simdjson)
  find_library(PEMRIK_SIMDJSON_LIBRARY simdjson REQUIRED)
  set(simdjson_definitions SIMDJSON_THREADS_ENABLED=1)
  add_executable(simdjson_error_table ${CMAKE_CURRENT_LIST_DIR}/simdjson_error_table.cpp)
  target_compile_definitions(simdjson_error_table PRIVATE ${simdjson_definitions})
  target_link_libraries(simdjson_error_table PRIVATE ${PEMRIK_SIMDJSON_LIBRARY} Threads::Threads)
  set(simdjson_table ${CMAKE_BINARY_DIR}/first-use/simdjson_error_table.cpp)
  add_custom_command(OUTPUT ${simdjson_table}
    COMMAND simdjson_error_table ${simdjson_table}
    DEPENDS simdjson_error_table ${PEMRIK_SIMDJSON_LIBRARY}
    COMMENT "Writing simdjson's error messages"
    VERBATIM)
  pemrik_first_use_stubs(pemrik_first_use_simdjson ${PEMRIK_SIMDJSON_LIBRARY} NAME simdjson)
  target_sources(pemrik_first_use_simdjson PRIVATE ${simdjson_table})
  target_compile_definitions(pemrik_first_use_simdjson PRIVATE ${simdjson_definitions})
  add_library(simdjson::simdjson INTERFACE IMPORTED)
  set_target_properties(simdjson::simdjson PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${simdjson_definitions}"
    INTERFACE_LINK_LIBRARIES "pemrik_first_use_simdjson;Threads::Threads")
endif()
if(NOT TARGET simdjson::simdjson)
  find_package(simdjson REQUIRED)
endif()
