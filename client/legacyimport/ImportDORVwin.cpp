/*
 * Copies selected data from an Access database into the local one; run picks the steps by option,
 * licence level and the result of probe. A step reads whole tables with readTable and finds its
 * targets by pass number, where numbers below 1000 count as placeholders. Apart from
 * importFunktionaere, the import steps run inside step, which makes one transaction. Where records
 * also go through row, each has a savepoint, so a bad one is undone, counted in Fehler and logged
 * while the rest goes on. Log lines and counters live in memory and survive a rollback.
 */
#include "client/legacyimport/ImportDORVwin.h"

#include <algorithm>
#include <cctype>

#include "client/legacyimport/HistoryParser.h"
#include "client/legacyimport/ImportSperre.h"
#include "platform/db/Statement.h"

namespace ymo::client::importdorv {

using access::AccessRow;
using access::AccessRows;
using db::Value;

namespace {
// Day 0 of Access date values. A column holding it carries no real date, which is why afterDayZero
// asks for a later day.
const db::Date kDayZero{1899, 12, 30};
// One fixed name is enough, because no work handed to row calls row again; each savepoint is
// released before the next is set.
const char* const kRow = "DORVROW";

bool iequals(const std::string& a, const std::string& b) {
    return access::upperAscii(a) == access::upperAscii(b);
}
}  // namespace

// Reads a whole number from whatever type the column delivers. Null gives def, and a double loses
// its fraction, so 7.9 becomes 7. Text must be a number from end to end once outer blanks are
// gone: " 12 " gives 12, but for "12a" stoll uses two of three characters and def comes back.
// Empty or overflowing text makes stoll throw, which gives def too.
std::int64_t intValue(const Value& v, std::int64_t def) {
    if (v.isNull())
        return def;
    if (v.isDouble())
        return static_cast<std::int64_t>(v.asDouble());
    if (v.isString()) {
        try {
            std::size_t used = 0;
            auto t = trimmed(v.text());
            auto n = std::stoll(t, &used);
            return used == t.size() ? n : def;
        } catch (const std::exception&) {
            return def;
        }
    }
    return v.asInt64();
}

Value datePart(const Value& v) {
    return v.isNull() ? Value() : Value(v.asDate());
}
bool afterDayZero(const Value& v) {
    return !v.isNull() && v.asDate() > kDayZero;
}
// Blanks count as content here: " " is not empty. insertZusatzfeld therefore tests for a single
// blank itself where that should mean nothing.
bool emptyText(const Value& v) {
    return v.isNull() || v.asString().empty();
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A double is cut to a whole number first, so that a number such as 20300045 appears without
// decimals or exponent in the log and in pass texts. Null becomes empty text, which callers can
// append without a test.
std::string numberText(const Value& v) {
    if (v.isNull())
        return {};
    if (v.isDouble())
        return std::to_string(static_cast<std::int64_t>(v.asDouble()));
    return v.asString();
}

ImportDORVwin::ImportDORVwin(Tdm1& dm, access::AccessOpener opener)
    : dm_(dm), opener_(std::move(opener)) {}

// Lines keeps everything for a later log file, while Memo is an optional listener that gets each
// line at once. Neither is touched by a database rollback, so messages about undone records
// remain.
void ImportDORVwin::log(const std::string& line) {
    Lines.push_back(line);
    if (Memo)
        Memo(line);
}

void ImportDORVwin::zaehle(Art art) {
    switch (art) {
        case Art::Mitglied:
            ++Fehler.Mitglieder;
            break;
        case Art::Bankdaten:
            ++Fehler.Bankdaten;
            break;
        case Art::Sonstige:
            ++Fehler.Sonstige;
            break;
    }
}

// Names all three kinds even when one is 0. With 1, 0 and 3 errors the text is "Nicht übernommen:
// 1 Mitglied, 0 Bankdatensätze, 3 sonstige Datensätze (jeder ist im Log genannt)."; without errors
// it is empty.
std::string ImportDORVwin::fehlerText() const {
    if (Fehler.summe() == 0)
        return {};
    auto zahl = [](int n, const char* eins, const char* mehr) {
        return std::to_string(n) + " " + (n == 1 ? eins : mehr);
    };
    return "Nicht übernommen: " + zahl(Fehler.Mitglieder, "Mitglied", "Mitglieder") + ", " +
           zahl(Fehler.Bankdaten, "Bankdatensatz", "Bankdatensätze") + ", " +
           zahl(Fehler.Sonstige, "sonstiger Datensatz", "sonstige Datensätze") +
           " (jeder ist im Log genannt).";
}

db::Timestamp ImportDORVwin::now() const {
    return dm_.now();
}

// The source is opened anew for each table from the current AccDbFilename, so that name must be
// set before any step. The rows are returned as a complete list, and callers can sort, join or
// walk them twice without another read.
AccessRows ImportDORVwin::readTable(const std::string& table) {
    auto db = opener_(AccDbFilename);
    return db->readTable(table);
}

// Tells by a full trial read whether tblZusatztexte is available. Any exception, such as one for a
// file that does not open, counts as no; nothing is logged, and the callers then leave out the
// steps that depend on it.
bool ImportDORVwin::probe() {
    try {
        readTable("tblZusatztexte");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ImportDORVwin::run(const Optionen& o) {
    // Kept in a local variable so that it lasts until the last step has ended, also when one of
    // them throws.
    ImportSperre sperre(dm_.FDConnection1().params());
    bool probeOk = probe();
    auto level = dm_.LizenzTyp();
    // Set ahead of the bank step, which reads it. The conditions are those under which
    // importSchwarzeMitglieder is called below and has a membership type to work with; if they
    // drifted apart, missing bank data would be counted wrongly.
    SchwarzeImLauf =
        o.SpartenfremdeMitglieder && level == ltVerein && probeOk && SchwarzMitgliedsTyp;
    // The level hides the bank options that do not belong to it.
    if (o.BankdatenMitglieder && probeOk && level != ltGau)
        importBankdatenMitglieder();
    if (o.BankdatenVereine && probeOk && level != ltVerein)
        importBankdatenVereine();
    if (o.Zusatzfelder && probeOk)
        importZusatzfelder();
    if (o.SpartenfremdeMitglieder && level == ltVerein && probeOk)
        importSchwarzeMitglieder();
    if (o.Interessen && (level == ltVerein || level == ltGau))
        importInteressen();
    if (o.Ehrungen && probeOk)
        importEhrungen();
    // This step reads only tblMitglieder, so it does not depend on probe; the same holds for the
    // interests, and the officials have a table of their own.
    if (o.EintrittsDatum)
        importEintrittsDatum();
    if (o.Historie && probeOk)
        importHistorie();
    if (o.Funktionaere)
        importFunktionaere();
    if (o.Preislisten && probeOk)
        importPreislisten();
    // A run that left rows behind does not end as if all went well.
    if (Fehler.summe() == 0) {
        log("Importvorgang abgeschlossen.");
    } else {
        log("Importvorgang mit Fehlern abgeschlossen.");
        log(fehlerText());
    }
}

// Runs body as one transaction between two log lines. An exception that leaves body undoes the
// whole step and goes on to the caller, so the end line is missing from the log and later steps do
// not start. Steps committed before it stay.
void ImportDORVwin::step(const std::string& start, const std::string& end,
                         const std::function<void()>& body) {
    log(start);
    auto& c = dm_.FDConnection1();
    c.startTransaction();
    try {
        body();
        c.commit();
    } catch (...) {
        if (c.inTransaction())
            c.rollback();
        throw;
    }
    log(end);
    log("");
}

void ImportDORVwin::row(const std::function<void()>& work,
                        const std::function<std::string(const std::string&)>& failureLine,
                        Art art) {
    // Needs the transaction that the caller has opened. If work throws, what it wrote for this
    // record is taken back, the error is counted under art, and failureLine turns the message into
    // a log line. Then the method returns normally, so the caller's loop reaches the next record.
    auto& c = dm_.FDConnection1();
    c.savepoint(kRow);
    try {
        work();
        c.releaseSavepoint(kRow);
    } catch (const std::exception& e) {
        c.rollbackToSavepoint(kRow);
        // Going back to a savepoint undoes the changes after it but leaves the savepoint itself in
        // place, so it has to be released here as well.
        c.releaseSavepoint(kRow);
        zaehle(art);
        log(failureLine(e.what()));
    }
}

// ---- look-ups -----------------------------------------------------------------------

ImportDORVwin::Mitgliedschaft ImportDORVwin::getMitIdByPassNr(int VereinID, const Value& PassNr) {
    // Looks for the ordinary membership, type 0, of the pass holder in the given club. If there
    // are several, the latest entry date wins, and memberships without one come last. A
    // placeholder number or no hit returns a default Mitgliedschaft, which callers recognise by an
    // ID that is not above 0.
    auto nr = intValue(PassNr);
    if (nr < 1000)
        return {};
    db::Statement st(dm_.FDConnection1(),
                     "SELECT FIRST 1 M.MITGLIEDSCHAFTID, M.PERSONID FROM MITGLIEDSCHAFTEN M "
                     "JOIN PASSDATEN P ON P.PERSONID = M.PERSONID "
                     "WHERE P.PASSNUMMER = :PASSNR AND M.MITGLIEDSTYPID = 0 "
                     "AND M.VEREINID = :VEREINID ORDER BY M.EINTRITTVEREIN DESC NULLS LAST");
    // The column is compared as text, so the number is written out again from the integer: a value
    // that arrives as " 20300045 " still searches for "20300045".
    st.set("PASSNR", std::to_string(nr));
    st.set("VEREINID", VereinID);
    st.execute();
    Mitgliedschaft m;
    if (st.fetch()) {
        m.MitgliedschaftID = st.getInt64(0);
        m.PersonID = st.getInt64(1);
    }
    st.close();
    return m;
}

std::int64_t ImportDORVwin::getPersonIDbyPassNr(const Value& PassNr) {
    auto nr = intValue(PassNr);
    if (nr < 1000)
        return 0;  // a placeholder: whoever holds it is not this person
    return dm_.getPersonIdByPassNr(std::to_string(nr));
}

int ImportDORVwin::getVereinIDbyNr(const Value& VereinNr) {
    // A null number, a club that is not known locally and a key that is not positive all end as 0.
    // Callers need just one test, and 0 must not be taken for a real club.
    if (VereinNr.isNull())
        return 0;
    int id = 0;
    std::string name;
    if (!dm_.getVereinInfoByNr(static_cast<int>(intValue(VereinNr)), id, name))
        return 0;
    return id > 0 ? id : 0;
}

std::string ImportDORVwin::bankName(const Value& bic) {
    // The bank table is read at the first request and then kept. Steps that write bank data clear
    // the flag at their start, so a new run sees the present file. The flag is set after the loop,
    // which means that a failed read is tried again at the next record. If a BIC occurs twice, the
    // last name wins.
    if (!bankenRead_) {
        banken_.clear();
        for (const auto& r : readTable("tblBanken"))
            if (!r["BIC"].isNull())
                banken_[r["BIC"].asString()] = r.textOr("Bankname");
        bankenRead_ = true;
    }
    if (bic.isNull())
        return {};
    auto it = banken_.find(bic.asString());
    return it == banken_.end() ? std::string() : it->second;
}

// ---- bank data and additional fields --------------------------------------------------

void ImportDORVwin::writeBankRow(bool verein, std::int64_t key, const Value& iban, const Value& bic,
                                 const Value& mandatNr, const Value& mandatName,
                                 const Value& bankname, const Value& mandatDatum,
                                 const Value& seq) {
    // Members and clubs share this method; verein selects the table, its key and the owner column.
    // These names are fixed texts from here, while all imported data goes in as parameters.
    auto& c = dm_.FDConnection1();
    const std::string table = verein ? "BANKDATENVEREIN" : "BANKDATEN";
    const std::string idColumn = verein ? "BANKDATENVEREINID" : "BANKDATENID";
    const std::string keyColumn = verein ? "VEREINID" : "MITGLIEDSCHAFTID";
    // With two active accounts, one valid from 2018 and one from 2020, an imported IBAN equal to
    // the 2018 one updates that row. An IBAN equal to neither updates the 2020 row, as the newer
    // start date comes first.
    auto heute = today();
    // The active, not deleted row is updated, the one of the same IBAN first; other
    // rows of the membership or club (earlier accounts, ended mandates) stay.
    auto found = c.scalar("SELECT FIRST 1 " + idColumn + " FROM " + table + " WHERE " + keyColumn +
                              " = :K AND GELOESCHT = 0 AND (GUELTIGBIS IS NULL OR GUELTIGBIS >= "
                              ":HEUTE) ORDER BY CASE WHEN IBAN = :IBAN THEN 0 ELSE 1 END, "
                              "GUELTIGVON DESC NULLS LAST, " +
                              idColumn + " DESC",
                          {{"K", key}, {"HEUTE", heute}, {"IBAN", iban}});
    // Serves as the last use of the account in both tables, and for a member as the start of
    // validity too. Null stays null.
    Value datum = datePart(mandatDatum);
    // Only a member's mandate date starts the account's validity; a club's account
    // keeps the validity its editor gives it.
    const std::string gueltig = verein ? "" : "GUELTIGVON = :DATUM, ";
    const std::string gueltigSpalte = verein ? "" : "GUELTIGVON, ";
    const std::string gueltigWert = verein ? "" : ":DATUM, ";
    std::vector<std::pair<std::string, Value>> p = {
        {"K", key},
        {"IBAN", iban},
        {"BIC", bic},
        {"MANDATNR", mandatNr},
        {"MANDATNAME", mandatName},
        {"BANKNAME", Value(bankname.asString())},
        {"DATUM", datum},
        // A missing sequence state is the column's own default: no mandate used yet.
        {"SEQ", seq.isNull() ? Value(0) : Value(intValue(seq))},
        {"JETZT", now()},
        {"VON", Value(dm_.LizenzLang())}};
    // Both statements share the list p and add the one parameter that the other lacks: ID for the
    // update, HEUTE for the creation date of the insert. DATUM belongs in the list even for clubs,
    // because LETZTENUTZUNG uses it.
    if (!found.isNull()) {
        p.emplace_back("ID", found);
        c.execute(
            "UPDATE " + table +
                " SET IBAN = :IBAN, BIC = :BIC, MANDATNR = :MANDATNR, MANDATNAME = "
                ":MANDATNAME, BANKNAME = :BANKNAME, LETZTENUTZUNG = :DATUM, MANDATSEQ = :SEQ, " +
                gueltig + "GEAENDERTAM = :JETZT, GEAENDERTVON = :VON, UEBERTRAGEN = 1 WHERE " +
                idColumn + " = :ID AND " + keyColumn + " = :K",
            p);
    } else {
        p.emplace_back("HEUTE", heute);
        c.execute("INSERT INTO " + table + " (" + keyColumn +
                      ", IBAN, BIC, MANDATNR, MANDATNAME, BANKNAME, LETZTENUTZUNG, MANDATSEQ, " +
                      gueltigSpalte +
                      "ERSTELLTAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:K, :IBAN, "
                      ":BIC, :MANDATNR, :MANDATNAME, :BANKNAME, :DATUM, :SEQ, " +
                      gueltigWert + ":HEUTE, :JETZT, :VON, 1)",
                  p);
    }
}

void ImportDORVwin::writeBankdatenMitglied(const AccessRow& r, std::int64_t MitgliedschaftID) {
    // A record without an IBAN has nothing to write and is no error. An ID of 0 is logged but not
    // counted here, since only the caller knows whether the member comes with a later step.
    if (emptyText(r.valueOr("IBAN")))
        return;
    if (MitgliedschaftID == 0) {
        log("Mitglied mit PassNr " + numberText(r.valueOr("Passnummer")) +
            " konnte nicht gefunden werden.");
        return;
    }
    writeBankRow(false, MitgliedschaftID, r["IBAN"], r.valueOr("BIC"), r.valueOr("MAND_NR"),
                 r.valueOr("MAND_NAME"), Value(bankName(r.valueOr("BIC"))), r.valueOr("MAND_DAT"),
                 r.valueOr("SEQ"));
}

void ImportDORVwin::importBankdatenMitglieder() {
    step(
        "starte Import Bankdaten Mitglieder...", "Import Bankdaten Mitglieder abgeschlossen.", [&] {
            bankenRead_ = false;
            for (const auto& r : readTable("tblMitglieder")) {
                if (emptyText(r.valueOr("IBAN")))
                    continue;
                row(
                    [&] {
                        // The three stages of the look-up are club number to club key, then club
                        // key and pass number to membership, then membership to bank row. A
                        // failure at the first two ends as ID 0, not as an exception.
                        auto m = getMitIdByPassNr(getVereinIDbyNr(r["VEREINSNR"]), r["Passnummer"]);
                        writeBankdatenMitglied(r, m.MitgliedschaftID);
                        // A member of another branch whom this run takes over brings
                        // his bank data with that step: not missing.
                        bool spaeter = SchwarzeImLauf && intValue(r.valueOr("BTK_DORV"), -1) == 9;
                        // writeBankdatenMitglied has already written the log line, so only the
                        // counter is raised. A record that throws does not get this far and is
                        // counted by row instead, which keeps it from being counted twice.
                        if (m.MitgliedschaftID == 0 && !spaeter)
                            zaehle(Art::Bankdaten);
                    },
                    [](const std::string& e) { return e; }, Art::Bankdaten);
            }
        });
}

void ImportDORVwin::importBankdatenVereine() {
    step("starte Import Bankdaten Vereine...", "Import Bankdaten Vereine abgeschlossen.", [&] {
        bankenRead_ = false;
        // No row handler: a row that cannot be written ends the step and the run.
        for (const auto& r : readTable("tblVereine_kurz")) {
            if (emptyText(r.valueOr("IBAN")))
                continue;
            // Clubs that the local database does not know are passed over without a log line or an
            // error count.
            int vereinId = getVereinIDbyNr(r["Verein"]);
            if (vereinId <= 0)
                continue;
            // Cuts outer blanks but keeps null as null, so that a missing value does not turn into
            // empty text in the database.
            auto trim = [&](const char* col) {
                auto v = r.valueOr(col);
                return v.isNull() ? v : Value(trimmed(v.asString()));
            };
            writeBankRow(true, vereinId, trim("IBAN"), trim("BIC"), trim("MAND_NR"),
                         trim("MAND_NAME"), Value(bankName(r.valueOr("BIC"))),
                         r.valueOr("MAND_DAT"), r.valueOr("SEQ"));
        }
    });
}

void ImportDORVwin::insertZusatzfeld(int typ, const Value& text, std::int64_t MitgliedschaftID) {
    // Writes one field of a membership. Empty input does not clear a value stored earlier, and an
    // ID of 0 is ignored, so callers may pass the result of a failed look-up. MATCHING on
    // membership and field type makes a repeated run overwrite the text instead of adding a second
    // row.
    if (MitgliedschaftID <= 0 || emptyText(text))
        return;
    auto t = text.asString();
    // Types above 10 come from the SELE_ columns in importHistorie, where "0" or one blank counts
    // as not set. The text "0" is therefore dropped for type 11 but stored for type 3.
    if (typ > 10 && (t == " " || t == "0"))
        return;
    dm_.FDConnection1().execute(
        "UPDATE OR INSERT INTO ZUSATZFELDER (MITGLIEDSCHAFTID, ZUSATZFELDTYPID, ZUSATZFELD, "
        "GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:M, :T, :F, :JETZT, :VON, 1) "
        "MATCHING (MITGLIEDSCHAFTID, ZUSATZFELDTYPID)",
        {{"M", MitgliedschaftID},
         {"T", typ},
         {"F", Value(t)},
         {"JETZT", now()},
         {"VON", Value(dm_.LizenzLang())}});
}

void ImportDORVwin::importZusatzfelder() {
    step("starte Import Zusatzfelder ...", "Import Zusatzfelder abgeschlossen.", [&] {
        auto rows =
            access::joinOnMemberKey(readTable("tblZusatztexte"), readTable("tblMitglieder"), false);
        for (const auto& r : rows) {
            // Members of other branches come with their own step; a null class is none.
            if (intValue(r.valueOr("BTK_DORV"), -1) == 9)
                continue;
            row(
                [&] {
                    auto m = getMitIdByPassNr(getVereinIDbyNr(r["VereinsNr"]), r["Passnummer"]);
                    // The column number is shifted by one, ZF0 to type 1 and ZF9 to type 10,
                    // because type 0 is used for the remark below.
                    for (int i = 0; i <= 9; ++i)
                        insertZusatzfeld(i + 1, r.valueOr("ZF" + std::to_string(i)),
                                         m.MitgliedschaftID);
                    insertZusatzfeld(0, r.valueOr("Bemerkung"), m.MitgliedschaftID);
                },
                [](const std::string& e) { return e; });
        }
    });
}

// ---- interests, honours, membership dates -----------------------------------------------

void ImportDORVwin::importInteressen() {
    step("starte Import Interessen...", "Import Interessen abgeschlossen.", [&] {
        // Prepared once and run again for every record with new values, so each way out must close
        // it first. The join on ERSTVEREINID restricts the hit to the membership in the person's
        // first club, and the pass with the latest start date wins.
        db::Statement q(dm_.FDConnection1(),
                        "SELECT FIRST 1 M.MITGLIEDSCHAFTID, M.INTERESSEN FROM MITGLIEDSCHAFTEN M "
                        "JOIN PASSDATEN P ON P.PERSONID = M.PERSONID AND P.ERSTVEREINID = "
                        "M.VEREINID WHERE M.MITGLIEDSTYPID = 0 AND (P.PASSNUMMER = :P1 OR "
                        "P.PASSNUMMER = :P2) ORDER BY P.GUELTIGVON DESC NULLS LAST");
        // Each column adds its bits when it holds exactly "J"; other texts, lower-case "j"
        // included, add nothing. Sportart_3 sets two bits at once.
        const std::pair<const char*, int> masks[] = {{"Sportart_1", 0x400},
                                                     {"Sportart_2", 0x80},
                                                     {"Sportart_3", 0x60},
                                                     {"Sportart_4", 0x200},
                                                     {"Sportart_5", 0x100}};
        for (const auto& r : readTable("tblMitglieder")) {
            row(
                [&] {
                    auto pass = intValue(r.valueOr("Passnummer"));
                    // A second way to the same pass, built from Gau and member number: Gau 203 and
                    // Mitglied 45 give 20300045. The query accepts either number.
                    auto zweite =
                        intValue(r.valueOr("Gau")) * 100000 + intValue(r.valueOr("Mitglied"));
                    // Numbers below 1000 are passed as null. In SQL a comparison with null is not
                    // true, so that half of the OR simply finds nothing and no holder of a
                    // placeholder is hit.
                    q.set("P1", pass >= 1000 ? Value(std::to_string(pass)) : Value());
                    q.set("P2", zweite >= 1000 ? Value(std::to_string(zweite)) : Value());
                    q.execute();
                    if (!q.fetch()) {
                        q.close();
                        return;
                    }
                    auto id = q.getInt64(0);
                    auto alt = q.getInt64(1);
                    q.close();
                    // Bits are only added, so interests set locally survive. The bits of 6 are set
                    // for everyone found. For example, an old value of 1 with "J" in Sportart_2
                    // gives 1 | 6 | 0x80, which is 135.
                    auto neu = alt | 6;
                    for (const auto& [col, mask] : masks)
                        if (r.textOr(col) == "J")
                            neu |= mask;
                    // A second run computes the same value and leaves the row alone, UEBERTRAGEN
                    // included.
                    if (neu != alt)
                        dm_.FDConnection1().execute(
                            "UPDATE MITGLIEDSCHAFTEN SET INTERESSEN = :I, UEBERTRAGEN = 1 "
                            "WHERE MITGLIEDSCHAFTID = :M",
                            {{"I", neu}, {"M", id}});
                },
                [&](const std::string& e) {
                    return "Interessen: " + numberText(r.valueOr("Passnummer")) + "   " + e;
                });
        }
    });
}

void ImportDORVwin::importEhrungen() {
    step("starte Import Ehrungen...", "Import Ehrungen abgeschlossen.", [&] {
        auto rows =
            access::joinOnMemberKey(readTable("tblEhrungen"), readTable("tblMitglieder"), false);
        for (const auto& r : rows) {
            row(
                [&] {
                    // An honour whose member has no real pass, or is not known locally, is left
                    // out without a log line and does not count as an error.
                    auto person = getPersonIDbyPassNr(r.valueOr("Passnummer"));
                    if (person <= 0)
                        return;
                    // The honour itself, its text and its date are part of the match, so the same
                    // honour is refreshed and a different date makes a new row. Firebird treats
                    // two nulls as equal in MATCHING, so an honour without a date is not doubled
                    // either.
                    dm_.FDConnection1().execute(
                        "UPDATE OR INSERT INTO EHRUNGENIMPORT (PERSONID, EHRUNG, EHRUNGSTEXT, "
                        "ERHALTENAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:P, :E, :T, "
                        ":D, :JETZT, :VON, 1) MATCHING (PERSONID, EHRUNG, EHRUNGSTEXT, "
                        "ERHALTENAM)",
                        {{"P", person},
                         {"E", r.valueOr("Ehrung")},
                         {"T", r.valueOr("Ehrungstext")},
                         {"D", datePart(r.valueOr("Erhalten_am"))},
                         {"JETZT", now()},
                         {"VON", Value(dm_.LizenzLang())}});
                },
                [&](const std::string& e) {
                    return "Ehrungen: " + numberText(r.valueOr("Passnummer")) + "   " + e;
                });
        }
    });
}

void ImportDORVwin::importEintrittsDatum() {
    step("starte Aktualisierung Eintritts-/Austrittsdatum ...",
         "Aktualisierung Eintritts-/Austrittsdatum abgeschlossen.", [&] {
             // Above club level only a missing entry date is filled.
             std::string eintritt =
                 "UPDATE MITGLIEDSCHAFTEN SET EINTRITTVEREIN = :D, UEBERTRAGEN = 1 WHERE "
                 "MITGLIEDSCHAFTID = :M";
             // Added once, before the loop. With 01.05.2010 stored and 01.06.2011 delivered, club
             // level ends with 2011 and the other levels keep 2010. The stored day 30.12.1899
             // counts as missing, in line with afterDayZero.
             if (dm_.LizenzTyp() != ltVerein)
                 eintritt += " and ((EINTRITTVEREIN is NULL) or (EINTRITTVEREIN = '30.12.1899'))";
             for (const auto& r : readTable("tblMitglieder")) {
                 row(
                     [&] {
                         auto m =
                             getMitIdByPassNr(getVereinIDbyNr(r["VereinsNr"]), r["Passnummer"]);
                         if (m.MitgliedschaftID <= 0)
                             return;
                         auto& c = dm_.FDConnection1();
                         // An empty or day-zero date in the source does not overwrite a stored
                         // one.
                         if (afterDayZero(r.valueOr("Eintritt")))
                             c.execute(eintritt,
                                       {{"D", datePart(r["Eintritt"])}, {"M", m.MitgliedschaftID}});
                         // Unlike the entry date, the exit date is filled only where none is
                         // stored, at every licence level.
                         if (afterDayZero(r.valueOr("Austritt")))
                             c.execute(
                                 "UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = :D, UEBERTRAGEN "
                                 "= 1 WHERE MITGLIEDSCHAFTID = :M AND AUSTRITTVEREIN IS NULL",
                                 {{"D", datePart(r["Austritt"])}, {"M", m.MitgliedschaftID}});
                     },
                     [](const std::string& e) { return e; });
             }
         });
}

// ---- history ------------------------------------------------------------------------

void ImportDORVwin::importHistorie() {
    step("starte Import Historie ...", "Import Historie abgeschlossen.", [&] {
        auto& c = dm_.FDConnection1();
        for (const auto& r : readTable("tblMitglieder")) {
            row(
                [&] {
                    auto m = getMitIdByPassNr(getVereinIDbyNr(r["VereinsNr"]), r["Passnummer"]);
                    // SELE_1 goes to type 11 and SELE_10 to type 20, above the ten types that
                    // importZusatzfelder uses for the ZF columns, so the two steps do not
                    // overwrite each other.
                    for (int i = 1; i <= 10; ++i)
                        insertZusatzfeld(10 + i, r.valueOr("SELE_" + std::to_string(i)),
                                         m.MitgliedschaftID);
                    // The complete text is stored under type -2 before it is parsed. The history
                    // rows made from it below are cut to 255 characters, so this is the full copy.
                    insertZusatzfeld(-2, r.valueOr("Historie"), m.MitgliedschaftID);
                    insertZusatzfeld(-1, r.valueOr("Bemerkung"), m.MitgliedschaftID);
                    auto text = r.textOr("Historie");
                    // The calls above did nothing for such a record, as insertZusatzfeld ignores
                    // this ID. The whole text goes to the log instead, with "-#-" as its end mark,
                    // and the record is not counted as an error.
                    if (m.MitgliedschaftID <= 0) {
                        log("keine Mitgliedschaft für Passnummer: " +
                            numberText(r.valueOr("Passnummer")));
                        log(text);
                        log("-#-");
                        return;
                    }
                    if (text.empty())
                        return;
                    auto parsed = parseHistory(text);
                    if (parsed.entries.empty()) {
                        log("kein Match für:");
                        log(text);
                        log("---");
                        return;
                    }
                    // Text between entries that no match covers would be lost unseen.
                    for (const auto& gap : parsed.unmatched) {
                        log("kein Match für:");
                        log(gap);
                        log("---");
                    }
                    for (const auto& e : parsed.entries) {
                        // Changes of fee class fields are not taken over. A field name shorter
                        // than four characters is compared as it is, since substr stops at its
                        // end.
                        if (iequals(e.field.substr(0, 4), "BTK_"))
                            continue;
                        Value namenAlt, namenNeu, vornameAlt, vornameNeu, gebAlt, gebNeu;
                        // A field other than the three below leaves these codes at 0 and the old
                        // and new values null, yet its row is still written. For "12.03.2001: Feld
                        // Ort -alt: Ulm  neu: Bonn" the change can then be read in BEMERKUNG.
                        int namenTyp = 0, vornameTyp = 0, gebTyp = 0;
                        if (iequals(e.field, "Name")) {
                            namenAlt = Value(e.oldValue);
                            namenNeu = Value(e.newValue);
                            namenTyp = 4;
                        }
                        if (iequals(e.field, "Vorname")) {
                            vornameAlt = Value(e.oldValue);
                            vornameNeu = Value(e.newValue);
                            vornameTyp = 3;
                        }
                        if (iequals(e.field, "Geburtsdatum")) {
                            // A text that is no date, an empty old value too, is today.
                            gebAlt = Value(parseGermanDate(e.oldValue).value_or(today()));
                            // The new value runs up to the line break and may end in blanks, which
                            // the exact length test in parseGermanDate would reject; hence the
                            // trimming.
                            gebNeu = Value(parseGermanDate(trimmed(e.newValue)).value_or(today()));
                            gebTyp = 2;
                        }
                        // The pattern checks digits only, so a day such as 31.02.2005 can get
                        // here. It gives no date, and the present time is stored instead.
                        auto datum = parseGermanDate(e.date);
                        Value geaendert = datum ? Value(db::Timestamp{*datum, {}}) : Value(now());
                        // The same shortened text is used in the search for an earlier copy and in
                        // the insert. If the two were cut differently, a long entry would not be
                        // recognised again.
                        auto bemerkung = firstChars(e.whole, 255);
                        // An entry taken over before is not inserted again.
                        std::string same =
                            "SELECT COUNT(*) FROM PERSONENHISTORY WHERE PERSONID = :P AND "
                            "BEMERKUNG = :B";
                        std::vector<std::pair<std::string, Value>> sp = {{"P", m.PersonID},
                                                                         {"B", Value(bemerkung)}};
                        // The date takes part in the comparison only when the entry has a valid
                        // one. Otherwise GEAENDERTAM was filled from the clock of the earlier run,
                        // could not match now, and the entry would be inserted once more.
                        if (datum) {
                            same += " AND GEAENDERTAM = :D";
                            sp.emplace_back("D", geaendert);
                        }
                        if (c.scalar(same, sp).asInt64() > 0)
                            continue;
                        c.execute(
                            "INSERT INTO PERSONENHISTORY (PERSONID, NAMENALT, NAMENNEU, "
                            "NAMENAENDTYP, VORNAMEALT, VORNAMENEU, VORNAMEAENDTYP, "
                            "GEBURTSDATUMALT, GEBURTSDATUMNEU, GEBURTSDATUMAENDTYP, "
                            "GESCHLECHTALT, GESCHLECHTNEU, BEMERKUNG, GEAENDERTAM) VALUES (:P, "
                            ":NA, :NN, :NT, :VA, :VN, :VT, :GA, :GN, :GT, NULL, NULL, :B, :D)",
                            {{"P", m.PersonID},
                             {"NA", namenAlt},
                             {"NN", namenNeu},
                             {"NT", namenTyp},
                             {"VA", vornameAlt},
                             {"VN", vornameNeu},
                             {"VT", vornameTyp},
                             {"GA", gebAlt},
                             {"GN", gebNeu},
                             {"GT", gebTyp},
                             {"B", Value(bemerkung)},
                             {"D", geaendert}});
                    }
                },
                [](const std::string& e) { return e; });
        }
    });
}

// ---- fee classes ----------------------------------------------------------------------

void ImportDORVwin::importPreislisten() {
    // Only these classes get a group of their own. Others, such as 3, are skipped in both loops
    // below and are left to the closing statement if the membership has no group yet.
    static const std::map<int, std::string> gruppen = {{0, "Ohne Beitrag"},
                                                       {5, "Familie"},
                                                       {6, "BeitrKl. 6"},
                                                       {7, "BeitrKl. 7"},
                                                       {8, "BeitrKl. 8"}};
    step("starte Import Beitragsklassen / setze Preislisten ...",
         "Import Beitragsklassen abgeschlossen.", [&] {
             auto& c = dm_.FDConnection1();
             // Read once and walked twice: the first pass collects the classes that occur, so no
             // group is created for an unused one, and the second assigns the members. The closing
             // statement must stay last, or members would get group 1 before their own class is
             // entered. There is no row handler, so a failing statement undoes the step.
             auto rows = readTable("tblMitglieder");
             // The distinct classes in ascending order, as the database would give them.
             std::set<int> klassen;
             for (const auto& r : rows) {
                 auto v = r.valueOr("BTK_Verein");
                 if (!v.isNull() && gruppen.count(static_cast<int>(intValue(v))))
                     klassen.insert(static_cast<int>(intValue(v)));
             }
             std::map<int, std::int64_t> gruppeDerKlasse;
             for (int klasse : klassen) {
                 const auto& name = gruppen.at(klasse);
                 // An existing group is reused whatever the case of its name, and the lowest ID
                 // wins among equal names. Only if there is none is it created, so repeated runs
                 // share the same groups.
                 auto id = c.scalar(
                     "SELECT FIRST 1 MABRECHNUNGSGRPID FROM MABRECHNUNGSGRP WHERE "
                     "MITGLIEDSTYPID = 0 AND UPPER(BEZEICHNUNG) = UPPER(:B) ORDER BY "
                     "MABRECHNUNGSGRPID",
                     {{"B", Value(name)}});
                 if (id.isNull())
                     id = c.scalar(
                         "INSERT INTO MABRECHNUNGSGRP (MITGLIEDSTYPID, BEZEICHNUNG) VALUES (0, :B) "
                         "RETURNING MABRECHNUNGSGRPID",
                         {{"B", Value(name)}});
                 gruppeDerKlasse[klasse] = id.asInt64();
             }
             for (const auto& r : rows) {
                 int vereinId = getVereinIDbyNr(r.valueOr("VEREINSNR"));
                 auto v = r.valueOr("BTK_Verein");
                 if (v.isNull())
                     continue;
                 auto it = gruppeDerKlasse.find(static_cast<int>(intValue(v)));
                 if (it == gruppeDerKlasse.end())
                     continue;
                 auto m = getMitIdByPassNr(vereinId, r.valueOr("PASSNUMMER"));
                 if (m.MitgliedschaftID <= 0)
                     continue;
                 // Group and membership together form the match. A repeated run therefore adds
                 // nothing, while a membership that already has another group keeps that one
                 // beside the new.
                 c.execute(
                     "UPDATE OR INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, "
                     "MITGLIEDSCHAFTID) VALUES (:G, :M) MATCHING (MABRECHNUNGSGRPID, "
                     "MITGLIEDSCHAFTID)",
                     {{"G", it->second}, {"M", m.MitgliedschaftID}});
             }
             // Every ordinary membership without a group, of whichever club.
             c.execute(
                 "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) "
                 "SELECT 1, M.MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN M WHERE M.MITGLIEDSTYPID = 0 "
                 "AND NOT EXISTS (SELECT 1 FROM MABRECHNUNGSGRPZUORDNUNG Z WHERE "
                 "Z.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID)");
         });
}

// ---- members of other branches --------------------------------------------------------

void ImportDORVwin::insertKontakt(const Value& text, int KontaktTyp, std::int64_t PersonID,
                                  bool onePerType) {
    // Null, empty and blank texts are no contact. With onePerType the person's contact of that
    // type is replaced; without it a row is added every time, so the caller must know that the
    // person has none yet, as importMitglieder does by calling it just after creating the person.
    if (text.isNull())
        return;
    auto t = trimmed(text.asString());
    if (t.empty())
        return;
    dm_.FDConnection1().execute(
        onePerType ? "UPDATE OR INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, HINWEIS) "
                     "VALUES (:P, :T, :K, NULL) MATCHING (PERSONID, KONTAKTTYP)"
                   : "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, :T, :K)",
        {{"P", PersonID}, {"T", KontaktTyp}, {"K", Value(t)}});
}

void ImportDORVwin::importSchwarzeMitglieder() {
    // Without a membership type for these members there is nothing to assign them to, so the step
    // leaves before its start line is logged.
    if (!SchwarzMitgliedsTyp)
        return;
    step("starte Import spartenfremder Mitglieder...",
         "Import spartenfremder Mitglieder abgeschlossen.", [&] {
             auto& c = dm_.FDConnection1();
             int typ = *SchwarzMitgliedsTyp;
             int verein = dm_.LizenzVereinID();
             bankenRead_ = false;
             auto rows = access::joinOnMemberKey(readTable("tblMitglieder"),
                                                 readTable("tblZusatztexte"), true);
             // No row handler: a row that cannot be written ends the step and the run.
             for (const auto& r : rows) {
                 if (intValue(r.valueOr("BTK_DORV"), -1) != 9)
                     continue;
                 // The body is a lambda called on the spot, so that its return ends the work on
                 // this record and not the loop. Exceptions still pass through it to step.
                 [&] {
                     Value geburt = datePart(r.valueOr("Geburtsdatum"));
                     int geschlecht = intValue(r.valueOr("Geschlecht")) == 1 ? 1 : 0;
                     std::vector<std::int64_t> kandidaten;
                     {
                         // The inner block ends the query before the statements below insert a
                         // person and a membership.
                         db::Statement d(c,
                                         "SELECT PERSONID FROM DOUBLETTEN_VEREIN(:N, :V, :G, "
                                         ":S, :PLZ, :VEREIN)");
                         d.set("N", r.valueOr("MName"));
                         d.set("V", r.valueOr("Vorname"));
                         d.set("G", geburt);
                         d.set("S", geschlecht);
                         d.set("PLZ", r.valueOr("PLZ"));
                         d.set("VEREIN", verein);
                         d.execute();
                         // A person with several memberships in the club comes
                         // once per membership: still one candidate.
                         while (d.fetch())
                             if (std::find(kandidaten.begin(), kandidaten.end(), d.getInt64(0)) ==
                                 kandidaten.end())
                                 kandidaten.push_back(d.getInt64(0));
                     }
                     // Only exactly one candidate is that person; with none or
                     // several the member becomes a person of its own. Among several,
                     // the one an earlier run made a member of this branch is that
                     // person again, so a second run creates nobody twice.
                     if (kandidaten.size() > 1) {
                         std::vector<std::int64_t> frueher;
                         for (auto k : kandidaten)
                             if (c.scalar("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE "
                                          "PERSONID = :P AND VEREINID = :V AND "
                                          "MITGLIEDSTYPID = :T",
                                          {{"P", k}, {"V", verein}, {"T", typ}})
                                     .asInt64() > 0)
                                 frueher.push_back(k);
                         // With candidates 7 and 9, of whom only 9 has a membership of this type
                         // in the club, 9 remains. If both or neither have one, the list keeps two
                         // entries and the member is treated as new.
                         if (frueher.size() == 1)
                             kandidaten = frueher;
                     }
                     bool neu = kandidaten.size() != 1;
                     std::int64_t person = neu ? 0 : kandidaten.front();
                     auto jetzt = now();
                     auto von = Value(dm_.LizenzLang());
                     if (neu) {
                         auto lkz = r.valueOr("LKZ");
                         person = c.scalar(
                                       "INSERT INTO PERSONEN (NAMEN, VORNAME, GEBURTSDATUM, "
                                       "GESCHLECHT, STRASSE, PLZ, ORT, LANDESKENNZEICHEN, "
                                       "ERSTVEREINID, ZVVORHANDEN, TITEL, GEAENDERTAM, "
                                       "GEAENDERTVON) VALUES (:N, :V, :G, :S, :STR, :PLZ, "
                                       ":ORT, :LKZ, :VEREIN, 0, NULL, :JETZT, :VON) "
                                       "RETURNING PERSONID",
                                       {{"N", r.valueOr("MName")},
                                        {"V", r.valueOr("Vorname")},
                                        {"G", geburt},
                                        {"S", geschlecht},
                                        {"STR", r.valueOr("Strasse")},
                                        {"PLZ", r.valueOr("PLZ")},
                                        {"ORT", r.valueOr("Ort")},
                                        {"LKZ", emptyText(lkz) ? Value() : lkz},
                                        {"VEREIN", verein},
                                        {"JETZT", jetzt},
                                        {"VON", von}})
                                      .asInt64();
                     }
                     // A missing entry date becomes the day of the import. The value fills
                     // EINTRITTVEREIN and ERFASSUNGVEREIN alike.
                     Value eintritt =
                         r.valueOr("Eintritt").isNull() ? Value(today()) : datePart(r["Eintritt"]);
                     // The match on person, club and type lets a later run update the membership.
                     // RETURNING gives the ID in both cases, which the bank data and additional
                     // fields need.
                     auto mit = c.scalar(
                                     "UPDATE OR INSERT INTO MITGLIEDSCHAFTEN (PERSONID, "
                                     "VEREINID, MITGLIEDSTYPID, EINTRITTVEREIN, "
                                     "ERFASSUNGVEREIN, AUSTRITTVEREIN, VEREINIDENTNR, "
                                     "GAUIDENTNR, INTERESSEN, GEAENDERTAM, GEAENDERTVON, "
                                     "UEBERTRAGEN) VALUES (:P, :VEREIN, :T, :E, :E, :A, :NR, "
                                     ":GNR, 0, :JETZT, :VON, 1) MATCHING (PERSONID, VEREINID, "
                                     "MITGLIEDSTYPID) RETURNING MITGLIEDSCHAFTID",
                                     {{"P", person},
                                      {"VEREIN", verein},
                                      {"T", typ},
                                      {"E", eintritt},
                                      {"A", datePart(r.valueOr("Austritt"))},
                                      {"NR", r.valueOr("Mitglied")},
                                      {"GNR", r.valueOr("Mitglied_GAU")},
                                      {"JETZT", jetzt},
                                      {"VON", von}})
                                    .asInt64();
                     // A person who was already there gets the membership and nothing more: bank
                     // data, contacts, additional fields and history are written only for someone
                     // created just above, so existing local data is not overwritten.
                     if (!neu)
                         return;
                     writeBankdatenMitglied(r, mit);
                     for (const auto& k : kKontaktSpalten)
                         insertKontakt(r.valueOr(k.spalte), k.typ, person);
                     for (int i = 0; i <= 9; ++i)
                         insertZusatzfeld(i + 1, r.valueOr("ZF" + std::to_string(i)), mit);
                     // importZusatzfelder joins the same two tables the other way round and reads
                     // type 0 from Bemerkung, while here it comes from Bemerkung_1. The join order
                     // and these column names must be changed together.
                     insertZusatzfeld(0, r.valueOr("Bemerkung_1"), mit);
                     insertZusatzfeld(-2, r.valueOr("Historie"), mit);
                     insertZusatzfeld(-1, r.valueOr("Bemerkung"), mit);
                     // The history is not split into entries here. One row takes its first 255
                     // characters, and the full text is in the additional field of type -2. The
                     // row is written even when the history is empty.
                     c.execute(
                         "INSERT INTO PERSONENHISTORY (PERSONID, NAMENAENDTYP, "
                         "VORNAMEAENDTYP, GEBURTSDATUMAENDTYP, BEMERKUNG, GEAENDERTAM) "
                         "VALUES (:P, 0, 0, 0, :B, :D)",
                         {{"P", person},
                          {"B", Value(firstChars(r.textOr("Historie"), 255))},
                          {"D", Value(db::Timestamp{today(), {}})}});
                 }();
             }
         });
}

// ---- officials ------------------------------------------------------------------------

std::int64_t ImportDORVwin::findFunktionaerPerson(const AccessRow& r, bool vereinsEbene) {
    // Searches in falling order of certainty: the pass number in AusweisNr, a pass number in
    // filler, then name, birth date and sex through a duplicate search. It returns 0 when nobody
    // or no single person is found, so an office is not given to a person picked from several.
    auto& c = dm_.FDConnection1();
    if (auto p = getPersonIDbyPassNr(r.valueOr("AusweisNr")); p > 0)
        return p;
    // "filler" may hold a pass number; any other text finds nobody.
    auto filler = r.valueOr("filler");
    // Null and text that is no number both become -1. That is below 1000, so getPersonIDbyPassNr
    // answers 0 without a query.
    Value fillerNr = filler.isNull() ? Value(-1) : Value(intValue(Value(filler.asString()), -1));
    if (auto p = getPersonIDbyPassNr(fillerNr); p > 0)
        return p;
    Value geburt = datePart(r.valueOr("Geburtsdatum"));
    int geschlecht = intValue(r.valueOr("Geschlecht")) == 1 ? 1 : 0;
    std::vector<std::int64_t> kandidaten;
    int verein = vereinsEbene ? getVereinIDbyNr(r.valueOr("VereinsNr")) : 0;
    {
        // Only the club search has a VEREIN parameter, which is why it is set under the same
        // condition below.
        db::Statement d(
            c, vereinsEbene ? "SELECT PERSONID FROM DOUBLETTEN_VEREIN(:N, :V, :G, :S, '', :VEREIN)"
                            : "SELECT PERSONID FROM DOUBLETTEN_DLG_ERW2(:N, :V, :G, :S, '')");
        d.set("N", r.valueOr("Name"));
        d.set("V", r.valueOr("Vorname"));
        d.set("G", geburt);
        d.set("S", geschlecht);
        if (vereinsEbene)
            d.set("VEREIN", verein);
        d.execute();
        while (d.fetch())
            kandidaten.push_back(d.getInt64(0));
    }
    if (kandidaten.size() == 1)
        return kandidaten.front();
    // Regional offices have no club membership to decide by, so several candidates end the search
    // there. A club office goes on to the next test only with two or more.
    if (!vereinsEbene || kandidaten.size() < 2)
        return 0;
    if (Log)
        log("  VereinsFunkt. nicht eindeutig(starte weitere Suche): " + r.textOr("Name") + ", " +
            r.textOr("Vorname"));
    // A set, because the search may list a person more than once and this method does not remove
    // repeats. From 5, 5 and 8, with only 5 a member of the club, it holds one entry and 5 is
    // returned. Any type of membership counts.
    std::set<std::int64_t> mitglieder;
    for (auto k : kandidaten) {
        auto n =
            c.scalar("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE VEREINID = :V AND PERSONID = :P",
                     {{"V", verein}, {"P", k}});
        if (n.asInt64() > 0)
            mitglieder.insert(k);
    }
    if (mitglieder.size() != 1)
        return 0;
    if (Log)
        log("    PersonID gefunden: " + std::to_string(*mitglieder.begin()));
    return *mitglieder.begin();
}

// Gives an office to a person, with three outcomes: nothing if he holds it now, otherwise a change
// of the current term, or a new row. Table and column names are joined into the SQL text, so they
// must be fixed names such as those importFunktionaere passes; the values go in as parameters.
void ImportDORVwin::writeAmt(const std::string& table, const std::string& orgColumn, int orgId,
                             const std::string& typColumn, std::int64_t typ,
                             std::int64_t personId) {
    auto& c = dm_.FDConnection1();
    // The method receives no start date, so every term it writes begins on this day.
    const db::Date beginn{2014, 1, 1};
    // The current term of the office; ended terms are history and stay as they are.
    const std::string current = " WHERE " + orgColumn + " = :O AND " + typColumn +
                                " = :T AND (BIS IS NULL OR BIS >= :HEUTE)";
    std::vector<std::pair<std::string, Value>> p = {{"O", orgId}, {"T", typ}, {"HEUTE", today()}};
    auto holder = p;
    holder.emplace_back("P", personId);
    // Someone who already holds the office keeps his row with its own start date. This is also
    // what makes a repeated run leave the offices unchanged.
    if (c.scalar("SELECT COUNT(*) FROM " + table + current + " AND PERSONID = :P", holder)
            .asInt64() > 0)
        return;
    // Only club offices can have several holders, and only where the type's MEHRERE is 1; a type
    // without a row counts as 0. Then a new holder is added beside the others instead of taking
    // over a term.
    bool mehrere =
        table == "VEREINFUNKTIONAERE" &&
        c.scalar("SELECT MEHRERE FROM VEREINFUNKTTYPEN WHERE VEREINFUNKTTYPID = :T", {{"T", typ}})
                .asInt64Or(0) == 1;
    auto stamp = holder;
    stamp.emplace_back("VON", beginn);
    stamp.emplace_back("JETZT", now());
    stamp.emplace_back("WER", Value(dm_.LizenzLang()));
    // The key column is the table name without its last letter plus ID: VEREINFUNKTIONAERE gives
    // VEREINFUNKTIONAERID. A table that does not follow this pattern cannot be passed in. Null
    // stands for no term to change, and of several current terms the latest start is taken.
    auto id = mehrere ? Value()
                      : c.scalar("SELECT FIRST 1 " + table.substr(0, table.size() - 1) +
                                     "ID FROM " + table + current + " ORDER BY VON DESC",
                                 p);
    // The row found is handed to the new person, so the former holder does not stay behind as an
    // ended term. The condition for a current term is repeated beside the ID, which is why stamp
    // still carries HEUTE.
    if (!id.isNull()) {
        stamp.emplace_back("ID", id);
        c.execute("UPDATE " + table +
                      " SET PERSONID = :P, VON = :VON, GEAENDERTAM = :JETZT, GEAENDERTVON = :WER, "
                      "UEBERTRAGEN = 1" +
                      current + " AND " + table.substr(0, table.size() - 1) + "ID = :ID",
                  stamp);
    } else {
        c.execute("INSERT INTO " + table + " (" + orgColumn + ", " + typColumn +
                      ", PERSONID, VON, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:O, :T, "
                      ":P, :VON, :JETZT, :WER, 1)",
                  {{"O", orgId},
                   {"T", typ},
                   {"P", personId},
                   {"VON", beginn},
                   {"JETZT", now()},
                   {"WER", Value(dm_.LizenzLang())}});
    }
}

// Works without step and row: each record has its own try block, and a failure is counted and
// logged there before the loop goes on. An exception while reading the table still leaves the
// method.
void ImportDORVwin::importFunktionaere() {
    log("starte Import Funktionäre ...");
    auto rows = readTable("tblFunktionaere");
    // Sorting by club and office puts records for the same office next to each other, and the
    // stable sort keeps their source order. Where an office has one holder, writeAmt lets the
    // later record replace the earlier one, so this order decides who keeps it.
    std::stable_sort(rows.begin(), rows.end(), [](const AccessRow& a, const AccessRow& b) {
        auto ka =
            std::make_pair(intValue(a.valueOr("VereinsNr")), intValue(a.valueOr("FunktionaersNr")));
        auto kb =
            std::make_pair(intValue(b.valueOr("VereinsNr")), intValue(b.valueOr("FunktionaersNr")));
        return ka < kb;
    });
    auto& c = dm_.FDConnection1();
    // At Gau level only records of the own Gau are taken and the regional part is left out. At
    // other levels eigenerGau stays 0 and is not looked at.
    bool gauEbene = dm_.LizenzTyp() == ltGau;
    auto eigenerGau = gauEbene ? dm_.getGauNrByGauID(dm_.LizenzGauID()) : 0;
    enum Teil { Bezirk, Gau, Verein };
    // The tests depend on their order. Gau 5 with Verein 12 is Bezirk because the first test wins,
    // Gau 203 with Verein 0 is Gau, and Gau 203 with Verein 12 is Verein. Gau 50 with Verein 0
    // fits none, and the empty result keeps the record out of all three passes.
    auto teilDerZeile = [](const AccessRow& r) -> std::optional<Teil> {
        auto gau = intValue(r.valueOr("Gau"));
        auto verein = intValue(r.valueOr("Verein"));
        if (gau < 10)
            return Bezirk;
        if (verein == 0 && gau >= 100)
            return Gau;
        if (verein > 0)
            return Verein;
        return std::nullopt;
    };
    // Each pass goes through all rows and picks its own part, so regions come first and clubs
    // last, and the error count below belongs to one part.
    for (Teil teil : {Bezirk, Gau, Verein}) {
        if (teil == Bezirk && gauEbene)
            continue;
        int fehler = 0;
        for (const auto& r : rows) {
            if (teilDerZeile(r) != teil)
                continue;
            if (gauEbene && intValue(r.valueOr("Gau")) != eigenerGau)
                continue;
            try {
                auto typ = intValue(r.valueOr("FunktionaersNr"));
                int org = 0;
                if (teil == Bezirk) {
                    // The region's key by its number: keys and numbers differ.
                    org = static_cast<int>(
                        c.scalar("SELECT BEZIRKID FROM BEZIRKE WHERE BEZIRKNR = :NR",
                                 {{"NR", intValue(r.valueOr("Gau"))}})
                            .asInt64Or(0));
                } else if (teil == Gau) {
                    org = dm_.getGauIdByGauNr(static_cast<int>(intValue(r.valueOr("Gau"))));
                } else {
                    org = getVereinIDbyNr(r.valueOr("VereinsNr"));
                }
                auto person = findFunktionaerPerson(r, teil == Verein);
                // Comes before the test of the organisation: a record whose person is not found is
                // dropped without a message, and a missing organisation becomes an error only when
                // there is someone to enter.
                if (person <= 0)
                    continue;
                if (org <= 0)
                    throw std::runtime_error(
                        "Die Organisation ist in der lokalen Datenbank nicht vorhanden.");
                if (teil == Bezirk)
                    writeAmt("BEZIRKFUNKTIONAERE", "BEZIRKID", org, "BEZIRKFUNKTTYPID", typ,
                             person);
                else if (teil == Gau)
                    writeAmt("GAUFUNKTIONAERE", "GAUID", org, "GAUFUNKTTYPID", typ, person);
                else
                    writeAmt("VEREINFUNKTIONAERE", "VEREINID", org, "VEREINFUNKTTYPID", typ,
                             person);
            } catch (const std::exception& e) {
                // Two counts for two uses: fehler is for this part's own line and starts again at
                // 0 with the next, while zaehle feeds the totals in the closing message.
                ++fehler;
                zaehle(Art::Sonstige);
                // Named also without the detail lines: a row not taken over is never
                // only a number.
                log("Funktionär: " + r.textOr("NAME") + ", " + r.textOr("VORNAME") + " " +
                    numberText(r.valueOr("VereinsNr")) +
                    " FunktionärsNr:" + numberText(r.valueOr("FunktionaersNr")) + " " + e.what());
            }
        }
        if (Log && fehler > 0)
            log("  Fehler: " + std::to_string(fehler));
    }
    log("Import Funktionäre abgeschlossen.");
    log("");
}

}  // namespace ymo::client::importdorv
