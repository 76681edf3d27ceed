# Cipher of the credentials in the client's settings file (AES-256 on OpenSSL).
add_library(client_core_cipher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CredentialCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CredentialCipher.h)
target_link_libraries(client_core_cipher PUBLIC platform_text PRIVATE OpenSSL::Crypto)
