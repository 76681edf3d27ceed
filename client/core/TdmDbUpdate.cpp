#include "client/core/TdmDbUpdate.h"

#include "client/core/Tdm1.h"

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "client/core/SchemaScript.h"
#include "client/core/VitLibXE.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Services.h"
#include "platform/db/Statement.h"
#include "platform/zip/Zip.h"

namespace ymo::client {

namespace fs = std::filesystem;

namespace {

std::string format2(const char* pattern, int a, int b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

// The block of the schema script that starts with the line beginning `head` and
// ends with the first line "END^" after it.
std::string schemaBlock(std::string_view head, const std::string& name) {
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
    return std::string(schema.substr(pos, end + 5 - pos));
}

std::string expand(std::string_view script, int depth) {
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
                out += "CREATE OR " + block + "\n";
            } else if (kind == "stub") {
                std::string block = schemaBlock("CREATE PROCEDURE " + name, name);
                out += "CREATE OR ALTER " + block.substr(7) + "\n";
            } else if (kind == "trigger") {
                std::string block = schemaBlock("CREATE TRIGGER " + name, name);
                out += "CREATE OR ALTER " + block.substr(7) + "\n";
            } else {
                static const std::regex inc(R"(UpdateV(\d+))");
                std::smatch n;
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

bool sameFileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The state of the database before a step, put back when the step does not finish.
class StepSnapshot {
  public:
    explicit StepSnapshot(const db::ConnectionParams& params) : params_(params) {
        if (params_.isEmbedded()) {
            path_ = TdmDbUpdate::StepSnapshotPath(params_.database());
            fs::copy_file(params_.database(), path_, fs::copy_options::overwrite_existing);
        } else {
            path_ = fs::path(FileNameWithoutExt(params_.database()) + "_vor_Schritt.fbk");
            db::backupDatabase(params_, path_);
        }
    }
    void discard() {
        if (params_.isEmbedded()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
        done_ = true;
    }
    void restore() {
        if (params_.isEmbedded()) {
            fs::copy_file(path_, params_.database(), fs::copy_options::overwrite_existing);
            std::error_code ec;
            fs::remove(path_, ec);
        } else {
            db::restoreDatabase(params_, path_, true);
        }
        done_ = true;
    }

  private:
    db::ConnectionParams params_;
    fs::path path_;
    bool done_ = false;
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
        s_.backupDatabase = [this](const std::string& suffix) {
            return BackupDatabase(conn_, suffix, s_.showMessage).has_value();
        };
    }
    if (!s_.plainMessage)
        s_.plainMessage = s_.showMessage;
}

fs::path TdmDbUpdate::StepSnapshotPath(const fs::path& database) {
    return fs::path(database.string() + ".vor_Schritt");
}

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

void TdmDbUpdate::recoverInterruptedStep() {
    // A copy left from a step that never finished (the program was stopped in the
    // middle): the database may hold half a step, the copy holds the state before it.
    const db::ConnectionParams& params = conn_.params();
    if (!params.isEmbedded() || params.database().empty())
        return;
    const fs::path snapshot = StepSnapshotPath(params.database());
    if (!sameFileExists(snapshot))
        return;
    if (conn_.isOpen())
        conn_.close();
    fs::copy_file(snapshot, params.database(), fs::copy_options::overwrite_existing);
    fs::remove(snapshot);
}

bool TdmDbUpdate::runStep(int fromVersion) {
    const int to = fromVersion + 1;
    std::string_view step = UpdateScript(to);
    if (step.empty())
        throw std::runtime_error("Für die Datenbankversion " + std::to_string(fromVersion) +
                                 " gibt es kein Aktualisierungsskript.");
    std::string script = ExpandUpdateScript(UpdateScript(0)) + ExpandUpdateScript(step);
    // The step from 63 writes its version itself; every other step's number goes
    // with the step's last work.
    if (fromVersion != 63)
        script += "UPDATE EINSTELLUNGEN SET DBVERSION = " + std::to_string(to) + ";\n";

    if (conn_.isOpen())
        conn_.close();
    StepSnapshot snapshot(conn_.params());
    try {
        db::ScriptRunner(conn_).run(script);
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
    snapshot.discard();
    return true;
}

bool TdmDbUpdate::UpdateDBToActualVersion() {
    recoverInterruptedStep();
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
            s_.terminate();
            return false;
        }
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
    if (conn_.isOpen())
        conn_.close();
    return true;
}

}  // namespace ymo::client
