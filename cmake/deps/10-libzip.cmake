# Zip archives: imports open picked zips and zips nested in them. Opened on first use
# (first_use.cmake) with the compression libraries it pulls in.
if(NOT TARGET PkgConfig::LIBZIP)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pemrik_load_on_first_use(PkgConfig::LIBZIP zip)
endif()
