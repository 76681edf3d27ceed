/*
 * Turns the updater's ini section into connection settings and builds the server URLs from them.
 * readUpdateSettings fills the plain fields first, since some serve as defaults for later ones,
 * and then asks readFtpPassword for the password. That call may write to disk: with no enciphered
 * value stored, it takes the password from a plain file and stores it through writeFtpPassword.
 * Cipher errors reach callers as UpdateError.
 */
#include "updater/core/UpdateSettings.h"

#include <sys/stat.h>

#include "platform/crypto/CredentialCipher.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "updater/core/Manifest.h"
#include "updater/core/ReleaseSignature.h"

namespace ymo::updater {

namespace fs = std::filesystem;

std::string UpdateSettings::httpBase() const {
    std::string base = "http://" + host;
    if (httpPort != 80)
        base += ":" + std::to_string(httpPort);
    return base;
}

std::string UpdateSettings::updateFolder() const {
    return "/DORV/" + urlPart + "/";
}

std::string UpdateSettings::manifestFolderUrl() const {
    return httpBase() + updateFolder() + "Update/";
}

std::string readPasswordFile(const fs::path& file) {
    struct stat st {};
    // A file that cannot be examined counts as no password, just like an empty one.
    if (::stat(file.c_str(), &st) != 0)
        return {};
    // One group or other bit is enough to refuse: 0640 throws, 0600 passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        throw UpdateError("Die Kennwortdatei " + file.string() +
                          " darf nur für ihren Besitzer lesbar sein (chmod 600).");
    }
    auto lines = text::readLines(file, text::Encoding::Utf8);
    return lines.empty() ? std::string() : lines.front();
}

namespace {

constexpr const char* kPasswordKey = "FTPPasswort";

CipherPassword loadCipher(const fs::path& keyFile) {
    try {
        return CipherPassword::loadKeyFile(keyFile);
    } catch (const CipherError& e) {
        throw UpdateError(e.what());
    }
}

}  // namespace

void writeFtpPassword(const fs::path& settingsFile, const std::string& password,
                      const fs::path& keyFile) {
    std::string stored;
    try {
        stored = EncryptIniString(password, loadCipher(keyFile));
    } catch (const CipherError& e) {
        throw UpdateError(e.what());
    }
    IniFile ini(settingsFile);
    ini.writeString(kSection, kPasswordKey, stored);
}

std::string readFtpPassword(const fs::path& settingsFile, const fs::path& legacyPlainFile,
                            const fs::path& keyFile) {
    std::string stored;
    if (fs::exists(settingsFile)) {
        // A plain password file has no sections: nothing is read from it as settings.
        IniFile ini(settingsFile);
        stored = text::trim(ini.readString(kSection, kPasswordKey, ""));
    }
    // A stored value wins: the plain file is then neither read nor removed, and a failed
    // decryption does not fall back to it.
    if (!stored.empty()) {
        try {
            return DecryptIniString(stored, loadCipher(keyFile));
        } catch (const CipherError& e) {
            throw UpdateError("Das FTP-Kennwort in " + settingsFile.string() +
                              " kann nicht entschlüsselt werden: " + e.what());
        }
    }
    if (!fs::exists(legacyPlainFile))
        return {};
    // An older installation's plain file: taken over once, then only the
    // enciphered form remains.
    const std::string password = readPasswordFile(legacyPlainFile);
    // YmoPublish passes one path for both roles. Removing the plain file after writing would then
    // delete the new settings too, so a separate file is built and renamed over it.
    if (fs::exists(settingsFile) && fs::equivalent(settingsFile, legacyPlainFile)) {
        fs::path temp = settingsFile;
        temp += ".neu";
        std::error_code ec;
        // Entries left by an interrupted takeover must not end up in the new file.
        fs::remove(temp, ec);
        writeFtpPassword(temp, password, keyFile);
        // Set before the rename, so the final name never appears with wider permissions.
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
        fs::rename(temp, settingsFile);
    } else {
        // Written before the plain file is removed: if enciphering throws, the password is still
        // there for the next try.
        writeFtpPassword(settingsFile, password, keyFile);
        fs::remove(legacyPlainFile);
    }
    return password;
}

UpdateSettings readUpdateSettings(const fs::path& programFolder) {
    IniFile ini(programFolder / "YmoUpdate.ini");
    UpdateSettings s;
    s.urlPart = ini.readString(kSection, "UpdateUrlPart", "YmoClient");
    s.host = text::trim(ini.readString(kSection, "UpdateHost", ""));
    s.httpPort = static_cast<int>(ini.readInteger(kSection, "UpdateHttpPort", 80));
    s.ftpPort = static_cast<int>(ini.readInteger(kSection, "UpdateFtpPort", 21));
    s.ftpUser = ini.readString(kSection, "FTPUser", "");
    // The probe defaults reuse the host and HTTP port, so those must be read first.
    s.probeHost = text::trim(ini.readString(kSection, "InternetTestHost", s.host));
    s.probePort = static_cast<int>(ini.readInteger(kSection, "InternetTestPort", s.httpPort));
    s.publicKey = text::trim(ini.readString(kSection, "UpdatePublicKey", ""));
    if (s.publicKey.empty())
        s.publicKey = kShippedPublicKey;
    fs::path passwordFile = ini.readString(kSection, "FTPPasswortDatei", "YmoUpdate.pwd");
    // A relative name is resolved against the program folder, not the working directory; an
    // absolute one is kept.
    if (passwordFile.is_relative())
        passwordFile = programFolder / passwordFile;
    s.ftpPassword = readFtpPassword(programFolder / "YmoUpdate.ini", passwordFile,
                                    CipherPassword::keyFilePath(programFolder));
    return s;
}

}  // namespace ymo::updater
