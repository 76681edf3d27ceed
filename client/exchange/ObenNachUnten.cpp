// The top-down download: master and scope tables from the server, merged into the
// local tables by key.

#include <chrono>
#include <cstdio>

#include "client/exchange/LocalCatalogue.h"
#include "client/exchange/TdmComm.h"
#include "client/exchange/TdmProtokolle.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::exchange {

namespace db = ymo::db;
using Clock = std::chrono::steady_clock;

namespace {

// "hh:nn:ss:zzz"
std::string elapsed(Clock::time_point since) {
    // Hours are not wrapped at 24, the lower units are reduced to their range: 3723004 ms gives
    // 01:02:03:004.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%03lld", ms / 3600000LL, ms / 60000LL % 60,
                  ms / 1000LL % 60, ms % 1000LL);
    return buf;
}

// The rows of one table asked for region by region, as one row set (the regions are
// the master data merged just before).
RowSet perRegion(db::Connection& c, const std::function<RowSet(int)>& fetch) {
    // Stays empty when no region returns a row set, which downloadTable takes as nothing to
    // import.
    RowSet all;
    // All ids are read and the cursor closed before the first fetch, so this one does not stay
    // open during the server calls.
    db::Statement regions(c, "SELECT BEZIRKID FROM BEZIRKE ORDER BY BEZIRKID");
    regions.execute();
    std::vector<int> ids;
    while (regions.fetch())
        ids.push_back(static_cast<int>(regions.value(0).asInt64()));
    regions.close();
    for (int b : ids) {
        RowSet part = fetch(b);
        if (!part)
            continue;
        // The first part supplies the field list; later parts add only their rows, so each must
        // carry the same fields in the same order.
        if (!all) {
            all = std::move(part);
            continue;
        }
        for (const auto& row : part->rows)
            all->rows.push_back(row);
    }
    return all;
}

}  // namespace

// Merges one received table into the local one by its key. The columns both sides share are worked
// out once, then the rows are written in one transaction: by a single upsert when provisioning,
// otherwise by a look-up followed by update or insert. Contacts and persons get extra steps for
// stale rows and pictures. A missing table or key column throws before anything is written; an
// error during the merge skips the commit and is passed on.
bool TdmDALClientYMO::ImportTableObenNachUnten(
    const db::JsonRows& LDataSet, const std::string& TableName, const std::string& PKFieldName,
    bool IsErstausstattung, const std::function<RowSet(std::int64_t)>& bild,
    const std::function<void()>& beforeMerge, const TCommLogEvent& log) {
    const auto start = Clock::now();
    db::Connection& c = *conn_;
    // Table and column names come from the catalogue and the local database, never
    // from the server's answer; the received fields only select among them.
    const std::vector<std::string> local = LocalColumns(c, TableName);
    if (local.empty())
        throw db::DbError("Die Tabelle " + TableName + " fehlt in der lokalen Datenbank.");
    const bool kontakte = TableName == "KONTAKTE";
    const bool personen = TableName == "PERSONEN";
    bool hasMark = false;
    std::vector<std::pair<std::string, size_t>> bind;  // column, received field
    for (const auto& col : local) {
        // The local upload mark is never bound from the server's answer; it is set by fixed text
        // below.
        if (col == "UEBERTRAGEN") {
            hasMark = true;
            continue;
        }
        // A person's picture comes only through its own call; an empty picture in the
        // row set must not wipe the local one.
        if (personen && col == "BILD")
            continue;
        // Local columns the answer lacks are left out and keep their value on update; received
        // fields without a local column are ignored.
        if (auto f = RowFieldIndex(LDataSet, col))
            bind.push_back({col, *f});
    }
    const auto pk = RowFieldIndex(LDataSet, PKFieldName);
    if (!pk)
        throw db::DbError("Die Tabelle " + TableName + " vom ComServer hat keine Spalte " +
                          PKFieldName + ".");
    // For bound columns ID and NAME this gives "ID,NAME", ":ID, :NAME" and "SET ID = :ID",
    // followed by ", NAME = :NAME" on the next line.
    std::string names, values, sets;
    for (const auto& [col, f] : bind) {
        names += (names.empty() ? "" : ",") + col;
        values += (values.empty() ? ":" : ", :") + col;
        sets += (sets.empty() ? "SET " : "\n  , ") + col + " = :" + col;
    }
    // New rows start with mark 0. A normal update does not touch the mark, so a row waiting for
    // upload still waits afterwards.
    if (hasMark) {
        names += ",UEBERTRAGEN";
        values += ", 0";
        if (IsErstausstattung)
            sets += "\n  , UEBERTRAGEN = 0";
    }
    const auto personCol = RowFieldIndex(LDataSet, "PERSONID");
    const auto typCol = RowFieldIndex(LDataSet, "KONTAKTTYP");
    if (kontakte && (!personCol || !typCol))
        throw db::DbError("Die Kontakte vom ComServer haben keine PERSONID oder KONTAKTTYP.");

    auto finish = [&] {
        if (log)
            log("Import der Tabelle: " + TableName + " dauerte " + elapsed(start));
    };
    try {
        db::Transaction t(c);
        // Runs inside the transaction and before the first write, so the callback still finds the
        // old local rows to compare with the received ones.
        if (beforeMerge)
            beforeMerge();
        // One query answers two things: whether a row exists and, through the value, whether it is
        // marked. Without a mark column the constant 0 says not marked.
        db::Statement lookup(c, "SELECT " +
                                    std::string(hasMark ? "COALESCE(UEBERTRAGEN, 0)" : "0") +
                                    " FROM " + TableName + " WHERE " + PKFieldName + " = :PKValue");
        db::Statement insert(
            c, "INSERT INTO " + TableName + " (" + names + ")\nVALUES (" + values + ")");
        // WHERE shares its parameter name with the key's own SET entry, so the loop over bind
        // fills it too; the key must stay among the bound columns.
        db::Statement update(c, "UPDATE " + TableName + " \n" + sets + "\nWHERE " + PKFieldName +
                                    " = :" + PKFieldName);
        // Provisioning writes inserted and updated rows alike (not waiting for upload,
        // local marks do not count): one statement per row instead of a look-up and a
        // write.
        std::optional<db::Statement> upsert;
        if (IsErstausstattung)
            upsert.emplace(c, "UPDATE OR INSERT INTO " + TableName + " (" + names + ")\nVALUES (" +
                                  values + ")\nMATCHING (" + PKFieldName + ")");
        // A row set that carries the picture column has the server's picture at hand;
        // only one without it needs the call per person.
        const auto bildCol = personen ? RowFieldIndex(LDataSet, "BILD") : std::nullopt;
        std::optional<db::Statement> deleteTyp, picture;
        // Clears a person's contacts of one type before the received ones go in, so contacts the
        // server no longer sends in that group vanish here; rows still marked for upload survive.
        if (kontakte)
            deleteTyp.emplace(c,
                              "DELETE FROM KONTAKTE WHERE PERSONID = :PERSONID AND KONTAKTTYP = "
                              ":KONTAKTTYP AND COALESCE(UEBERTRAGEN, 0) = 0");
        if (personen)
            picture.emplace(c, "UPDATE PERSONEN\n   SET BILD = :BILD\n WHERE PERSONID = :PERSONID");
        db::Value lastPerson(0), lastTyp(0);
        for (const auto& row : LDataSet.rows) {
            // Rows must arrive grouped by person and type, because each change of the pair deletes
            // once. Types 1, 1, 2 for one person delete twice; in the order 1, 2, 1 the third row
            // would delete the first one just written.
            if (kontakte && (!(row[*personCol] == lastPerson) || !(row[*typCol] == lastTyp))) {
                deleteTyp->set("PERSONID", row[*personCol]);
                deleteTyp->set("KONTAKTTYP", row[*typCol]);
                deleteTyp->execute();
                lastPerson = row[*personCol];
                lastTyp = row[*typCol];
            }
            if (upsert) {
                for (const auto& [col, f] : bind)
                    upsert->set(col, row[f]);
                upsert->execute();
            } else {
                lookup.set("PKValue", row[*pk]);
                lookup.execute();
                const bool exists = lookup.fetch();
                const bool marked = exists && lookup.value(0).asInt64() == 1;
                // Closed before the write because the same statement runs again for the next row.
                lookup.close();
                // A contact changed here and not yet uploaded stays as it is.
                if (!(kontakte && marked)) {
                    // Only contacts are spared: in other tables the server's values replace those
                    // of a marked row.
                    db::Statement& s = exists ? update : insert;
                    for (const auto& [col, f] : bind)
                        s.set(col, row[f]);
                    s.execute();
                }
            }
            if (personen && !row[*pk].isNull()) {
                // Stays NULL when no picture is found, and then the local picture is kept. The
                // row's own BILD column wins even if it is NULL; the call per person is made only
                // when the row set lacks that column.
                db::Value picturePart;
                if (bildCol) {
                    picturePart = row[*bildCol];
                } else if (bild) {
                    RowSet b = bild(row[*pk].asInt64());
                    // A call without a row set, without rows or without a BILD field counts as no
                    // picture.
                    if (b && !b->rows.empty())
                        if (auto bf = RowFieldIndex(*b, "BILD"))
                            picturePart = b->rows[0][*bf];
                }
                if (!picturePart.isNull()) {
                    picture->set("BILD", picturePart);
                    picture->set("PERSONID", row[*pk]);
                    picture->execute();
                }
            }
        }
        t.commit();
    } catch (...) {
        // The duration is logged on failure too; the error itself is handled by the caller.
        finish();
        throw;
    }
    finish();
    return true;
}

void TdmComm::downloadTable(const std::string& title, const std::string& errorName,
                            const std::string& table, const std::string& pk, bool provisioning,
                            const std::function<RowSet()>& fetch, bool logDownload, bool logImport,
                            const std::function<void(const db::JsonRows&)>& toDo) {
    CommLogEvent(title + " Tabelle: " + table);
    try {
        auto start = Clock::now();
        RowSet rows = fetch();
        if (logDownload)
            CommLogEvent("Download der Tabelle: " + table + " dauerte " + elapsed(start));
        // No row set is not a failure: the fetch functions also use it for tables this licence
        // does not get.
        if (!rows)
            return;
        CommLogEvent("Importiere Tabelle: " + table + "   " + std::to_string(rows->rows.size()));
        start = Clock::now();
        std::function<void()> before;
        // Holds rows by reference, which works because the merge calls it before returning.
        if (toDo)
            before = [&] { toDo(*rows); };
        dal_->ImportTableObenNachUnten(
            *rows, table, pk, provisioning,
            [this](std::int64_t id) { return server_->GetPERSONBILD(id); }, before,
            [this](const std::string& m) { CommLogEvent(m); });
        if (logImport)
            CommLogEvent("Import der Tabelle: " + table + " dauerte " + elapsed(start));
    } catch (const std::exception& e) {
        ++failedTables_;
        const std::string line =
            "[FEHLER] Fehler in " + errorName + " " + table + " \r\n" + e.what();
        // The user sees it in the message box and the error log; the transfer log only
        // says at the end that the transfer ID stays where it was.
        WriteErrorProtokoll(line);
        if (services_.notice)
            services_.notice(line);
    }
}

// The index i picks the table name, the key field and the server call, so the enumerations must
// keep the same order. True is returned even if tables failed; failedTables_ tells.
bool TdmComm::ImportStammDaten(int TransferID, bool IsErstausstattung) {
    for (int i = 0; i < StammdatenTablesCount; ++i) {
        const auto e = static_cast<TStammdatenTablesEnum>(i);
        downloadTable(
            "Stammdaten-Download", "ImportStammDaten", StammdatenTablesEnumToStr(e),
            StammdatenPKFieldsEnumToStr(static_cast<TStammdatenPKFieldsEnum>(i)), IsErstausstattung,
            [&] {
                int n = 0;
                return server_->StammdatenDownloadTable(i, TransferID, n);
            },
            true, false, nullptr);
    }
    return true;
}

bool TdmComm::ImportPersonenDaten(int TransferID, bool IsErstausstattung) {
    const auto& l = lizenz_;
    // The most specific id wins: VereinID 12 with GauID 3 counts as a club. With only BezirkID set
    // neither these flags nor dorv holds, and each fetch below returns nothing.
    const bool verein = l.VereinID > 0, gau = !verein && l.GauID > 0;
    // The federation office keeps no members from above (they reach it through its
    // import pool), only the persons who hold the offices it writes to.
    const bool dorv = !verein && !gau && l.BezirkID <= 0;
    for (int i = 0; i < PersonenTablesCount; ++i) {
        const auto e = static_cast<TPersonenTablesEnum>(i);
        auto fetch = [&, e]() -> RowSet {
            int n = 0;
            auto& s = *server_;
            const int T = TransferID;
            if (verein)
                switch (e) {
                    case etPERSONEN:
                        return s.GetVereinPERSONEN(l.VereinID, l.GauID, l.BezirkID, T, n);
                    case etKONTAKTE:
                        return s.GetVereinKONTAKTE(l.VereinID, l.GauID, l.BezirkID, T, n);
                    case etPASSDATEN:
                        return s.GetVereinPASSDATEN(l.VereinID, T, n);
                    case etPASSDATENZV:
                        return s.GetVereinPASSDATENZV(l.VereinID, T, n);
                    case etMITGLIEDSCHAFTEN:
                        return s.GetVereinMITGLIEDSCHAFTEN(l.VereinID, T, n);
                }
            if (gau)
                switch (e) {
                    case etPERSONEN:
                        return s.GetGauPERSONEN(l.GauID, l.BezirkID, T, n);
                    case etKONTAKTE:
                        return s.GetGauKONTAKTE(l.GauID, l.BezirkID, T, n);
                    case etPASSDATEN:
                        return s.GetGauPASSDATEN(l.GauID, T, n);
                    case etPASSDATENZV:
                        return s.GetGauPASSDATENZV(l.GauID, T, n);
                    case etMITGLIEDSCHAFTEN:
                        return s.GetGauMITGLIEDSCHAFTEN(l.GauID, T, n);
                }
            if (dorv && e == etPERSONEN)
                return s.GetDORVPERSONEN(T, n);
            return std::nullopt;
        };
        std::function<void(const db::JsonRows&)> toDo;
        // The to-do step is left out when provisioning, for licences other than club or district,
        // and for PASSDATENZV.
        if (!IsErstausstattung && (verein || gau) && e != etPASSDATENZV) {
            toDo = [this, e](const db::JsonRows& rows) {
                WriteObenNachUntenToDo(dal_->connection(), lizenz_, e, rows, services_.now().date);
            };
        }
        downloadTable("PersonenDaten-Download", "ImportPersonenDaten", PersonenTablesEnumToStr(e),
                      PersonenPKFieldsEnumToStr(static_cast<TPersonenPKFieldsEnum>(i)),
                      IsErstausstattung, fetch, verein || gau, true, toDo);
    }
    return true;
}

bool TdmComm::ImportStammDatenFunktionaere(int TransferID, bool IsErstausstattung) {
    const auto& l = lizenz_;
    const bool verein = l.VereinID > 0, gau = !verein && l.GauID > 0;
    const bool dorv = !verein && !gau && l.BezirkID <= 0;
    for (int i = 0; i < StammdatenFunkTablesCount; ++i) {
        const auto e = static_cast<TStammdatenFunkTablesEnum>(i);
        auto fetch = [&, e]() -> RowSet {
            int n = 0;
            auto& s = *server_;
            // The federation's member invoices go to each district's office holder,
            // so it keeps the officials of every region and district; those of the
            // clubs it never addresses.
            if (dorv)
                switch (e) {
                    case stDORVFUNKTIONAERE:
                        return s.GetDORVFUNKTIONAERE(TransferID, n);
                    case stBEZIRKFUNKTIONAERE:
                        return perRegion(dal_->connection(), [&](int b) {
                            return s.GetBEZIRKFUNKTIONAERE(b, TransferID, n);
                        });
                    case stGAUFUNKTIONAERE:
                        return perRegion(dal_->connection(), [&](int b) {
                            return s.GetGauGAUFUNKTIONAERE(b, TransferID, n);
                        });
                    case stVEREINFUNKTIONAERE:
                        return std::nullopt;
                }
            if (!verein && !gau)
                return std::nullopt;
            switch (e) {
                case stDORVFUNKTIONAERE:
                    return s.GetDORVFUNKTIONAERE(TransferID, n);
                case stBEZIRKFUNKTIONAERE:
                    return s.GetBEZIRKFUNKTIONAERE(l.BezirkID, TransferID, n);
                case stGAUFUNKTIONAERE:
                    // A club asks by its district id, a district by its region id, through
                    // different calls.
                    return verein ? s.GetVereinGAUFUNKTIONAERE(l.GauID, TransferID, n)
                                  : s.GetGauGAUFUNKTIONAERE(l.BezirkID, TransferID, n);
                case stVEREINFUNKTIONAERE:
                    return s.GetVEREINFUNKTIONAERE(l.GauID, TransferID, n);
            }
            return std::nullopt;
        };
        downloadTable("Funktionaere-Download", "ImportStammDatenFunktionaere",
                      StammdatenFunkTablesEnumToStr(e),
                      StammdatenFunkPKFieldsEnumToStr(static_cast<TStammdatenFunkPKFieldsEnum>(i)),
                      IsErstausstattung, fetch, true, true, nullptr);
    }
    return true;
}

bool TdmComm::ImportStammDatenSonder(int TransferID, bool IsErstausstattung) {
    const auto& l = lizenz_;
    const bool verein = l.VereinID > 0, gau = !verein && l.GauID > 0;
    for (int i = 0; i < StammdatenTablesSonderCount; ++i) {
        const auto e = static_cast<TStammdatenTablesSonderEnum>(i);
        auto fetch = [&, e]() -> RowSet {
            int n = 0;
            auto& s = *server_;
            // Clubs and districts each get BANKDATENVEREIN through their own call; what else the
            // loop covers goes to districts only, and other licences get nothing.
            if (e == stBANKDATENVEREIN) {
                if (verein)
                    return s.GetVereinBANKDATENVEREIN(l.VereinID, TransferID, n);
                if (gau)
                    return s.GetGauBANKDATENVEREIN(l.GauID, TransferID, n);
            } else if (gau) {
                return s.GetGauBANKDATENGAU(l.GauID, TransferID, n);
            }
            return std::nullopt;
        };
        downloadTable(
            "Stammdaten Sonder-Download", "ImportStammDatenSonder",
            StammdatenTablesSonderEnumToStr(e),
            StammdatenPKFieldsSonderEnumToStr(static_cast<TStammdatenPKFieldsSonderEnum>(i)),
            IsErstausstattung, fetch, true, true, nullptr);
    }
    return true;
}

bool TdmComm::ImportNurErstausstattungTables() {
    for (int i = 0; i < NurErstausstattungTablesCount; ++i) {
        const auto e = static_cast<TNurErstausstattungTablesEnum>(i);
        // Passes provisioning as true and transfer ID 0 whatever the licence's own ID is, so rows
        // are written by upsert.
        downloadTable(
            "Nur Erstausstattung-Tabellen Download", "ImportNurErstausstattungTables",
            NurErstausstattungTablesEnumToStr(e),
            NurErstausstattungPKFieldsEnumToStr(static_cast<TNurErstausstattungPKFieldsEnum>(i)),
            true,
            [&] {
                int n = 0;
                return server_->NurErstausstattungDownloadTable(i, 0, n);
            },
            true, true, nullptr);
    }
    return true;
}

// Fetches the data from above for the last transfer ID and merges it. The licence's transfer ID on
// the server must equal the local one before any table is touched; then come the upper bound, the
// four imports and, only if no table failed, the new ID. False means the download never began;
// true is returned even if single tables failed.
bool TdmComm::DownloadAllDataVonObenNachUnten(int SenderLastTransferID) {
    if (!InitConnection())
        return false;
    int typ = 0, nr = 0, serverTransferId = 0;
    std::string name, lizenz;
    bool ok = false;
    try {
        ok = server_->GetLicenceInfos(lizenz_.LizenzID, typ, nr, name, lizenz, serverTransferId);
    } catch (const std::exception&) {
        // An exception and a plain false are treated alike: one log line and no download.
        ok = false;
    }
    if (!ok) {
        CommLogEvent("[FEHLER] LizenzInfos konnten nicht vom ComServer abgerufen werden!");
        return false;
    }
    // Local 5 against 7 on the server stops with the "kleiner" message, local 9 with "grösser";
    // nothing has been imported at that point.
    if (serverTransferId != SenderLastTransferID) {
        const char* fmt = serverTransferId < SenderLastTransferID
                              ? "Die Lokale TransferID %d ist grösser als die vom ComServer "
                                "verwaltete %d für die Lizenz!"
                              : "Die Lokale TransferID %d ist kleiner als die vom ComServer "
                                "verwaltete %d für die Lizenz!";
        char buf[200];
        std::snprintf(buf, sizeof buf, fmt, SenderLastTransferID, serverTransferId);
        CommLogEvent(std::string("[FEHLER] ") + buf);
        return false;
    }
    // The bound is fixed before the first table, so rows that arrive on the server
    // during the download are fetched by the next one.
    const bool bound = FixTransferIdBound();
    dal_->ReadIni();
    // Counts across all four imports, so it is reset once here and not in each of them.
    failedTables_ = 0;
    // Master data comes first: for the federation the import of officials loops over the BEZIRKE
    // rows stored here.
    ImportStammDaten(SenderLastTransferID, false);
    ImportPersonenDaten(SenderLastTransferID, false);
    ImportStammDatenFunktionaere(SenderLastTransferID, false);
    ImportStammDatenSonder(SenderLastTransferID, false);
    // After a failure the ID stays, so the next download asks from the same ID again and merges by
    // key. Without a fixed bound the ID is not moved either.
    if (failedTables_ > 0)
        CommLogEvent(
            "[FEHLER] Die TransferID wird nicht weitergesetzt, da nicht alle Tabellen "
            "übernommen werden konnten.");
    else if (bound)
        SyncTransferID();
    CommLogEvent("Index Statistik aufbauen");
    // Failed statistics are only logged; the imported data and the result stay as they are.
    try {
        dal_->connection().execute("EXECUTE PROCEDURE CALCULATE_SELECTIVITY");
    } catch (const std::exception& e) {
        CommLogEvent(std::string("[FEHLER] ") + e.what());
    }
    CommLogEvent("Datenabruf von Oben nach Unten ist komplett.");
    return true;
}

}  // namespace ymo::exchange
