/*
 * Imports bank details from a semicolon-separated file, one membership per line. Importiere reads
 * the file and runs zeile for each line inside one transaction; zeile splits the line, looks up
 * the membership, settles the IBAN and writes the new row. A line that cannot be used is logged
 * and skipped, so the others still get in. Existing valid bank details are kept unless ersetzen is
 * set, in which case they are marked deleted and replaced.
 */
#include "client/billing/ImportBankdatenCsv.h"

#include <optional>

#include "client/core/TdmSEPA.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"

namespace ymo::client::billing {

namespace fs = std::filesystem;

namespace {

// At most 13 fields; a line ending with ";" has no empty last field; no quoting.
std::vector<std::string> felder(const std::string& z) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t p = z.find(';', start);
        if (p == std::string::npos) {
            // Only text after the last semicolon makes a further field: "a;;b;" gives three
            // fields, the middle one empty. Callers must check the size before they index.
            if (start < z.size())
                f.push_back(z.substr(start));
            break;
        }
        f.push_back(z.substr(start, p - start));
        start = p + 1;
    }
    if (f.size() > 13)
        f.resize(13);
    return f;
}

// dd.MM.yyyy, whatever the machine's locale; nothing for any other text.
std::optional<db::Date> datum(const std::string& s) {
    const std::string t = ymo::text::trim(s);
    int d = 0, m = 0, y = 0;
    char rest = 0;
    // The trailing %c must find nothing, hence exactly 3 conversions. The length and the two dot
    // positions demand leading zeros: "05.03.2024" passes, "5.3.2024" does not.
    if (t.size() != 10 || std::sscanf(t.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &rest) != 3 ||
        t[2] != '.' || t[5] != '.')
        return std::nullopt;
    db::Date r{y, m, d};
    if (!r.isValid())
        return std::nullopt;
    return r;
}

int sequenz(const std::string& s) {
    const std::string t = ymo::text::asciiUpper(ymo::text::trim(s));
    if (t == "OOFF")
        return 0;
    if (t == "RCUR")
        return 2;
    if (t == "FNAL")
        return 3;
    // Everything else, FRST and unknown text included, becomes 1, the same value zeile uses when
    // the column is missing.
    return 1;
}

}  // namespace

TImportBankdatenCsv::TImportBankdatenCsv(Tdm1& dm, Log log) : dm_(dm), log_(std::move(log)) {}

// Tries the rules from strict to weak: pass number, then name with birth date, then name alone. A
// rule that finds none or several hands over to the next; 0 means that no rule was unambiguous.
// Reads fields 0 to 3, which zeile guarantees by its size check.
std::int64_t TImportBankdatenCsv::findeMitgliedschaft(const std::vector<std::string>& f) {
    const int verein = dm_.LizenzTyp() == ltVerein ? dm_.LizenzVereinID() : 0;
    db::Connection& c = dm_.FDConnection1();
    // A rule counts only when it finds exactly one membership.
    auto genauEine =
        [&](const std::string& bedingung,
            const std::vector<std::pair<std::string, db::Value>>& werte) -> std::int64_t {
        // The condition becomes part of the SQL text and must be fixed; values from the file go in
        // as parameters only. A person with two memberships of type 0 in the club yields two rows
        // and so counts as ambiguous.
        db::Statement st(c,
                         "SELECT DISTINCT M.MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN M JOIN "
                         "PERSONEN P ON P.PERSONID = M.PERSONID WHERE M.MITGLIEDSTYPID = 0 AND "
                         "M.VEREINID = :VEREIN AND " +
                             bedingung);
        st.set("VEREIN", verein);
        for (const auto& [n, v] : werte)
            st.set(n, v);
        st.execute();
        std::int64_t id = 0;
        int anzahl = 0;
        while (st.fetch()) {
            id = st.value(0).asInt64();
            ++anzahl;
        }
        st.close();
        return anzahl == 1 ? id : 0;
    };
    if (!ymo::text::trim(f[3]).empty())
        if (auto id =
                genauEine("EXISTS (SELECT 1 FROM PASSDATEN X WHERE X.PERSONID = P.PERSONID AND "
                          "X.PASSNUMMER = :PASS)",
                          {{"PASS", f[3]}}))
            return id;
    // An unreadable birth date matches nobody; the name alone decides after it.
    if (const auto geboren = datum(f[2]))
        if (auto id = genauEine("P.NAMEN = :N AND P.VORNAME = :V AND P.GEBURTSDATUM = :G",
                                {{"N", f[0]}, {"V", f[1]}, {"G", *geboren}}))
            return id;
    return genauEine("P.NAMEN = :N AND P.VORNAME = :V", {{"N", f[0]}, {"V", f[1]}});
}

// Field order: 0 surname, 1 first name, 2 birth date, 3 pass number, 4 IBAN, 5 BIC, 6 account
// number, 7 bank code, 8 mandate number, 9 sequence, 10 mandate date, 11 account holder. The first
// six must be present, the rest are optional.
void TImportBankdatenCsv::zeile(const std::string& z) {
    const std::vector<std::string> f = felder(z);
    if (f.size() < 6) {
        log_("Unvollständige Zeile wird übersprungen: " + z);
        return;
    }
    const std::int64_t mitgliedschaft = findeMitgliedschaft(f);
    if (!mitgliedschaft) {
        log_("Zugehörige Mitgliedschaft konnte nicht gefunden werden für: " + z);
        return;
    }
    log_("MitID: " + std::to_string(mitgliedschaft) + " " + z);
    db::Connection& c = dm_.FDConnection1();
    const db::Date heute = dm_.now().date;
    // Counts the rows still in force: not deleted, and with no end date or one that is today or
    // later. The UPDATE below must use the same condition, so that it ends the very rows counted
    // here.
    const std::int64_t vorhanden =
        c.scalar(
             "SELECT COUNT(*) FROM BANKDATEN WHERE MITGLIEDSCHAFTID = :M AND GELOESCHT = 0 "
             "AND (GUELTIGBIS IS NULL OR GUELTIGBIS >= :HEUTE)",
             {{"M", mitgliedschaft}, {"HEUTE", heute}})
            .asInt64();
    if (vorhanden > 0 && !ersetzen) {
        log_("  Bankdaten schon vorhanden. Überspringe Eintrag.");
        return;
    }
    std::string iban = ymo::text::trim(f[4]);
    std::string bic = ymo::text::trim(f[5]);
    // Account number and bank code matter only when the IBAN is empty. The conversion then
    // supplies both values, and its BIC replaces the one from the file.
    if (iban.empty() && f.size() >= 8) {
        TSEPAArray a(1);
        a[0].KTO = f[6];
        a[0].BLZ = f[7];
        TdmSEPA(dm_.ExePath().parent_path()).ConvertSEPAArray(a);
        if (!a[0].Gueltig) {
            log_("  IBan konnte nicht aus KontoNr+BLZ ermittelt werden: " + z);
            return;
        }
        iban = a[0].newIBAN;
        bic = a[0].newBIC;
    }
    if (iban.empty()) {
        log_("  Leeres Feld IBAN. Daten werden nicht übernommen für: " + z);
        return;
    }
    // Defaults for short lines: no mandate number, sequence 1, today as mandate date, no account
    // holder. An unreadable mandate date becomes today as well.
    const db::Value mandatNr = f.size() >= 9 && !f[8].empty() ? db::Value(f[8]) : db::Value();
    const int seq = f.size() >= 10 ? sequenz(f[9]) : 1;
    const db::Date mandatAm = f.size() >= 11 ? datum(f[10]).value_or(heute) : heute;
    const db::Value inhaber = f.size() >= 12 && !f[11].empty() ? db::Value(f[11]) : db::Value();

    // The old rows end and the new one starts together, or neither does.
    db::Savepoint sp(c, "BANKDATENZEILE");
    try {
        if (vorhanden > 0)
            c.execute(
                "UPDATE BANKDATEN SET GELOESCHT = 1, UEBERTRAGEN = 1 WHERE MITGLIEDSCHAFTID = :M "
                "AND GELOESCHT = 0 AND (GUELTIGBIS IS NULL OR GUELTIGBIS >= :HEUTE)",
                {{"M", mitgliedschaft}, {"HEUTE", heute}});
        c.execute(
            "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, IBAN, BIC, MANDATSTYP, MANDATNR, "
            "LETZTENUTZUNG, MANDATSEQ, GUELTIGVON, KONTOINHABER, ERSTELLTAM) VALUES (:M, :IBAN, "
            ":BIC, 0, :NR, :AM, :SEQ, :AM, :INHABER, :HEUTE)",
            {{"M", mitgliedschaft},
             {"IBAN", iban},
             {"BIC", bic},
             {"NR", mandatNr},
             {"AM", mandatAm},
             {"SEQ", seq},
             {"INHABER", inhaber},
             {"HEUTE", heute}});
        sp.release();
    } catch (const std::exception& e) {
        // Takes back this line's changes only. The exception ends here, so the surrounding
        // transaction keeps the earlier lines and goes on with the next.
        sp.rollback();
        log_(e.what());
    }
}

void TImportBankdatenCsv::Importiere(const fs::path& datei) {
    if (!fs::exists(datei)) {
        log_("Datei nicht gefunden: " + datei.string());
        return;
    }
    const std::vector<std::string> zeilen = ymo::text::readLines(datei);
    // Only the writing part of zeile catches exceptions; one thrown earlier, for instance by the
    // membership lookup, leaves the loop and ends the import. The first line is treated as data
    // like the rest.
    db::inTransaction(dm_.FDConnection1(), [&] {
        for (const std::string& z : zeilen)
            zeile(z);
    });
}

}  // namespace ymo::client::billing
