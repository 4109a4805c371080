# The bucket client's and the streaming importers' XML reader (expat's event reader), opened
# on first use (first_use.cmake).
if(NOT TARGET PkgConfig::EXPAT)
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
  pemrik_load_on_first_use(PkgConfig::EXPAT expat)
endif()
