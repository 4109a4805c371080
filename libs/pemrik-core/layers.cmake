# The layers of pemrik_core, lowest first. A file may include the headers of its own layer
# and of the layers below it, never one above: the disk sits below the drive's rules, the
# rules below the walk, the walk below the writers into the drive, those below the searchers
# and the tools, photos and the drive tools' changes above them, and the imports and the cloud
# copy on top. The build runs this script (cmake -DPROJECT_DIR=<repository> -P layers.cmake)
# before it compiles the core, and stops on the first run that finds a fault, each named in a
# sentence.
#
# Each row is "<layer name>|<folders and root modules>|<lowest layer it may not see>": a folder
# is written with its slash ("config/"), a module in pemrik_core/ itself by its name ("files"). Every
# file below pemrik_core/ must be in a row; a new folder or root module gets a row of its own layer.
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
# The rows fall into the core's three libraries, each an include root of its own below
# libs/pemrik-core/ (PEMRIK_CORE_ROOTS): a file's layer is still found by its path below
# pemrik_core/, and it must sit in the root of its layer's library, so that a header exists only
# for the targets that link that library.
#
# The ceilings table names, for each library that calls the core, the highest core layer its
# own sources (libs/<lib>/<target>/, apps/<app>/pemrik_<app>/) may include: the drive lock needs
# only the drive, the MCP server and Ask reach the drive's tools and changes but never an
# importer, and only the sync engine and the apps reach the imports. A library that is not in
# the table may include the whole core its build links; a new library needs only its row, since
# the check and the build find every production folder themselves.
#
# Every production source (the core's roots, libs/<lib>/<target>/, apps/<app>/pemrik_<app>/ and
# its window root, apps/<app>/src/) is read for includes in both spellings, "…" and <…>, and
# each include is judged by the file it reaches, found as the compiler finds it: a quoted one
# first beside the including file, then, like an angle one, below the include roots. So
# "notes.hpp" beside drive.cpp, "tools/cat.hpp" and "pemrik_core/./tools/cat.hpp" are the same
# edge as "pemrik_core/tools/cat.hpp". A production source must name each header from an include
# root: never by a path up out of its folder ("../…"), which would reach a header around the
# roots, and never a testing header (<x>_testing/…, or any file outside the production
# folders), which only tests, fuzz targets, benchmarks and test drivers link. The roots are
# found from the tree, so the check runs before anything is compiled and needs no build.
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
  "apps/desktop/pemrik_desktop|the cloud copy's work"
  "apps/desktop/src|the cloud copy's work"
  "apps/import/src|the cloud copy's work")

# "<include root below libs/pemrik-core>|<library>|<its lowest layer>", lowest first: a root
# holds the rows from its own lowest layer up to the next root's.
set(PEMRIK_CORE_ROOTS
  "core|pemrik_core|values, settings and file primitives"
  "computer|pemrik_core_computer|links and the whole computer"
  "imports|pemrik_core_imports|imports")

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


# The index in PEMRIK_CORE_ROOTS of the root whose library holds the layer of index `layer`.
function(pemrik_root_of_layer layer out)
  set(found -1)
  set(index 0)
  foreach(row IN LISTS PEMRIK_CORE_ROOTS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 2 lowest)
    pemrik_layer_named("${lowest}" lowest_index)
    if(layer GREATER_EQUAL lowest_index)
      set(found ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The folders of production sources below `project_dir`, relative to it and sorted: each
# library's libs/<lib>/<target>/, the core's roots (libs/pemrik-core/<root>/pemrik_core/), each
# app's apps/<app>/pemrik_<app>/ and the roots a folder of the app holds (the desktop's window),
# and apps/<app>/src/; never a <x>_testing/ folder.
function(pemrik_production_folders project_dir out)
  file(GLOB found LIST_DIRECTORIES true RELATIVE "${project_dir}"
    "${project_dir}/libs/*/pemrik_*" "${project_dir}/libs/*/*/pemrik_*"
    "${project_dir}/apps/*/pemrik_*" "${project_dir}/apps/*/*/pemrik_*" "${project_dir}/apps/*/src")
  set(folders "")
  foreach(folder IN LISTS found)
    if(IS_DIRECTORY "${project_dir}/${folder}" AND NOT folder MATCHES "_testing$")
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(SORT folders)
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# The include roots below `project_dir`, relative to it and sorted: the folder that holds each
# library's, app's and testing folder (pemrik_*): libs/<lib>/, the core's roots, apps/<app>/ and
# the desktop's window/, and each testing root (libs/<lib>/testing/).
function(pemrik_include_roots project_dir out)
  file(GLOB found LIST_DIRECTORIES true RELATIVE "${project_dir}"
    "${project_dir}/libs/*/pemrik_*" "${project_dir}/libs/*/*/pemrik_*"
    "${project_dir}/apps/*/pemrik_*" "${project_dir}/apps/*/*/pemrik_*")
  set(roots "")
  foreach(folder IN LISTS found)
    if(IS_DIRECTORY "${project_dir}/${folder}")
      get_filename_component(root "${folder}" DIRECTORY)
      list(APPEND roots "${root}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES roots)
  list(SORT roots)
  set(${out} "${roots}" PARENT_SCOPE)
endfunction()

# Every header that `file` includes, as written between the quotes or the angle brackets, each
# marked with its kind: "q:<header>" for "…", "a:<header>" for <…>.
function(pemrik_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(headers "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      list(APPEND headers "q:${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      list(APPEND headers "a:${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND PROJECT_DIR)
  set(faults "")
  set(core_folders "")
  foreach(row IN LISTS PEMRIK_CORE_ROOTS)
    string(REGEX REPLACE "[|].*" "" root "${row}")
    list(APPEND core_folders "libs/pemrik-core/${root}/pemrik_core")
  endforeach()
  pemrik_production_folders("${PROJECT_DIR}" folders)
  # An include is judged by the file it reaches, found as the compiler finds it: a quoted one
  # first beside the including file, then (like an angle one) below the include roots. Each
  # root's first names are indexed once, so a header no root holds (<string>, <fmt/format.h>)
  # is passed over after one lookup. The roots are those of every target; a root that the
  # including target lacks only makes the compiler refuse the include as well.
  pemrik_include_roots("${PROJECT_DIR}" roots)
  list(JOIN folders "|" production_pattern)
  string(REPLACE "." "[.]" production_pattern "${production_pattern}")
  set(production_pattern "^(${production_pattern})/(.+)$")
  foreach(root IN LISTS roots)
    file(GLOB entries RELATIVE "${PROJECT_DIR}/${root}" "${PROJECT_DIR}/${root}/*")
    file(GLOB entry_folders LIST_DIRECTORIES true RELATIVE "${PROJECT_DIR}/${root}" "${PROJECT_DIR}/${root}/*")
    list(APPEND entries ${entry_folders})
    list(REMOVE_DUPLICATES entries)
    foreach(entry IN LISTS entries)
      list(APPEND "roots_holding_${entry}" "${root}")
    endforeach()
  endforeach()

  foreach(folder IN LISTS folders)
    # The library of the folder's sources, and the highest core layer it may include when the
    # ceilings table names one.
    get_filename_component(library "${folder}" NAME)
    if(folder MATCHES "^apps/([^/]+)/src$")
      set(library "${CMAKE_MATCH_1}")
    endif()
    list(FIND core_folders "${folder}" root_index)
    if(root_index GREATER -1)
      list(GET PEMRIK_CORE_ROOTS ${root_index} row)
      string(REPLACE "|" ";" fields "${row}")
      list(GET fields 1 library)
    endif()
    set(ceiling "")
    foreach(row IN LISTS PEMRIK_CORE_CEILINGS)
      string(REPLACE "|" ";" fields "${row}")
      list(GET fields 0 ceiling_folder)
      if(ceiling_folder STREQUAL folder)
        list(GET fields 1 ceiling)
        pemrik_layer_named("${ceiling}" highest)
        if(highest EQUAL -1)
          string(APPEND faults "libs/pemrik-core/layers.cmake names \"${ceiling}\" for ${folder}, which is no layer of the core\n")
          set(ceiling "")
        endif()
      endif()
    endforeach()

    file(GLOB_RECURSE files RELATIVE "${PROJECT_DIR}/${folder}" "${PROJECT_DIR}/${folder}/*.hpp" "${PROJECT_DIR}/${folder}/*.cpp")
    list(SORT files)
    foreach(relative IN LISTS files)
      set(file "${folder}/${relative}")
      set(what "${library}")
      if(root_index GREATER -1)
        # A file of the core: its layer, the root that layer belongs in, and what it sees below.
        pemrik_layer_of("${relative}" layer)
        if(layer EQUAL -1)
          string(APPEND faults "${file} is in no layer: add its folder or module to a row of libs/pemrik-core/layers.cmake\n")
          continue()
        endif()
        pemrik_layer_field(${layer} 0 what)
        if(NOT DEFINED "home_of_${layer}")
          pemrik_root_of_layer(${layer} "home_of_${layer}")
        endif()
        set(home "${home_of_${layer}}")
        if(NOT home EQUAL root_index)
          list(GET PEMRIK_CORE_ROOTS ${home} row)
          string(REPLACE "|" ";" fields "${row}")
          list(GET fields 0 home_root)
          list(GET fields 1 home_library)
          string(APPEND faults "${file} (${what}) sits in the include root of ${library}, but its layer is built into ${home_library}: move it to libs/pemrik-core/${home_root}/pemrik_core/${relative}\n")
        endif()
        set(limit_index ${layer})
        pemrik_layer_field(${layer} 2 limit)
        if(limit)
          pemrik_layer_named("${limit}" limit_index)
        endif()
      endif()

      pemrik_includes("${PROJECT_DIR}/${file}" includes)
      get_filename_component(here "${PROJECT_DIR}/${file}" DIRECTORY)
      foreach(include IN LISTS includes)
        string(SUBSTRING "${include}" 2 -1 spelled)
        string(SUBSTRING "${include}" 0 1 kind)
        set(climbs FALSE)
        if(spelled MATCHES "(^|/)\\.\\.(/|$)")
          set(climbs TRUE)
        endif()

        # The file it reaches, relative to the repository; empty when no file of the tree.
        set(reached "")
        if(kind STREQUAL "q" AND EXISTS "${here}/${spelled}" AND NOT IS_DIRECTORY "${here}/${spelled}")
          set(reached "${here}/${spelled}")
        else()
          string(REGEX REPLACE "/.*" "" first "${spelled}")
          if(first STREQUAL "." OR first STREQUAL "..")
            set(candidates ${roots})
          else()
            set(candidates ${roots_holding_${first}})
          endif()
          foreach(root IN LISTS candidates)
            if(EXISTS "${PROJECT_DIR}/${root}/${spelled}" AND NOT IS_DIRECTORY "${PROJECT_DIR}/${root}/${spelled}")
              set(reached "${PROJECT_DIR}/${root}/${spelled}")
              break()
            endif()
          endforeach()
        endif()
        set(found TRUE)
        if(NOT reached)
          # No file is there: a path up is named as it reads from the including file, and a
          # header of the core as it is spelled.
          set(found FALSE)
          if(climbs)
            set(reached "${here}/${spelled}")
          elseif(spelled MATCHES "^pemrik_core/")
            list(GET core_folders 0 core_folder)
            set(reached "${PROJECT_DIR}/${core_folder}/../${spelled}")
          endif()
        endif()
        if(reached)
          cmake_path(NORMAL_PATH reached)
          file(RELATIVE_PATH reached "${PROJECT_DIR}" "${reached}")
          if(reached MATCHES "^[.][.]/")
            set(reached "")  # outside the repository
          endif()
        endif()

        # What it reaches: a header of the core (`header`, its path below pemrik_core/), a
        # production source of another folder, or a file only tests may use, each named as from
        # its include root.
        set(header "")
        set(testing FALSE)
        set(named "${reached}")
        if(reached)
          set(production FALSE)
          if(reached MATCHES "${production_pattern}")
            set(production TRUE)
            get_filename_component(target "${CMAKE_MATCH_1}" NAME)
            set(named "${target}/${CMAKE_MATCH_2}")
          endif()
          if(NOT production AND found)
            set(testing TRUE)
            if(reached MATCHES "/([A-Za-z0-9_]+_testing/.+)$")
              set(named "${CMAKE_MATCH_1}")
            endif()
          endif()
          if(named MATCHES "^pemrik_core/(.+)$")
            set(header "${CMAKE_MATCH_1}")
          endif()
        endif()
        if(named STREQUAL spelled)
          set(as "")
        else()
          set(as " as \"${spelled}\"")
        endif()

        # Many files include the same headers: each one's layer is looked up once.
        set(seen -1)
        if(header)
          if(NOT DEFINED "seen_${header}")
            pemrik_layer_of("${header}" "seen_${header}")
          endif()
          set(seen "${seen_${header}}")
        endif()
        if(seen GREATER -1)
          pemrik_layer_field(${seen} 0 seen_name)
        endif()

        if(climbs)
          set(shown "${named}")
          if(seen GREATER -1)
            set(shown "${named} (${seen_name})")
          elseif(testing)
            set(shown "${named} (testing)")
          endif()
          string(APPEND faults "${file} (${what}) includes \"${spelled}\", a path up out of its folder: a production source names each header from its include root, here ${shown}\n")
        endif()
        if(testing OR spelled MATCHES "^[A-Za-z0-9_]+_testing/")
          if(NOT testing)
            set(named "${spelled}")  # no such file: named as spelled
            set(as "")
          endif()
          string(APPEND faults "${file} (${what}) includes ${named} (testing)${as}, which only tests, fuzz targets, benchmarks and test drivers may include\n")
          continue()
        endif()
        if(seen EQUAL -1)
          continue()  # not the core's, or a header in no layer, reported at that file itself
        endif()
        if(root_index GREATER -1)
          if(seen EQUAL layer OR seen LESS limit_index)
            continue()
          endif()
          if(seen GREATER layer)
            set(why "a higher layer")
          else()
            set(why "a layer it may not see")
          endif()
          string(APPEND faults "${file} (${what}) includes pemrik_core/${header} (${seen_name})${as}, ${why}\n")
        elseif(ceiling AND seen GREATER highest)
          string(APPEND faults "${file} (${library}) includes pemrik_core/${header} (${seen_name})${as}, but ${library} may include the core only up to \"${ceiling}\"\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(NOTICE "${faults}")
    message(FATAL_ERROR "The core's layers point one way, each library reaches the core only up to its row of "
      "PEMRIK_CORE_CEILINGS, and a production source names its headers from its include roots "
      "(libs/pemrik-core/layers.cmake).")
  endif()
endif()
