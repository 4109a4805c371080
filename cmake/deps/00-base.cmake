# Libraries used across the whole program.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# fmt's compiled part is built into each program instead of loaded from libfmt.so, which
# would bring the C++ standard library's shared copy with it into every start (the MCP mode
# links that statically, apps/desktop). The headers, and so every object, stay as they are.
add_library(pemrik_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp)
set_target_properties(pemrik_fmt PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fmt)
set(pemrik_fmt_archive ${CMAKE_BINARY_DIR}/fmt/${CMAKE_STATIC_LIBRARY_PREFIX}pemrik_fmt${CMAKE_STATIC_LIBRARY_SUFFIX})
get_target_property(fmt_configurations fmt::fmt IMPORTED_CONFIGURATIONS)
foreach(configuration IN LISTS fmt_configurations)
  set_target_properties(fmt::fmt PROPERTIES IMPORTED_LOCATION_${configuration} ${pemrik_fmt_archive})
endforeach()
set_target_properties(fmt::fmt PROPERTIES IMPORTED_LOCATION ${pemrik_fmt_archive})
set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_LINK_LIBRARIES pemrik_fmt)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# ICU's common library (and its data with it) is opened on first use: the MCP mode answers an
# AI app's first message without it, since text of Latin-1 alone is classed without ICU. The
# code calls ICU's C functions only, never its C++ classes, whose vtables a stub can't stand in for.
pemrik_load_on_first_use(PkgConfig::ICU icuuc)
