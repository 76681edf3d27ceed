#include "platform/net/Signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace ymo::net {

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

Pkey readPrivateKey(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        throw SignatureError("Die Schlüsseldatei " + file.string() + " fehlt.");
    }
    // A signing key that others can read signs for them too.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        throw SignatureError("Die Schlüsseldatei " + file.string() +
                             " darf nur für ihren Besitzer lesbar sein (chmod 600).");
    }
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f)
        throw SignatureError("Die Schlüsseldatei " + file.string() + " ist nicht lesbar.");
    Pkey key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw SignatureError("Die Schlüsseldatei " + file.string() +
                             " enthält keinen privaten Ed25519-Schlüssel.");
    }
    return key;
}

}  // namespace

std::string base64Encode(const std::string& bytes) {
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

std::string base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0)
        return {};
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t len = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i)
        --len;
    return std::string(reinterpret_cast<char*>(out.data()), len);
}

std::string ed25519Sign(const std::string& bytes, const std::filesystem::path& privateKeyPem) {
    Pkey key = readPrivateKey(privateKeyPem);
    MdCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        throw SignatureError("Die Signatur konnte nicht erstellt werden.");
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        throw SignatureError("Die Signatur konnte nicht erstellt werden.");
    }
    signature.resize(length);
    return signature;
}

bool ed25519Verify(const std::string& bytes, const std::string& signature,
                   const std::string& publicKeyBase64) {
    const std::string der = base64Decode(publicKeyBase64);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Pkey key(der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw SignatureError("Der eingestellte öffentliche Schlüssel ist kein Ed25519-Schlüssel.");
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) == 1;
}

std::string ed25519PublicKeyOf(const std::filesystem::path& privateKeyPem) {
    Pkey key = readPrivateKey(privateKeyPem);
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(key.get(), &der);
    if (n <= 0)
        throw SignatureError("Der öffentliche Schlüssel konnte nicht bestimmt werden.");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return base64Encode(bytes);
}

}  // namespace ymo::net
