/*
 * Carries out the send and fetch runs step by step against the shared connection and one exchange
 * controller per run. Both start with the update test, then collect failed steps as texts instead
 * of stopping at the first one, and turn that list into the closing message. The number routine
 * serves both directions: before a district sends, and after packages have arrived but before they
 * are imported. The federation's upload branches off early, since it packages locally and needs no
 * controller. Exceptions not caught here reach the caller, which then gets no result object.
 */
#include "client/exchange/TransferLauf.h"

#include <exception>
#include <vector>

#include "platform/db/Statement.h"

namespace ymo::exchange {

using ymo::client::ltBezirk;
using ymo::client::ltDORV;
using ymo::client::ltGau;
using ymo::client::ltVerein;
using ymo::client::TLizenzTyp;

namespace {

void logLine(const TLogLine& log, const std::string& text) {
    if (log)
        log(text);
}

void tell(const TransferUmgebung& u, const std::string& text) {
    if (u.message)
        u.message(text);
}

// The closing text: the completion message only when nothing failed, otherwise the
// failed steps one per line.
std::string abschluss(const std::vector<std::string>& fehler) {
    if (fehler.empty())
        return kTransferAbgeschlossen;
    std::string t = "Der Transfer ist nicht vollständig gelungen:";
    for (const auto& f : fehler)
        t += "\n- " + f;
    t += "\nEinzelheiten stehen im Übertragungsprotokoll.";
    return t;
}

std::string passFehlerText(int n) {
    return n == 1 ? "Für 1 Pass konnte keine Passnummer abgerufen werden."
                  : "Für " + std::to_string(n) + " Pässe konnte keine Passnummer abgerufen werden.";
}

// For the import pool the two keys differ: `schluessel` is the IPPASSDATENID used in the update,
// while `passdatenId` appears in the log. For the other sources both hold the PASSDATENID.
struct PassOhneNummer {
    std::int64_t schluessel;  // key of the row to write
    std::int64_t passdatenId;
    int gauId;  // district of the first club; 0 when the club is unknown
};

}  // namespace

bool KeinUpdateOffen(const TransferUmgebung& u) {
    if (!u.existUpdate || !u.existUpdate())
        return true;
    // "Ja" starts the updater if there is one; the transfer is refused with either answer.
    if (u.askYesNo && u.askYesNo(kUpdateFrage) && u.startUpdate)
        u.startUpdate();
    return false;
}

// A district with ownGauID 3 is responsible for passGauID 3 but not for 5; the federation is for
// both. 0 stands for an unknown club and is refused first, so it cannot match an ownGauID that is
// itself 0.
bool PassNrZustaendig(TLizenzTyp level, int ownGauID, int passGauID) {
    if (passGauID <= 0)
        return false;
    if (level == ltGau)
        return passGauID == ownGauID;
    return level == ltDORV;
}

int PassNummernVergeben(TdmComm& comm, db::Connection& conn, PassQuelle quelle, TLizenzTyp level,
                        int ownGauID, const TLogLine& log) {
    return PassNummernVergeben([&comm](int gau, int& nr) { return comm.GetNewGauPassNr(gau, nr); },
                               conn, quelle, level, ownGauID, log);
}

int PassNummernVergeben(const PassNrHolen& holen, db::Connection& conn, PassQuelle quelle,
                        TLizenzTyp level, int ownGauID, const TLogLine& log,
                        std::int64_t passdatenId) {
    // Other levels return before any query; the 0 means no failures, not that numbers were given.
    if (level != ltGau && level != ltDORV)
        return 0;
    // Fixed texts per source; the two tables have the same columns for this. A pass
    // being produced keeps only a number of exactly 8 characters.
    const char* select =
        quelle == PassQuelle::Passdaten
            ? "SELECT P.PASSDATENID, P.PASSDATENID, V.GAUID FROM PASSDATEN P "
              "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID WHERE P.PASSSTATUS = 0 "
              "AND P.UEBERTRAGEN = 1 AND (P.PASSNUMMER IS NULL OR "
              "CHAR_LENGTH(P.PASSNUMMER) < 8) ORDER BY P.PASSDATENID"
        : quelle == PassQuelle::Produktion
            ? "SELECT P.PASSDATENID, P.PASSDATENID, V.GAUID FROM PASSDATEN P "
              "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID WHERE P.PASSDATENID = :ID "
              "AND (P.PASSNUMMER IS NULL OR CHAR_LENGTH(P.PASSNUMMER) <> 8)"
            : "SELECT I.IPPASSDATENID, I.PASSDATENID, V.GAUID FROM IPPASSDATEN I "
              "LEFT JOIN VEREINE V ON V.VEREINID = I.ERSTVEREINID WHERE I.PASSSTATUS = 0 "
              "AND (I.PASSNUMMER IS NULL OR CHAR_LENGTH(I.PASSNUMMER) < 8) "
              "ORDER BY I.IPPASSDATENID";
    // The key must fit the first column of the select above: IPPASSDATENID for the pool,
    // PASSDATENID otherwise.
    const char* update = quelle == PassQuelle::Importpool
                             ? "UPDATE IPPASSDATEN SET PASSNUMMER = :NR WHERE IPPASSDATENID = :ID"
                             : "UPDATE PASSDATEN SET PASSNUMMER = :NR WHERE PASSDATENID = :ID";
    int fehler = 0;
    auto vergeben = [&] {
        // The passes are read completely and the statement goes out of scope before the first
        // number is fetched, so the updates do not change rows under an open cursor.
        std::vector<PassOhneNummer> paesse;
        {
            db::Statement st(conn, select);
            if (quelle == PassQuelle::Produktion)
                st.set("ID", static_cast<long long>(passdatenId));
            st.execute();
            while (st.fetch()) {
                // The LEFT JOIN keeps passes whose first club is missing; their GAUID is NULL and
                // becomes 0, which no level is responsible for. Upload and download pass over such
                // a row silently.
                db::Value g = st.value(2);
                int gau = g.isNull() ? 0 : static_cast<int>(g.asInt64());
                if (PassNrZustaendig(level, ownGauID, gau))
                    paesse.push_back({st.value(0).asInt64(), st.value(1).asInt64(), gau});
                else if (quelle == PassQuelle::Produktion)
                    // The pass to produce needs its number: no district is a failure.
                    ++fehler;
            }
        }
        for (const auto& p : paesse) {
            int nr = 0;
            bool ok = false;
            // A failure to get one number is logged and counted, and the loop goes on with the
            // next pass. The update below stands outside this try: a database error there ends the
            // whole routine and, in the routine's own transaction, undoes the numbers already
            // written.
            try {
                ok = holen(p.gauId, nr);
            } catch (const std::exception& e) {
                logLine(log, std::string("[FEHLER] ") + e.what());
            }
            if (ok) {
                logLine(log,
                        "Passnummer vergeben für PassdatenID: " + std::to_string(p.passdatenId) +
                            "  Passnummer: " + std::to_string(nr));
                conn.execute(update, {{"NR", std::to_string(nr)}, {"ID", p.schluessel}});
            } else {
                ++fehler;
                logLine(log, "Passnummer konnte nicht abgerufen werden für PassdatenID: " +
                                 std::to_string(p.passdatenId));
            }
        }
    };
    // A caller's open transaction is joined rather than nested, so the numbers stand or fall with
    // the caller's other changes.
    if (conn.inTransaction())
        vergeben();
    else
        db::inTransaction(conn, vergeben);
    return fehler;
}

void MarkiereZuSendendeDaten(db::Connection& conn, TLizenzTyp level) {
    // The capture column of the level; one of three fixed texts, never a value.
    const char* erfassung =
        level == ltGau    ? "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGGAU = CURRENT_DATE "
                            "WHERE ERFASSUNGGAU IS NULL"
        : level == ltDORV ? "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = CURRENT_DATE "
                            "WHERE ERFASSUNGDORV IS NULL"
                          : "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGVEREIN = CURRENT_DATE "
                            "WHERE ERFASSUNGVEREIN IS NULL";
    // All three updates go through together or not at all, so no contact is marked without its
    // person.
    db::inTransaction(conn, [&] {
        // Marks travel upwards here: one marked membership, pass or contact is enough to mark its
        // person.
        conn.execute(
            "UPDATE PERSONEN P SET P.UEBERTRAGEN = 1 WHERE P.UEBERTRAGEN = 0 AND ("
            "EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M WHERE M.PERSONID = P.PERSONID AND "
            "M.UEBERTRAGEN = 1) OR "
            "EXISTS (SELECT 1 FROM PASSDATEN D WHERE D.PERSONID = P.PERSONID AND "
            "D.UEBERTRAGEN = 1) OR "
            "EXISTS (SELECT 1 FROM KONTAKTE K WHERE K.PERSONID = P.PERSONID AND "
            "K.UEBERTRAGEN = 1))");
        // Marks travel sideways among the contacts of one person: with contact 1 marked and
        // contact 2 not, contact 2 becomes marked as well. The person needs no second pass, since
        // contact 1 had already marked it in the step before.
        conn.execute(
            "UPDATE KONTAKTE K SET K.UEBERTRAGEN = 1 WHERE K.UEBERTRAGEN = 0 AND EXISTS "
            "(SELECT 1 FROM KONTAKTE O WHERE O.PERSONID = K.PERSONID AND "
            "O.KONTAKTID <> K.KONTAKTID AND O.UEBERTRAGEN = 1)");
        // Dates every membership that has no date yet, marked or not; a date already set is kept.
        conn.execute(erfassung);
    });
}

int DORVpaketieren(db::Connection& conn, const TLogLine& log) {
    logLine(log, "Starte DORV Paketiervorgang");
    db::Transaction t(conn);
    db::Value id = conn.scalar("SELECT LASTTRANSFERID FROM GETNEWTRANSFERID");
    // Thrown before the first commit, so the procedure never runs without an ID.
    if (id.isNull())
        throw std::runtime_error("Es konnte keine neue TransferID vergeben werden.");
    int transferId = static_cast<int>(id.asInt64());
    logLine(log, "TransferID = " + std::to_string(transferId));
    // The drawn ID stays used even when the packaging fails afterwards.
    conn.commitRetaining();
    conn.execute("EXECUTE PROCEDURE DORVPAKETIEREN(:ITRANSFERID)", {{"ITRANSFERID", transferId}});
    t.commit();
    logLine(log, "DORV Paketiervorgang abgeschlossen.");
    return transferId;
}

// Relies on UEBERTRAGEN being 0 for rows that no longer wait. A row still at 1 keeps its NEUANLAGE
// flag, and a deleted contact still at 1 stays in the table for the next send.
void NachDemSenden(db::Connection& conn) {
    conn.execute(
        "UPDATE MITGLIEDSCHAFTEN SET NEUANLAGE = 0 WHERE NEUANLAGE = 1 AND UEBERTRAGEN = 0");
    conn.execute("DELETE FROM KONTAKTE WHERE GELOESCHT = 1 AND UEBERTRAGEN = 0");
}

UploadErgebnis Hochladen(const TransferUmgebung& u) {
    UploadErgebnis r;
    if (u.anonymisiert) {
        tell(u, kTransferDeaktiviert);
        return r;
    }
    if (!KeinUpdateOffen(u))
        return r;
    r.ausgefuehrt = true;
    if (u.beginWork)
        u.beginWork();
    MarkiereZuSendendeDaten(*u.conn, u.level);
    // The federation's run ends here without a closing text or message; `paketiert` is its sign of
    // success.
    if (u.level == ltDORV) {
        DORVpaketieren(*u.conn, u.log);
        r.paketiert = true;
        return r;
    }
    std::unique_ptr<TdmComm> comm = u.makeComm();
    comm->setWache(u.wache);
    // Nothing marked is no failure of the send, though SendAllData reports false.
    comm->OnCommLogEvent = [&u, &r](const std::string& line) {
        if (line == kNichtsZumExportieren)
            r.nichtsZuSenden = true;
        logLine(u.log, line);
    };
    std::vector<std::string> fehler;
    // Numbers are drawn before the send, so the passes waiting for upload already carry them.
    // Passes left without one are reported but do not hold back the send.
    if (u.level == ltGau) {
        r.passNrFehler =
            PassNummernVergeben(*comm, *u.conn, PassQuelle::Passdaten, u.level, u.gauId, u.log);
        if (r.passNrFehler > 0)
            fehler.push_back(passFehlerText(r.passNrFehler));
    }
    int p0 = 0, p1 = 0, p2 = 0;
    r.gesendet = comm->SendAllData(p0, p1, p2);
    // The clean-up depends on a complete send; after a failure the new-member flags and the
    // deleted contacts stay as they are.
    if (r.gesendet)
        NachDemSenden(*u.conn);
    else if (!r.nichtsZuSenden)
        fehler.push_back("Die Daten konnten nicht vollständig gesendet werden.");
    // Tested apart from `gesendet`: data can have arrived while the archive failed, and then the
    // closing text names the archive alone.
    if (comm->ArchiveFailures() > 0)
        fehler.push_back(
            "Das Archiv der gesendeten Pakete (Archiv/Export) konnte nicht geschrieben werden.");
    // The server that did not answer, and what was being done, first.
    if (!comm->ServerAusfall().empty())
        fehler.insert(fehler.begin(), comm->ServerAusfall());
    comm.reset();
    // "Nothing to send" is said only when no other step failed. With nothing marked but 2 passes
    // without a number, the user gets the list of failures instead.
    r.abschlussText =
        r.nichtsZuSenden && fehler.empty() ? std::string(kKeineDatenZumSenden) : abschluss(fehler);
    tell(u, r.abschlussText);
    return r;
}

DownloadErgebnis Herunterladen(const TransferUmgebung& u, const DownloadDienste& d) {
    DownloadErgebnis r;
    if (!KeinUpdateOffen(u))
        return r;
    r.ausgefuehrt = true;
    std::vector<std::string> fehler;
    {
        std::unique_ptr<TdmComm> comm = u.makeComm();
        comm->setWache(u.wache);
        comm->OnCommLogEvent = u.log;
        db::Value last =
            u.conn->scalar("SELECT LASTTRANSFERID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1");
        // The federation skips this step and keeps the default `true`. NULL counts as transfer ID
        // 0. A failure is noted, and the mailbox is still fetched.
        if (u.level != ltDORV) {
            // A table that failed is logged and skipped by the controller; the run
            // still reports success, so the count of failed tables decides here.
            r.obenNachUntenOk = comm->DownloadAllDataVonObenNachUnten(
                                    last.isNull() ? 0 : static_cast<int>(last.asInt64())) &&
                                comm->FailedTables() == 0;
            if (!r.obenNachUntenOk)
                fehler.push_back("Die Stammdaten konnten nicht vollständig abgeholt werden.");
        }
        // Exceptions are turned into a failed fetch for the mailbox alone; one from the master
        // data step above leaves the function.
        try {
            r.postfachOk = comm->DownloadAllData(r.paketCount, false);
        } catch (const std::exception& e) {
            // The server's list or a package that cannot be read: the same failure.
            logLine(u.log, std::string("[FEHLER] ") + e.what());
            r.postfachOk = false;
        }
        // A failed mailbox ends the run at once: no numbers, no to-do refresh, no import. The user
        // is told here, and `abschlussText` stays empty.
        if (!r.postfachOk) {
            const std::string ausfall = comm->ServerAusfall();
            tell(u, ausfall.empty() ? std::string(kFehlerBeimAbholen)
                                    : std::string(kFehlerBeimAbholen) + "\n" + ausfall);
            return r;
        }
        // New pool passes can only have come with a package, so an empty mailbox draws no numbers.
        if (r.paketCount > 0) {
            r.passNrFehler = PassNummernVergeben(*comm, *u.conn, PassQuelle::Importpool, u.level,
                                                 u.gauId, u.log);
            if (r.passNrFehler > 0)
                fehler.push_back(passFehlerText(r.passNrFehler));
        }
        // The silent server goes to the front of the list, ahead of the failures that may follow
        // from it.
        if (!comm->ServerAusfall().empty())
            fehler.insert(fehler.begin(), comm->ServerAusfall());
        logLine(u.log, std::to_string(r.paketCount) + " Pakete empfangen.");
    }
    logLine(u.log, "");
    if (d.toDoAktualisieren)
        d.toDoAktualisieren();
    // Held Ctrl starts the import even with 0 packages, for instance for what is already in the
    // pool. The key is asked only when nothing arrived.
    if (r.paketCount > 0 || (d.ctrlGehalten && d.ctrlGehalten())) {
        logLine(u.log, "Starte automatischen Import");
        if (d.autoImport) {
            d.autoImport();
            // Set after the import has returned; an exception from it leaves the function before
            // this point.
            r.importGelaufen = true;
            logLine(u.log, "Automatischer Import abgeschlossen.");
        } else {
            logLine(u.log, kAutoImportFehlt);
        }
    }
    r.abschlussText = abschluss(fehler);
    tell(u, r.abschlussText);
    return r;
}

}  // namespace ymo::exchange
