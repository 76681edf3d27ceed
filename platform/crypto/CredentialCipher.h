#pragma once
// Cipher of the credentials stored in settings files: the client's (User_Name and
// Password of the connection section, the mail password) and the updater's and the
// publisher's FTP password.
//
// The values in existing settings files were written on Windows by the LockBox 3
// codec (stream-to-block adapter, AES-256, ECB). This is the same byte format,
// rebuilt on OpenSSL:
//
//   key    SHA-1 over the password's Windows-1252 bytes (20 bytes), extended to the
//          32 key bytes by repeating its first 12 bytes. A password of exactly 16
//          UTF-16 code units (32 bytes) is taken as the key itself, unhashed.
//   plain  the text in Windows-1252, followed by 0x80 and zero bytes up to the next
//          multiple of 16 (a whole block of padding when the text fills its blocks).
//   cipher AES-256 in ECB mode, no IV, no salt, nothing prepended; the empty text
//          enciphers to nothing.
//   stored standard Base64 with "=" padding, one line.
//
// Values written by LockBox releases that hashed the password's UTF-16LE bytes
// instead are read as well (see DecryptIniString).
//
// The password is never part of the program: it is a setting of the deployment and
// comes from a key file (CipherPassword::load).

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ymo {

// Every failure of the cipher and of its key file; the text is shown to the user.
class CipherError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The cipher password: UTF-16 code units, as the key file stores them.
class CipherPassword {
  public:
    // Name of the key file in the program folder.
    static constexpr const char* kKeyFileName = "YmoClient.key";
    // Environment variable that names the key file explicitly.
    static constexpr const char* kKeyFileEnv = "YMO_CIPHER_KEYFILE";
    // Number of code units of a newly created password.
    static constexpr std::size_t kDefaultLength = 20;

    // Throws CipherError when `units` is empty.
    explicit CipherPassword(std::u16string units);

    // Parses the key file format: 4 hexadecimal digits per code unit, whitespace
    // anywhere is ignored. `source` only names the origin in error messages.
    static CipherPassword fromHexText(std::string_view text, const std::filesystem::path& source);

    // Reads a key file; a missing, unreadable or malformed file throws CipherError
    // naming the file.
    static CipherPassword loadKeyFile(const std::filesystem::path& file);

    // The key file of an installation: $YMO_CIPHER_KEYFILE when set and not empty,
    // else programFolder/YmoClient.key.
    static std::filesystem::path keyFilePath(const std::filesystem::path& programFolder);

    // loadKeyFile(keyFilePath(programFolder)).
    static CipherPassword load(const std::filesystem::path& programFolder);

    const std::u16string& units() const { return units_; }

    // The key file text of this password (4 hex digits per unit, groups separated by
    // blanks, ending with a line break).
    std::string toHexText() const;

  private:
    std::u16string units_;
};

// Creates a key file holding a new random password of `length` code units (printable
// and control characters of US-ASCII, never NUL) for a new installation. The file is
// created with mode 0600; an existing file is never overwritten (CipherError).
// Returns the password written.
CipherPassword createKeyFile(const std::filesystem::path& file,
                             std::size_t length = CipherPassword::kDefaultLength);

// Enciphers a text into its stored form. The text must be representable in
// Windows-1252; otherwise CipherError (it would not decipher to the same text).
std::string EncryptIniString(std::string_view plainUtf8, const CipherPassword& pw);

// Deciphers a stored value back to UTF-8. Surrounding blanks are ignored; the empty
// value gives the empty text. Invalid Base64, a length that is not whole cipher
// blocks, or bytes that do not decipher under the password throw CipherError.
std::string DecryptIniString(std::string_view stored, const CipherPassword& pw);

}  // namespace ymo
