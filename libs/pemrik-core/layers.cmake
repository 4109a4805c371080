# The layers of pemrik_core, lowest first. A file may include the headers of its own layer
# and of the layers below it, never one above: the disk sits below the drive's rules, the
# rules below the walk, the walk below the writers into the drive, those below the searchers
# and the tools, photos and the drive tools' changes above them, and the imports and the cloud
# copy on top. The build runs this check over pemrik_core/ (cmake -DSOURCE_DIR=<pemrik_core>
# -P layers.cmake) and stops at the first file that includes upwards.
#
# Each row is "<layer name>|<folders and root modules>|<lowest layer it may not see>": a folder
# is written with its slash ("config/"), a module in pemrik_core/ itself by its name ("files"). Every
# file of pemrik_core/ must be in a row; a new folder or root module gets a row of its own layer.
# The last field narrows what a layer sees: extraction reads outside formats and needs only
# the values below it.
#
# A folder is named like its namespace, and no root module shares its name with a folder of
# another row. The number forms (`format`) sit in the first row, the text AI apps read of each
# tool's result (`render/`) with the tools; the album file (`album_file`) and the Ask window's
# chats (`ask_chats`) sit with the tools, making and changing albums (`albums/`) with the
# drive's changes and the chat exports' importers (`ingest/chats/`) with the imports. The
# readers and ledgers that importers share are in `ingest/read/`, the importers beside them.
# `in_place/` is how the walk, the searches and the tools reach the files of linked folders and
# of the whole computer, read where they lie; `links/` and `computer/` fill it in from above.
# `cloud_store/` keeps the cloud copy's store, keys and records, `cloud/` its work.
#
# The second table names, for each library that calls the core, the highest core layer its
# own sources (libs/<lib>/<target>/, apps/<app>/src/) may include: the drive lock needs only
# the drive, the MCP server and Ask reach the drive's tools and changes but never an importer,
# and only the sync engine and the apps reach the imports. Run with -DPROJECT_DIR=<repository>.
cmake_minimum_required(VERSION 3.25)

set(PEMRIK_CORE_LAYERS
  "values, settings and file primitives|error vpath unicode cpu calendar json_text strict_json frontmatter naming glob format files features config/ photo_info exif_block sqlite breakable_lock uptime hash parallel user_folders|"
  "the disk layer|disk net/|"
  "drive, access, modes and records|drive access modes activity removed state persona standins pairing live/ cloud_store/ in_place/|"
  "extraction|extract/|the disk layer"
  "walk|walk/|"
  "writing into the drive and its text store|filing/|"
  "search, recall and tally|search/ recall/ tally/|"
  "tools and renderers|tools/ render/ album_file ask_chats|"
  "photos and faces|photos/ faces/|"
  "changes to the drive|manage notes albums/|"
  "links and the whole computer|links/ computer/|"
  "imports|ingest/ connectors|"
  "the cloud copy's work|cloud/|")

# "<sources below the repository>|<highest core layer they may include>".
set(PEMRIK_CORE_CEILINGS
  "libs/pemrik-secrets/pemrik_secrets|values, settings and file primitives"
  "libs/pemrik-lock/pemrik_lock|drive, access, modes and records"
  "libs/pemrik-mcp/pemrik_mcp|changes to the drive"
  "libs/pemrik-ask/pemrik_ask|changes to the drive"
  "libs/pemrik-sync/pemrik_sync|imports"
  "apps/desktop/src|the cloud copy's work"
  "apps/import/src|the cloud copy's work")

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

# The index of the layer named `name`; -1 when no row has that name.
function(pemrik_layer_named name out)
  set(names "")
  foreach(row IN LISTS PEMRIK_CORE_LAYERS)
    string(REGEX REPLACE "[|].*" "" row_name "${row}")
    list(APPEND names "${row_name}")
  endforeach()
  list(FIND names "${name}" index)
  set(${out} ${index} PARENT_SCOPE)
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
      pemrik_layer_named("${limit}" limit_index)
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

if(CMAKE_SCRIPT_MODE_FILE AND PROJECT_DIR)
  set(faults "")
  foreach(row IN LISTS PEMRIK_CORE_CEILINGS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 folder)
    list(GET fields 1 ceiling)
    get_filename_component(library "${folder}" NAME)
    if(folder MATCHES "^apps/([^/]+)/")
      set(library "${CMAKE_MATCH_1}")
    endif()
    pemrik_layer_named("${ceiling}" highest)
    if(highest EQUAL -1)
      string(APPEND faults "libs/pemrik-core/layers.cmake names \"${ceiling}\" for ${folder}, which is no layer of the core\n")
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE "${PROJECT_DIR}" "${PROJECT_DIR}/${folder}/*.hpp" "${PROJECT_DIR}/${folder}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
      file(STRINGS "${PROJECT_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"pemrik_core/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"pemrik_core/([^\"]+)\".*" "\\1" header "${line}")
        pemrik_layer_of("${header}" seen)
        if(seen GREATER highest)
          pemrik_layer_field(${seen} 0 seen_name)
          string(APPEND faults "${file} includes pemrik_core/${header} (${seen_name}), but ${library} may include the core only up to \"${ceiling}\"\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(NOTICE "${faults}")
    message(FATAL_ERROR "Each library reaches the core only up to its row of PEMRIK_CORE_CEILINGS (libs/pemrik-core/layers.cmake).")
  endif()
endif()
