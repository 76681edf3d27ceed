#pragma once
// Where the update server is and how the updater logs in: section "ProgramUpdate"
// of "YmoUpdate.ini" beside the programs. Nothing of it is built into the program.

#include <filesystem>
#include <string>

namespace ymo::updater {

inline constexpr const char* kSection = "ProgramUpdate";
inline constexpr const char* kClientProgram = "YmoClient";
inline constexpr const char* kClientSettings = "YmoClient.ini";
inline constexpr const char* kManifestName = "Update.inf";

struct UpdateSettings {
    std::string urlPart = "YmoClient";  // UpdateUrlPart
    std::string host;                   // UpdateHost
    int httpPort = 80;                  // UpdateHttpPort
    int ftpPort = 21;                   // UpdateFtpPort
    std::string ftpUser;                // FTPUser; empty logs in anonymously
    std::string ftpPassword;            // from the file named by FTPPasswortDatei
    std::string probeHost;              // InternetTestHost, default the update host
    int probePort = 80;                 // InternetTestPort, default the HTTP port
    std::string publicKey;              // UpdatePublicKey, default the shipped key

    // "http://host[:port]" without a trailing "/".
    std::string httpBase() const;
    // "/DORV/" + urlPart + "/"
    std::string updateFolder() const;
    // httpBase() + updateFolder() + "Update/": where the manifest and its signature lie.
    std::string manifestFolderUrl() const;
};

// Reads YmoUpdate.ini in the program folder. The FTP password is kept there
// enciphered (FTPPasswort) with the cipher and key file of the client's own
// passwords (YmoClient.key beside the programs, or $YMO_CIPHER_KEYFILE); see
// readFtpPassword. No password at all logs in without one.
UpdateSettings readUpdateSettings(const std::filesystem::path& programFolder);

// The plain first line of a password file, refused (UpdateError) when group or
// others may read it. Only for taking over such a file of an older installation.
std::string readPasswordFile(const std::filesystem::path& file);

// The FTP password kept enciphered as FTPPasswort in section ProgramUpdate of
// settingsFile, deciphered with the cipher key file keyFile. A plain password file
// of an older installation (legacyPlainFile, first line; owner-only) is read once:
// its password is enciphered into settingsFile and the plain file removed (when
// settingsFile is that very file, it is rewritten in the enciphered form). Nothing
// stored gives the empty text. A key file that is missing or readable by others
// and a value that does not decipher throw UpdateError.
std::string readFtpPassword(const std::filesystem::path& settingsFile,
                            const std::filesystem::path& legacyPlainFile,
                            const std::filesystem::path& keyFile);

// settingsFile with the password enciphered as FTPPasswort (for setting one up).
void writeFtpPassword(const std::filesystem::path& settingsFile, const std::string& password,
                      const std::filesystem::path& keyFile);

}  // namespace ymo::updater
