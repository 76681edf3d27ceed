#pragma once
// Ed25519 signatures on OpenSSL: the publisher signs with its private key, the
// programs check with the public key they were installed with. Keys travel as text:
// the private key as a PEM file, the public key as the one-line base64 body of its
// PEM form ("MCowBQYDK2VwAyEA..."), which fits a settings value.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ymo::net {

class SignatureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 64-byte signature of bytes. The key file must be readable by its owner only;
// a missing, unreadable or non-Ed25519 key throws SignatureError.
std::string ed25519Sign(const std::string& bytes, const std::filesystem::path& privateKeyPem);

// True only when signature is a valid signature of bytes by the public key. A key
// text that is no Ed25519 public key throws SignatureError.
bool ed25519Verify(const std::string& bytes, const std::string& signature,
                   const std::string& publicKeyBase64);

// The public key (base64 body, as above) that belongs to a private key file.
std::string ed25519PublicKeyOf(const std::filesystem::path& privateKeyPem);

std::string base64Encode(const std::string& bytes);
// Nothing valid (wrong characters or length) gives an empty string.
std::string base64Decode(const std::string& text);

}  // namespace ymo::net
