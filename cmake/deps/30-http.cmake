# The web server AI apps reach over HTTP: Boost.Beast on Boost.Asio (header-only here).
if(NOT TARGET Boost::headers)
  find_package(Boost 1.74 REQUIRED)
endif()
