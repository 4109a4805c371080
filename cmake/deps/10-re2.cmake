# Linear-time regular expressions for the importers' own patterns over exported text, opened
# on first use (first_use.cmake).
if(NOT TARGET PkgConfig::RE2)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pemrik_load_on_first_use(PkgConfig::RE2 re2)
endif()
