#include "updater/core/UpdateSettings.h"

#include <sys/stat.h>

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
    if (::stat(file.c_str(), &st) != 0)
        return {};
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        throw UpdateError("Die Kennwortdatei " + file.string() +
                          " darf nur für ihren Besitzer lesbar sein (chmod 600).");
    }
    auto lines = text::readLines(file, text::Encoding::Utf8);
    return lines.empty() ? std::string() : lines.front();
}

UpdateSettings readUpdateSettings(const fs::path& programFolder) {
    IniFile ini(programFolder / "YmoUpdate.ini");
    UpdateSettings s;
    s.urlPart = ini.readString(kSection, "UpdateUrlPart", "YmoClient");
    s.host = text::trim(ini.readString(kSection, "UpdateHost", ""));
    s.httpPort = static_cast<int>(ini.readInteger(kSection, "UpdateHttpPort", 80));
    s.ftpPort = static_cast<int>(ini.readInteger(kSection, "UpdateFtpPort", 21));
    s.ftpUser = ini.readString(kSection, "FTPUser", "");
    s.probeHost = text::trim(ini.readString(kSection, "InternetTestHost", s.host));
    s.probePort = static_cast<int>(ini.readInteger(kSection, "InternetTestPort", s.httpPort));
    s.publicKey = text::trim(ini.readString(kSection, "UpdatePublicKey", ""));
    if (s.publicKey.empty())
        s.publicKey = kShippedPublicKey;
    fs::path passwordFile = ini.readString(kSection, "FTPPasswortDatei", "YmoUpdate.pwd");
    if (passwordFile.is_relative())
        passwordFile = programFolder / passwordFile;
    s.ftpPassword = readPasswordFile(passwordFile);
    return s;
}

}  // namespace ymo::updater
