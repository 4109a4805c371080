# pemrik_library(<target>
#     [DEPENDS <pemrik libraries this one may call>]
#     [LINKS <third-party targets used inside the library>]
#     [PUBLIC_LINKS <third-party targets its headers expose>]
#     [TEST_LINKS <extra targets for the tests>]
#     [EXCLUDE_SOURCES <sources below <target>/ that another target of the folder builds>])
#
# Sources are every .cpp below <target>/, tests every .cpp below tests/ (but tests/drivers/), fuzz
# targets every .cpp below fuzz/ (one executable each). Headers are reached as
# "<target>/<module>.hpp", the path they have below the library's folder, which is the include
# root: a library sees only its own headers and those of the libraries it depends on. That is
# what keeps the calls between libraries pointing one way.
function(pemrik_library target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LINKS;PUBLIC_LINKS;TEST_LINKS;EXCLUDE_SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${dir})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/${target}/*.cpp)
  if(ARG_EXCLUDE_SOURCES)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE_SOURCES})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()

  if(PEMRIK_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    # tests/drivers/ holds programs the tests run as child processes, each built on its own.
    list(FILTER tests EXCLUDE REGEX "/tests/drivers/")
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_LINKS} ${ARG_TEST_LINKS} GTest::gtest GTest::gmock pemrik_test_main)
      # Tests in the folders that mirror <target>/ reach the library's shared fixtures by name.
      target_include_directories(${target}_tests PRIVATE ${dir}/tests)
      target_compile_definitions(${target}_tests PRIVATE
        PEMRIK_TEST_DATA="${dir}/tests/data"
        PEMRIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "TZ=UTC")
    endif()
  endif()

  if(PEMRIK_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    foreach(fuzzer IN LISTS fuzzers)
      get_filename_component(name ${fuzzer} NAME_WE)
      add_executable(fuzz_${name} ${fuzzer})
      target_link_libraries(fuzz_${name} PRIVATE ${target} ${ARG_LINKS} pemrik_fuzz_start)
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY PEMRIK_FUZZERS fuzz_${name})
    endforeach()
  endif()
endfunction()

# pemrik_testing_headers(<target> <library>)
#
# An interface library of what the tests, fuzz targets and benchmarks of several libraries
# share: the headers in the library's <target>/ folder, reached as "<target>/<module>.hpp".
function(pemrik_testing_headers target library)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} INTERFACE ${library})
endfunction()
