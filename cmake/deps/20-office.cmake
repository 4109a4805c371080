# Zip packages of Office, OpenDocument, EPUB and iWork documents.
if(NOT TARGET PkgConfig::LIBZIP)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pemrik_load_on_first_use(PkgConfig::LIBZIP zip)
endif()
