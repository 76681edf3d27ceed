// The postbox upload: the marked changes of this installation leave as packages of
// the four kinds, each table as one table text confirmed by its checksum, archived
// locally in a password zip per package.
//
// Marks: a row's mark is reset only when the row went out in a table the server
// confirmed, in a package that was completed, and the row has not changed since it
// was read (its record version is compared), so an edit made during the upload keeps
// its mark and travels next time. A package interrupted anywhere leaves every mark
// in place: the next upload sends the rows again, nothing is lost.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "client/exchange/LocalCatalogue.h"
#include "client/exchange/TdmComm.h"
#include "client/exchange/TdmProtokolle.h"
#include "platform/db/Statement.h"
#include "platform/zip/Zip.h"

namespace ymo::exchange {

namespace db = ymo::db;
namespace fs = std::filesystem;

namespace {

// The column that carries a row's record version through the select; never sent.
constexpr const char* kRecordVersion = "YMO_RECORD_VERSION";
// Temporary files and folders of a package in hand: ".upload-<pid>-<package>...".
constexpr const char* kTempPrefix = ".upload-";

// One row sent: its key values and the record version it was read in.
struct SentRow {
    std::vector<db::Value> key;
    db::Value version;
};
using SentRows = std::vector<SentRow>;

enum class TableResult { Empty, Confirmed, Mismatch };

std::string fmt(const char* pattern, const std::string& s) {
    std::string text(pattern);
    text.replace(text.find("%s"), 2, s);
    return text;
}

std::string fmt(const char* pattern, int n) {
    std::string text(pattern);
    text.replace(text.find("%d"), 2, std::to_string(n));
    return text;
}

// Unmarks the rows sent that have not changed since they were read (their record
// version is the one read), in the connection's transaction; with a transfer ID the
// rows also receive it.
void unmark(db::Connection& c, const std::string& table, const SentRows& rows,
            std::optional<int> transferId) {
    auto key = LocalPrimaryKey(c, table);
    std::string sql = "UPDATE " + table + "\n   SET UEBERTRAGEN = 0";
    if (transferId)
        sql += "\n     , TRANSFERID = :TRANSFERID";
    sql += "\nWHERE UEBERTRAGEN = 1";
    for (size_t k = 0; k < key.size(); ++k)
        sql += " AND " + key[k] + " = :K" + std::to_string(k);
    sql += " AND RDB$RECORD_VERSION = :RV";
    db::Statement s(c, sql);
    if (transferId)
        s.set("TRANSFERID", *transferId);
    for (const auto& r : rows) {
        for (size_t k = 0; k < r.key.size(); ++k)
            s.set("K" + std::to_string(k), r.key[k]);
        s.set("RV", r.version);
        s.execute();
    }
}

bool processAlive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Removes what an upload that no longer runs left behind in the month's folder (a
// killed program leaves its package folder with plain table texts, or a zip that
// never got its name).
void removeStaleTemporaries(const fs::path& monthDir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(monthDir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(kTempPrefix, 0) != 0)
            continue;
        long pid =
            std::strtol(name.c_str() + std::char_traits<char>::length(kTempPrefix), nullptr, 10);
        if (!processAlive(pid))
            fs::remove_all(e.path(), ec);
    }
}

// The package kind's part of the log line after opening a package.
const char* openedLine(TPostfachPaketTypen typ) {
    switch (typ) {
        case PostfachPaketTypHoeher:
            return "PostfachPaketID %d für PostfachPaketTypHoeher abgerufen";
        case PostfachPaketTypFlach:
            return "PostfachPaketID %d für PostfachPaketTypFlach abgerufen";
        case PostfachPaketTypYMO:
            return "PostfachPaketID %d für PostfachPaketTypYMO abgerufen";
        default:
            return "PostfachPaketID %d für PostfachPaketTypIPHoeher abgerufen";
    }
}

// The statements of the upload. `:JAHR` is the current year: a membership is current
// when it has not ended or ends in this year or later.
const char* kCurrentFirstClub =
    "M.MITGLIEDSTYPID = 0 AND (M.AUSTRITTVEREIN IS NULL OR "
    "EXTRACT(YEAR FROM M.AUSTRITTVEREIN) >= :JAHR)";

std::string firstMembershipColumn() {
    return "(SELECT FIRST 1 M1.MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN M1 "
           "WHERE M1.PERSONID = P.PERSONID AND M1.MITGLIEDSTYPID = 0) AS MITGLIEDSCHAFTID_ALT";
}

// Persons for the organisation above: marked persons with a current first-club
// membership, and persons with a marked pass (and a first-club membership).
std::string hoeherPersonenWhere() {
    return std::string(
               "EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M WHERE M.PERSONID = P.PERSONID "
               "AND M.MITGLIEDSTYPID = 0 AND ((P.UEBERTRAGEN = 1 AND ") +
           kCurrentFirstClub +
           ") OR EXISTS (SELECT 1 FROM PASSDATEN PD WHERE PD.PERSONID = P.PERSONID "
           "AND PD.UEBERTRAGEN = 1)))";
}

std::string hoeherKontakteWhere() {
    return std::string(
               "K.UEBERTRAGEN = 1 AND EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M "
               "WHERE M.PERSONID = K.PERSONID AND ") +
           kCurrentFirstClub + ")";
}

}  // namespace

// What one upload carries from package to package.
struct UploadRun {
    int year = 0;
    fs::path monthDir;
    bool failed = false;
    // Rows of the package in hand whose table the server confirmed, by table.
    std::map<std::string, SentRows> confirmed;
    // Rows of the kind-1 package, to be unmarked once the upload went through.
    std::map<std::string, SentRows> flachConfirmed;
    // Base tables whose rows did not all reach the organisation above: their marks
    // stay, so the next upload offers them again.
    std::set<std::string> hoeherIncomplete;
};

bool TdmDALClientYMO::GetCurrentLoginInfo(const ymo::client::TLizenzRec& lizenz, int& aNr,
                                          std::string& aName) {
    aNr = 0;
    aName.clear();
    const char* sql = nullptr;
    int id = 0;
    if (lizenz.VereinID > 0) {
        sql = "SELECT VEREINNR, VEREINNAME FROM VEREINE WHERE VEREINID = :ID";
        id = lizenz.VereinID;
    } else if (lizenz.GauID > 0) {
        sql = "SELECT GAUNR, GAUNAME FROM GAUE WHERE GAUID = :ID";
        id = lizenz.GauID;
    } else {
        return false;
    }
    db::Statement s(*conn_, sql);
    s.set("ID", id);
    s.execute();
    if (!s.fetch())
        return false;
    aNr = static_cast<int>(s.value(0).asInt64());
    aName = s.value(1).asString();
    s.close();
    return true;
}

bool TdmComm::SendAllData(int& Paket0ID, int& Paket1ID, int& Paket2ID) {
    std::vector<int> dropped;
    return SendAllData(Paket0ID, Paket1ID, Paket2ID, dropped);
}

namespace {

// The existence tests of the four kinds, each stopping at its first table with data.
struct KindsWithData {
    bool hoeher = false, flach = false, ymo = false, hoeherIP = false;
};

bool hasMarked(db::Connection& c, const std::string& table, const char* flag) {
    return !c.scalar("SELECT FIRST 1 1 FROM " + table + " WHERE " + flag + " = 1").isNull();
}

std::vector<int> poolPackagesToPassOn(db::Connection& c) {
    std::string sql;
    for (int t = htIPKONTAKTE; t <= htIPPERSONENHISTORY; ++t) {
        if (!sql.empty())
            sql += " UNION ";
        sql += "SELECT POOLPAKETID FROM " +
               ExportTablesHoeherEnumToStr(static_cast<TExportTablesHoeherEnum>(t)) +
               " WHERE WEITERREICHEN = 1";
    }
    db::Statement s(c, sql);
    s.execute();
    std::vector<int> ids;
    while (s.fetch())
        ids.push_back(static_cast<int>(s.getInt64(0)));
    return ids;
}

}  // namespace

bool TdmComm::SendAllData(int& Paket0ID, int& Paket1ID, int& Paket2ID,
                          std::vector<int>& PaketIDHoeherIPArray) {
    Paket0ID = Paket1ID = Paket2ID = 0;
    PaketIDHoeherIPArray.clear();
    archiveFailures_ = 0;
    db::Connection& c = dal_->connection();
    const db::Timestamp now = services_.now();
    const std::vector<std::pair<std::string, db::Value>> year{{"JAHR", now.date.year}};

    KindsWithData kinds;
    for (int t = 0; t < ExportTablesFlachCount && !kinds.flach; ++t)
        kinds.flach = hasMarked(
            c, ExportTablesFlachEnumToStr(static_cast<TExportTablesFlachEnum>(t)), "UEBERTRAGEN");
    for (int t = 0; t < ExportTablesHoeherCount && !kinds.hoeher; ++t) {
        auto table = ExportTablesHoeherEnumToStr(static_cast<TExportTablesHoeherEnum>(t));
        switch (t) {
            case htPERSONEN:
                kinds.hoeher =
                    !c.scalar("SELECT FIRST 1 1 FROM PERSONEN P WHERE " + hoeherPersonenWhere(),
                              year)
                         .isNull();
                break;
            case htKONTAKTE:
                kinds.hoeher =
                    !c.scalar("SELECT FIRST 1 1 FROM KONTAKTE K WHERE " + hoeherKontakteWhere(),
                              year)
                         .isNull();
                break;
            case htMITGLIEDSCHAFTEN:
                kinds.hoeher = !c.scalar(
                                     "SELECT FIRST 1 1 FROM MITGLIEDSCHAFTEN WHERE "
                                     "UEBERTRAGEN = 1 AND MITGLIEDSTYPID = 0")
                                    .isNull();
                break;
            default:
                kinds.hoeher =
                    hasMarked(c, table, t >= htIPKONTAKTE ? "WEITERREICHEN" : "UEBERTRAGEN");
        }
    }
    for (int t = 0; t < ExportTablesYMOCount && !kinds.ymo; ++t)
        kinds.ymo = hasMarked(c, ExportTablesYMOEnumToStr(static_cast<TExportTablesYMOEnum>(t)),
                              "UEBERTRAGEN");
    std::vector<int> poolPackages = poolPackagesToPassOn(c);
    kinds.hoeherIP = !poolPackages.empty();

    if (!kinds.hoeher && !kinds.flach && !kinds.ymo && !kinds.hoeherIP) {
        CommLogEvent(kNichtsZumExportieren);
        return false;
    }
    if (!InitConnection())
        return false;

    upload_ = std::make_shared<UploadRun>();
    UploadRun& run = *upload_;
    run.year = now.date.year;
    char month[16];
    std::snprintf(month, sizeof month, "%04d_%02d", now.date.year, now.date.month);
    run.monthDir = ExeDir() / "Archiv" / "Export" / month;

    auto noData = [this](int kind) {
        CommLogEvent("Für Pakettyp \"" + PostfachPaketTypName(kind) +
                     "\" gibt es keine Daten zum Exportieren");
    };
    auto exporting = [this](int kind) {
        CommLogEvent("Exportiere Pakettyp \"" + PostfachPaketTypName(kind) + "\"");
    };
    // The kind-1 package carries every marked row of its eleven tables; what also
    // belongs above is unmarked only when it arrived there too. A completed kind-1
    // package counts also when a later package breaks off: its rows are on the server
    // and must not travel twice.
    // Once a package of kind 0 or 1 is on the server, each of the eleven kind-1 tables
    // is reset in turn. Only rows the server confirmed lose their mark; a kind-1 package
    // that never got a number, and tables whose rows did not all reach the organisation
    // above, keep theirs so that the next upload offers them again.
    auto unmarkFlach = [&] {
        if (Paket0ID <= 0 && Paket1ID <= 0)
            return;
        if (kinds.flach && Paket1ID == 0)
            return;
        for (int t = 0; t < ExportTablesFlachCount; ++t) {
            auto table = ExportTablesFlachEnumToStr(static_cast<TExportTablesFlachEnum>(t));
            if (run.hoeherIncomplete.count(table))
                continue;
            try {
                auto rows = run.flachConfirmed.find(table);
                if (rows != run.flachConfirmed.end())
                    db::inTransaction(c, [&] { unmark(c, table, rows->second, std::nullopt); });
                CommLogEvent(fmt("MarkAsTransfered für Tabelle %s", table));
            } catch (const std::exception& e) {
                // The rows keep their marks and are sent again next time.
                CommLogEvent("[FEHLER] MarkAsTransfered für Tabelle " + table + ": " + e.what());
            }
        }
    };
    try {
        fs::create_directories(run.monthDir);
        removeStaleTemporaries(run.monthDir);
        if (kinds.hoeher) {
            exporting(PostfachPaketTypHoeher);
            Paket0ID = ExportAndTransferAllData(PostfachPaketTypHoeher, 0);
            // The protocol lists the rows still marked, so it comes before any reset.
            WriteSendePaketProtokoll(*this, Paket0ID);
        } else {
            noData(PostfachPaketTypHoeher);
        }
        if (kinds.flach) {
            exporting(PostfachPaketTypFlach);
            Paket1ID = ExportAndTransferAllData(PostfachPaketTypFlach, 0);
            if (Paket1ID > 0)
                run.flachConfirmed = std::move(run.confirmed);
        } else {
            noData(PostfachPaketTypFlach);
        }
        if (kinds.ymo) {
            exporting(PostfachPaketTypYMO);
            Paket2ID = ExportAndTransferAllData(PostfachPaketTypYMO, 0);
        } else {
            noData(PostfachPaketTypYMO);
        }
        if (kinds.hoeherIP) {
            exporting(PostfachPaketTypHoeherIP);
            for (int pool : poolPackages) {
                int id = ExportAndTransferAllData(PostfachPaketTypHoeherIP, pool);
                if (id > 0)
                    PaketIDHoeherIPArray.push_back(id);
            }
        } else {
            noData(PostfachPaketTypHoeherIP);
        }
    } catch (const std::exception& e) {
        // Packages already completed stay on the server, and so do their marks'
        // resets; the one in hand has no receivers and its rows keep their marks.
        std::string text = std::string("[FEHLER] Der Export wurde abgebrochen: ") + e.what();
        CommLogEvent(text);
        WriteErrorProtokoll(text);
        unmarkFlach();
        CloseConnection(true);
        upload_.reset();
        return false;
    }

    unmarkFlach();
    bool ok = !run.failed;
    upload_.reset();
    CloseConnection(true);
    return ok;
}

int TdmComm::ExportAndTransferAllData(TPostfachPaketTypen typ, int OldPoolIPPaketID) {
    if (!upload_)
        throw std::logic_error("ExportAndTransferAllData außerhalb von SendAllData");
    UploadRun& run = *upload_;
    db::Connection& c = dal_->connection();
    run.confirmed.clear();
    CommLogEvent("Start > ExportAndTransferAllData");

    std::vector<std::string> baseTables;
    for (int t = htPERSONEN; t <= htPASSDATENZV; ++t)
        baseTables.push_back(ExportTablesHoeherEnumToStr(static_cast<TExportTablesHoeherEnum>(t)));

    std::string note;
    if (typ == PostfachPaketTypHoeher)
        note = c.scalar("SELECT FIRST 1 MVMITTEILUNG FROM EINSTELLUNGEN ORDER BY EINSTELLUNGID")
                   .asStringOr("");
    const int id = server().CreateNewPostfachPaketInDB(lizenz_.LizenzID, typ, note);
    CommLogEvent(fmt(openedLine(typ), id));
    if (id == 0) {
        CommLogEvent("[FEHLER] Die PostfachPaketID ist 0");
        run.failed = true;
        if (typ == PostfachPaketTypHoeher)
            run.hoeherIncomplete.insert(baseTables.begin(), baseTables.end());
        return 0;
    }

    // The package is assembled in a folder of its own: two uploads, or one that was
    // killed, never mix their files.
    fs::create_directories(run.monthDir);
    const std::string tempName =
        std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(id);
    const fs::path packageDir = run.monthDir / tempName;
    const fs::path tempZip = run.monthDir / (tempName + ".zip");
    fs::remove_all(packageDir);
    fs::create_directories(packageDir);
    fs::permissions(packageDir, fs::perms::owner_all, fs::perm_options::replace);
    // Whatever happens, no plain table text stays behind.
    struct Cleanup {
        fs::path dir, zip;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
            fs::remove(zip, ec);
        }
    } cleanup{packageDir, tempZip};
    bool allConfirmed = true;

    // Sends one table from its select; keyed tables bring their rows' record versions.
    auto sendTable = [&](const std::string& table, const std::string& sql,
                         const std::vector<std::pair<std::string, db::Value>>& params, bool keyed) {
        db::Statement s(c, sql);
        for (const auto& [name, value] : params)
            s.set(name, value);
        s.execute();
        db::JsonRows rows;
        rows.table = table;
        rows.fields = s.fields();
        size_t width = rows.fields.size();
        std::vector<size_t> keyIdx;
        if (keyed) {
            --width;
            rows.fields.pop_back();
            for (const auto& k : LocalPrimaryKey(c, table))
                for (size_t f = 0; f < width; ++f)
                    if (rows.fields[f].name == k) {
                        keyIdx.push_back(f);
                        break;
                    }
        }
        SentRows sent;
        while (s.fetch()) {
            std::vector<db::Value> row;
            row.reserve(width);
            for (size_t f = 0; f < width; ++f)
                row.push_back(s.value(f));
            if (keyed) {
                SentRow r;
                for (size_t k : keyIdx)
                    r.key.push_back(row[k]);
                r.version = s.value(width);
                sent.push_back(std::move(r));
            }
            rows.rows.push_back(std::move(row));
        }
        if (rows.rows.empty())
            return TableResult::Empty;
        std::string text = db::toJson(rows);
        rows.rows.clear();
        CommLogEvent(fmt("JASON Object erzeugt für Tabelle %s", table));
        std::string sum = GetMD5Hex(text);
        if (server().SaveTableInPostfachPaketTabellen(id, table, text) != sum) {
            CommLogEvent("[FEHLER] " + fmt("Unterschied bei MD5 vergleich für Tabelle %s", table));
            allConfirmed = false;
            if (typ == PostfachPaketTypHoeher)
                run.hoeherIncomplete.insert(table);
            return TableResult::Mismatch;
        }
        {
            std::ofstream out(packageDir / (table + ".JSON"), std::ios::binary);
            out << text << "\r\n";
            if (!out.flush())
                throw std::runtime_error("Die Archivdatei für Tabelle " + table +
                                         " kann nicht geschrieben werden.");
        }
        if (keyed)
            run.confirmed[table] = std::move(sent);
        return TableResult::Confirmed;
    };
    auto plain = [&](const std::string& table) {
        std::string sql = "SELECT X.*, X.RDB$RECORD_VERSION AS " + std::string(kRecordVersion) +
                          " FROM " + table + " X WHERE X.UEBERTRAGEN = 1";
        sendTable(table, sql, {}, true);
    };
    const std::vector<std::pair<std::string, db::Value>> year{{"JAHR", run.year}};

    // Kind 3: the rows to pass on move to a pool package of their own, in a transaction
    // that is committed, with that package deleted, only when all its tables arrived.
    std::optional<db::Transaction> split;
    int newPool = 0;
    switch (typ) {
        case PostfachPaketTypHoeher:
            for (int t = 0; t < ExportTablesHoeherCount; ++t) {
                auto table = ExportTablesHoeherEnumToStr(static_cast<TExportTablesHoeherEnum>(t));
                CommLogEvent(fmt("ExportHoeher %s", table));
                if (t == htPERSONEN)
                    sendTable(table,
                              "SELECT P.*, " + firstMembershipColumn() +
                                  ", P.RDB$RECORD_VERSION AS " + kRecordVersion +
                                  " FROM PERSONEN P WHERE " + hoeherPersonenWhere(),
                              year, true);
                else if (t == htKONTAKTE)
                    sendTable(table,
                              "SELECT K.*, K.RDB$RECORD_VERSION AS " + std::string(kRecordVersion) +
                                  " FROM KONTAKTE K WHERE " + hoeherKontakteWhere(),
                              year, true);
                else if (t == htMITGLIEDSCHAFTEN)
                    sendTable(table,
                              "SELECT X.*, X.RDB$RECORD_VERSION AS " + std::string(kRecordVersion) +
                                  " FROM MITGLIEDSCHAFTEN X WHERE X.UEBERTRAGEN = 1 AND "
                                  "X.MITGLIEDSTYPID = 0",
                              {}, true);
                else if (t < htIPKONTAKTE)
                    plain(table);
            }
            break;
        case PostfachPaketTypFlach:
            for (int t = 0; t < ExportTablesFlachCount; ++t) {
                auto table = ExportTablesFlachEnumToStr(static_cast<TExportTablesFlachEnum>(t));
                CommLogEvent(fmt("ExportFlach %s", table));
                if (t == ftPERSONEN)
                    sendTable(table,
                              "SELECT P.*, " + firstMembershipColumn() +
                                  ", P.RDB$RECORD_VERSION AS " + kRecordVersion +
                                  " FROM PERSONEN P WHERE P.UEBERTRAGEN = 1",
                              {}, true);
                else
                    plain(table);
            }
            break;
        case PostfachPaketTypYMO:
            for (int t = 0; t < ExportTablesYMOCount; ++t) {
                auto table = ExportTablesYMOEnumToStr(static_cast<TExportTablesYMOEnum>(t));
                CommLogEvent(fmt("ExportYMO %s", table));
                plain(table);
            }
            break;
        case PostfachPaketTypHoeherIP: {
            split.emplace(c);
            db::Statement sp(c,
                             "EXECUTE PROCEDURE COPYPOOLPAKETIP(:OLDPAKETID, :NEWPOSTFACHPAKETID)");
            sp.set("OLDPAKETID", OldPoolIPPaketID);
            sp.set("NEWPOSTFACHPAKETID", id);
            sp.execute();
            if (!sp.fetch())
                throw std::runtime_error("COPYPOOLPAKETIP lieferte kein Poolpaket.");
            newPool = static_cast<int>(sp.getInt64(0));
            sp.close();
            for (int t = htIPKONTAKTE; t <= htIPPERSONENHISTORY; ++t) {
                auto table = ExportTablesHoeherEnumToStr(static_cast<TExportTablesHoeherEnum>(t));
                CommLogEvent(fmt("ExportHoeherIP %s", table));
                std::string cols;
                for (const auto& col : LocalColumns(c, table))
                    if (!IsExcludedTransferField(table, col))
                        cols += (cols.empty() ? "" : ", ") + col;
                sendTable(table,
                          "SELECT " + cols + "\nFROM " + table +
                              "\nWHERE WEITERREICHEN = 1\n  AND POOLPAKETID = :POOLPAKETID",
                          {{"POOLPAKETID", newPool}}, false);
            }
            break;
        }
    }

    // The archive: the package's confirmed tables in a password zip named by the
    // package, written under a temporary name and renamed when complete.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(packageDir))
        if (e.path().extension() == ".JSON")
            files.push_back(e.path());
    if (!files.empty()) {
        // The tables are on the server already; an archive that cannot be written is a
        // failed step of the upload, reported as such, and the package goes on.
        try {
            const std::string password = archivePassword();
            if (password.empty())
                throw std::runtime_error("Für das Serverkonto ist kein Passwort eingetragen.");
            {
                ymo::zip::ZipWriter zip(tempZip);
                zip.setPassword(password);
                for (const auto& f : files)
                    zip.addFile(f, f.filename().string());
                zip.close();
            }
            fs::rename(tempZip, run.monthDir / (std::to_string(id) + ".zip"));
        } catch (const std::exception& e) {
            const std::string text =
                fmt("[FEHLER] Das Archiv des Pakets %d wurde nicht geschrieben: ", id) + e.what();
            CommLogEvent(text);
            WriteErrorProtokoll(text);
            ++archiveFailures_;
        }
    }
    fs::remove_all(packageDir);

    CommLogEvent(
        fmt("SetPaketEmpfaenger nach erfolgreicher Übertragung für PostfachPaketID %d", id));
    server().SetPaketEmpfaenger(id, lizenz_.LizenzID, typ);
    if (!allConfirmed)
        run.failed = true;

    if (typ == PostfachPaketTypHoeherIP) {
        if (allConfirmed) {
            c.execute("DELETE FROM POOLPAKETE WHERE POOLPAKETID = :POOLPAKETID",
                      {{"POOLPAKETID", newPool}});
            split->commit();
        } else {
            // The rows go back to their pool package, still to be passed on.
            split->rollback();
        }
    }
    if (typ != PostfachPaketTypYMO)
        return id;

    CommLogEvent("DirectImportIntoYMO gestartet");
    int transferId = 0;
    if (!server().DirectImportIntoYMO(id, transferId)) {
        CommLogEvent(
            "[FEHLER] DirectImportIntoYMO konnte auf dem Server nicht komplett ausgeführt "
            "werden");
        run.failed = true;
        return 0;
    }
    CommLogEvent("DirectImportIntoYMO erfolgreich TransferID: " + std::to_string(transferId));
    try {
        std::vector<std::string> done;
        db::inTransaction(c, [&] {
            for (int t = 0; t < ExportTablesYMOCount; ++t) {
                auto table = ExportTablesYMOEnumToStr(static_cast<TExportTablesYMOEnum>(t));
                auto rows = run.confirmed.find(table);
                if (rows == run.confirmed.end())
                    continue;
                unmark(c, table, rows->second, transferId);
                done.push_back(table);
            }
        });
        for (const auto& table : done)
            CommLogEvent("TransferID " + std::to_string(transferId) + " wurde in der Tabelle " +
                         table + " gesetzt");
    } catch (const std::exception& e) {
        // Nothing was unmarked; the rows travel again next time.
        CommLogEvent(std::string("[FEHLER] TransferID konnte nicht gesetzt werden: ") + e.what());
    }
    return id;
}

std::string TdmComm::archivePassword() const {
    // The archive is protected with the password of the server account, so whoever may
    // speak for the installation on the server can also open what it sent. The separate
    // key "ArchivPasswort" of earlier versions stays in the settings file for the archives
    // made with it; it is no longer needed nor written.
    return password_;
}

}  // namespace ymo::exchange
