# Document text extraction: HTML, e-mail and property lists (web archives); libzip comes
# from 10-libzip.cmake.
# The HTML and e-mail readers are opened on their first call (first_use.cmake).
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pemrik_load_on_first_use(PkgConfig::LIBXML2 xml2)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pemrik_load_on_first_use(PkgConfig::GMIME gmime-3.0 gio-2.0 gobject-2.0 glib-2.0)
# Property lists are read with libplist, opened on first use as well.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pemrik_load_on_first_use(PkgConfig::PLIST plist-2.0)
