// Provisioning of a new installation from the communication server, and the key
// ranges of the installation's own tables.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "client/core/ClientSettings.h"
#include "client/core/TdmDALNewDB.h"
#include "client/core/VitLibXE.h"
#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/TdmComm.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace db = ymo::db;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kRangeSize = 1000000000LL;

enum class Rule { Range, Plain };

struct GeneratorTable {
    std::string table;
    std::string pk;
    Rule rule;
};

// The generator catalogue: the only tables whose generators are ever set, so no
// name from outside reaches the SET GENERATOR statement.
const std::vector<GeneratorTable>& personenTables() {
    static const std::vector<GeneratorTable> tables = [] {
        std::vector<GeneratorTable> t;
        for (int i = 0; i < PersonenTablesCount; ++i)
            t.push_back({PersonenTablesEnumToStr(static_cast<TPersonenTablesEnum>(i)),
                         PersonenPKFieldsEnumToStr(static_cast<TPersonenPKFieldsEnum>(i)),
                         Rule::Range});
        return t;
    }();
    return tables;
}

const std::vector<GeneratorTable>& funktionaereTables() {
    static const std::vector<GeneratorTable> tables = [] {
        std::vector<GeneratorTable> t;
        for (int i = 0; i < StammdatenFunkTablesCount; ++i)
            t.push_back(
                {StammdatenFunkTablesEnumToStr(static_cast<TStammdatenFunkTablesEnum>(i)),
                 StammdatenFunkPKFieldsEnumToStr(static_cast<TStammdatenFunkPKFieldsEnum>(i)),
                 Rule::Range});
        return t;
    }();
    return tables;
}

const std::vector<GeneratorTable>& sonstigeTables() {
    static const std::vector<GeneratorTable> tables{
        {"BANKDATEN", "BANKDATENID", Rule::Range},
        {"STAENDE", "STANDID", Rule::Range},
        {"ZUSATZFELDER", "ZUSATZFELDID", Rule::Range},
        {"EHRUNGENIMPORT", "EHRUNGIMPORTID", Rule::Range},
        {"BANKDATENVEREIN", "BANKDATENVEREINID", Rule::Range},
        {"BANKDATENGAU", "BANKDATENGAUID", Rule::Range},
        {"MWSTSAETZE", "MWSTSATZID", Rule::Plain},
        {"ARTIKELGRUPPEN", "ARTIKELGRUPPEID", Rule::Plain},
        {"ARTIKEL", "ARTIKELID", Rule::Plain},
        {"BELEGE", "BELEGID", Rule::Range},
        {"BELEGGRP", "BELEGGRPID", Rule::Range},
        {"BELEGPOS", "BELEGPOSID", Rule::Range},
        {"BELEGPOSMITGL", "BELEGPOSMITGLID", Rule::Range},
        {"ZUSATZFELDTYPEN", "ZUSATZFELDTYPID", Rule::Plain},
        {"MABRECHNUNGSGRP", "MABRECHNUNGSGRPID", Rule::Plain},
        {"MABRECHNUNGSKLASSEN", "MABRECHNUNGSKLASSEID", Rule::Plain},
        {"MABRECHNUNGSPOS", "MABRECHNUNGSPOSID", Rule::Plain},
        {"SCHIESSSTAETTEN", "SCHIESSSTAETTEID", Rule::Range},
    };
    return tables;
}

const GeneratorTable& catalogued(const std::string& table, const std::string& pk) {
    for (const auto* group : {&personenTables(), &funktionaereTables(), &sonstigeTables()})
        for (const auto& t : *group)
            if (t.table == table && t.pk == pk)
                return t;
    throw db::DbError("Für die Tabelle " + table + " (" + pk + ") wird kein Generator gesetzt.");
}

// A key range starts at LizenzID * 10^9: only a 64-bit key column can hold it.
bool isBigintKey(db::Connection& c, const std::string& table, const std::string& pk) {
    db::Statement s(c,
                    "SELECT F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SCALE, 0) "
                    "FROM RDB$RELATION_FIELDS RF "
                    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                    "WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C");
    s.set("T", table);
    s.set("C", pk);
    s.execute();
    if (!s.fetch())
        throw db::DbError("Die Spalte " + pk + " der Tabelle " + table + " fehlt.");
    constexpr int kInt64 = 16;
    return s.value(0).asInt64() == kInt64 && s.value(1).asInt64() == 0;
}

// The engine has written every page when the last attachment ends; this makes them
// durable before the file is renamed. A database on a server may lie out of reach: the
// server's own write mode then stands for it.
void flushToDisk(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void setGenerator(db::Connection& c, const std::string& table, std::int64_t value) {
    // The name comes from the catalogue, the value is a number we computed.
    c.execute("SET GENERATOR GEN_" + table + "_ID TO " + std::to_string(value));
}

}  // namespace

// ---- TdmDALClientYMO ------------------------------------------------------------------

void TdmDALClientYMO::UseConnection(const db::ConnectionParams& params) {
    Close();
    conn_ = std::make_unique<db::Connection>(params);
    if (!provisioning_)
        conn_->open();
}

void TdmDALClientYMO::Close() {
    if (conn_ && conn_->isOpen())
        conn_->close();
}

bool TdmDALClientYMO::WriteDBEinstellungen(const std::string& Lizenz) {
    conn_->execute("UPDATE EINSTELLUNGEN\n   SET LIZENZ = :LIZENZ\n WHERE EINSTELLUNGID = 1",
                   {{"LIZENZ", Lizenz}});
    return true;
}

void TdmDALClientYMO::SetTheGeneratorValue(const std::string& TableName,
                                           const std::string& PKFieldName) {
    const GeneratorTable& t = catalogued(TableName, PKFieldName);
    db::Connection& c = *conn_;
    if (!isBigintKey(c, t.table, t.pk)) {
        SetPlainGeneratorValue(TableName, PKFieldName);
        return;
    }
    const std::int64_t lower = static_cast<std::int64_t>(lizenzId_) * kRangeSize;
    const std::int64_t upper = (static_cast<std::int64_t>(lizenzId_) + 1) * kRangeSize - 1;
    const db::Value max = c.scalar("SELECT max(" + t.pk + ") FROM " + t.table + " WHERE " + t.pk +
                                       " >= :LicencePKMin and " + t.pk + " <= :LicencePKMax",
                                   {{"LicencePKMin", lower}, {"LicencePKMax", upper}});
    const std::int64_t highest = max.isNull() ? 0 : max.asInt64();
    setGenerator(c, t.table, highest > 0 ? highest : lower);
}

void TdmDALClientYMO::SetPlainGeneratorValue(const std::string& TableName,
                                             const std::string& PKFieldName) {
    const GeneratorTable& t = catalogued(TableName, PKFieldName);
    db::Connection& c = *conn_;
    const db::Value max = c.scalar("SELECT max(" + t.pk + ") FROM " + t.table);
    const std::int64_t highest = max.isNull() ? 0 : max.asInt64();
    setGenerator(c, t.table, highest > 0 ? highest : 0);
}

namespace {
void setGroup(TdmDALClientYMO& dal, const std::vector<GeneratorTable>& group) {
    for (const auto& t : group) {
        if (t.rule == Rule::Range)
            dal.SetTheGeneratorValue(t.table, t.pk);
        else
            dal.SetPlainGeneratorValue(t.table, t.pk);
    }
}
}  // namespace

bool TdmDALClientYMO::SetPersonenGeneratorMaxValue() {
    setGroup(*this, personenTables());
    return true;
}

bool TdmDALClientYMO::SetFunktionaereGeneratorMaxValue() {
    setGroup(*this, funktionaereTables());
    return true;
}

bool TdmDALClientYMO::SetSonstigeGeneratorMaxValues() {
    setGroup(*this, sonstigeTables());
    return true;
}

// ---- TdmComm --------------------------------------------------------------------------

bool TdmComm::CreateErstausstattung(int LizenzID, const std::string& FBServer, int FBPort,
                                    const TDBStructurUpdateFunc& DBStructurUpdateFunc) {
    // The local side opens its connection on first use while provisioning.
    struct ProvisioningFlag {
        TdmDALClientYMO& dal;
        bool before;
        ProvisioningFlag(TdmDALClientYMO& d, bool b) : dal(d), before(b) {
            dal.setProvisioning(true);
        }
        ~ProvisioningFlag() { dal.setProvisioning(before); }
    } flag(*dal_, services_.provisioning);

    if (!InitConnection())
        return false;
    int typ = 0, nr = 0, lastTransferId = 0;
    std::string name, lizenz;
    bool ok = false;
    try {
        ok = server_->GetLicenceInfos(LizenzID, typ, nr, name, lizenz, lastTransferId);
    } catch (const std::exception&) {
        ok = false;
    }
    // An identity text the client cannot read would give an installation without a
    // level: as useless as none.
    const auto rec = ok ? ymo::client::ParseLizenz(lizenz) : std::nullopt;
    if (!rec || rec->LizenzID != LizenzID) {
        CommLogEvent("[FEHLER] LizenzInfos konnten nicht vom ComServer abgerufen werden!");
        return false;
    }

    const fs::path exeDir = services_.exePath.parent_path();
    const fs::path settingsFile = ymo::client::SettingsFileName(services_.exePath);
    fs::create_directories(exeDir / "Datenbank");
    dal_->Close();
    const fs::path target = exeDir / "Datenbank" / ("YMO_Client" + std::to_string(nr) + ".FDB");
    // The database is filled under this name; only a complete one takes the final name.
    const fs::path building = fs::path(target.string() + ".neu");
    auto cannotRename = [&](const fs::path& file) {
        CommLogEvent("[FEHLER] Datenbank " + file.string() +
                     " existiert bereits und kann nicht umbenannt werden!");
        return false;
    };
    std::error_code ec;
    // A file the engine has open cannot be moved aside (on Linux the rename would
    // succeed and leave its user working on the moved file).
    if (fs::exists(target, ec) && ymo::client::TdmDALNewDB::IsOpenByEngine(target))
        return cannotRename(target);
    // Left over by a provisioning that was ended midway: never anybody's database.
    if (fs::exists(building, ec)) {
        if (ymo::client::TdmDALNewDB::IsOpenByEngine(building))
            return cannotRename(building);
        fs::remove(building, ec);
        if (fs::exists(building, ec))
            return cannotRename(building);
    }

    ymo::client::TdmDALNewDB newDb(newDbConnection_, exeDir, settingsFile);
    const std::string port = std::to_string(FBPort);
    bool created = false;
    // Removes the database being built; the earlier one and the settings file were
    // not touched yet.
    auto discard = [&]() noexcept {
        try {
            dal_->Close();
        } catch (const std::exception&) {
        }
        try {
            newDbConnection_.close();
        } catch (const std::exception&) {
        }
        if (!created)
            return;
        try {
            db::Connection c(newDbConnection_.params());
            c.open();
            c.dropDatabase();
        } catch (const std::exception&) {
            fs::remove(building, ec);
        }
    };

    try {
        if (!newDb.CreateNewDB(building.string(), FBServer, port, false))
            return false;
        created = true;
        if (DBStructurUpdateFunc && !DBStructurUpdateFunc()) {
            discard();
            return false;
        }
        newDbConnection_.close();
        // Filled without a flush per table: until it is complete the file is nobody's
        // database, and it is made durable as a whole before it takes its name.
        db::ConnectionParams filling = newDbConnection_.params();
        filling.set("ForcedWrites", "False");
        dal_->UseConnection(filling);
        dal_->WriteDBEinstellungen(lizenz);
        lizenz_ = *rec;
        dal_->setLizenzID(LizenzID);

        // The bound is fixed before the first table: rows that arrive on the server
        // meanwhile come with the next download.
        const bool bound = FixTransferIdBound();
        failedTables_ = 0;
        ImportStammDaten(0, true);
        ImportPersonenDaten(0, true);
        ImportStammDatenFunktionaere(0, true);
        ImportStammDatenSonder(0, true);
        ImportNurErstausstattungTables();
        if (failedTables_ > 0) {
            // A database with tables missing must never become the installation's.
            CommLogEvent(
                "[FEHLER] Die Erstausstattung ist unvollständig: " + std::to_string(failedTables_) +
                " Tabelle(n) konnten nicht übernommen werden.");
            discard();
            CloseConnection(true);
            return false;
        }
        CommLogEvent("Alle Daten wurden eingelessen");
        if (bound)
            SyncTransferID();

        CommLogEvent("Generatorstartwerte für Personenbezogene Tabellen setzen");
        dal_->SetPersonenGeneratorMaxValue();
        CommLogEvent("Generatorstartwerte für Funtionärstabellen setzen");
        dal_->SetFunktionaereGeneratorMaxValue();
        CommLogEvent("Generatorstartwerte für sonstige Tabellen setzen");
        dal_->SetSonstigeGeneratorMaxValues();
        CommLogEvent("Index Statistik aufbauen");
        try {
            dal_->connection().execute("EXECUTE PROCEDURE CALCULATE_SELECTIVITY");
        } catch (const std::exception& e) {
            CommLogEvent(std::string("[FEHLER] ") + e.what());
        }
        dal_->Close();
        {
            db::ConnectionParams finished = newDbConnection_.params();
            finished.set("ForcedWrites", "True");
            db::Connection c(finished);
            c.open();
            c.close();
        }
        flushToDisk(building);

        // The complete database takes its name; an earlier file keeps its data under
        // the first free name with a counter. The earlier file gets its second name
        // first and the new one replaces it in one step, so the name never stands
        // empty and never names a half database.
        fs::path earlier;
        bool linked = false;
        if (fs::exists(target, ec)) {
            if (ymo::client::TdmDALNewDB::IsOpenByEngine(target)) {
                discard();
                return cannotRename(target);
            }
            earlier = ymo::client::GetFreeFileName(target.string(), 3);
            fs::create_hard_link(target, earlier, ec);
            linked = !ec;
            if (!linked) {
                fs::rename(target, earlier, ec);
                if (ec || fs::exists(target)) {
                    discard();
                    return cannotRename(target);
                }
            }
        }
        fs::rename(building, target, ec);
        if (ec) {
            const std::string why = ec.message();
            if (linked)
                fs::remove(earlier, ec);
            else if (!earlier.empty())
                fs::rename(earlier, target, ec);
            throw std::runtime_error("Die Datenbank " + target.string() +
                                     " kann nicht angelegt werden: " + why);
        }
        try {
            // The settings file as it was stays beside the new one.
            if (fs::exists(settingsFile)) {
                const fs::path kept = fs::path(settingsFile.string() + ".vorher");
                const fs::path tmp = fs::path(kept.string() + ".tmp");
                fs::copy_file(settingsFile, tmp, fs::copy_options::overwrite_existing);
                fs::rename(tmp, kept);
            }
            newDb.WriteConnectionSection(target.string(), FBServer, port);
        } catch (...) {
            // Back to the state before: the new file to its building name (discarded
            // below), the earlier one to its name.
            fs::rename(target, building, ec);
            if (!earlier.empty())
                fs::rename(earlier, target, ec);
            throw;
        }
        dal_->ReadIni();
        CommLogEvent("Die Erstausstattung ist komplett.");
        CloseConnection(true);
        return true;
    } catch (...) {
        discard();
        CloseConnection(true);
        throw;
    }
}

}  // namespace ymo::exchange
