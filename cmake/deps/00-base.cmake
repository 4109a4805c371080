# Libraries used across the whole program.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# fmt: the installed library's headers, with its compiled part built into each program
# (fmt_library.cpp) instead of loaded from libfmt.so, which would bring the C++ standard
# library's shared copy into every start (the desktop links that in, apps/desktop). Its
# targets are made here, before the package's own file would make them, as targets without a
# file: a shared library target would give each program a search path of the build folder.
# The definitions stay those of the package, so every object stays as it is.
add_library(pemrik_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp)
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_SHARED INTERFACE_LINK_LIBRARIES pemrik_fmt)
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# ICU's common library (and its data with it) is opened on first use: the MCP mode answers an
# AI app's first message without it, since text of Latin-1 alone is classed without ICU. The
# code calls ICU's C functions only, never its C++ classes, whose vtables a stub can't stand in for.
pemrik_load_on_first_use(PkgConfig::ICU icuuc)
