// The postbox download: every package waiting for the installation goes into the
// import pool, one local transaction per package, and is marked fetched on the server
// only after that transaction committed.

#include "client/exchange/PostfachDownload.h"

#include "client/exchange/LocalCatalogue.h"

#include <cstdio>

#include "client/core/VitLibXE.h"
#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/TdmComm.h"
#include "client/exchange/TdmProtokolle.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace db = ymo::db;

namespace {

std::string format(const char* fmt, int a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

std::string format(const char* fmt, int a, int b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Column lengths of POOLPAKETE: the server's names and notes may be longer.
constexpr size_t kAbsenderNameLength = 50;
constexpr size_t kMitteilungLength = 255;

}  // namespace

std::string PoolTableName(std::string_view receivedName) {
    for (int i = poBANKDATEN; i <= poPERSONENHISTORY; ++i)
        if (receivedName ==
            IPPoolPaketOriginTablesEnumToStr(static_cast<TIPPoolPaketOriginTablesEnum>(i)))
            return "IP" + std::string(receivedName);
    for (int i = poIPKONTAKTE; i <= poIPPERSONENHISTORY; ++i)
        if (receivedName ==
            IPPoolPaketOriginIPTablesEnumToStr(static_cast<TIPPoolPaketOriginIPTablesEnum>(i)))
            return std::string(receivedName);
    return {};
}

bool SplitPaketTabellen(std::string_view liste, std::vector<std::string>& names,
                        std::string& error) {
    names.clear();
    error.clear();
    ymo::client::TSplitFields fields;
    ymo::client::SplitString(liste, fields, ';');
    const size_t count = std::stoul(fields[kMaxPaketTabellen]);
    // A list without any name is a package without tables, not one nameless table.
    if (count == 1 && fields[0].empty())
        return true;
    // The last slot of a full split holds the rest of the list, separators and all.
    if (count == kMaxPaketTabellen && fields[count - 1].find(';') != std::string::npos) {
        error = "Das Paket nennt mehr als " + std::to_string(kMaxPaketTabellen) + " Tabellen.";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (PoolTableName(fields[i]).empty()) {
            error = "Die Tabelle \"" + fields[i] + "\" gehört nicht in den Importpool.";
            names.clear();
            return false;
        }
        names.push_back(fields[i]);
    }
    return true;
}

void ImportPostfachPaketTabelleToPool(db::Connection& c, const std::string& TableName,
                                      const db::JsonRows& rows, int PoolPaketID) {
    // Table and column names come from our own catalogue and the local database; the
    // received text only selects among them.
    const std::string pool = PoolTableName(TableName);
    if (pool.empty())
        throw db::DbError("Die Tabelle \"" + TableName + "\" gehört nicht in den Importpool.");
    const std::string key =
        pool == TableName ? GetMatchingIPField(TableName) : GetMatchingField(TableName);
    if (!RowFieldIndex(rows, key))
        throw db::DbError("Der Tabelle " + TableName + " fehlt die Spalte " + key + ".");
    std::string names, values;
    std::vector<std::pair<std::string, size_t>> bind;  // column, received field
    for (const auto& col : LocalColumns(c, pool)) {
        if (col == "POOLPAKETID" || IsExcludedTransferField(TableName, col))
            continue;
        // Columns the rows do not carry keep their defaults (NOT NULL ones among them).
        if (auto f = RowFieldIndex(rows, col)) {
            names += "," + col;
            values += ", :" + col;
            bind.push_back({col, *f});
        }
    }
    db::Statement up(c, "UPDATE OR INSERT INTO " + pool + " (POOLPAKETID" + names +
                            ")\nVALUES (:POOLPAKETID" + values + ")\nMATCHING (POOLPAKETID," + key +
                            ")");
    for (const auto& row : rows.rows) {
        for (const auto& [col, f] : bind)
            up.set(col, row[f]);
        up.set("POOLPAKETID", PoolPaketID);
        up.execute();
    }
}

// ---- the controller's side --------------------------------------------------------------

bool TdmComm::GetPostfachPaketeIdsForDownload(int LizenzID, std::vector<int>& PostfachPaketIDs) {
    PostfachPaketIDs.clear();
    RowSet list = server().GetPostfachPaketeIdsForDownload(LizenzID);
    if (!list)
        return false;
    auto col = RowFieldIndex(*list, "POSTFACHPAKETID");
    if (!col && !list->rows.empty())
        throw ServerError("Die Paketliste des ComServers hat keine Spalte POSTFACHPAKETID.");
    for (const auto& row : list->rows)
        PostfachPaketIDs.push_back(static_cast<int>(row[*col].asInt64()));
    const int count = static_cast<int>(PostfachPaketIDs.size());
    if (count > 0)
        CommLogEvent(format("Für die LizenzID %d Es stehen %d PostfachPakete zum Download bereit",
                            LizenzID, count));
    else
        CommLogEvent("Es liegen keine PostfachPakete zum Download bereit");
    return true;
}

bool TdmComm::SendPaketFromServerToClient(int PostfachPaketID) {
    CommLogEvent(format("Rufe PostfachPaketID %d ab", PostfachPaketID));
    std::string liste, absenderName, mitteilung;
    int absenderTyp = 0, absenderNr = 0;
    db::Timestamp zeitpunkt;
    if (!server().SendPostfachHeaderToClient(PostfachPaketID, liste, absenderTyp, absenderNr,
                                             absenderName, mitteilung, zeitpunkt))
        return false;
    // The list is checked before anything runs: a name outside the pool catalogue
    // refuses the whole package.
    std::vector<std::string> tables;
    std::string refusal;
    if (!SplitPaketTabellen(liste, tables, refusal)) {
        CommLogEvent("[FEHLER] " + format("PostfachPaketID %d: ", PostfachPaketID) + refusal);
        return false;
    }

    db::Connection& c = dal_->connection();
    // Header and every table in one transaction: the pool holds a package whole or not
    // at all. Without waiting: a second download of this installation running at the
    // same moment fails here instead of storing the package twice.
    db::TransactionOptions once;
    once.wait = false;
    db::Transaction t(c, once);
    c.scalar("SELECT EINSTELLUNGID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1 WITH LOCK");
    CommLogEvent(format("Importiere PostfachPaketID %d in den Pool", PostfachPaketID));
    // An earlier copy (fetched but never marked as fetched) goes, with its pool rows.
    c.execute("DELETE FROM POOLPAKETE WHERE POSTFACHPAKETID = :ID", {{"ID", PostfachPaketID}});
    db::Statement ins(c,
                      "INSERT INTO POOLPAKETE (POSTFACHPAKETID, ABSENDERTYP, ABSENDERNR, "
                      "ABSENDERNAME, MITGLIEDSVERWALTERMITTEILUNG, ZEITPUNKT) VALUES (:ID, :TYP, "
                      ":NR, :NAME, :MITTEILUNG, :ZEITPUNKT) RETURNING POOLPAKETID");
    ins.set("ID", PostfachPaketID);
    ins.set("TYP", absenderTyp);
    ins.set("NR", absenderNr);
    ins.set("NAME", CutUtf8(absenderName, kAbsenderNameLength));
    ins.set("MITTEILUNG", CutUtf8(mitteilung, kMitteilungLength));
    ins.set("ZEITPUNKT", zeitpunkt);
    ins.execute();
    const int poolPaketId = ins.fetch() ? static_cast<int>(ins.getInt64(0)) : 0;
    ins.close();
    if (poolPaketId == 0) {
        CommLogEvent("[FEHLER] Die PoolPaketID ist 0");
        return false;
    }

    bool complete = true;
    for (const auto& name : tables) {
        CommLogEvent("Abrufen der Tabelle " + name + " aus PostfachPaketID " +
                     std::to_string(PostfachPaketID) + " in den Pool");
        std::string text, serverSum;
        try {
            serverSum = server().SendPostfachTabelleToClient(PostfachPaketID, name, text);
        } catch (const ServerError& e) {
            CommLogEvent("[FEHLER] " + std::string(e.what()));
            complete = false;
            continue;
        }
        if (GetMD5Hex(text) != serverSum) {
            CommLogEvent(
                "[FEHLER] MD5 Vergleich zwischen Server und Client war ungleich! "
                "PoolPaketID " +
                std::to_string(poolPaketId) + " TableName " + name);
            complete = false;
            continue;
        }
        CommLogEvent("Importiere Tabelle " + name + " PoolPaketID " + std::to_string(poolPaketId));
        db::JsonRows rows;
        try {
            rows = db::parseJsonRows(text);
        } catch (const db::DbError& e) {
            CommLogEvent("[FEHLER] Die Tabelle " + name + " in PoolPaketID " +
                         std::to_string(poolPaketId) + " ist nicht lesbar: " + e.what());
            complete = false;
            continue;
        }
        if (!RowFieldIndex(rows, PoolTableName(name) == name ? GetMatchingIPField(name)
                                                             : GetMatchingField(name))) {
            CommLogEvent("[FEHLER] ImportPostafachPaketTabelleToPool kein PK für Tabelle " + name +
                         " in PoolPaketID " + std::to_string(poolPaketId));
            complete = false;
            continue;
        }
        ImportPostfachPaketTabelleToPool(c, name, rows, poolPaketId);
    }
    // An incomplete package leaves nothing behind; it stays in the postbox and the next
    // download fetches it again.
    if (!complete)
        return false;
    // Printed before the commit: a protocol that cannot be printed keeps the package
    // waiting, like any other failure of it.
    WriteEmpfangPaketProtokoll(poolPaketId);
    t.commit();
    return true;
}

bool TdmComm::DownloadAllData(int& PaketCount, bool DisconnectAfterFinish) {
    PaketCount = 0;
    if (!InitConnection())
        return false;
    bool result = false;
    try {
        std::vector<int> ids;
        if (GetPostfachPaketeIdsForDownload(lizenz_.LizenzID, ids)) {
            PaketCount = static_cast<int>(ids.size());
            result = true;
            for (int id : ids) {
                if (!SendPaketFromServerToClient(id)) {
                    const std::string text = format(
                        "Das Paket %d konnte nicht abgerufen werden.\r\nVersuchen Sie es zu "
                        "einem späteren Zeitpunkt!",
                        id);
                    CommLogEvent("[FEHLER] " + text);
                    // A silent server is told once, by the window, at the end.
                    if (services_.notice && ServerAusfall().empty())
                        services_.notice(text);
                    result = false;
                    break;
                }
                CommLogEvent(format("Paket %d wurde importiert", id));
                server().SetPostfachPaketeAbgeholt(id, lizenz_.LizenzID);
            }
        }
    } catch (...) {
        if (DisconnectAfterFinish)
            CloseConnection(true);
        throw;
    }
    if (DisconnectAfterFinish)
        CloseConnection(true);
    return result;
}

void TdmComm::WriteEmpfangPaketProtokoll(int PoolPaketID) {
    CommLogEvent(format("WriteEmpfangPaketProtokoll für PoolPaketID %d", PoolPaketID));
    PrintEmpfangPaketProtokoll(dal_->connection(), PoolPaketID, services_.exePath.parent_path(),
                               services_.now().date, services_.protokollEntwurf);
}

}  // namespace ymo::exchange
