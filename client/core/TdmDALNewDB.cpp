#include "client/core/TdmDALNewDB.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "client/core/ClientSettings.h"
#include "client/core/SchemaScript.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/ScriptRunner.h"
#include "platform/ini/IniFile.h"

namespace fs = std::filesystem;

namespace ymo::client {

namespace {

TDateTime localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    using namespace std::chrono;
    return local_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                      day{static_cast<unsigned>(tm.tm_mday)}} +
           hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

// A database file the Firebird engine has open carries its flock (shared in
// SuperClassic, exclusive in Super), in this process as in any other. Renaming it
// would succeed on Linux and leave the other side working on the moved file, so
// an open file is refused, as Windows refuses to delete it.
bool openByEngineImpl(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool busy = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        busy = errno == EWOULDBLOCK;
    // Closing our own descriptor drops only our own lock: flock belongs to the
    // open file description, the engine's descriptors are untouched.
    ::close(fd);
    return busy;
}

// The administrator's password of the settings file, deciphered.
std::string adminPasswordOf(const fs::path& settingsFile, const CipherPassword& cipher,
                            bool server) {
    std::string adminPassword;
    IniFile settings(settingsFile);
    if (auto stored = settings.value(TdmDALNewDB::kAdminSection, TdmDALNewDB::kAdminPasswordKey))
        adminPassword = DecryptIniString(*stored, cipher);
    if (server && adminPassword.empty())
        throw std::runtime_error(
            "Das Kennwort des Datenbankverwalters " + std::string(TdmDALNewDB::kAdminUserName) +
            " ist nicht eingerichtet (Einstellungsdatei \"" + settingsFile.string() +
            "\", Abschnitt \"" + TdmDALNewDB::kAdminSection + "\", Schlüssel \"" +
            TdmDALNewDB::kAdminPasswordKey + "\", verschlüsselt).");
    return adminPassword;
}

}  // namespace

bool TdmDALNewDB::IsOpenByEngine(const fs::path& file) {
    return openByEngineImpl(file);
}

TdmDALNewDB::TdmDALNewDB(db::Connection& connection, fs::path programFolder, fs::path settingsFile)
    : FDConnection1_(connection),
      programFolder_(std::move(programFolder)),
      settingsFile_(std::move(settingsFile)),
      sh1_(SchemaScript()),
      clock_(localNow) {}

fs::path TdmDALNewDB::MovedAsideName(const fs::path& file, TDateTime now) {
    using namespace std::chrono;
    const local_days day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{now - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02u%02u_%02d%02d%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    fs::path candidate =
        file.parent_path() / (file.stem().string() + stamp + file.extension().string());
    return GetFreeFileName(candidate.string(), 0);
}

bool TdmDALNewDB::CreateNewDB(const std::string& iDatabase, const std::string& iServer,
                              const std::string& iPort) {
    return CreateNewDB(iDatabase, iServer, iPort, true);
}

bool TdmDALNewDB::CreateNewDB(const std::string& iDatabase, const std::string& iServer,
                              const std::string& iPort, bool writeConnectionSection) {
    const bool server = !iServer.empty();

    // The cipher and the administrator's password come first: without them the
    // section could not be written, and nothing may have changed by then.
    std::optional<CipherPassword> cipher;
    std::string adminPassword;
    try {
        cipher.emplace(CipherPassword::load(programFolder_));
        adminPassword = adminPasswordOf(settingsFile_, *cipher, server);
    } catch (const std::exception& e) {
        BeepMessage(std::string(kCreateFailed) + e.what());
        return false;
    }

    // An earlier file may still hold data: it is kept under a time-stamped name.
    const fs::path target(iDatabase);
    fs::path movedAside;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (openByEngineImpl(target)) {
            BeepMessage(kAlreadyOpen);
            return false;
        }
        try {
            movedAside = MovedAsideName(target, clock_());
            fs::rename(target, movedAside);
        } catch (const std::exception& e) {
            BeepMessage(std::string(kCreateFailed) + "Die vorhandene Datei \"" + iDatabase +
                        "\" konnte nicht umbenannt werden: " + e.what());
            return false;
        }
    }

    const db::ConnectionParams previous = FDConnection1_.params();
    bool created = false;
    // Undoes what this call did: the half-built database goes, the earlier file
    // comes back to its name, the connection points where it pointed before.
    auto undo = [&]() noexcept {
        try {
            FDConnection1_.close();
            if (created)
                FDConnection1_.dropDatabase();
        } catch (const std::exception&) {
            try {
                FDConnection1_.close();
            } catch (const std::exception&) {
            }
            // The engine could not drop it; an embedded file is ours to remove.
            if (created && !server)
                fs::remove(target, ec);
        }
        if (!movedAside.empty() && !fs::exists(fs::symlink_status(target, ec)))
            fs::rename(movedAside, target, ec);
        try {
            FDConnection1_.setParams(previous);
        } catch (const std::exception&) {
        }
    };

    try {
        db::ConnectionParams params({{"Database", iDatabase},
                                     {"CharacterSet", "UTF8"},
                                     {"OpenMode", "OpenOrCreate"},
                                     {"User_Name", kAdminUserName},
                                     {"Password", adminPassword}});
        if (server) {
            params.set("Server", iServer);
            params.set("Protocol", "TCPIP");
            params.set("Port", iPort);
            params.set("DriverID", "FB");
        } else {
            params.set("Server", "");
            params.set("Protocol", "local");
            params.set("Port", "");
            params.set("DriverID", "FB_EMBED");
        }
        params.set("ExtendedMetadata", "True");
        params.set("PageSize", "16384");
        // The script commits statement by statement: a flush to disk after each would
        // make the creation take minutes on a busy disk. It is written without, and the
        // check of step 5 switches the database back to forced writes (a database that
        // is never switched back is never used: it fails before).
        db::ConnectionParams filling = params, finished = params;
        filling.set("ForcedWrites", "False");
        finished.set("ForcedWrites", "True");
        FDConnection1_.close();
        FDConnection1_.setParams(filling);

        FDConnection1_.createDatabase();
        created = true;
        FDConnection1_.close();

        // The runner stops at the first failing statement; a database with half a
        // schema must not become the installation's database.
        FDConnection1_.open();
        db::ScriptRunner(FDConnection1_).run(sh1_);
        FDConnection1_.close();

        bool opened = true;
        try {
            FDConnection1_.setParams(finished);
            FDConnection1_.open();
            FDConnection1_.close();
            FDConnection1_.setParams(params);
            FDConnection1_.open();
        } catch (const std::exception&) {
            opened = false;
        }
        if (!opened) {
            FDConnection1_.close();
            FDConnection1_.setParams(previous);
            BeepMessage(kNotOpenedAfterCreate);
            return false;
        }
        FDConnection1_.close();

        if (writeConnectionSection)
            WriteConnectionSection(iDatabase, iServer, iPort);
        return true;
    } catch (const std::exception& e) {
        undo();
        BeepMessage(std::string(kCreateFailed) + e.what());
        return false;
    }
}

void TdmDALNewDB::WriteConnectionSection(const std::string& iDatabase, const std::string& iServer,
                                         const std::string& iPort) {
    const bool server = !iServer.empty();
    const CipherPassword cipher = CipherPassword::load(programFolder_);
    const std::string adminPassword = adminPasswordOf(settingsFile_, cipher, server);
    // The start-up resolves a relative path against the program folder, so an
    // embedded installation may be moved as a whole. A file outside the program
    // folder keeps its full path.
    std::string storedDatabase = iDatabase;
    if (!server) {
        fs::path db = fs::path(iDatabase).lexically_normal();
        fs::path prog = fs::absolute(programFolder_).lexically_normal();
        if (!prog.has_filename())
            prog = prog.parent_path();
        fs::path rel = db.lexically_relative(prog);
        if (db.is_absolute() && !rel.empty() && rel != "." && *rel.begin() != "..")
            storedDatabase = rel.generic_string();
    }

    const std::string userName = EncryptIniString(kAdminUserName, cipher);
    const std::string password = EncryptIniString(adminPassword, cipher);
    // The section is written anew so its keys stand in their order and no key of
    // an earlier database survives; the file is saved once, whole.
    IniFile ini(settingsFile_);
    ini.setAutoSave(false);
    ini.eraseSection(kConnectionSection);
    ini.writeString(kConnectionSection, "User_Name", userName);
    ini.writeString(kConnectionSection, "Password", password);
    ini.writeString(kConnectionSection, "Protocol", server ? "TCPIP" : "local");
    ini.writeString(kConnectionSection, "Server", server ? iServer : "");
    ini.writeString(kConnectionSection, "Port", server ? iPort : "");
    ini.writeString(kConnectionSection, "DriverID", server ? "FB" : "FB_EMBED");
    ini.writeString(kConnectionSection, "Database", storedDatabase);
    ini.writeString(kConnectionSection, "CharacterSet", "UTF8");
    ini.writeString(kConnectionSection, "Pooled", "False");
    ini.writeString(kConnectionSection, "ExtendedMetadata", "True");
    ini.writeString(kConnectionSection, "PageSize", "16384");
    ini.save();
}

}  // namespace ymo::client
