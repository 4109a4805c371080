# The web server AI apps reach over HTTP: Boost.Beast on Boost.Asio (header-only here).
if(NOT TARGET Boost::headers)
  find_package(Boost 1.74 REQUIRED)
endif()
# The HTTP client of every outside service (sync, sign-ins, bucket, Ask providers) and the
# fenced download of files attached in a chat: libcurl, opened on its first call
# (first_use.cmake) with the TLS, LDAP and Kerberos libraries it pulls in.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pemrik_load_on_first_use(PkgConfig::CURL curl)
