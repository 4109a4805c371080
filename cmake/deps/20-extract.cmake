# Document text extraction: HTML, e-mail and property lists (web archives); libzip comes
# from 10-libzip.cmake.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
