#pragma once
// A program folder of a new installation: its key file, a settings file that names
// the stand-in server and the installation's account (enciphered as the client keeps
// it), and no database yet. Used by the provisioning tests, their child process and
// the provisioning benchmark.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/exchange/TdmComm.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Environment.h"
#include "platform/text/Text.h"

namespace ymo::test {

// The services a provisioning controller gets in the program folder `dir`.
inline ymo::exchange::TdmComm::Services ProvisioningServices(
    const std::filesystem::path& dir, std::function<void(const std::string&)> notice) {
    ymo::exchange::TdmComm::Services s;
    s.exePath = dir / "YmoClient";
    auto cipher = std::make_shared<ymo::CipherPassword>(ymo::CipherPassword::load(dir));
    s.decrypt = [cipher](const std::string& v) { return ymo::DecryptIniString(v, *cipher); };
    s.notice = std::move(notice);
    s.provisioning = true;
    return s;
}

struct ProvisioningFolder {
    std::filesystem::path dir;
    ymo::CipherPassword cipher;

    // With `earlierDatabase` (a file name in "Datenbank") the settings file names the
    // database of an earlier provisioning, as the client wrote it.
    ProvisioningFolder(std::filesystem::path folder, int port, int lizenzId,
                       const std::string& password, const std::string& earlierDatabase = "")
        : dir(std::move(folder)), cipher(ymo::createKeyFile(dir / "YmoClient.key")) {
        ymo::db::prepareEmbeddedEnvironment();
        std::string earlier;
        if (!earlierDatabase.empty())
            earlier = "[DORV_YmoClient]\r\nUser_Name=" + ymo::EncryptIniString("SYSDBA", cipher) +
                      "\r\nPassword=\r\nProtocol=local\r\nDriverID=FB_EMBED\r\n"
                      "Database=Datenbank/" +
                      earlierDatabase + "\r\n";
        std::filesystem::create_directories(dir / "Datenbank");
        ymo::text::writeFileBytes(
            settings(),
            "[ConnectionParams]\r\nHostname=127.0.0.1\r\nPort=" + std::to_string(port) +
                "\r\nDSAuthenticationUser=ymo" + std::to_string(lizenzId) +
                "\r\nDSAuthenticationPassword=" + ymo::EncryptIniString(password, cipher) +
                "\r\n[Einstellungen]\r\nInternetverbindungTesten=0\r\n" + earlier);
    }
    std::filesystem::path settings() const { return dir / "YmoClient.ini"; }
    std::filesystem::path database(int nr, const std::string& suffix = "") const {
        return dir / "Datenbank" / ("YMO_Client" + std::to_string(nr) + suffix + ".FDB");
    }
    std::unique_ptr<ymo::exchange::TdmComm> comm(std::vector<std::string>& log,
                                                 std::vector<std::string>& notices) const {
        auto c = std::make_unique<ymo::exchange::TdmComm>(
            ProvisioningServices(dir, [&notices](const std::string& m) { notices.push_back(m); }));
        c->OnCommLogEvent = [&log](const std::string& m) { log.push_back(m); };
        return c;
    }
};

}  // namespace ymo::test
