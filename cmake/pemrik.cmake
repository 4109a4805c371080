# pemrik_library(<target>
#     [ROOT <folder of the library's folder that is its include root>]
#     [DEPENDS <pemrik libraries this one may call>]
#     [LINKS <third-party targets used inside the library>]
#     [PUBLIC_LINKS <third-party targets its headers expose>]
#     [TEST_LINKS <extra targets for the tests>])
#
# Sources are every .cpp below <root>/<target>/, tests every .cpp below tests/ (but tests/drivers/
# and tests/data/), fuzz targets every .cpp below fuzz/ (one executable each). Headers are
# reached as "<target>/<module>.hpp", the path they have below the include root: the library's
# folder, or its ROOT folder where one library folder holds several roots (the core's). A
# library sees only its own headers and those of the libraries it depends on, since no other
# root is on its include path. That is what keeps the calls between libraries pointing one way;
# libs/pemrik-core/layers.cmake also refuses a production source that climbs out of its folder
# ("../…") or reaches a testing header by any spelling. Testing headers sit in testing/, a root
# of their own (pemrik_testing_headers).
function(pemrik_library target)
  cmake_parse_arguments(ARG "" "ROOT" "DEPENDS;LINKS;PUBLIC_LINKS;TEST_LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${dir})
  if(ARG_ROOT)
    set(include_root ${dir}/${ARG_ROOT})
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${include_root}/${target}/*.cpp)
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
    # tests/drivers/ holds programs the tests run as child processes, each built on its own, and
    # tests/data/ the tests' inputs, sources among them.
    list(FILTER tests EXCLUDE REGEX "/tests/(drivers|data)/")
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
# share: the headers in the library's testing/<target>/ folder, reached as
# "<target>/<module>.hpp". testing/ is an include root of its own, given only to what links
# <target>, so a production source that includes a testing header does not compile.
function(pemrik_testing_headers target library)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
  target_link_libraries(${target} INTERFACE ${library})
endfunction()
