/*
 * Takes a whole club over: importMitglieder creates persons with passes, memberships and contacts,
 * importPassdaten adds the disciplines, and run then calls the steps of the selective import on
 * the same win_ object. That order matters because later steps find members by the pass numbers
 * written first. win_ also holds the log lines and error counts, from which run writes the log
 * file and abschlussMeldung builds its text. Each of the two own steps is one transaction with a
 * savepoint per record through win_.row.
 */
#include "client/legacyimport/ImportDORVVerein.h"

#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "client/legacyimport/ImportSperre.h"
#include "platform/db/Statement.h"

namespace ymo::client::importdorv {

using access::AccessRow;
using db::Value;

ImportDORVVerein::ImportDORVVerein(Tdm1& dm, access::AccessOpener opener)
    : dm_(dm), win_(dm, std::move(opener)) {}

bool ImportDORVVerein::passExists(std::int64_t passNr, std::int64_t& personId) {
    // Set first, so the caller gets 0 rather than an old value when the number is below 1000,
    // which marks a placeholder that several persons may share.
    personId = 0;
    if (passNr < 1000)
        return false;
    personId = dm_.getPersonIdByPassNr(std::to_string(passNr));
    return personId > 0;
}

void ImportDORVVerein::insertKontakt(const Value& text, int KontaktTyp, std::int64_t PersonID) {
    win_.insertKontakt(text, KontaktTyp, PersonID, false);
}

void ImportDORVVerein::importMitglieder() {
    auto& c = dm_.FDConnection1();
    win_.log("starte Import Mitglieder ...");
    auto rows = win_.readTable("tblMitglieder");
    // Members of other branches come with their own step (a null class is none).
    std::erase_if(rows, [](const AccessRow& r) {
        auto b = r.valueOr("BTK_DORV");
        return !b.isNull() && intValue(b) == 9;
    });
    // First clubs before second clubs, so a second-club row finds its person's pass.
    std::stable_sort(rows.begin(), rows.end(), [](const AccessRow& a, const AccessRow& b) {
        // A null Stammverein comes before any number, then numbers ascend: null, 0, 4, 12. Rows
        // with equal values keep the table's order.
        auto va = a.valueOr("Stammverein"), vb = b.valueOr("Stammverein");
        if (va.isNull() || vb.isNull())
            return va.isNull() && !vb.isNull();
        return intValue(va) < intValue(vb);
    });
    // One transaction spans all members: a bad record goes back to its savepoint in win_.row,
    // while an exception outside the records undoes everyone.
    c.startTransaction();
    try {
        for (const auto& r : rows) {
            win_.log(r.textOr("MName") + ", " + r.textOr("Vorname"));
            bool zweitverein = intValue(r.valueOr("Stammverein")) > 0;
            auto passNr = intValue(r.valueOr("Passnummer"));
            // A pass number below 100 is replaced by the Gau number: Passnummer 0 with Gau 203
            // gives "203", while 512 stays "512". Both pass numbers are below 1000, so passExists
            // does not look them up.
            std::string passText =
                passNr < 100 ? numberText(r.valueOr("Gau")) : std::to_string(passNr);
            Value austritt =
                afterDayZero(r.valueOr("Austritt")) ? datePart(r["Austritt"]) : Value();
            auto failed = [&](const std::string& e) {
                processMessages();
                return "Mitglied: " + numberText(r.valueOr("Passnummer")) + " " + e;
            };
            win_.row(
                [&] {
                    // A person needs a birth date; say so rather than the database's
                    // column name.
                    if (r.valueOr("Geburtsdatum").isNull())
                        throw std::runtime_error("Das Geburtsdatum fehlt.");
                    std::int64_t person = 0;
                    bool vorhanden = passExists(passNr, person);
                    if (!vorhanden && passNr < 1000) {
                        // A member without a pass: the person of an earlier run carries
                        // the same placeholder, name and birth date.
                        auto p = c.scalar(
                            "SELECT FIRST 1 P.PERSONID FROM PASSDATEN P WHERE P.PASSNUMMER = "
                            ":PASS AND P.NAMEN = :N AND P.VORNAME = :V AND P.GEBURTSDATUM = :G",
                            {{"PASS", Value(passText)},
                             {"N", r.valueOr("MName")},
                             {"V", r.valueOr("Vorname")},
                             {"G", datePart(r.valueOr("Geburtsdatum"))}});
                        if (!p.isNull()) {
                            person = p.asInt64();
                            vorhanden = true;
                        }
                    }
                    if (!vorhanden) {
                        Value eintritt = datePart(r.valueOr("Eintritt"));
                        // In a second-club row the exit date belongs to that second membership, so
                        // the first one, created here under Stammverein, stays open.
                        Value bis = zweitverein ? Value() : austritt;
                        person =
                            c.scalar(
                                 "SELECT PERSONID FROM INSERT_PERS_MIT_PASS(:VEREINNR, :NAMEN, "
                                 ":VORNAME, :STRASSE, :PLZ, :ORT, :GEBURTSDATUM, :GESCHLECHT, "
                                 ":EINTRITT, :AUSTRITT, :VEREINIDENTNR, NULL, :PASSNUMMER, "
                                 ":EINTRITT, :AUSTRITT, :EINTRITT, NULL, NULL)",
                                 {{"VEREINNR", zweitverein ? r["Stammverein"] : r["VereinsNr"]},
                                  {"NAMEN", r.valueOr("MName")},
                                  {"VORNAME", r.valueOr("Vorname")},
                                  {"STRASSE", r.valueOr("Strasse")},
                                  {"PLZ", r.valueOr("PLZ")},
                                  {"ORT", r.valueOr("Ort")},
                                  {"GEBURTSDATUM", datePart(r.valueOr("Geburtsdatum"))},
                                  // 1 is male, every other code female.
                                  {"GESCHLECHT", intValue(r.valueOr("Geschlecht")) == 1 ? 1 : 0},
                                  {"EINTRITT", eintritt},
                                  {"AUSTRITT", bis},
                                  {"VEREINIDENTNR", r.valueOr("Mitglied")},
                                  {"PASSNUMMER", Value(passText)}})
                                .asInt64();
                        // Contacts are plain inserts, so they are written for a newly created
                        // person only; a repeated run would double them otherwise.
                        for (const auto& k : kKontaktSpalten)
                            insertKontakt(r.valueOr(k.spalte), k.typ, person);
                    }
                    if (!zweitverein)
                        return;
                    // From here on the row adds a second membership to the person just found or
                    // created.
                    int verein = win_.getVereinIDbyNr(r["VereinsNr"]);
                    // A second run finds the second-club membership of the first.
                    auto da = c.scalar(
                        "SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P AND VEREINID "
                        "= :V AND MITGLIEDSTYPID = 0",
                        {{"P", person}, {"V", verein}});
                    if (da.asInt64() > 0)
                        return;
                    c.execute(
                        "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, EINTRITTVEREIN, "
                        "AUSTRITTVEREIN, VEREINIDENTNR, GAUIDENTNR, INTERESSEN) VALUES (:V, :P, "
                        ":E, :A, :NR, NULL, 0)",
                        {{"V", verein > 0 ? Value(verein) : Value()},
                         {"P", person},
                         {"E", datePart(r.valueOr("Eintritt_DORV"))},
                         {"A", austritt},
                         {"NR", r.valueOr("Mitglied")}});
                },
                failed, ImportDORVwin::Art::Mitglied);
        }
        c.commit();
    } catch (...) {
        // The transaction may already be gone after a lost connection; the check keeps a failing
        // rollback from hiding the first exception.
        if (c.inTransaction())
            c.rollback();
        throw;
    }
    indexStatistikenNeu();
    win_.log("Import Mitglieder abgeschlossen.");
    win_.log("");
}

void ImportDORVVerein::importPassdaten() {
    auto& c = dm_.FDConnection1();
    win_.log("starte Import Passdaten ...");
    auto rows = win_.readTable("tblPassdaten");
    c.startTransaction();
    try {
        for (const auto& r : rows) {
            // The pass number is Gau times 100000 plus the running number: Gau 203 and 45 give
            // 20300045. importInteressen composes its second number with the same factor.
            auto pass = std::to_string(intValue(r.valueOr("Gau")) * 100000 +
                                       intValue(r.valueOr("Lfd_Passnummer")));
            win_.row(
                [&] {
                    c.execute(
                        "EXECUTE PROCEDURE INSERT_PASSZV(:VEREINNR, :DISZIPLINNR, :PASSNUMMER)",
                        {{"VEREINNR", r.valueOr("Verein")},
                         {"DISZIPLINNR", r.valueOr("Disziplin")},
                         {"PASSNUMMER", Value(pass)}});
                },
                [&](const std::string& e) {
                    // These lines are logged at once, ahead of the returned text, which win_.row
                    // logs last.
                    win_.log("Passdaten: " + e);
                    win_.log("   GauNr: " + numberText(r.valueOr("Gau")));
                    if (r.valueOr("Verein").isNull())
                        win_.log("  VereinNr: = NULL");
                    processMessages();
                    return "   Passnummer: " + pass +
                           "   Verein: " + numberText(r.valueOr("Verein")) +
                           "  Disziplin: " + r.textOr("Disziplin");
                });
        }
        c.commit();
    } catch (...) {
        if (c.inTransaction())
            c.rollback();
        throw;
    }
    indexStatistikenNeu();
    win_.log("Import Passdaten abgeschlossen.");
    win_.log("");
}

void ImportDORVVerein::indexStatistikenNeu() {
    auto& c = dm_.FDConnection1();
    std::vector<std::string> indices;
    {
        // System indices are left out by the flag, where null counts as 0. The names are collected
        // first, and the inner block ends the query before the first SET STATISTICS runs.
        db::Statement st(c,
                         "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE "
                         "COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        st.execute();
        while (st.fetch())
            indices.push_back(st.getString(0));
    }
    for (const auto& name : indices) {
        // Index names come from the database's own catalogue and are quoted.
        db::Statement st(c, "SET STATISTICS INDEX \"" + name + "\"", db::RawSql{});
        st.execute();
    }
}

std::string ImportDORVVerein::abschlussMeldung() const {
    const auto& w = win_;
    // The counts come from win_.Fehler, so this text is meaningful only after run.
    if (w.Fehler.summe() == 0)
        return kFertig;
    return "Kompletter Importvorgang mit Fehlern abgeschlossen.\r\n" + w.fehlerText() +
           "\r\nDie Einzelheiten stehen im Log und in der Protokolldatei des Programms.";
}

void ImportDORVVerein::run(const std::string& database, const std::filesystem::path& logFile) {
    // Lives until run returns or throws, and so spans every step and the writing of the log.
    ImportSperre sperre(dm_.FDConnection1().params());
    win_.AccDbFilename = database;
    // Needs AccDbFilename, set just before; the result decides which steps are called.
    bool probe = win_.probe();
    // Must be set before importBankdatenMitglieder, which then does not count members of class 9
    // as missing, because importSchwarzeMitglieder brings their bank data later.
    win_.SchwarzeImLauf = probe && win_.SchwarzMitgliedsTyp.has_value();
    importMitglieder();
    importPassdaten();
    auto next = [&](void (ImportDORVwin::*stepFn)(), bool when) {
        if (!when)
            return;
        (win_.*stepFn)();
        processMessages();
    };
    next(&ImportDORVwin::importBankdatenMitglieder, probe);
    next(&ImportDORVwin::importZusatzfelder, probe);
    next(&ImportDORVwin::importSchwarzeMitglieder, probe);
    // Steps called with true do not read tblZusatztexte, the table that probe tries.
    next(&ImportDORVwin::importInteressen, true);
    next(&ImportDORVwin::importEhrungen, probe);
    next(&ImportDORVwin::importEintrittsDatum, true);
    next(&ImportDORVwin::importHistorie, probe);
    next(&ImportDORVwin::importPreislisten, probe);
    // Mutes the detail lines of the officials' step; records that fail are still named and
    // counted.
    win_.Log = false;
    next(&ImportDORVwin::importFunktionaere, true);
    win_.Log = true;
    indexStatistikenNeu();
    if (win_.Fehler.summe() > 0) {
        win_.log("Kompletter Importvorgang mit Fehlern abgeschlossen.");
        win_.log(win_.fehlerText());
    }
    std::string text;
    for (const auto& line : win_.Lines)
        text += line + "\r\n";
    // The process number keeps two running programs from writing the same temporary file. It lies
    // beside logFile, so the rename stays in one file system and replaces an earlier log in one
    // step.
    auto tmp = logFile;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        // Binary mode leaves the line ends as they are; flushing before the test brings write
        // errors to light while an earlier log is still in place.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw std::runtime_error("Die Protokolldatei konnte nicht geschrieben werden.");
    }
    std::filesystem::rename(tmp, logFile);
}

}  // namespace ymo::client::importdorv
