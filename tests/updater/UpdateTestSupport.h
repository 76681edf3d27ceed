#pragma once
// An update server for the updater's tests: pyftpdlib FTP and an HTTP server over
// the same folder on 127.0.0.1, as the real server serves one update folder both ways;
// a release key made for the test; plus an installation folder set up to reach it.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/crypto/CredentialCipher.h"
#include "platform/net/Signature.h"
#include "tests/platform/net/NetTestSupport.h"
#include "updater/core/ReleaseSignature.h"
#include "updater/core/TdmTools.h"
#include "updater/core/UpdateSettings.h"

namespace ymo::testsupport {

class UpdateServer {
  public:
    // ftpSendLimit, when not zero, makes the FTP server trickle its files at that
    // many bytes per second.
    explicit UpdateServer(const fs::path& folder, int ftpSendLimit = 0)
        : root_(folder / "server"),
          signingKey_(makeSigningKey(folder / "schluessel" / "release.pem")),
          ftp_(root_, "upd", "Kenn wort", ftpSendLimit) {
        http.server.set_mount_point("/", root_.string());
        http.server.Get("/DORV/([^/]+)/TestForUpdate.php", [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
            ++testRequests;
            res.set_content(readFile(root_ / "DORV" / req.matches[1].str() / "update.md5"),
                            "text/plain");
        });
        // The server's script that empties an update folder for a full publication:
        // it answers what it removed, and nothing once the folder is empty (or, when
        // clearNeverDone is set, always something).
        http.server.Get("/DORV/([^/]+)/LoeschenRekursiv.php", [this](const httplib::Request& req,
                                                                     httplib::Response& res) {
            ++clearRequests;
            const fs::path folder = root_ / "DORV" / req.matches[1].str() / "Update";
            std::error_code ec;
            auto removed = fs::remove_all(folder, ec);
            fs::create_directories(folder, ec);
            if (removed > 1 || clearNeverDone)
                res.set_content("entfernt: " + std::to_string(removed) + "\r\n", "text/plain");
            else
                res.set_content("\r\n", "text/plain");
        });
        http.start();
    }

    std::string clearUrl() const {
        return "http://127.0.0.1:" + std::to_string(http.port()) +
               "/DORV/YmoClient/LoeschenRekursiv.php";
    }

    const fs::path& root() const { return root_; }
    fs::path updateFolder() const { return root_ / "DORV/YmoClient/Update"; }
    FtpTestServer& ftp() { return ftp_; }
    int httpPort() const { return http.port(); }
    const fs::path& signingKey() const { return signingKey_; }
    std::string publicKey() const { return net::ed25519PublicKeyOf(signingKey_); }

    // Publishes a master folder as the publishing tool does.
    void publish(const fs::path& master, bool full = false) {
        updater::TdmTools tools;
        tools.CreateUpdate(master, "", "/DORV/YmoClient/Update/", "127.0.0.1",
                           std::to_string(ftp_.port()), ftp_.user(), ftp_.password(), signingKey_,
                           full);
    }

    // Replaces the published manifest and signs it with the release key, as a
    // publisher with a faulty tool would.
    void publishManifest(const std::string& manifest) {
        writeFile(updateFolder() / "Update.inf", manifest);
        writeFile(updateFolder() / "Update.inf.sig",
                  updater::signatureFileText(manifest, signingKey_));
    }

    // The files the FTP server handed out since the last clear, e.g. "RETR a.txt.zip"
    // relative to the update folder.
    std::vector<std::string> downloads() {
        std::vector<std::string> out;
        for (const auto& t : ftp_.transfers()) {
            if (t.rfind("RETR DORV/YmoClient/Update/", 0) == 0)
                out.push_back(t.substr(27));
        }
        return out;
    }

    std::atomic<int> testRequests{0};
    std::atomic<int> clearRequests{0};
    std::atomic<bool> clearNeverDone{false};
    HttpTestServer http;

  private:
    fs::path root_;
    fs::path signingKey_;
    FtpTestServer ftp_;
};

// YmoUpdate.ini pointing an installation at the server, trusting the server's release
// key, with the FTP password enciphered by the installation's key file YmoClient.key.
inline void configureInstallation(const fs::path& install, UpdateServer& server) {
    fs::create_directories(install);
    writeFile(install / "YmoUpdate.ini",
              "[ProgramUpdate]\r\nUpdateUrlPart=YmoClient\r\nUpdateHost=127.0.0.1\r\n"
              "UpdateHttpPort=" +
                  std::to_string(server.httpPort()) +
                  "\r\nUpdateFtpPort=" + std::to_string(server.ftp().port()) +
                  "\r\nFTPUser=upd\r\nUpdatePublicKey=" + server.publicKey() + "\r\n");
    if (!fs::exists(install / "YmoClient.key"))
        createKeyFile(install / "YmoClient.key");
    updater::writeFtpPassword(install / "YmoUpdate.ini", server.ftp().password(),
                              install / "YmoClient.key");
}

// Stand-in clients that note in their folder that they were started, and which one.
inline const std::string kStandInNewClient =
    "#!/bin/sh\necho neu > \"$(dirname \"$0\")/client-gestartet\"\n";
inline const std::string kStandInOldClient =
    "#!/bin/sh\necho alt > \"$(dirname \"$0\")/client-gestartet\"\n";

// Waits until the file exists with content (a started program wrote it).
inline bool waitForFile(const fs::path& file, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(file) && fs::file_size(file) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every file below a folder with its bytes and permission bits.
inline std::map<std::string, std::pair<std::string, unsigned>> snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, unsigned>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        files[e.path().lexically_relative(folder).generic_string()] = {
            readFile(e.path()), static_cast<unsigned>(e.status().permissions() & fs::perms::mask)};
    }
    return files;
}

}  // namespace ymo::testsupport
