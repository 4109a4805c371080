# GIO: moves drive items to the freedesktop.org Trash, so the user can put them back.
if(NOT TARGET PkgConfig::GIO)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  # Opened on first use (first_use.cmake), like every GLib library: a start that moves
  # nothing to the Trash and reads no e-mail loads none of them.
  pemrik_load_on_first_use(PkgConfig::GIO gio-2.0 gobject-2.0 glib-2.0)
endif()
