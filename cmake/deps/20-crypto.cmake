# OpenSSL 3 for the cloud copy: SHA-256, HMAC, HKDF, PBKDF2, AES-256-GCM and secure random bytes.
# Opened on first use (first_use.cmake): loading it costs a start about a millisecond (its
# relocations alone touch a hundred pages), and the MCP mode answers an AI app's first
# message without it. The target keeps the name FindOpenSSL gives it.
if(NOT TARGET OpenSSL::Crypto)
  pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto>=3)
  pemrik_load_on_first_use(PkgConfig::CRYPTO crypto)
  add_library(OpenSSL::Crypto INTERFACE IMPORTED)
  target_link_libraries(OpenSSL::Crypto INTERFACE PkgConfig::CRYPTO)
endif()
