# GIO: moves drive items to the freedesktop.org Trash, so the user can put them back.
if(NOT TARGET PkgConfig::GIO)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()
