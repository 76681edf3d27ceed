/*
 * Raises the database to the version the program requires, one step at a time, and puts the
 * earlier state back when a step does not finish. UpdateDBToActualVersion is the way in: for an
 * embedded database it takes the session lock and settles a step copy left by an earlier run, then
 * update asks the user, has a backup made and calls runStep for each step. runStep builds its
 * script from the step script and blocks of the schema script, and takes a StepSnapshot before
 * running it. From version 74 on, ergaenzeAbrechnungsverlauf adds missing billing history objects,
 * for which alone_ must say that no other session holds the database. The connection has to be
 * closed whenever the database file is copied or put back.
 */
#include "client/core/TdmDbUpdate.h"

#include "client/core/Tdm1.h"

#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "client/core/SchemaScript.h"
#include "client/core/UpdateStepCopy.h"
#include "client/core/VitLibXE.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Services.h"
#include "platform/db/Statement.h"
#include "platform/zip/Zip.h"

namespace ymo::client {

namespace fs = std::filesystem;

namespace {

// The pattern must hold exactly two %d, filled in the order a, b. A text over 255 bytes is cut
// off.
std::string format2(const char* pattern, int a, int b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

// The block of the schema script that starts with the line beginning `head` and
// ends with the first line "END^" after it.
std::string schemaBlock(std::string_view head, const std::string& name) {
    // A hit counts only at the start of a line and with the name ending right after it, so a
    // mention inside a body or a longer name with the same beginning is passed over. For a head
    // ending in ABC, a line with ABC_2 fails because '_' is not among the accepted characters, and
    // the search goes on behind it.
    const std::string_view schema = SchemaScript();
    size_t pos = 0;
    while (true) {
        pos = schema.find(head, pos);
        if (pos == std::string_view::npos)
            throw std::runtime_error("Das Datenbankschema enthält kein Objekt " + name);
        const size_t after = pos + head.size();
        const bool lineStart = pos == 0 || schema[pos - 1] == '\n';
        const bool nameEnds =
            after < schema.size() && (schema[after] == ' ' || schema[after] == '\n' ||
                                      schema[after] == '(' || schema[after] == '\r');
        if (lineStart && nameEnds)
            break;
        pos = after;
    }
    const size_t end = schema.find("\nEND^", pos);
    if (end == std::string_view::npos)
        throw std::runtime_error("Das Datenbankschema ist beim Objekt " + name + " unvollständig");
    // The 5 is the length of "\nEND^", so the block keeps its closing END and the '^' terminator.
    // Callers that run it without the script runner must cut the '^' off.
    return std::string(schema.substr(pos, end + 5 - pos));
}

// The statement of the schema script on the line that begins with `head`, up to its
// closing semicolon (without it).
std::string schemaStatement(const std::string& head) {
    // Unlike schemaBlock, this does not check where the name ends, so the caller puts enough into
    // the head to make it unique, such as the blank and bracket after a table name. The first
    // semicolon ends the statement, so it suits only statements that have none inside them.
    const std::string_view schema = SchemaScript();
    size_t pos = 0;
    while ((pos = schema.find(head, pos)) != std::string_view::npos) {
        if (pos == 0 || schema[pos - 1] == '\n') {
            const size_t end = schema.find(';', pos);
            if (end == std::string_view::npos)
                break;
            return std::string(schema.substr(pos, end - pos));
        }
        pos += head.size();
    }
    throw std::runtime_error("Das Datenbankschema enthält keine Anweisung " + head);
}

// Copies the script line by line and replaces directive lines by the text they name. Because a
// directive starts with "--", it is a plain SQL comment to anything that does not expand it. Lines
// ending in CR LF come out with LF alone.
std::string expand(std::string_view script, int depth) {
    // The outermost script has depth 0, so includes may nest two deep; a third level throws. This
    // also ends scripts that include each other, which would otherwise recurse without end.
    if (depth > 2)
        throw std::runtime_error("Aktualisierungsskripte binden sich gegenseitig ein");
    static const std::regex directive(R"(^--\s*@(procedure|stub|trigger|include)\s+(\w+)\s*$)");
    std::string out;
    size_t pos = 0;
    while (pos < script.size()) {
        size_t eol = script.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = script.size();
        std::string line(script.substr(pos, eol - pos));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, directive)) {
            const std::string kind = m[1], name = m[2];
            if (kind == "procedure") {
                std::string block = schemaBlock("ALTER PROCEDURE " + name, name);
                // The block already starts with "ALTER PROCEDURE", so the prefix makes it "CREATE
                // OR ALTER PROCEDURE". The step then works whether or not the database has the
                // procedure yet.
                out += "CREATE OR " + block + "\n";
            } else if (kind == "stub") {
                std::string block = schemaBlock("CREATE PROCEDURE " + name, name);
                // A stub comes from the CREATE form of the procedure in the schema script, not
                // from its ALTER form. substr(7) drops "CREATE " with its blank, so "CREATE
                // PROCEDURE X" becomes "CREATE OR ALTER PROCEDURE X".
                out += "CREATE OR ALTER " + block.substr(7) + "\n";
            } else if (kind == "trigger") {
                std::string block = schemaBlock("CREATE TRIGGER " + name, name);
                out += "CREATE OR ALTER " + block.substr(7) + "\n";
            } else {
                static const std::regex inc(R"(UpdateV(\d+))");
                std::smatch n;
                // The name must be UpdateV and a number, so UpdateV64 brings in UpdateScript(64).
                // An empty script counts as unknown, so a mistyped number stops the update instead
                // of quietly leaving work out.
                if (!std::regex_match(name, n, inc) || UpdateScript(std::stoi(n[1])).empty())
                    throw std::runtime_error("Unbekanntes Aktualisierungsskript " + name);
                out += expand(UpdateScript(std::stoi(n[1])), depth + 1);
                out += "\n";
            }
        } else {
            out += line;
            out += "\n";
        }
        pos = eol + 1;
    }
    return out;
}

// The formatted text must stay below 32 bytes with its end mark; the longest format used here
// gives 19 characters, as in "01.02.2024 10:20:30".
std::string localTimeText(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The state of the database before a step, put back when the step does not finish.
// An embedded database is copied beside itself; one on a server is saved by the
// engine's backup service.
class StepSnapshot {
  public:
    // The copy is taken in the constructor, so a failure throws before the step has changed
    // anything. The caller must have closed the connection, since the embedded case copies the
    // database file itself.
    StepSnapshot(const db::ConnectionParams& params, int from, int to)
        : params_(params), copy_(params.database()) {
        if (params_.isEmbedded())
            copy_.take(from, to, localTimeText("%d.%m.%Y %H:%M:%S"));
        else
            db::backupDatabase(params_, serverPath());
    }
    // False with the reason when the copy could not be removed.
    bool discard(std::string* why) { return params_.isEmbedded() ? copy_.remove(why) : true; }
    // Must be called with the connection closed, because the database is replaced as a whole.
    void restore() {
        if (params_.isEmbedded())
            copy_.restore();
        else
            db::restoreDatabase(params_, serverPath(), true);
    }

  private:
    // The name does not depend on the step, so all steps of one database use the same backup file.
    // discard leaves that file where it is.
    fs::path serverPath() const {
        return fs::path(FileNameWithoutExt(params_.database()) + "_vor_Schritt.fbk");
    }
    db::ConnectionParams params_;
    UpdateStepCopy copy_;
};

}  // namespace

std::string ExpandUpdateScript(std::string_view script) {
    return expand(script, 0);
}

int RequiredDbVersion(std::string_view fileVersion) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = fileVersion.find('.', start);
        parts.emplace_back(fileVersion.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Nine digits are the limit because 999999999 still fits an int; a longer number would make
    // std::stoi throw.
    if (parts.size() < 3 || parts[2].empty() || parts[2].size() > 9)
        return 0;
    for (char c : parts[2])
        if (c < '0' || c > '9')
            return 0;
    return std::stoi(parts[2]);
}

std::optional<fs::path> BackupDatabase(db::Connection& connection, const std::string& filesuffix,
                                       const std::function<void(const std::string&)>& showMessage) {
    auto path = BackupDatabaseOf(connection, filesuffix, LocalNow(), showMessage);
    if (!path)
        return std::nullopt;
    return fs::path(*path);
}

TdmDbUpdate::TdmDbUpdate(db::Connection& FDConnection1, Services services)
    : conn_(FDConnection1), s_(std::move(services)) {
    if (!s_.backupDatabase) {
        // The lambda holds this, so the object must stay at its address as long as the service may
        // be called. It reads showMessage at the time of the call, not now.
        s_.backupDatabase = [this](const std::string& suffix) {
            return BackupDatabase(conn_, suffix, s_.showMessage).has_value();
        };
    }
    if (!s_.plainMessage)
        s_.plainMessage = s_.showMessage;
}

fs::path TdmDbUpdate::StepSnapshotPath(const fs::path& database) {
    return UpdateStepCopy(database).copyPath();
}

// Answers -1 when the table has no row or the version is null; a database error passes on as an
// exception. With several rows the one with the lowest EINSTELLUNGID counts, while runStep writes
// the new number to all of them.
int TdmDbUpdate::ReadDbVersion() {
    db::Statement qrEinstellungen(conn_,
                                  "SELECT FIRST 1 DBVERSION FROM EINSTELLUNGEN "
                                  "ORDER BY EINSTELLUNGID");
    qrEinstellungen.execute();
    int version = -1;
    if (qrEinstellungen.fetch() && !qrEinstellungen.isNull(0))
        version = static_cast<int>(qrEinstellungen.getInt64(0));
    qrEinstellungen.close();
    return version;
}

// Used before a left copy is settled, when the database may be half updated and not even open. An
// error therefore only means that the version is unknown. The connection is closed in either case,
// so that the file can be replaced afterwards.
std::optional<int> TdmDbUpdate::tryReadDbVersion() {
    std::optional<int> v;
    try {
        int read = ReadDbVersion();
        if (read >= 0)
            v = read;
    } catch (const std::exception&) {
    }
    try {
        if (conn_.isOpen())
            conn_.close();
    } catch (const std::exception&) {
    }
    return v;
}

// Compares a copy found beside the database with the version the database has now. True lets the
// start go on; before each false, terminate has been called. Only an interrupted step leads to the
// copy being put back.
bool TdmDbUpdate::handleLeftCopy(bool alone) {
    UpdateStepCopy copy(conn_.params().database());
    const UpdateStepCopy::Check found = copy.check(tryReadDbVersion());
    switch (found.finding) {
        case UpdateStepCopy::Finding::None:
            return true;
        case UpdateStepCopy::Finding::Finished: {
            // The step was complete; only its copy was left behind.
            std::string why;
            if (!copy.remove(&why))
                s_.showMessage(why);
            return true;
        }
        case UpdateStepCopy::Finding::Foreign: {
            fs::path moved = copy.setAside(localTimeText("%Y%m%d_%H%M%S"));
            s_.showMessage("Die Datei \"" + copy.copyPath().string() +
                           "\" ist keine Sicherungskopie dieser Datenbank vor ihrem "
                           "Aktualisierungsschritt und wurde nicht zurückgespielt.\r\n" +
                           found.why + "\r\nSie liegt jetzt unter \"" + moved.string() + "\".");
            return true;
        }
        case UpdateStepCopy::Finding::Interrupted:
            break;
    }
    // Putting the copy back replaces the file, which must not happen under another session that is
    // working on it.
    if (!alone) {
        s_.showMessage(kInUse);
        s_.terminate();
        return false;
    }
    try {
        if (conn_.isOpen())
            conn_.close();
        copy.restore();
    } catch (const std::exception& e) {
        s_.showMessage(
            "Eine unterbrochene Aktualisierung der Datenbank konnte nicht "
            "rückgängig gemacht werden.\r\n" +
            std::string(e.what()));
        s_.terminate();
        return false;
    }
    s_.showMessage("Die Aktualisierung der Datenbank von Version " +
                   std::to_string(found.info.fromVersion) + " auf " +
                   std::to_string(found.info.toVersion) +
                   " wurde unterbrochen und ist rückgängig gemacht worden.\r\nDie Datenbank "
                   "hat wieder den Stand vom " +
                   found.info.taken + " (Version " + std::to_string(found.info.fromVersion) + ").");
    return true;
}

// Runs one step and tells three outcomes apart: true when it is done, false when a script
// statement failed, and an exception for any other error. In both failing cases the snapshot is
// put back first, so the version read afterwards is again the old one.
bool TdmDbUpdate::runStep(int fromVersion) {
    const int to = fromVersion + 1;
    std::string_view step = UpdateScript(to);
    if (step.empty())
        throw std::runtime_error("Für die Datenbankversion " + std::to_string(fromVersion) +
                                 " gibt es kein Aktualisierungsskript.");
    // Script 0 goes ahead of each step, so a step can rely on what it sets up. Both are expanded
    // before the snapshot is taken, so a missing schema object stops the step while the database
    // is still untouched.
    std::string script = ExpandUpdateScript(UpdateScript(0)) + ExpandUpdateScript(step);
    // The step from 63 writes its version itself; every other step's number goes
    // with the step's last work.
    if (fromVersion != 63)
        script += "UPDATE EINSTELLUNGEN SET DBVERSION = " + std::to_string(to) + ";\n";

    if (conn_.isOpen())
        conn_.close();
    // The copy records the version the step really ends at, 74 for the one from 63, because
    // handleLeftCopy later has it checked against the version found in the database.
    StepSnapshot snapshot(conn_.params(), fromVersion, fromVersion == 63 ? 74 : to);
    try {
        db::ScriptRunner(conn_).run(script);
        // Closing belongs inside the try, so an error that shows up only here also brings the
        // snapshot back.
        conn_.close();
    } catch (const db::ScriptError&) {
        conn_.close();
        snapshot.restore();
        return false;
    } catch (...) {
        conn_.close();
        snapshot.restore();
        throw;
    }
    std::string why;
    if (!snapshot.discard(&why)) {
        // Left in place it would be found again at the next start; the record
        // beside it keeps it from being put back over the newer database.
        s_.showMessage(why + "\r\nBitte entfernen Sie die Datei.");
    }
    return true;
}

// True does not by itself mean that the program may go on: for a database newer than the program
// the result is true as well, but terminate has been called.
bool TdmDbUpdate::UpdateDBToActualVersion() {
    const db::ConnectionParams& params = conn_.params();
    if (!params.isEmbedded() || params.database().empty())
        return update();
    // Sessions of one embedded database: a step or putting a copy back needs the
    // database alone; every other start holds it shared until the process ends.
    DatabaseSessionLock& lock = DatabaseSessionLock::forDatabase(params.database());
    // Exclusive is tried without waiting, as it fails whenever another session is running. Only
    // the shared lock is waited for, up to waitForOtherUpdate, to let an update in another session
    // finish.
    const bool alone = lock.exclusive(std::chrono::milliseconds(0));
    if (!alone && !lock.shared(s_.waitForOtherUpdate)) {
        s_.showMessage(kOtherUpdateRunning);
        s_.terminate();
        return false;
    }
    // Steps down from exclusive to shared on every way out of the function, early returns and
    // exceptions included, so that other sessions can start once the update is over. The errors
    // are swallowed because an exception leaving a destructor would end the process.
    struct BackToShared {
        DatabaseSessionLock& lock;
        bool alone;
        std::chrono::milliseconds wait;
        ~BackToShared() {
            try {
                if (alone)
                    lock.shared(wait);
            } catch (...) {
            }
        }
    } backToShared{lock, alone, s_.waitForOtherUpdate};
    alone_ = alone;
    // Has to come before update, which would otherwise take the version of a half-updated database
    // at face value and work on from there.
    if (!handleLeftCopy(alone))
        return false;
    // Without the exclusive lock no step may run, so an outdated database ends the start here,
    // before update would ask the user. An unreadable version is let through, and update then
    // meets the problem itself.
    if (!alone) {
        std::optional<int> v = tryReadDbVersion();
        if (v && *v < RequiredDbVersion(s_.fileVersion)) {
            s_.showMessage(kInUse);
            s_.terminate();
            return false;
        }
    }
    return update();
}

bool TdmDbUpdate::ergaenzeAbrechnungsverlauf() {
    // A version-74 database made by another program may lack the history of the
    // billing marks that taking a document package back reads: its table and the
    // triggers that fill it. They are added as a new database has them.
    auto vorhanden = [this](const char* sql, const char* name) {
        return conn_.scalar(sql, {{"N", name}}).asInt64() > 0;
    };
    // Collects only what is missing, in the order of dependence: the sequence and the table come
    // before the triggers that use them. If nothing is missing, the database is not touched and
    // the lock does not matter.
    std::vector<std::string> fehlt;
    if (!vorhanden("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :N",
                   "GEN_ABRECHNUNGSVERLAUF_ID"))
        fehlt.push_back(schemaStatement("CREATE SEQUENCE GEN_ABRECHNUNGSVERLAUF_ID"));
    if (!vorhanden("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N",
                   "ABRECHNUNGSVERLAUF")) {
        // The constraint and the index are not looked for separately; they are added only together
        // with the table.
        fehlt.push_back(schemaStatement("CREATE TABLE ABRECHNUNGSVERLAUF ("));
        fehlt.push_back(schemaStatement("ALTER TABLE ABRECHNUNGSVERLAUF ADD CONSTRAINT"));
        fehlt.push_back(schemaStatement("CREATE UNIQUE INDEX ABRECHNUNGSVERLAUF_IDX1 "));
    }
    // A trigger that exists but does not mention the history table counts as missing too. That is
    // why it is written with CREATE OR ALTER, which replaces the older body.
    for (const char* trigger : {"ABRECHNUNGSVERLAUF_BI", "MITABRECHNUNG_AIU", "KVQABRECHNUNG_AIU"})
        if (!vorhanden("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :N AND "
                       "RDB$TRIGGER_SOURCE CONTAINING 'ABRECHNUNGSVERLAUF'",
                       trigger)) {
            std::string block = schemaBlock(std::string("CREATE TRIGGER ") + trigger, trigger);
            // Drops the 7 characters of "CREATE " in front and the '^' at the end, hence size - 8.
            // The '^' is a terminator for the script runner and not part of the statement, which
            // is executed directly here.
            fehlt.push_back("CREATE OR ALTER " + block.substr(7, block.size() - 8));
        }
    if (fehlt.empty())
        return true;
    if (!alone_) {
        s_.showMessage(kInUse);
        s_.terminate();
        return false;
    }
    try {
        db::inTransaction(conn_, [&] {
            for (const auto& sql : fehlt) {
                db::Statement st(conn_, sql, db::RawSql{});
                st.execute();
            }
        });
    } catch (const std::exception& e) {
        s_.showMessage(
            "Die Datenbank konnte nicht um den Verlauf der Abrechnungsmarken ergänzt "
            "werden.\r\n" +
            std::string(e.what()));
        s_.terminate();
        return false;
    }
    return true;
}

// Asks and backs up once, before the first step, however many steps follow. Each pass of the outer
// loop then reads the version anew, and the loop ends only when the database itself reports the
// required one.
bool TdmDbUpdate::update() {
    int v = ReadDbVersion();
    if (v < 0) {
        s_.showMessage(kNoVersion);
        return false;
    }
    const int r = RequiredDbVersion(s_.fileVersion);
    if (r > v) {
        if (!s_.confirm(format2("Die Datenbankstruktur hat sich geändert. \r\nSoll die "
                                "Datenbankversion %d auf %d aktualisiert werden?",
                                v, r))) {
            s_.terminate();
            return false;
        }
        // No update without a good backup: the user must be able to go back.
        if (!s_.backupDatabase("")) {
            s_.terminate();
            return false;
        }
    }
    do {
        v = ReadDbVersion();
        if (v < 0) {
            s_.showMessage(kNoVersion);
            s_.terminate();
            return false;
        }
        if (r < v) {
            // A newer database is never worked on by an older program.
            s_.showMessage(
                "Die Datenbankstruktur ist neuer als die von der Anwendung verlangte "
                "Datenbankstruktur.\r\nDie Anwendung wird beendet. Bitte fordern Sie eine "
                "aktuelle Programmversion an.\r\nIhre Datenbank hat die Version " +
                std::to_string(v) + "\r\nDie Anwendung verlangt jedoch eine Datenbankversion " +
                std::to_string(r));
            // Nothing failed: the database is left as it is and the program ends, so
            // the start-up adds no message of its own.
            s_.terminate();
            return true;
        }
        // From 62 to 74 this runs step 62, then step 63, which goes straight to 74, and breaks
        // off. v is still 62 at that point, so the outer loop reads again, finds 74, runs no step
        // and ends.
        for (int n = v; n < r; ++n) {
            bool ok = false;
            try {
                ok = runStep(n);
            } catch (const std::exception& e) {
                s_.showMessage(format2("Updateversuch von %d auf %d fehlgeschlagen", n, n + 1) +
                               "\r\nWährend der Aktualisierung der Datenbankstruktur ist ein "
                               "Konflikt aufgetreten.\r\nBitte starten Sie die Anwendung noch "
                               "ein mal. Sollte erneut ein Konflikt auftreten,\r\nso melden Sie "
                               "das bitte\r\n" +
                               e.what());
                s_.terminate();
                return false;
            }
            // Here a statement of the script failed and runStep has already put the old state
            // back. Going on to the next step would run it on a version it was not written for.
            if (!ok) {
                s_.plainMessage(format2("Updateversuch von %d auf %d fehlgeschlagen", n, n + 1));
                s_.terminate();
                return false;
            }
            if (n == 63 || n == 73) {
                // Both reach 74 and with it the 64-bit shooting-range keys, whose
                // generator start-up moves into the installation's key range.
                if (s_.setUpdateGereratorS)
                    s_.setUpdateGereratorS();
            }
            if (n == 63)
                break;  // the script went the whole way and wrote its version itself
        }
    } while (v != r);
    // Runs even when no step was needed, since a database can already be at version 74 and still
    // lack these objects.
    if (r >= 74 && !ergaenzeAbrechnungsverlauf())
        return false;
    // On success the connection is handed back closed, so the caller has to open it for its own
    // work.
    if (conn_.isOpen())
        conn_.close();
    return true;
}

}  // namespace ymo::client
