#pragma once
// Creating the local database of a new installation: an empty database at the
// current schema version, built from the client's own schema script, and the
// connection section of the settings file pointed at it.
//
// The Firebird administrator account that creates the database is a setting of the
// installation, never part of the program. The user is always SYSDBA. Its password
// is read from the settings file itself, section "DBAdmin", key "Password",
// enciphered with the settings cipher (EncryptIniString with the installation's
// key file), so it lies in the file no more openly than the connection section
// later holds it. Whoever installs a Firebird server writes it there before the
// first database is created. A database through a server needs it; the embedded
// engine checks no password, so there a missing key means an empty password.

#include <filesystem>
#include <functional>
#include <string>

#include "client/core/VitLibXE.h"
#include "platform/db/Connection.h"

namespace ymo::client {

class TdmDALNewDB {
  public:
    // Now as local time; tests hand in a fixed one.
    using Clock = std::function<TDateTime()>;

    static constexpr const char* kAdminSection = "DBAdmin";
    static constexpr const char* kAdminPasswordKey = "Password";
    static constexpr const char* kAdminUserName = "SYSDBA";

    static constexpr const char* kAlreadyOpen =
        "Die neue Datenbank ist bereits vorhanden und offen!";
    static constexpr const char* kNotOpenedAfterCreate =
        "Die Datenbank konnte nach dem erzeugen nicht geöffnet werden.\r\n"
        "Möglicherweise ist sie beschädigt!";
    static constexpr const char* kCreateFailed =
        "Die neue Datenbank konnte nicht angelegt werden!\r\n";

    // `connection` is the client's shared connection (Tdm1); it is closed and takes
    // the new database's parameters. The cipher key file is looked up in
    // `programFolder`; `settingsFile` is the client's settings file.
    TdmDALNewDB(db::Connection& connection, std::filesystem::path programFolder,
                std::filesystem::path settingsFile);

    // Creates the database file iDatabase (full path) embedded when iServer is
    // empty, else through the Firebird server iServer on port iPort; runs the schema
    // script on it and rewrites the connection section of the settings file. True
    // when the new database exists and opens. Every failure is shown to the user
    // (BeepMessage) and leaves the settings file, an earlier file at iDatabase and
    // the connection's parameters as they were.
    bool CreateNewDB(const std::string& iDatabase, const std::string& iServer,
                     const std::string& iPort);
    // The same without touching the settings file: provisioning fills the database
    // first and points the settings file at it only once it is complete
    // (WriteConnectionSection).
    bool CreateNewDB(const std::string& iDatabase, const std::string& iServer,
                     const std::string& iPort, bool writeConnectionSection);
    // Rewrites the connection section of the settings file for the database iDatabase
    // (embedded when iServer is empty). Throws with a German text when the cipher, the
    // administrator's password or the file cannot be had.
    void WriteConnectionSection(const std::string& iDatabase, const std::string& iServer,
                                const std::string& iPort);

    // True when a Firebird engine (of this process or another) has the file open.
    static bool IsOpenByEngine(const std::filesystem::path& file);

    // The script run on the new database; the built-in schema unless replaced.
    void setSchemaScript(std::string script) { sh1_ = std::move(script); }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Where an existing database file is moved before a new one is created:
    // "X.FDB" -> "X_yyyyMMdd_hhmmss.FDB", with "(1)", "(2)" ... when that is taken.
    static std::filesystem::path MovedAsideName(const std::filesystem::path& file, TDateTime now);

  private:
    db::Connection& FDConnection1_;
    std::filesystem::path programFolder_;
    std::filesystem::path settingsFile_;
    std::string sh1_;
    Clock clock_;
};

}  // namespace ymo::client
