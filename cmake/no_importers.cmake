# Checks, after linking, that a program holds no importer: no symbol of pemrik_core::ingest.
# The MCP server's test driver and the desktop's MCP mode reach the drive's tools and changes
# only, and the drive lock's tests the drive alone (libs/pemrik-core/layers.cmake), so an
# importer linked into them is a call that points from those up into the imports. A program
# that fails is removed, so the next build links and checks it again.
#   cmake -DPROGRAM=<linked file> [-DREASON=<why it may not hold one>] -P no_importers.cmake
# REASON ends the sentence after "but"; without it, the program is one that serves AI apps.
cmake_minimum_required(VERSION 3.25)

if(NOT REASON)
  set(REASON "a program that serves AI apps may reach the core only up to \"changes to the drive\" (libs/pemrik-core/layers.cmake)")
endif()

get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND nm -C "${PROGRAM}" COMMAND grep -m 1 -F "pemrik_core::ingest::"
  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULTS_VARIABLE results)
if(found)
  # A function names the importer best; the first symbol of any kind stands in otherwise.
  execute_process(COMMAND nm -C "${PROGRAM}" COMMAND grep -m 1 -E " [TW] pemrik_core::ingest::"
    OUTPUT_VARIABLE function OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(function)
    set(found "${function}")
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F ]* [A-Za-z] " "" symbol "${found}")
  file(REMOVE "${PROGRAM}")
  message(FATAL_ERROR "${name} holds the importer symbol ${symbol}, but ${REASON}.")
endif()
# nm stops early only when grep found a symbol, so without one it must have listed them all.
list(GET results 0 listed)
if(NOT listed EQUAL 0)
  file(REMOVE "${PROGRAM}")
  message(FATAL_ERROR "nm could not list the symbols of ${PROGRAM}.")
endif()
