/*
 * Signs the bytes of an update list for publishing and, on the receiving side, fetches a list and
 * hands it out only after its signature has been verified. fetchSignedManifest loads list and
 * signature, and checkManifestSignature either returns quietly or throws. Signature errors are
 * turned into UpdateError, so callers get the refusal as one type with a German text.
 */
#include "updater/core/ReleaseSignature.h"

#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "platform/net/Signature.h"
#include "platform/text/Text.h"
#include "updater/core/Manifest.h"
#include "updater/core/UpdateSettings.h"

namespace ymo::updater {

namespace {

// Begins with a space because it is appended to a finished sentence.
const char* const kRefused = " Es wurde nichts geladen und nichts installiert.";

}  // namespace

std::string signatureFileText(const std::string& manifestBytes,
                              const std::filesystem::path& privateKeyPem) {
    try {
        return net::base64Encode(net::ed25519Sign(manifestBytes, privateKeyPem)) + "\r\n";
    } catch (const net::SignatureError& e) {
        throw UpdateError(e.what());
    }
}

void checkManifestSignature(const std::string& manifestBytes, const std::string& signatureText,
                            const std::string& publicKey) {
    // Trimming takes off the CR LF that signatureFileText puts after the base64 text.
    const std::string signature = net::base64Decode(text::trim(signatureText));
    bool valid = false;
    try {
        // An empty signature counts as invalid without asking the verifier. A SignatureError is
        // kept apart from a plain mismatch, so its message can point to the configured key.
        valid = !signature.empty() && net::ed25519Verify(manifestBytes, signature, publicKey);
    } catch (const net::SignatureError& e) {
        throw UpdateError(std::string(e.what()) + " (YmoUpdate.ini, Schlüssel UpdatePublicKey)." +
                          kRefused);
    }
    if (!valid) {
        throw UpdateError(
            "Die Update-Liste auf dem Server trägt keine gültige Signatur des Herausgebers "
            "(falscher Schlüssel oder veränderte Liste)." +
            std::string(kRefused));
    }
}

std::string fetchSignedManifest(const std::string& updateUrl, const std::string& publicKey) {
    net::HttpOptions manifestOptions;
    manifestOptions.maxBytes = kMaxManifestBytes;
    // The file name is appended directly, so updateUrl must end with a slash. The bytes must stay
    // exactly as received, since the signature covers them unchanged.
    std::string manifest = net::httpGetText(updateUrl + kManifestName, manifestOptions);

    net::HttpOptions signatureOptions;
    signatureOptions.maxBytes = kMaxSignatureBytes;
    // Fetched as a full response, unlike the list, so that status 404 can be reported as an
    // unsigned release and other failures with their number.
    net::HttpResponse signature = net::httpGet(updateUrl + kSignatureName, signatureOptions);
    if (signature.status == 404) {
        throw UpdateError("Das Update auf dem Server ist nicht signiert." + std::string(kRefused));
    }
    if (!signature.ok()) {
        throw UpdateError(
            "Die Signatur der Update-Liste konnte nicht geladen werden (HTTP-Status " +
            std::to_string(signature.status) + ")." + kRefused);
    }
    checkManifestSignature(manifest, signature.body, publicKey);
    return manifest;
}

std::string signedManifestMd5(const std::string& updateUrl, const std::string& publicKey) {
    // An unsigned or wrongly signed list throws here and yields no digest.
    return net::md5Hex(fetchSignedManifest(updateUrl, publicKey));
}

}  // namespace ymo::updater
