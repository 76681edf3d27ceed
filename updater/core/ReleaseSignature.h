#pragma once
// Where a release's origin is checked. The publisher signs the exact bytes of the
// manifest "Update.inf" with its private key and lays the signature beside it as
// "Update.inf.sig" (one line: the base64 of the 64-byte Ed25519 signature). The
// updater and the client's update test accept a manifest only when that signature
// is valid for the public key the installation was given; the manifest's digests
// then vouch for every file it lists.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ymo::updater {

inline constexpr const char* kSignatureName = "Update.inf.sig";
// The key of the federation's release signing, shipped with the programs; an
// installation may name another one (YmoUpdate.ini, UpdatePublicKey).
inline constexpr const char* kShippedPublicKey =
    "MCowBQYDK2VwAyEA/B1dWb2951yTHWKl9pdCTTaBKAxRczhGZPOrrzfoz6w=";
// Upper bounds for what is fetched before any signature could be checked.
inline constexpr std::uint64_t kMaxManifestBytes = 4u << 20;
inline constexpr std::uint64_t kMaxSignatureBytes = 4096;

// The text of "Update.inf.sig" for manifest bytes.
std::string signatureFileText(const std::string& manifestBytes,
                              const std::filesystem::path& privateKeyPem);

// Throws UpdateError (German) unless signatureText holds a valid signature of
// manifestBytes by publicKey (base64 as in the settings).
void checkManifestSignature(const std::string& manifestBytes, const std::string& signatureText,
                            const std::string& publicKey);

// Fetches "Update.inf" and "Update.inf.sig" from updateUrl (ending in "/Update/")
// over HTTP, each within its size bound, and returns the manifest once its signature
// is checked. A missing signature means an unsigned release and is refused.
std::string fetchSignedManifest(const std::string& updateUrl, const std::string& publicKey);
// The MD5 (upper-case hex) of the manifest fetchSignedManifest returns.
std::string signedManifestMd5(const std::string& updateUrl, const std::string& publicKey);

}  // namespace ymo::updater
