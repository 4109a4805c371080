# Runs the layer check over copies of a small tree that mirrors the real include roots
# (tests/data/layers), one planted include per case, and checks that each run fails with the
# sentences that name the plant; the tree as it is passes (its test file includes what only
# tests may, and the core's drive.cpp its own header beside it). An include is judged by the file
# it reaches, so each way of spelling one edge is refused alike.
#   cmake -DLAYERS=<layers.cmake> -DFIXTURE=<tree> -DWORK=<scratch folder> -P plants.cmake
cmake_minimum_required(VERSION 3.25)

set(traverse "libs/pemrik-core/core/pemrik_core/walk/traverse.cpp")
set(server "libs/pemrik-mcp/pemrik_mcp/server.cpp")
set(drive "libs/pemrik-core/core/pemrik_core/drive.cpp")
set(drive_layer "${drive} (drive, access, modes and records)")
set(climb "a path up out of its folder: a production source names each header from its include root")
set(testing_only "which only tests, fuzz targets, benchmarks and test drivers may include")
# "<case>|<file of the tree>|<line planted into it>|<sentence the check must print>[|<another>…]"
set(cases
  "walk_angle|${traverse}|#include <pemrik_core/ingest/mbox.hpp>|${traverse} (walk) includes pemrik_core/ingest/mbox.hpp (imports), a higher layer"
  "walk_climb|${traverse}|#include \"../ingest/mbox.hpp\"|${traverse} (walk) includes \"../ingest/mbox.hpp\", a path up out of its folder: a production source names each header from its include root, here pemrik_core/ingest/mbox.hpp (imports)"
  "mcp_import|${server}|#include <pemrik_core/connectors.hpp>|${server} (pemrik_mcp) includes pemrik_core/connectors.hpp (imports), but pemrik_mcp may include the core only up to \"changes to the drive\""
  "mcp_testing|${server}|#include \"pemrik_core_testing/temp_drive.hpp\"|${server} (pemrik_mcp) includes pemrik_core_testing/temp_drive.hpp (testing), which only tests, fuzz targets, benchmarks and test drivers may include"
  "wrong_root|libs/pemrik-core/core/pemrik_core/ingest/mbox_split.hpp|#pragma once|libs/pemrik-core/core/pemrik_core/ingest/mbox_split.hpp (imports) sits in the include root of pemrik_core, but its layer is built into pemrik_core_imports: move it to libs/pemrik-core/imports/pemrik_core/ingest/mbox_split.hpp"
  "beside_file|${drive}|#include \"notes.hpp\"|${drive_layer} includes pemrik_core/notes.hpp (changes to the drive) as \"notes.hpp\", a higher layer"
  "sibling_folder|${drive}|#include \"tools/cat.hpp\"|${drive_layer} includes pemrik_core/tools/cat.hpp (tools and renderers) as \"tools/cat.hpp\", a higher layer"
  "dot_segment|${drive}|#include <pemrik_core/./tools/cat.hpp>|${drive_layer} includes pemrik_core/tools/cat.hpp (tools and renderers) as \"pemrik_core/./tools/cat.hpp\", a higher layer"
  "around_roots|${drive}|#include \"pemrik_core/../../imports/pemrik_core/connectors.hpp\"|${drive_layer} includes \"pemrik_core/../../imports/pemrik_core/connectors.hpp\", ${climb}, here pemrik_core/connectors.hpp (imports)|${drive_layer} includes pemrik_core/connectors.hpp (imports) as \"pemrik_core/../../imports/pemrik_core/connectors.hpp\", a higher layer"
  "mcp_beside|${server}|#include \"../../pemrik-core/imports/pemrik_core/connectors.hpp\"|${server} (pemrik_mcp) includes pemrik_core/connectors.hpp (imports) as \"../../pemrik-core/imports/pemrik_core/connectors.hpp\", but pemrik_mcp may include the core only up to \"changes to the drive\""
  "testing_root|${server}|#include \"testing/pemrik_mcp_testing/library_head.hpp\"|${server} (pemrik_mcp) includes pemrik_mcp_testing/library_head.hpp (testing) as \"testing/pemrik_mcp_testing/library_head.hpp\", ${testing_only}")

function(run_check tree out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_DIR=${tree} -P ${LAYERS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${WORK}/clean)
run_check(${WORK}/clean rc text)
if(NOT rc EQUAL 0)
  string(APPEND failures "the tree without a plant was refused:\n${text}\n")
endif()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(SUBLIST fields 3 -1 sentences)
  file(COPY ${FIXTURE}/ DESTINATION ${WORK}/${name})
  file(APPEND ${WORK}/${name}/${file} "${line}\n")
  run_check(${WORK}/${name} rc text)
  if(rc EQUAL 0)
    string(APPEND failures "${name}: the check passed with ${line} in ${file}\n")
    continue()
  endif()
  foreach(sentence IN LISTS sentences)
    string(FIND "\n${text}" "\n${sentence}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "${name}: expected the line\n  ${sentence}\nbut the check printed\n${text}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases count)
message(STATUS "the tree passed, and each of the ${count} plants was refused with its sentence")
