# The bucket client's and the streaming importers' XML reader (expat's event reader).
if(NOT TARGET PkgConfig::EXPAT)
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
endif()
