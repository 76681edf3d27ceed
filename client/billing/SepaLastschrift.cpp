/*
 * Turns open invoices with a valid mandate into a SEPA direct-debit package by way of an external
 * converter. OpenAbsenderBank must have loaded the creditor account first;
 * BuildSEPALastschriftArray then fills SEPALastschriftArray, and RunSEPALastschrift writes it as
 * CSV, starts the converter, checks its log, has the user confirm and marks that same array's
 * invoices and mandates before archiving. The licence type selects the tables at each step through
 * ebeneVon. Since the array and SepaPaketNr are shared by the steps, the array must not change
 * between writing the CSV and marking.
 */
#include "client/billing/SepaLastschrift.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "client/core/Holidays.h"
#include "client/core/TdmSEPA.h"
#include "client/core/VitLibXE.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/proc/Process.h"
#include "platform/text/Text.h"
#include "platform/zip/Zip.h"

namespace ymo::client::billing {

namespace fs = std::filesystem;

namespace {

// Columns of the invoice rows, in select order.
enum Spalte {
    // These values index the vectors returned by offeneBelege, so a column added to or moved in
    // that SELECT needs the same change here.
    cBelegId,
    cBelegTyp,
    cBelegNr,
    cBelegDatum,
    cRefTyp,
    cRefId,
    cIban,
    cBic,
    cBetrag,
    cVorname,
    cNamen,
    cZweck
};

// A ";" or a line break inside a text would shift every later column of the line.
std::string feld(std::string s) {
    for (char& c : s)
        if (c == ';' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// Day and month are padded to two digits, so 5 March 2024 becomes "05032024".
std::string datumText(const db::Date& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d%02d%04d", d.day, d.month, d.year);
    return b;
}

// Euro as the shortest decimal text with a decimal comma: 12.50 -> "12,5", 12 -> "12".
std::string betragText(const db::Decimal& d) {
    std::string s = d.toString();
    // Zeros are stripped only behind a decimal point; without this test "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// The step goes through sys_days, so it crosses month and year ends correctly: 1 March 2024 gives
// 29 February 2024.
db::Date tagDavor(const db::Date& d) {
    using namespace std::chrono;
    const year_month_day ymd{
        sys_days{year_month_day{year{d.year}, month{unsigned(d.month)}, day{unsigned(d.day)}}} -
        days{1}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

// The three statements of one licence level. Null for mandatSql and mandatUpdate means that the
// level collects nothing; checkMandate and markiere test for it before using them.
struct Ebene {
    const char* absenderSql;
    const char* mandatSql;
    const char* mandatUpdate;
};

// Club: members' mandates (BANKDATEN). District: clubs' mandates (BANKDATENVEREIN).
// Federation: the districts' mandates of BANKDATENGAU, since federation invoices go
// to districts. A mandate counts for the account it was given for: whoever the
// invoice is addressed to (a member, an address-book entry, a club) is debited on a
// valid mandate of that IBAN and BIC.
constexpr const char* kMandatBedingung =
    " B.GELOESCHT = 0 AND (B.MANDATSTYP = :TYP OR B.MANDATSTYP = 2) AND B.GUELTIGVON <= "
    ":HEUTE AND (B.GUELTIGBIS IS NULL OR B.GUELTIGBIS >= :HEUTE) AND (B.LETZTENUTZUNG IS "
    "NULL OR EXTRACT(YEAR FROM B.LETZTENUTZUNG) >= :MINJAHR) AND B.IBAN = :IBAN AND B.BIC = "
    ":BIC ";

// The joined mandate queries are static because Ebene carries bare pointers: the strings must
// outlive the returned struct. Creditor accounts come from the level's own table, mandates from
// the table one level below, and the update must name the same table as the mandate query, since
// it is given the id read there.
Ebene ebeneVon(TLizenzTyp t) {
    static const std::string verein =
        std::string(
            "SELECT B.BANKDATENID, B.KONTOINHABER, B.MANDATNR, B.MANDATSEQ, "
            "B.GUELTIGVON FROM BANKDATEN B WHERE") +
        kMandatBedingung + "ORDER BY B.BANKDATENID";
    static const std::string gau =
        std::string(
            "SELECT B.BANKDATENVEREINID, B.KONTOINHABER, B.MANDATNR, B.MANDATSEQ, "
            "B.GUELTIGVON FROM BANKDATENVEREIN B WHERE") +
        kMandatBedingung + "ORDER BY B.BANKDATENVEREINID";
    static const std::string dorv =
        std::string(
            "SELECT B.BANKDATENGAUID, B.KONTOINHABER, B.MANDATNR, B.MANDATSEQ, "
            "B.GUELTIGVON FROM BANKDATENGAU B WHERE") +
        kMandatBedingung + "ORDER BY B.BANKDATENGAUID";
    switch (t) {
        // The two CASE expressions of the update never touch the same row: sequence 1 becomes 2
        // and keeps its end date, 0 and 3 keep their sequence and get the end date, and 2 keeps
        // both.
        case ltVerein:
            return {
                "SELECT IBAN, BIC, KONTOINHABER, BANKNAME FROM BANKDATENVEREIN WHERE "
                "VEREINID = :ID AND GELOESCHT = 0",
                verein.c_str(),
                "UPDATE BANKDATEN SET LETZTENUTZUNG = :AM, MANDATSEQ = CASE WHEN MANDATSEQ "
                "= 1 THEN 2 ELSE MANDATSEQ END, GUELTIGBIS = CASE WHEN MANDATSEQ IN (0, 3) "
                "THEN :ENDE ELSE GUELTIGBIS END, UEBERTRAGEN = 1 WHERE BANKDATENID = :ID"};
        case ltGau:
            return {
                "SELECT IBAN, BIC, KONTOINHABER, BANKNAME FROM BANKDATENGAU WHERE GAUID = "
                ":ID AND GELOESCHT = 0",
                gau.c_str(),
                "UPDATE BANKDATENVEREIN SET LETZTENUTZUNG = :AM, MANDATSEQ = CASE WHEN "
                "MANDATSEQ = 1 THEN 2 ELSE MANDATSEQ END, GUELTIGBIS = CASE WHEN MANDATSEQ "
                "IN (0, 3) THEN :ENDE ELSE GUELTIGBIS END, UEBERTRAGEN = 1 WHERE "
                "BANKDATENVEREINID = :ID"};
        case ltDORV:
            return {
                "SELECT IBAN, BIC, KONTOINHABER, BANKNAME FROM BANKDATENDORV WHERE "
                "BANKDATENDORVID = :ID AND GELOESCHT = 0",
                dorv.c_str(),
                "UPDATE BANKDATENGAU SET LETZTENUTZUNG = :AM, MANDATSEQ = CASE WHEN "
                "MANDATSEQ = 1 THEN 2 ELSE MANDATSEQ END, GUELTIGBIS = CASE WHEN MANDATSEQ "
                "IN (0, 3) THEN :ENDE ELSE GUELTIGBIS END, UEBERTRAGEN = 1 WHERE "
                "BANKDATENGAUID = :ID"};
        // The query yields no row but still names :ID, so OpenAbsenderBank can set its parameter
        // in the same way for every level. BuildSEPALastschriftArray then stops at the empty
        // account list.
        default:
            // Regions collect nothing by direct debit.
            return {
                "SELECT IBAN, BIC, KONTOINHABER, BANKNAME FROM BANKDATENVEREIN WHERE 1 = 0 "
                "AND VEREINID = :ID",
                nullptr, nullptr};
    }
}

int ebenenId(Tdm1& dm) {
    switch (dm.LizenzTyp()) {
        case ltVerein:
            return dm.LizenzVereinID();
        case ltGau:
            return dm.LizenzGauID();
        default:
            return dm.LizenzID();
    }
}

// Text of blanks counts as empty too, so a blank IBAN or account holder is treated as missing.
bool istLeer(const db::Value& v) {
    return v.isNull() || ymo::text::trim(v.asString()).empty();
}

}  // namespace

// Only a to z are raised, by plain character arithmetic and so independently of the locale. Other
// characters are kept as they are, which lets GlaeubigerIdFehler refuse them instead of silently
// dropping them.
std::string GlaeubigerIdNormiert(const std::string& ci) {
    std::string s;
    for (char c : ci)
        if (c != ' ' && c != '\t')
            s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return s;
}

// The checks run from coarse to fine, and each relies on the one before: the form check guarantees
// at least eight characters of A to Z and 0 to 9, without which the substr calls and the letter
// arithmetic of the checksum would not hold.
std::string GlaeubigerIdFehler(const std::string& ci) {
    const std::string s = GlaeubigerIdNormiert(ci);
    auto buchstabe = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
    // At most 30 characters: the settings row holds no more (every country's form fits).
    bool form = s.size() >= 8 && s.size() <= 30 && buchstabe(s[0]) && buchstabe(s[1]) &&
                ziffer(s[2]) && ziffer(s[3]);
    for (size_t i = 4; form && i < s.size(); ++i)
        form = buchstabe(s[i]) || ziffer(s[i]);
    if (!form)
        return "Sie besteht aus dem Länderkennzeichen, zwei Prüfziffern, drei Zeichen für den "
               "Geschäftsbereich und der nationalen Kennung, zum Beispiel DE98ZZZ09999999999.";
    if (s.compare(0, 2, "DE") == 0) {
        // Positions 4 to 6 are the business code and may hold letters, so the digits-only test
        // starts at index 7: 7 + 11 = 18 characters.
        bool national = s.size() == 18;
        for (size_t i = 7; national && i < s.size(); ++i)
            national = ziffer(s[i]);
        if (!national)
            return "Eine deutsche Gläubiger-ID hat 18 Zeichen und endet mit elf Ziffern, zum "
                   "Beispiel DE98ZZZ09999999999.";
    }
    // National identifier, country and check digits as one number, letters as 10..35;
    // the business code takes no part.
    int rest = 0;
    // The remainder is taken after each character, so the long number never has to fit an int. For
    // DE98ZZZ09999999999 the text is "09999999999DE98": the national digits leave 48, D (13) gives
    // 4813 % 97 = 60, E (14) gives 6014 % 97 = 0, and 9 and 8 lead to 98 % 97 = 1, which is valid.
    for (char c : s.substr(7) + s.substr(0, 4))
        rest = ziffer(c) ? (rest * 10 + (c - '0')) % 97 : (rest * 100 + (c - 'A' + 10)) % 97;
    if (rest != 1)
        return "Ihre Prüfziffern (3. und 4. Zeichen) passen nicht zum Rest; bitte prüfen Sie "
               "die Eingabe.";
    return {};
}

// ziffernSeitPunkt counts the digits since the last point, or since the start while there is none.
// "12.345" has its first point at index 2, then exactly three digits, and gives 12345; "1.2" fails
// the group check after the loop, and "12345" fails because more than three digits need a point.
long AnzahlDesKonverters(const std::string& text) {
    // The converter groups thousands with points: "12.345", never "12345" or "1.2".
    long n = 0;
    int ziffernSeitPunkt = 0;
    bool gruppiert = false;
    if (text.empty() || text.size() > 15)
        return -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            // A point may not come first, must follow a full group of three once grouping has
            // begun, and may have at most three digits before it the first time.
            if (i == 0 || (gruppiert && ziffernSeitPunkt != 3) || (!gruppiert && i > 3))
                return -1;
            gruppiert = true;
            ziffernSeitPunkt = 0;
        } else if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            ++ziffernSeitPunkt;
        } else {
            return -1;
        }
    }
    if (gruppiert && ziffernSeitPunkt != 3)
        return -1;
    if (!gruppiert && text.size() > 3)
        return -1;
    return n;
}

// An unknown value gives an empty text, which leaves that CSV column blank rather than stopping
// the line.
std::string MandatSeqText(int seq) {
    switch (seq) {
        case 0:
            return "OOFF";
        case 1:
            return "FRST";
        case 2:
            return "RCUR";
        case 3:
            return "FNAL";
        default:
            return {};
    }
}

std::string LastschriftZeile(const TSEPALastschriftRecord& r, const db::Date& ausfuehrenAm) {
    std::vector<std::string> f = {
        feld(r.AbsenderKontoInhaber), feld(r.AbsenderBLZ),
        feld(r.AbsenderKTO),          feld(r.AbsenderBIC),
        feld(r.AbsenderIBAN),         feld(r.EmpfaengerKontoInhaber),
        feld(r.EmpfaengerBLZ),        feld(r.EmpfaengerKTO),
        feld(r.EmpfaengerBIC),        feld(r.EmpfaengerIBAN),
        betragText(r.Betrag),         feld(r.Verwendungszweck),
        feld(r.AbsenderCI),           MandatSeqText(r.EmpfaengerSeq),
        feld(r.EmpfaengerMandatsNr),  datumText(r.EmpfaengerMandatGueltigAb)};
    // The converter reads by position. Sixteen fields are filled above, resize adds nine empty
    // ones, and the execution date thus lands in column 26; a new field above must stay within the
    // first 25.
    f.resize(25);
    f.push_back(datumText(ausfuehrenAm));
    std::string z;
    for (size_t i = 0; i < f.size(); ++i)
        z += (i ? ";" : "") + f[i];
    return z;
}

TdmSEPALastschrift::TdmSEPALastschrift(Tdm1& dm, SepaDialoge dialoge,
                                       std::chrono::milliseconds zeitLimit)
    : dm_(dm), dlg_(std::move(dialoge)), zeitLimit_(zeitLimit), qrAbsender_(dm.FDConnection1()) {}

fs::path TdmSEPALastschrift::SepaFolder() const {
    return dm_.ExePath().parent_path() / "SEPA";
}

// Closing first allows a repeated call, for example after the licence data changed.
// BuildSEPALastschriftArray and the question in RunSEPALastschrift read the current row of this
// dataset, so its position decides which account is credited.
void TdmSEPALastschrift::OpenAbsenderBank() {
    qrAbsender_.close();
    qrAbsender_.setSql(ebeneVon(dm_.LizenzTyp()).absenderSql);
    qrAbsender_.setParam("ID", ebenenId(dm_));
    qrAbsender_.open();
}

// The rows are handed out as plain vectors, so callers can run further statements on the same
// connection while looping. SEPAEXPORTDATUM is what markiere sets: a marked invoice no longer
// appears here, and an unmarked one comes back with the next run.
std::vector<std::vector<db::Value>> TdmSEPALastschrift::offeneBelege() {
    db::Dataset q(dm_.FDConnection1());
    q.setSql(
        "SELECT BELEGID, BELEGTYP, BELEGNR, BELEGDATUM, REFERENZTYP, REFERENZID, IBAN, BIC, "
        "GESAMTBETRAG, VORNAME, NAMEN, VERWENDUNGSZWECK FROM BELEGE WHERE BELEGTYP = :BELEGTYP "
        "AND SEPAEXPORTDATUM IS NULL AND BELEGSTATUS <> 3 AND ZAHLUNGSART = 0 AND IBAN IS NOT "
        "NULL AND IBAN <> '' AND BIC IS NOT NULL AND BIC <> '' ORDER BY BELEGID");
    q.setParam("BELEGTYP", static_cast<int>(belegTyp_));
    q.open();
    return q.rows().toVectors();
}

// The first match by ascending id wins when several mandates fit. A mandate of type 2 fits
// whatever typ is asked for; others must match it exactly. m is written only when a mandate was
// found.
bool TdmSEPALastschrift::checkMandate(TSepaMandatsTyp typ, const std::vector<db::Value>& b,
                                      Mandat& m) {
    const Ebene e = ebeneVon(dm_.LizenzTyp());
    if (!e.mandatSql)
        return false;
    const db::Date heute = dm_.now().date;
    db::Statement st(dm_.FDConnection1(), e.mandatSql);
    st.set("TYP", static_cast<int>(typ));
    st.set("HEUTE", heute);
    // A mandate last used in the previous calendar year still counts: in 2024 a last use in 2023
    // passes and one in 2022 does not. A mandate never used passes as well.
    st.set("MINJAHR", heute.year - 1);
    st.set("IBAN", b[cIban]);
    st.set("BIC", b[cBic]);
    st.execute();
    const bool gefunden = st.fetch();
    if (gefunden)
        m = {st.value(0), st.value(1), st.value(2), st.value(3), st.value(4)};
    st.close();
    return gefunden;
}

// The package has a single execution date, so one invoice whose mandate has sequence 0 or 3 raises
// the lead from 4 to 7 for all of them, and the search can stop there. From 11 o'clock one more
// day is added: such a package gets 7 at 10:59 and 8 at 11:00. A missing sequence counts as 1, as
// in BuildSEPALastschriftArray.
bool TdmSEPALastschrift::GetNextAusfuehrDatum(TSepaMandatsTyp typ, db::Date& AusfuehrenAm) {
    int vorlauf = 4;
    for (const auto& b : offeneBelege()) {
        Mandat m;
        if (checkMandate(typ, b, m)) {
            const auto seq = m.seq.asInt64Or(1);
            if (seq == 0 || seq == 3) {
                vorlauf = 7;
                break;
            }
        }
    }
    const db::Timestamp jetzt = dm_.now();
    if (jetzt.time.hour >= 11)
        ++vorlauf;
    using namespace std::chrono;
    year_month_day d{year{jetzt.date.year}, month{unsigned(jetzt.date.month)},
                     day{unsigned(jetzt.date.day)}};
    AddWorkingDays(d, vorlauf);
    AusfuehrenAm = {int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))};
    return true;
}

bool TdmSEPALastschrift::BuildSEPALastschriftArray(TSepaMandatsTyp typ) {
    // Cleared before any check, so a refused build leaves an empty array and not the debits of an
    // earlier one.
    SEPALastschriftArray.clear();
    if (!qrAbsender_.isOpen() || qrAbsender_.isEmpty() || istLeer(qrAbsender_.value("IBAN"))) {
        dlg_.hinweis("Es konte keine Absenderbank ermittelt werden!");
        return false;
    }
    TBankDaten bank;
    bank.IBAN = qrAbsender_.value("IBAN").asStringOr("");
    bank.BIC = qrAbsender_.value("BIC").asStringOr("");
    bank.Inhaber = qrAbsender_.value("KONTOINHABER").asStringOr("");
    bank.Bank = qrAbsender_.value("BANKNAME").asStringOr("");
    SplitGermanIBAN(bank.IBAN, bank.BLZ, bank.KTO);
    db::Dataset& einst = dm_.qrEinstellungen();
    bank.CI = einst.isEmpty() ? std::string() : einst.value("CI").asStringOr("");
    // Without a creditor identifier (or with a malformed one) every bank returns the
    // whole file: no run is started for it.
    constexpr const char* kWo =
        "Bitte tragen Sie sie unter „Einstellungen“, Reiter „Belege“, Feld „Gläubiger-ID "
        "(CI):“ ein.";
    if (ymo::text::trim(bank.CI).empty()) {
        dlg_.hinweis(
            std::string("Die Gläubiger-Identifikationsnummer (CI) des Lastschrifteinzugs fehlt; "
                        "ohne sie nimmt keine Bank die Lastschriften an. ") +
            kWo);
        return false;
    }
    if (const std::string fehler = GlaeubigerIdFehler(bank.CI); !fehler.empty()) {
        dlg_.hinweis("Die Gläubiger-Identifikationsnummer (CI) „" + bank.CI + "“ ist ungültig. " +
                     fehler + " " + kWo);
        return false;
    }

    // An invoice without a valid mandate for its account is not debited; it stays
    // open and is offered again by the next run.
    for (const auto& b : offeneBelege()) {
        Mandat m;
        if (!checkMandate(typ, b, m))
            continue;
        TSEPALastschriftRecord r;
        r.ID = b[cBelegId].asInt64();
        r.AbsenderKontoInhaber = bank.Inhaber;
        r.AbsenderBLZ = bank.BLZ;
        r.AbsenderKTO = bank.KTO;
        r.AbsenderBIC = bank.BIC;
        r.AbsenderIBAN = bank.IBAN;
        r.AbsenderCI = bank.CI;
        // The mandate's account holder goes first; the name on the invoice stands in only when the
        // mandate has none.
        r.EmpfaengerKontoInhaber = istLeer(m.kontoinhaber)
                                       ? b[cVorname].asStringOr("") + " " + b[cNamen].asStringOr("")
                                       : m.kontoinhaber.asString();
        // Kept for markiere, which updates exactly the mandate that this debit was built on
        // instead of searching again.
        r.EmpfaengerMandatID = m.id.asInt64();
        r.EmpfaengerMandatsNr = m.mandatnr.asStringOr("");
        r.EmpfaengerSeq = static_cast<int>(m.seq.asInt64Or(1));
        if (!m.gueltigVon.isNull())
            r.EmpfaengerMandatGueltigAb = m.gueltigVon.asDate();
        SplitGermanIBAN(b[cIban].asString(), r.EmpfaengerBLZ, r.EmpfaengerKTO);
        r.EmpfaengerBIC = b[cBic].asString();
        r.EmpfaengerIBAN = b[cIban].asString();
        r.Verwendungszweck = b[cZweck].asStringOr("");
        r.Betrag = b[cBetrag].asDecimal();
        SEPALastschriftArray.push_back(std::move(r));
    }
    if (SEPALastschriftArray.empty()) {
        dlg_.hinweis("Keine Daten zur Erzeugen einer Sepa.xml Datei!");
        return false;
    }
    return true;
}

bool TdmSEPALastschrift::CreateSEPALastschrift(TSepaMandatsTyp typ, const db::Date& AusfuehrenAm) {
    if (!BuildSEPALastschriftArray(typ))
        return false;
    return RunSEPALastschrift(AusfuehrenAm);
}

void TdmSEPALastschrift::WriteLastschriftIni(const fs::path& csv) {
    // Only the two keys change; every other byte of the installed file stays.
    IniFile ini(SepaFolder() / "Lastschrift.ini");
    // Both keys reach the disk with the single save below, so the file is not written with a new
    // input name beside an old output name.
    ini.setAutoSave(false);
    fs::path xml = csv;
    xml.replace_extension(".xml");
    ini.writeString("SEPA", "Input-File", csv.string());
    ini.writeString("SEPA", "XML-Datei-Last", xml.string());
    ini.save();
}

bool TdmSEPALastschrift::WriteLastschriftCsv(const fs::path& csv, const db::Date& ausfuehrenAm) {
    std::error_code ec;
    // The error code is ignored because a file that is not there is the normal case.
    fs::remove(csv, ec);
    std::vector<std::string> zeilen;
    for (const auto& r : SEPALastschriftArray)
        zeilen.push_back(LastschriftZeile(r, ausfuehrenAm));
    // The lines go to a temporary name and are renamed when complete, so the CSV name never stands
    // for a half-written file.
    fs::path tmp = csv;
    tmp += ".tmp";
    ymo::text::writeLines(tmp, zeilen, ymo::text::Encoding::Cp1252);
    fs::rename(tmp, csv);
    return fs::exists(csv);
}

bool TdmSEPALastschrift::CheckLastschriftLog(const fs::path& xml) {
    const fs::path log = SepaFolder() / kLog;
    if (!fs::exists(log)) {
        dlg_.hinweis(
            "KlarzahlBatch.log nicht vorhanden.\r\nWarscheinlich hat etwas nicht "
            "funktioniert.");
        return false;
    }
    // Both log lines are required: the one that reports no faulty debits and the one with the
    // count. The count starts at -1, which can never equal the array's size, so a log without that
    // line fails.
    bool keinFehler = false;
    long umgesetzt = -1;
    for (const std::string& z : ymo::text::readLines(log)) {
        if (z == "0 Lastschriften war(en) fehlerhaft.")
            keinFehler = true;
        // For a line such as "1.200 Lastschriften wurde(n) erfolgreich umgesetzt." the text up to
        // the first blank, "1.200", is read as 1200. If several lines match, the last one counts.
        const std::string ende = " wurde(n) erfolgreich umgesetzt.";
        if (z.size() > ende.size() && z.compare(z.size() - ende.size(), ende.size(), ende) == 0 &&
            z.find("Lastschrift") != std::string::npos)
            umgesetzt = AnzahlDesKonverters(z.substr(0, z.find(' ')));
    }
    std::error_code ec;
    const bool xmlDa = fs::is_regular_file(xml, ec) && fs::file_size(xml, ec) > 0;
    // The log line alone is not enough: a run that converted fewer debits than were
    // handed over, or left no XML, has not done its work.
    return keinFehler && xmlDa && umgesetzt == static_cast<long>(SEPALastschriftArray.size());
}

bool TdmSEPALastschrift::RewriteResultProtocolHeading(int n) {
    const fs::path datei = SepaFolder() / kErgebnis;
    if (!fs::exists(datei)) {
        dlg_.hinweis(
            "ErgebnisLast.txt nicht vorhanden.\r\nWarscheinlich hat etwas nicht "
            "funktioniert.");
        return false;
    }
    std::vector<std::string> zeilen = ymo::text::readLines(datei);
    const std::string kopf = "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN";
    // Only the first heading is replaced, and whatever followed it on the line is kept behind the
    // number: package 42 starts with "SEPA-PAKET-NR 42". Without a heading the file stays
    // untouched and the run stops before anything is marked.
    for (std::string& z : zeilen)
        if (z.compare(0, kopf.size(), kopf) == 0) {
            z = "SEPA-PAKET-NR " + std::to_string(n) + "    " +
                (z.size() > kopf.size() ? z.substr(kopf.size()) : std::string());
            fs::path tmp = datei;
            tmp += ".tmp";
            ymo::text::writeLines(tmp, zeilen, ymo::text::Encoding::Cp1252);
            fs::rename(tmp, datei);
            return true;
        }
    dlg_.hinweis(
        "Im Ergebnisprotokoll ErgebnisLast.txt fehlt die Überschrift der Umsetzung. Der "
        "Lauf wird abgebrochen; keine Rechnung wurde gekennzeichnet.");
    return false;
}

// Returns the archived XML's path, or an empty path when the CSV is gone; the caller then opens no
// folder. Other file errors are thrown, at a point where the invoices are already marked.
fs::path TdmSEPALastschrift::ArchiveLastschriftFiles(const fs::path& csv) {
    const fs::path archiv = dm_.getArchivDir("SEPA/Lastschriften");
    const std::string stamm = csv.stem().string();
    fs::path xml = csv;
    xml.replace_extension(".xml");
    const fs::path ergebnis = SepaFolder() / kErgebnis;
    if (!fs::exists(csv))
        return {};
    // First the complete archive (zip and XML, each written whole under its own name),
    // only then the run's files leave the SEPA folder.
    {
        zip::ZipWriter z(archiv / (stamm + ".zip"));
        z.addFile(csv, csv.filename().string());
        z.addFile(xml, xml.filename().string());
        z.addFile(ergebnis, kErgebnis);
        z.close();
    }
    const fs::path xmlArchiv = archiv / (stamm + ".xml");
    fs::path tmp = xmlArchiv;
    tmp += ".tmp";
    // Copying also works when the archive lies on another volume, where a rename would fail; the
    // rename that follows stays within the archive folder.
    fs::copy_file(xml, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, xmlArchiv);
    for (const fs::path& p : {csv, xml, ergebnis})
        fs::remove(p);
    return xmlArchiv;
}

void TdmSEPALastschrift::markiere(const db::Date& ausfuehrenAm) {
    const Ebene e = ebeneVon(dm_.LizenzTyp());
    const db::Date heute = dm_.now().date;
    db::Connection& c = dm_.FDConnection1();
    // Invoices and mandates change in one transaction, so no invoice is marked while its mandate
    // still looks unused.
    db::inTransaction(c, [&] {
        for (const auto& r : SEPALastschriftArray) {
            c.execute(
                "UPDATE BELEGE SET SEPAEXPORTDATUM = :HEUTE, SEPAPAKETNR = :N WHERE "
                "BELEGID = :ID",
                {{"HEUTE", heute}, {"N", SepaPaketNr}, {"ID", r.ID}});
            // A first debit makes the mandate recurring; a one-off or final mandate
            // has served its purpose and ends.
            if (e.mandatUpdate)
                c.execute(e.mandatUpdate, {{"AM", ausfuehrenAm},
                                           {"ENDE", tagDavor(heute)},
                                           {"ID", r.EmpfaengerMandatID}});
        }
    });
}

// Returns false at each refusal or failure before the marking, which leaves the invoices open for
// the next run. Errors of the file system and the database are not caught here and reach the
// caller.
bool TdmSEPALastschrift::RunSEPALastschrift(const db::Date& AusfuehrenAm) {
    const std::string frage =
        "Es wird nun die SEPA-Datei mit den Lastschriften erzeugt.\r\nDas Paket enhält " +
        std::to_string(SEPALastschriftArray.size()) +
        " Positionen.\r\n\r\nBegünstigter: " + qrAbsender_.value("KONTOINHABER").asStringOr("") +
        "\r\nBank: " + qrAbsender_.value("BANKNAME").asStringOr("") +
        "\r\nBIC: " + qrAbsender_.value("BIC").asStringOr("") +
        "\r\nIBAN: " + qrAbsender_.value("IBAN").asStringOr("") +
        "\r\n\r\nSind Sie damit einverstanden?";
    if (!dlg_.frage(frage))
        return false;
    const fs::path sepa = SepaFolder();
    fs::create_directories(sepa);
    // The number comes from a database generator and is used up even if the run is abandoned
    // later, so gaps are normal and file names do not repeat.
    SepaPaketNr =
        static_cast<int>(dm_.FDConnection1()
                             .scalar("SELECT NEXT VALUE FOR GEN_SEPAPAKET_NR FROM RDB$DATABASE")
                             .asInt64());
    const int n = SepaPaketNr;
    // The SEPA folder's fixed file names are shared with every session of this program
    // folder and with the IBAN conversion: one run at a time, to its end.
    TKonvertSperre sperre(sepa);
    const fs::path csv = sepa / ("Lastschrift" + std::to_string(n) + ".csv");
    fs::path xml = csv;
    xml.replace_extension(".xml");
    // Leftovers must go before the converter starts: an old log or protocol with the same fixed
    // name could otherwise be taken for the answer to this run.
    for (const fs::path& alt : {csv, xml, sepa / kErgebnis, sepa / kFehler, sepa / kLog,
                                sepa / fs::path("Process.txt")}) {
        std::error_code ec;
        fs::remove(alt, ec);
    }
    WriteLastschriftIni(csv);
    if (!WriteLastschriftCsv(csv, AusfuehrenAm))
        return false;
    if (fs::file_size(csv) == 0) {
        dlg_.hinweis("Die Lastschriftdatei ist 0 Bytes groß. Vorgang wird abgebrochen!");
        return false;
    }

    proc::Command cmd;
    cmd.program = sepa / "Zahllauf";
    cmd.arguments = {"Lastschrift.ini"};
    cmd.workingFolder = sepa;
    std::optional<int> ende;
    try {
        // Events are processed during the wait so that the windows keep responding. An empty
        // result means the time limit was reached, which is handled apart from a program that
        // could not be started.
        ende = proc::runAndWaitAtMost(cmd, zeitLimit_, [] { uiServices().processEvents(); });
    } catch (const proc::StartError&) {
        dlg_.fehler(
            "Das Umwandlungsprogramm „Zahllauf“ wurde im Ordner SEPA nicht gefunden. Es "
            "wurde keine Lastschrift erzeugt.");
        return false;
    }
    if (!ende) {
        dlg_.fehler(
            "Das Umwandlungsprogramm „Zahllauf“ hat nicht rechtzeitig geantwortet und "
            "wurde beendet. Es wurde keine Rechnung gekennzeichnet.");
        return false;
    }
    if (!CheckLastschriftLog(xml)) {
        // A missing log was already reported by CheckLastschriftLog; the error report is offered
        // only when the log exists but does not confirm the run.
        if (fs::exists(sepa / kLog)) {
            dlg_.fehler("Es gibt Probleme.\r\nEs folgt ein Fehlerbericht");
            if (dlg_.oeffne)
                dlg_.oeffne(sepa / kFehler);
        }
        return false;
    }
    if (!RewriteResultProtocolHeading(n))
        return false;
    if (dlg_.vorschau)
        dlg_.vorschau(n);
    // The last point of return: a No leaves invoices and mandates unchanged, although the
    // converter has already written its XML.
    if (!dlg_.frage("Alle Rechnungen werden als SEPA-Exportier mit der ID " + std::to_string(n) +
                    " gekennzeichnet."))
        return false;
    // Marked first: an archive step that fails then leaves marked invoices with the
    // run's files still in the SEPA folder, never an archived run whose invoices
    // the next run would debit again.
    markiere(AusfuehrenAm);
    const fs::path xmlArchiv = ArchiveLastschriftFiles(csv);
    // By now the run is marked and archived, so a leftover that cannot be deleted is ignored; the
    // next run clears most of these names again before it starts.
    for (const char* weg : {"FehlerLast.txt", kFehler, kLog, "Process.txt"}) {
        std::error_code ec;
        fs::remove(sepa / weg, ec);
    }
    if (dlg_.oeffne && !xmlArchiv.empty())
        dlg_.oeffne(xmlArchiv.parent_path());
    return true;
}

}  // namespace ymo::client::billing
