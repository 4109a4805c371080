# Heavy shared libraries (pictures, recognition, media, the window toolkit) are opened on
# their first call instead of at start: the MCP mode answers an AI app's first message
# without loading the hundreds of libraries they pull in, and loads each only when a tool
# needs it. The program links stubs of our own in place of such a library; the library is
# opened by its SONAME, as the dynamic loader would, when one of its functions is first
# called (libs/pemrik-first-use). Only functions go through stubs: code that uses a
# library's data (a variable, or a class's vtable from an inline destructor) fails to link
# against them, and either calls a function of the library instead or links it as usual.

find_program(PEMRIK_NM nm REQUIRED)
find_program(PEMRIK_OBJDUMP objdump REQUIRED)
set(PEMRIK_FIRST_USE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/first_use_stubs.cmake)

# pemrik_first_use_stubs(<stub target> <library file> NAME <name> [LOAD <name for dlopen>] [DEPENDS <targets>])
#
# A static library of stubs for every function the library exports, written at build time;
# pemrik_first_use::load opens the library by NAME.
function(pemrik_first_use_stubs stub library)
  cmake_parse_arguments(ARG "" "NAME;LOAD" "DEPENDS" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/first-use/${stub}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=${library} -DNAME=${ARG_NAME} -DLOAD=${ARG_LOAD} -DOUTPUT=${output}
      -DNM=${PEMRIK_NM} -DOBJDUMP=${PEMRIK_OBJDUMP} -P ${PEMRIK_FIRST_USE_SCRIPT}
    DEPENDS ${library} ${PEMRIK_FIRST_USE_SCRIPT} ${ARG_DEPENDS}
    COMMENT "Writing the stubs of ${stub}"
    VERBATIM)
  add_library(${stub} STATIC ${output})
  target_link_libraries(${stub} PUBLIC pemrik_first_use)
endfunction()

# pemrik_load_on_first_use(<imported target> <library name>...)
#
# In the imported target's link libraries, each lib<name>.so is replaced by its stubs. The
# stubs jump on x86-64 only; elsewhere the libraries stay linked as usual.
function(pemrik_load_on_first_use target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
  endif()
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  set(linked)
  set(found)
  foreach(item IN LISTS links)
    get_filename_component(file_name "${item}" NAME)
    set(replaced FALSE)
    foreach(name IN LISTS ARGN)
      if(file_name STREQUAL "lib${name}.so")
        string(MAKE_C_IDENTIFIER "${name}" id)
        set(stub pemrik_first_use_${id})
        # The unversioned link is read, so an updated package writes the stubs again.
        if(NOT TARGET ${stub})
          pemrik_first_use_stubs(${stub} ${item} NAME ${name})
        endif()
        list(APPEND linked ${stub})
        list(APPEND found ${name})
        set(replaced TRUE)
      endif()
    endforeach()
    if(NOT replaced)
      list(APPEND linked "${item}")
    endif()
  endforeach()
  foreach(name IN LISTS ARGN)
    if(NOT name IN_LIST found)
      message(FATAL_ERROR "pemrik_load_on_first_use: ${target} does not link lib${name}.so")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${linked}")
endfunction()
