# The secret store on the Secret Service.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Opening sign-in pages in the system browser (the desktop's default handler through GIO).
if(NOT TARGET PkgConfig::GIO)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()
# Addresses read with libcurl's URL parser, the one that later connects.
if(NOT TARGET PkgConfig::CURL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
endif()
# The loopback listener of browser sign-ins on Boost.Asio.
if(NOT TARGET Boost::headers)
  find_package(Boost 1.74 REQUIRED)
endif()
