/*
 * Lists the members of one club who reach one of the given ages in the current year, and exports
 * that list as a semicolon-separated Windows-1252 file. The typed ages are checked and parsed
 * first; erstellen then looks up the club by its number and uses the found ID to query its
 * members. Both results are held in memory as datasets, which the CSV functions read without
 * further database access. The last selection is kept in an INI file in the program directory.
 */
#include "client/evaluations/GeburtstagsListe.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "client/core/Utf8CodePoints.h"
#include "platform/db/Macro.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace ymo::client::auswertung {

namespace {

// An age this large matches no birth year; longer digit strings are held at it
// instead of overflowing.
constexpr std::int64_t kKeinJahrgang = 100000;

// The membership status as fixed SQL conditions. A member who entered today
// counts under "nur aktive" and under "nur ausgetretene" alike.
const char* statusBedingung(MitgliederStatus s) {
    // With a clock in 2024, a leaving date of 31.03.2024 still counts as active, while 31.12.2023
    // counts as left. Without a leaving date, a member appears among those who left only through
    // an entry date of today or later. The parameters differ per case, and erstellen has to bind
    // exactly those present.
    switch (s) {
        case MitgliederStatus::nurAktive:
            return "M.EINTRITTVEREIN <= :HEUTE AND (M.AUSTRITTVEREIN IS NULL OR "
                   "M.AUSTRITTVEREIN >= :JAHRESBEGINN)";
        case MitgliederStatus::alleMitglieder:
            return "1 = 1";
        case MitgliederStatus::nurAusgetretene:
            return "(M.EINTRITTVEREIN >= :HEUTE OR M.AUSTRITTVEREIN < :JAHRESBEGINN)";
    }
    // A value outside the enum selects nobody rather than everybody.
    return "1 = 0";
}

// The first contact of a kind (1 private phone, 2 private mobile); contacts the
// user deleted are gone for the list as well.
std::string ersterKontakt(int typ) {
    // The lowest KONTAKTID wins when several contacts of the kind exist; without one the subquery
    // yields NULL and the member stays in the list.
    return "(SELECT FIRST 1 K.KONTAKT FROM KONTAKTE K WHERE K.PERSONID = P.PERSONID AND "
           "K.KONTAKTTYP = " +
           std::to_string(typ) + " AND K.GELOESCHT = 0 ORDER BY K.KONTAKTID)";
}

std::string listeSql(MitgliederStatus s) {
    // The inner query computes LEBENSALTER so that the outer one can filter and sort by this name.
    // It is the age reached during the year, whether or not the birthday has passed: 2024 minus
    // birth year 1974 gives 50 from January on. ALTER is a reserved word and therefore quoted.
    // !ALTERSLISTE is a macro replaced by the age condition before the statement runs.
    return "SELECT R.PERSONID, R.NAMEN, R.VORNAME, R.GEBURTSDATUM, R.TITEL, R.GESCHLECHT, "
           "R.STRASSE, R.PLZ, R.ORT, R.LANDESKENNZEICHEN, R.EINTRITTVEREIN, R.AUSTRITTVEREIN, "
           "R.LEBENSALTER AS \"ALTER\", R.TELEFON, R.MOBIL FROM (SELECT P.PERSONID, P.NAMEN, "
           "P.VORNAME, P.GEBURTSDATUM, P.TITEL, P.GESCHLECHT, P.STRASSE, P.PLZ, P.ORT, "
           "P.LANDESKENNZEICHEN, M.EINTRITTVEREIN, M.AUSTRITTVEREIN, CAST(:JAHR AS INTEGER) - "
           "EXTRACT(YEAR FROM P.GEBURTSDATUM) AS LEBENSALTER, " +
           ersterKontakt(1) + " AS TELEFON, " + ersterKontakt(2) +
           " AS MOBIL FROM MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE "
           "M.VEREINID = :VEREINID AND P.VERSTORBENAM IS NULL AND " +
           statusBedingung(s) + ") R WHERE !ALTERSLISTE ORDER BY R.LEBENSALTER, R.NAMEN, R.VORNAME";
}

// A club number typed into the field: digits only (blanks around them allowed).
std::optional<int> vereinsNummer(const std::string& text) {
    const std::string t = text::trim(text);
    // Nine digits give at most 999999999, which fits an int, so stoi below cannot overflow.
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::stoi(t);
}

// Copies the complete result into the dataset. The field definitions are fetched before the
// statement is closed, and they are loaded even when there are no rows.
void laden(db::Dataset& ziel, db::Statement& st) {
    st.execute();
    std::vector<std::vector<db::Value>> rows;
    const size_t n = st.fieldCount();
    while (st.fetch()) {
        std::vector<db::Value> row;
        row.reserve(n);
        for (size_t i = 0; i < n; ++i)
            row.push_back(st.value(i));
        rows.push_back(std::move(row));
    }
    std::vector<db::FieldDef> defs = st.fields();
    st.close();
    ziel.load(std::move(defs), std::move(rows));
}

std::string anzeigeText(const db::Value& v) {
    if (v.isNull())
        return {};
    if (v.isDate())
        return v.asDate().toGerman();
    return v.asString();
}

// One value as one field: the separator and line breaks would split the record.
std::string feld(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // "a;b", CR LF, "c" becomes "a b c": the CR is skipped and the LF supplies the blank. A CR
        // on its own still becomes a blank.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;  // CR LF is one line break, one blank
        out += (c == ';' || c == '\r' || c == '\n') ? ' ' : c;
    }
    return out;
}

constexpr const char* kSektion = "frAuswertungen";
constexpr const char* kStatusSchluessel = "rgMitglieder.ItemIndex";
constexpr const char* kGeburtstageSchluessel = "teGeburtstage.Text";

}  // namespace

// Accepts one or more numbers separated by commas, with blanks only around the commas. "18, 20"
// passes; an empty text, "18,", "1 8" and a leading blank do not.
bool PasstGeburtstageMaske(const std::string& text) {
    static const std::regex mask(R"(\d+(\s*,\s*\d+)*)");
    return std::regex_match(text, mask);
}

std::vector<std::int64_t> LeseGeburtstage(const std::string& text) {
    if (!PasstGeburtstageMaske(text))
        throw std::invalid_argument(kGeburtstageUngueltig);
    std::vector<std::int64_t> alter;
    std::int64_t n = -1;
    // The appended comma closes the last number, so it needs no handling after the loop.
    for (char c : text + ",") {
        if (c >= '0' && c <= '9') {
            // Clamping at every digit keeps the product small: from 100000, another 9 gives
            // 1000009 and falls back to 100000.
            n = std::min(kKeinJahrgang, (n < 0 ? 0 : n) * 10 + (c - '0'));
        } else if (c == ',') {
            // The mask guarantees digits before each comma, so the -1 marker is never stored.
            // Duplicates and the typed order are kept.
            alter.push_back(n);
            n = -1;
        }
    }
    return alter;
}

const std::vector<std::string>& GeburtstagsListeSpalten() {
    static const std::vector<std::string> spalten = {
        "PERSONID",       "NAMEN",          "VORNAME", "GEBURTSDATUM", "TITEL",
        "GESCHLECHT",     "STRASSE",        "PLZ",     "ORT",          "LANDESKENNZEICHEN",
        "EINTRITTVEREIN", "AUSTRITTVEREIN", "ALTER",   "TELEFON",      "MOBIL"};
    return spalten;
}

GeburtstagsListe::GeburtstagsListe(db::Connection& connection, Clock heute)
    : conn_(connection), heute_(std::move(heute)) {}

void GeburtstagsListe::erstellen(const std::string& vereinNr, MitgliederStatus status,
                                 const std::vector<std::int64_t>& alter) {
    // Both old results go first, so a query that throws cannot leave the previous club's list on
    // display.
    schliessen();
    // The clock is read once, so the year, today and the start of the year agree even if midnight
    // passes during the queries.
    const db::Date heute = heute_();
    // No number finds no club; the queries still run, so the list has its columns.
    const std::optional<int> nr = vereinsNummer(vereinNr);
    db::Statement v(conn_,
                    "SELECT VEREINID, VEREINNR, VEREINNAME, STRASSE, PLZ, ORT FROM VEREINE WHERE "
                    "VEREINNR = :VEREINNR");
    // A NULL parameter equals no VEREINNR, which gives an empty result; the NULL club ID derived
    // from that empties the member query in the same way.
    v.set("VEREINNR", nr ? db::Value(*nr) : db::Value());
    laden(verein_, v);
    const db::Value vereinId = verein_.isEmpty() ? db::Value() : verein_.value("VEREINID");

    std::vector<db::Value> werte(alter.begin(), alter.end());
    db::Statement q(conn_, listeSql(status),
                    {{"ALTERSLISTE", db::Where().in("LEBENSALTER", werte).conditions()}});
    q.set("JAHR", heute.year);
    q.set("VEREINID", vereinId);
    // The condition for all members contains neither date parameter, so each is set only where the
    // chosen SQL has it.
    if (q.paramIndex("HEUTE") >= 0)
        q.set("HEUTE", heute);
    if (q.paramIndex("JAHRESBEGINN") >= 0)
        q.set("JAHRESBEGINN", db::Date{heute.year, 1, 1});
    laden(zeilen_, q);
}

void GeburtstagsListe::schliessen() {
    zeilen_.close();
    verein_.close();
}

// Every field, the last one included, ends with a semicolon, in the header as in the records. A
// dataset that is not open yields the header line alone.
std::string GeburtstagsListeCsv(db::Dataset& zeilen) {
    const auto& spalten = GeburtstagsListeSpalten();
    std::string utf8;
    for (const std::string& s : spalten)
        utf8 += s + ";";
    utf8 += "\r\n";
    if (zeilen.isOpen())
        for (const auto& row : zeilen.rows()) {
            for (const std::string& s : spalten) {
                const int i = zeilen.fieldIndex(s);
                const db::Value& v = i < 0 ? db::Value() : row[static_cast<size_t>(i)];
                // Any non-zero number becomes M, zero becomes W, and NULL leaves the field empty.
                if (s == "GESCHLECHT")
                    utf8 += v.isNull() ? ";" : (v.asInt64() != 0 ? "M;" : "W;");
                else
                    utf8 += feld(anzeigeText(v)) + ";";
            }
            utf8 += "\r\n";
        }
    // Decoding first turns a broken byte into a replacement character: the export
    // writes every record, a character without a Windows-1252 byte becomes "?".
    const std::vector<char32_t> zeichen = decodeUtf8(utf8);
    return text::utf8ToCp1252(encodeUtf8(std::u32string_view(zeichen.data(), zeichen.size())), '?');
}

void SchreibeGeburtstagsListeCsv(db::Dataset& zeilen, const fs::path& datei) {
    const std::string bytes = GeburtstagsListeCsv(zeilen);
    // The temporary file lies in the target's own directory, so the rename stays within one file
    // system and replaces an existing export in one step. The process ID keeps two running
    // programs from writing to the same temporary file.
    const fs::path tmp =
        datei.parent_path() / (datei.filename().string() + ".tmp" + std::to_string(::getpid()));
    try {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the check brings out errors of buffered data, such as a full disk, while
        // the old export is still untouched.
        out.flush();
        if (!out)
            throw std::runtime_error("");
        out.close();
        fs::rename(tmp, datei);
    } catch (const std::exception&) {
        // The error_code overload keeps a failed removal from replacing the message below, which
        // is the one the caller gets for every failure caught here.
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("Die Datei \"" + datei.string() +
                                 "\" kann nicht geschrieben werden.");
    }
}

AuswertungenEinstellungen LadeAuswertungenEinstellungen(const fs::path& programDir) {
    AuswertungenEinstellungen e;
    try {
        IniFile ini(programDir / "Auswertungen.ini");
        const long long i = ini.readInteger(kSektion, kStatusSchluessel, 0);
        // An index outside 0 to 2 is ignored and the status keeps its default, so no invalid enum
        // value reaches the query.
        if (i >= 0 && i <= 2)
            e.status = static_cast<MitgliederStatus>(i);
        e.geburtstage = ini.readString(kSektion, kGeburtstageSchluessel, kStandardGeburtstage);
    } catch (const std::exception&) {
        // An unreadable file gives the defaults; the next close writes it anew.
    }
    return e;
}

void SpeichereAuswertungenEinstellungen(const fs::path& programDir,
                                        const AuswertungenEinstellungen& e) {
    IniFile ini(programDir / "Auswertungen.ini");
    ini.writeInteger(kSektion, kStatusSchluessel, static_cast<int>(e.status));
    ini.writeString(kSektion, kGeburtstageSchluessel, e.geburtstage);
}

}  // namespace ymo::client::auswertung
