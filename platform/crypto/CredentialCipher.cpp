/*
 * Turns texts into the enciphered form kept in settings files and back, and reads or creates the
 * key file that holds the password. Enciphering runs from Windows-1252 bytes through padding and
 * AES to Base64; deciphering takes the same steps backwards and tries a second key derivation when
 * the first gives no valid padding. The password travels as UTF-16 code units and becomes an AES
 * key only for the duration of a call. Failures detected here are raised as CipherError with
 * German text.
 */
#include "platform/crypto/CredentialCipher.h"

#include "platform/text/PrivateFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/text/Text.h"

namespace ymo {
namespace {

// The AES block size. Padding, the length check of stored values and the spare room in the output
// buffer all depend on it.
constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Marks where the text ends. Zero bytes alone could not be told from zero bytes that belong to the
// text.
constexpr unsigned char kPadIntroducer = 0x80;

// One message for bad Base64, a wrong length and a key that does not fit.
constexpr const char* kUndecipherable = "Der verschlüsselte Wert kann nicht entschlüsselt werden.";

using Key = std::array<unsigned char, kKeyBytes>;

// Wipes key material when it goes out of scope.
struct KeyGuard {
    Key key{};
    // OPENSSL_cleanse is used because a plain memset just before the end of an object's life may
    // be optimised away.
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Owner for password bytes, plain text and key file text. The destructor also runs when an
// exception passes through, so callers need no cleanup of their own.
struct SecretString {
    std::string bytes;
    ~SecretString() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Which bytes of the password the library hashed. The current key derivation
// takes the password in the ANSI code page (Windows-1252); LockBox releases before that change
// hashed the UTF-16LE bytes of the string as they lie in memory.
enum class PasswordBytes { Ansi, Utf16Le };

// Writes the low byte first by shifting, whatever the byte order of the machine: U+20AC becomes AC
// 20.
std::string utf16LeBytes(const std::u16string& units) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// The password in the Windows ANSI code page (Windows-1252), as the Windows
// conversion produced it: a character without a byte there becomes "?".
std::string ansiBytes(const std::u16string& units) {
    std::string utf8;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // Joins a surrogate pair so that it reaches the conversion as one character: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The bound on i + 1 makes a high surrogate at
        // the very end count as a lone one.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = '?';  // a lone surrogate has no character at all
        }
        text::appendUtf8(utf8, u);
    }
    std::string out = text::utf8ToCp1252(utf8, '?');
    // The intermediate UTF-8 text is a readable copy of the password, so it is wiped before
    // returning.
    OPENSSL_cleanse(utf8.data(), utf8.size());
    return out;
}

// Fills `key` completely or throws. `kind` matters only for passwords that are hashed; one of 16
// units leaves through the early return with the same key for both kinds.
void deriveKey(const std::u16string& units, PasswordBytes kind, Key& key) {
    SecretString raw{utf16LeBytes(units)};
    // The library compares the string's in-memory size (2 bytes per unit) with the
    // key size and uses the string itself as key when they are equal.
    if (raw.bytes.size() == kKeyBytes) {
        std::memcpy(key.data(), raw.bytes.data(), kKeyBytes);
        return;
    }
    SecretString input{kind == PasswordBytes::Ansi ? ansiBytes(units) : raw.bytes};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    // SHA-1 yields 20 bytes, so in the loop below key[19] is the last hash byte, key[20] is
    // digest[0] again and key[31] is digest[11].
    if (EVP_Digest(input.bytes.data(), input.bytes.size(), digest, &digestLen, EVP_sha1(),
                   nullptr) != 1 ||
        digestLen == 0)
        throw CipherError("Der Schlüssel für die Zugangsdaten kann nicht gebildet werden.");
    // 20 hash bytes, extended to the key size by repeating them from the start.
    for (std::size_t i = 0; i < kKeyBytes; ++i)
        key[i] = digest[i % digestLen];
    OPENSSL_cleanse(digest, sizeof digest);
}

// Runs one whole message in either direction. `in` must consist of whole 16-byte blocks, because
// the cipher's own padding is switched off; EncryptIniString pads beforehand and DecryptIniString
// checks the length.
std::string aes256Ecb(const Key& key, std::string_view in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // One block more than the input, the room OpenSSL asks for in an update call; the surplus is
    // cut off at the end.
    std::string out(in.size() + kBlockBytes, '\0');
    int len = 0;
    int finalLen = 0;
    // Each later step runs only while `ok` holds, so a context that could not be allocated is
    // never used.
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr,
                                       encrypt ? 1 : 0) == 1;
    // OpenSSL would otherwise add its own PKCS padding when enciphering and demand it when
    // deciphering, which does not match the 0x80 format.
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    ok = ok && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size())) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len,
                                  &finalLen) == 1;
    if (!ok) {
        // When deciphering, the buffer may already hold part of the plain text.
        OPENSSL_cleanse(out.data(), out.size());
        throw CipherError(encrypt ? "Der Wert kann nicht verschlüsselt werden." : kUndecipherable);
    }
    out.resize(static_cast<std::size_t>(len + finalLen));
    return out;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Works in groups of three bytes, filling a short last group with zero bits. The single byte 0x4D
// gives the group 0x4D0000 and the text "TQ==".
std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n input bytes fill n + 1 characters, hence k <= n; the remaining places become "=".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

// "=" is not in the alphabet and gives -1, so decodeBase64 rejects it wherever it has not been
// counted as padding.
int base64Value(char c) {
    auto pos = kBase64Alphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Strict decoding: the standard alphabet in whole groups of four, "=" only as the
// padding of the last group. Anything else is not a stored value.
std::optional<std::string> decodeBase64(std::string_view text) {
    // The empty text passes this check and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t pad = 0;
        if (last) {
            if (text[i + 3] == '=')
                ++pad;
            // The third character is looked at only when the fourth is "=", so "TQ=A" counts no
            // padding and fails on its "=". At most two are counted, which makes "====" fail as
            // well.
            if (pad == 1 && text[i + 2] == '=')
                ++pad;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = k < 4 - pad ? base64Value(text[i + k]) : 0;
            if (v < 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // Each padding character stands for one byte less: "TQ==" has pad 2 and yields one byte.
        for (std::size_t k = 0; k < 3 - pad; ++k)
            out.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
    }
    return out;
}

// Removes the padding "0x80, then zero bytes" that ends the last block; nullopt when
// the last block does not end that way (wrong password or damaged value).
std::optional<std::string> stripPadding(const std::string& plain) {
    std::size_t end = plain.size();
    std::size_t lastBlock = plain.size() - kBlockBytes;
    // Padding is 1 to 16 bytes long, so the search never needs to leave the last block. A last
    // block of nothing but zeros has no marker and is refused below.
    while (end > lastBlock && plain[end - 1] == '\0')
        --end;
    if (end == lastBlock || static_cast<unsigned char>(plain[end - 1]) != kPadIntroducer)
        return std::nullopt;
    return plain.substr(0, end - 1);
}

std::string trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string quoted(const std::filesystem::path& p) {
    return "\"" + p.string() + "\"";
}

}  // namespace

// The check must look at the member, because the parameter has been moved from by then. Thanks to
// it, a CipherPassword is not constructed from an empty text.
CipherPassword::CipherPassword(std::u16string units) : units_(std::move(units)) {
    if (units_.empty())
        throw CipherError("Das Kennwort für die Zugangsdaten ist leer.");
}

CipherPassword CipherPassword::fromHexText(std::string_view text,
                                           const std::filesystem::path& source) {
    const std::string prefix = "Die Schlüsseldatei " + quoted(source) + " ist ungültig: ";
    // A UTF-8 byte order mark, as some editors write it, is not part of the digits. Positions in
    // error messages are counted after it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Digits are collected across whitespace, so "0041", "00 41" and "00\n41" all give the unit
    // U+0041.
    std::u16string units;
    std::uint32_t value = 0;
    int digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
            continue;
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            throw CipherError(prefix + "Sie enthält an Stelle " + std::to_string(i + 1) +
                              " ein Zeichen, das keine Hexadezimalziffer ist.");
        value = (value << 4) | static_cast<std::uint32_t>(v);
        // Four digits fill a unit exactly; value and count start afresh so that nothing of it runs
        // into the next one.
        if (++digits == 4) {
            units.push_back(static_cast<char16_t>(value));
            value = 0;
            digits = 0;
        }
    }
    // Left-over digits are an error instead of being dropped, since a truncated key file would
    // otherwise yield a different password.
    if (digits != 0)
        throw CipherError(prefix +
                          "Die Anzahl der Hexadezimalziffern ist kein Vielfaches von 4 "
                          "(vier Ziffern je Zeichen des Kennworts).");
    // The constructor would refuse this too, but its message does not name the file.
    if (units.empty())
        throw CipherError(prefix + "Sie enthält kein Kennwort.");
    return CipherPassword(std::move(units));
}

CipherPassword CipherPassword::loadKeyFile(const std::filesystem::path& file) {
    // With an error code the filesystem calls return false instead of throwing, so a path that
    // cannot be examined ends in a CipherError as well.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw CipherError(
            "Die Schlüsseldatei für die gespeicherten Zugangsdaten wurde nicht "
            "gefunden: " +
            quoted(file) + ".");
    if (!std::filesystem::is_regular_file(file, ec))
        throw CipherError("Die Schlüsseldatei " + quoted(file) + " ist keine Datei.");
    // Tested before the content is read; a file with wider rights is refused even if its content
    // is valid.
    if (auto mode = text::openToOthers(file))
        throw CipherError("Die Schlüsseldatei " + quoted(file) +
                          " ist auch für andere Benutzer zugänglich (Rechte " + *mode +
                          ") und wird deshalb nicht verwendet. Bitte beschränken Sie den Zugriff "
                          "auf den Eigentümer (chmod 600).");
    std::ifstream in(file, std::ios::binary);
    SecretString content;
    if (in)
        content.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators read from the stream buffer and leave the stream's state alone, so reaching
    // the end is no error here. An empty file passes and is reported by fromHexText.
    if (!in || in.bad())
        throw CipherError("Die Schlüsseldatei " + quoted(file) + " kann nicht gelesen werden.");
    return fromHexText(content.bytes, file);
}

// Only chooses the path; whether the file exists is left to loadKeyFile. A relative path in the
// variable is resolved against the current directory, not the program folder.
std::filesystem::path CipherPassword::keyFilePath(const std::filesystem::path& programFolder) {
    const char* env = std::getenv(kKeyFileEnv);
    if (env != nullptr && *env != '\0')
        return std::filesystem::path(env);
    return programFolder / kKeyFileName;
}

CipherPassword CipherPassword::load(const std::filesystem::path& programFolder) {
    return loadKeyFile(keyFilePath(programFolder));
}

// Counterpart of fromHexText. Leading zeros are written, since the parser relies on four digits
// per unit: U+0041 becomes "0041".
std::string CipherPassword::toHexText() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (i > 0)
            out.push_back(' ');
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kHex[(units_[i] >> shift) & 0xF]);
    }
    out.push_back('\n');
    return out;
}

// The password is complete before the file is touched, so a lack of random numbers leaves no file
// behind. A length of 16 gives a password that deriveKey uses directly as key, while the default
// of 20 is hashed.
CipherPassword createKeyFile(const std::filesystem::path& file, std::size_t length) {
    if (length == 0)
        throw CipherError("Das Kennwort für die Zugangsdaten ist leer.");
    std::u16string units;
    // Each round offers 64 candidates. Another is needed only when `length` exceeds what is left
    // after dropping NULs.
    while (units.size() < length) {
        unsigned char buf[64];
        if (RAND_bytes(buf, sizeof buf) != 1)
            throw CipherError("Für die Schlüsseldatei " + quoted(file) +
                              " stehen keine Zufallszahlen zur Verfügung.");
        for (unsigned char b : buf) {
            // 7 bits give every US-ASCII character with the same probability; NUL
            // is dropped, the control characters stay.
            char16_t u = b & 0x7F;
            // Both 0x00 and 0x80 end up as 0 and are skipped; the other 127 values each come from
            // two of the 256 byte values. Once the length is reached, the rest of the buffer is
            // ignored.
            if (u != 0 && units.size() < length)
                units.push_back(u);
        }
        OPENSSL_cleanse(buf, sizeof buf);
    }
    CipherPassword pw(std::move(units));

    // O_EXCL makes the existence test and the creation one step, so a file that appears in the
    // meantime is not overwritten either.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw CipherError("Die Schlüsseldatei " + quoted(file) +
                              " existiert bereits und wird nicht überschrieben.");
        throw CipherError("Die Schlüsseldatei " + quoted(file) +
                          " kann nicht angelegt werden: " + std::strerror(errno));
    }
    SecretString text{pw.toHexText()};
    // The mode given to open is reduced by the process's umask; this sets it to exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < text.bytes.size()) {
        // write may take fewer bytes than offered, so each round continues after those already
        // written.
        ssize_t n = ::write(fd, text.bytes.data() + written, text.bytes.size() - written);
        // A signal that interrupts the call before anything was written is no failure; the same
        // range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    // Asks the system to put the data on the storage device before success is reported; values
    // enciphered with a lost password could not be read again.
    ok = ok && ::fsync(fd) == 0;
    // Kept because close and unlink may change errno before the message is built.
    int err = errno;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    // The incomplete file is removed, otherwise O_EXCL would refuse the next attempt.
    if (!ok) {
        ::unlink(file.c_str());
        throw CipherError("Die Schlüsseldatei " + quoted(file) +
                          " kann nicht geschrieben werden: " + std::strerror(err));
    }
    return pw;
}

// Uses only the ANSI derivation, so a value read through the older one changes to the current one
// when it is enciphered again.
std::string EncryptIniString(std::string_view plainUtf8, const CipherPassword& pw) {
    if (plainUtf8.empty())
        return {};
    SecretString block;
    try {
        // Unlike the password, the text gets no "?" for characters without a byte; the conversion
        // error is passed on as CipherError.
        block.bytes = text::utf8ToCp1252(plainUtf8, 0);
    } catch (const text::EncodingError&) {
        throw CipherError(
            "Der Wert kann nicht verschlüsselt werden: Er enthält Zeichen, die im "
            "Windows-Zeichensatz (Windows-1252) nicht vorkommen.");
    }
    block.bytes.push_back(static_cast<char>(kPadIntroducer));
    // Rounds up to whole blocks after the marker is in: "abc" takes 4 bytes and grows to 16, while
    // 16 characters take 17 and grow to 32.
    block.bytes.resize((block.bytes.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, '\0');
    KeyGuard key;
    deriveKey(pw.units(), PasswordBytes::Ansi, key.key);
    return encodeBase64(aes256Ecb(key.key, block.bytes, true));
}

std::string DecryptIniString(std::string_view stored, const CipherPassword& pw) {
    std::string value = trimBlanks(stored);
    // A value of nothing but blanks is treated like an empty one, and the password is not used.
    if (value.empty())
        return {};
    std::optional<std::string> cipher = decodeBase64(value);
    // Guarantees what aes256Ecb and stripPadding rely on: at least one block, and only whole ones.
    if (!cipher || cipher->empty() || cipher->size() % kBlockBytes != 0)
        throw CipherError(kUndecipherable);

    // The ANSI password bytes first (the current derivation), then the UTF-16LE
    // bytes of older LockBox releases. The two give the same key for a password of
    // 16 units, which is then tried once.
    const bool sameKey = pw.units().size() * 2 == kKeyBytes;
    // Nothing in the stored value tells which derivation wrote it; a well-formed padding is the
    // sole sign by which a key is accepted, so the order decides which one gets the first chance.
    for (PasswordBytes kind : {PasswordBytes::Ansi, PasswordBytes::Utf16Le}) {
        if (kind == PasswordBytes::Utf16Le && sameKey)
            break;
        // Declared inside the loop, so the key of the first attempt is wiped before the second is
        // derived.
        KeyGuard key;
        deriveKey(pw.units(), kind, key.key);
        SecretString plain{aes256Ecb(key.key, *cipher, false)};
        if (std::optional<std::string> text = stripPadding(plain.bytes)) {
            SecretString ansi{std::move(*text)};
            return text::cp1252ToUtf8(ansi.bytes);
        }
    }
    throw CipherError(kUndecipherable);
}

}  // namespace ymo
