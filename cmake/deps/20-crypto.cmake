# SHA-256 and the secure random source (app keys, upload tokens, session ids).
if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL 3 REQUIRED)
endif()
