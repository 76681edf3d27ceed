#pragma once
// Brings the local database to the schema version the program requires: at every
// start right after login, and after a new installation was provisioned. One script
// per version step (client/schema/updates), each run on the shared connection.
//
// A step and its new version number are written together: the number is the last
// statement of the step's script. Firebird cannot run a whole step in one transaction
// (new columns are only usable after their DDL is committed), so the database file
// is copied before each step and put back when the step fails or the program stopped
// in the middle of it; a failed step leaves the database exactly at the version
// before it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Connection.h"

namespace ymo::client {

// The update scripts: 0 is the head of every step ("SET NAMES UTF8;", "SET SQL
// DIALECT 3;"); n from 64 to 74 brings a database from version n-1 to n, except 64,
// which brings a version-63 database the whole way to 74 and writes that version
// itself. Empty for any other n.
std::string_view UpdateScript(int n);

// An update script with its references to the built-in schema replaced by the
// schema's own text, so that a step gives objects exactly the definition a new
// database has: "-- @procedure X" (CREATE OR ALTER with X's body), "-- @stub X" (X
// with an empty body), "-- @trigger X" (CREATE OR ALTER TRIGGER), "-- @include
// UpdateVn" (that whole script). The first three stand between SET TERM ^ ; and
// SET TERM ; ^. Throws std::runtime_error for an unknown name.
std::string ExpandUpdateScript(std::string_view script);

// The schema version a program file version "a.b.c.d" requires: its third number;
// 0 when there are fewer than three numbers or the third is no number.
int RequiredDbVersion(std::string_view fileVersion);

// Backs the database of `connection` up beside itself and leaves the connection
// closed. A database file (embedded) becomes a zip archive "<path without
// extension><suffix>.zip", made unique with "(1)", "(2)" ...; a database on a server
// is saved by the engine's backup service into "<path without
// extension><suffix>.fbk" on the server. Returns the backup's path; on failure shows
// why through `showMessage` and returns nothing.
std::optional<std::filesystem::path> BackupDatabase(
    db::Connection& connection, const std::string& filesuffix,
    const std::function<void(const std::string&)>& showMessage);

class TdmDbUpdate {
  public:
    // What the update needs of the application and of the shared data module.
    struct Services {
        std::string fileVersion;                               // program file version a.b.c.d
        std::function<bool(const std::string&)> confirm;       // Yes/No question
        std::function<void(const std::string&)> showMessage;   // information beep and box
        std::function<void(const std::string&)> plainMessage;  // plain box
        std::function<void()> terminate;                       // ask the application to end
        // Tdm1.BackupDatabase; empty: BackupDatabase above.
        std::function<bool(const std::string& filesuffix)> backupDatabase;
        std::function<void()> setUpdateGereratorS;  // the step to 74 was performed
        // How long a start waits for another session's update of the same embedded
        // database before it gives up.
        std::chrono::milliseconds waitForOtherUpdate{std::chrono::seconds(60)};
    };

    TdmDbUpdate(db::Connection& FDConnection1, Services services);

    // True when the database is at the required version. False when the version
    // cannot be read, the user declines, the backup fails, a step fails or the
    // database is newer than the program; in all but the first case the application
    // has been asked to end.
    bool UpdateDBToActualVersion();

    // DBVERSION of the settings row, -1 when it is null. Database errors pass on.
    int ReadDbVersion();

    // Where the copy of the database lies while a step runs (embedded databases).
    static std::filesystem::path StepSnapshotPath(const std::filesystem::path& database);

    static constexpr const char* kInUse =
        "Die Datenbank muss aktualisiert werden, wird aber noch in einer anderen Sitzung "
        "benutzt.\r\nBitte beenden Sie alle anderen Sitzungen mit dieser Datenbank und "
        "starten Sie das Programm erneut.";
    static constexpr const char* kOtherUpdateRunning =
        "Die Datenbank wird gerade in einer anderen Sitzung aktualisiert.\r\nBitte starten "
        "Sie das Programm erneut, wenn diese Aktualisierung beendet ist.";

    static constexpr const char* kNoVersion =
        "Die Datenbankversion konnte nicht ermittelt werden. Daher wird keine Aktualisierung "
        "der Datenbank durchgeführt.";

  private:
    bool runStep(int fromVersion);
    bool update();
    // Deals with a copy left beside an embedded database; false when the start
    // must end.
    bool handleLeftCopy(bool alone);
    std::optional<int> tryReadDbVersion();
    // Adds what a version-74 database made elsewhere lacks of the billing marks'
    // history, in one transaction; false when the start must end.
    bool ergaenzeAbrechnungsverlauf();

    db::Connection& conn_;
    Services s_;
    // No other session holds the database (embedded); a database on a server counts
    // as alone.
    bool alone_ = true;
};

}  // namespace ymo::client
