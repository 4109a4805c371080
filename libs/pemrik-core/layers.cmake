# The layers of pemrik_core, lowest first. A file may include the headers of its own layer
# and of the layers below it, never one above: the disk sits below the drive's rules, the
# rules below the walk, the walk below the searchers, and those below the tools and the
# imports. The build runs this check over pemrik_core/ (cmake -DSOURCE_DIR=<pemrik_core> -P layers.cmake)
# and stops at the first file that includes upwards.
#
# Each row is "<layer name>|<folders and root modules>|<lowest layer it may not see>": a folder
# is written with its slash ("config/"), a module in pemrik_core/ itself by its name ("files"). Every
# file of pemrik_core/ must be in a row; a new folder or root module gets a row of its own layer.
# The last field narrows what a layer sees: extraction reads outside formats and needs only
# the values below it.
cmake_minimum_required(VERSION 3.25)

set(PEMRIK_CORE_LAYERS
  "values, settings and file primitives|error vpath unicode calendar json_text strict_json frontmatter naming glob format files features config/ photo_info exif_block sqlite breakable_lock uptime hash parallel|"
  "the disk layer|disk net/|"
  "drive, access, modes and records|drive access modes activity removed state persona standins pairing live/ location/ whole_mac/|"
  "extraction|extract/|the disk layer"
  "walk|walk/|"
  "search, recall and tally|search/ recall/ tally/|"
  "tools and renderers|tools/ format/ albums chats photos|"
  "imports|ingest/ connectors notes manage photos/ links/ albums/ faces/ computer/|"
  "the cloud copy's work|cloud/|")

# The layer of a file below pemrik_core/ ("walk/candidates.cpp", "drive.hpp"), as its index in the
# table; -1 when no row names it.
function(pemrik_layer_of file out)
  string(FIND "${file}" "/" slash)
  if(slash GREATER -1)
    string(SUBSTRING "${file}" 0 ${slash} folder)
    set(key "${folder}/")
  else()
    get_filename_component(key "${file}" NAME_WE)
  endif()
  set(index 0)
  foreach(row IN LISTS PEMRIK_CORE_LAYERS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 1 members)
    string(REPLACE " " ";" members "${members}")
    if(key IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

function(pemrik_layer_field index field out)
  list(GET PEMRIK_CORE_LAYERS ${index} row)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  if(field LESS count)
    list(GET fields ${field} value)
  else()
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND SOURCE_DIR)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
  list(SORT files)
  set(faults "")
  foreach(file IN LISTS files)
    pemrik_layer_of("${file}" layer)
    if(layer EQUAL -1)
      string(APPEND faults "libs/pemrik-core/pemrik_core/${file} is in no layer: add its folder or module to a row of libs/pemrik-core/layers.cmake\n")
      continue()
    endif()
    pemrik_layer_field(${layer} 0 name)
    # Below this layer, it sees the layers under its row's limit, or all of them.
    set(limit_index ${layer})
    pemrik_layer_field(${layer} 2 limit)
    if(limit)
      set(index 0)
      foreach(row IN LISTS PEMRIK_CORE_LAYERS)
        pemrik_layer_field(${index} 0 other)
        if(other STREQUAL limit)
          set(limit_index ${index})
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"pemrik_core/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"pemrik_core/([^\"]+)\".*" "\\1" header "${line}")
      pemrik_layer_of("${header}" seen)
      if(seen EQUAL -1 OR seen EQUAL layer OR seen LESS limit_index)
        continue()  # a header in no layer is reported at that file itself
      endif()
      pemrik_layer_field(${seen} 0 seen_name)
      if(seen GREATER layer)
        set(why "a higher layer")
      else()
        set(why "a layer it may not see")
      endif()
      string(APPEND faults "libs/pemrik-core/pemrik_core/${file} (${name}) includes pemrik_core/${header} (${seen_name}), ${why}\n")
    endforeach()
  endforeach()
  if(faults)
    message(NOTICE "${faults}")
    message(FATAL_ERROR "The core's layers point one way: a file may include only its own layer and those below it (libs/pemrik-core/layers.cmake).")
  endif()
endif()
