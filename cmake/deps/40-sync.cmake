# The secret store on the Secret Service.
# Opened on first use (first_use.cmake) with GLib: only a drive whose key is kept needs it.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pemrik_load_on_first_use(PkgConfig::LIBSECRET secret-1 gio-2.0 gobject-2.0 glib-2.0)
# Opening sign-in pages in the system browser (the desktop's default handler through GIO).
if(NOT TARGET PkgConfig::GIO)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  pemrik_load_on_first_use(PkgConfig::GIO gio-2.0 gobject-2.0 glib-2.0)
endif()
# Addresses read with libcurl's URL parser, the one that later connects.
if(NOT TARGET PkgConfig::CURL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pemrik_load_on_first_use(PkgConfig::CURL curl)
endif()
# The loopback listener of browser sign-ins on Boost.Asio.
if(NOT TARGET Boost::headers)
  find_package(Boost 1.74 REQUIRED)
endif()
