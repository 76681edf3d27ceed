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

// Reads YmoUpdate.ini in the program folder. The FTP password is not kept in the ini
// file: FTPPasswortDatei names a file (relative to the program folder, default
// "YmoUpdate.pwd") whose first line is the password; it must be readable by its
// owner only, else an UpdateError refuses it. A missing file means no password.
UpdateSettings readUpdateSettings(const std::filesystem::path& programFolder);

// The password file's first line, refused (UpdateError) when group or others may read it.
std::string readPasswordFile(const std::filesystem::path& file);

}  // namespace ymo::updater
