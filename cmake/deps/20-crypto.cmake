# OpenSSL 3 for the cloud copy: SHA-256, HMAC, HKDF, PBKDF2, AES-256-GCM and secure random bytes.
if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL 3 REQUIRED)
endif()
