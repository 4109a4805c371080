# Libraries used across the whole program.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# ICU's common library (and its data with it) is opened on first use: the MCP mode answers an
# AI app's first message without it, since text of Latin-1 alone is classed without ICU. The
# code calls ICU's C functions only, never its C++ classes, whose vtables a stub can't stand in for.
pemrik_load_on_first_use(PkgConfig::ICU icuuc)
