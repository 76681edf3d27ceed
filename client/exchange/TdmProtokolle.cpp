/*
 * Turns the person rows of a download into notices for the local club or district.
 * WriteObenNachUntenToDo looks up each received person in the local tables, skips those outside
 * the licence holder's club or district, and then applies the checks of the table being delivered.
 * Most of these checks set a received value against the stored one, so they find something only
 * while the local tables still hold the old state. What they find goes through fill for the names
 * and insertToDo for the length limit, and changed names or birth dates also leave a history row.
 */
#include "client/exchange/TdmProtokolle.h"

#include <optional>

namespace ymo::exchange {

namespace db = ymo::db;

std::optional<size_t> RowFieldIndex(const db::JsonRows& rows, const std::string& name) {
    for (size_t i = 0; i < rows.fields.size(); ++i)
        if (rows.fields[i].name == name)
            return i;
    return std::nullopt;
}

// Counts characters by their lead bytes: continuation bytes (10xxxxxx) are skipped, so the cut
// never falls inside a character. The limit is tested when a further character begins, so a text
// of exactly maxChars comes back whole. "Größe" with maxChars 3 stops at byte 4, the start of "ß",
// and yields "Grö", which is 3 characters in 4 bytes.
std::string CutUtf8(const std::string& text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == maxChars)
            return text.substr(0, i);
        ++chars;
    }
    return text;
}

namespace {

// Counted in characters, not bytes: an umlaut takes two bytes in UTF-8 but uses up only one of the
// 255.
constexpr size_t kToDoTextLength = 255;

// A column that the row set does not carry reads as a null Value, so callers need no separate test
// for it.
db::Value field(const db::JsonRows& rows, const std::vector<db::Value>& row,
                const std::string& name) {
    auto i = RowFieldIndex(rows, name);
    return i ? row[*i] : db::Value();
}

void insertToDo(db::Connection& c, const std::string& text, const db::Value& personId,
                const db::Date& today) {
    c.execute(
        "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, REFERENZTYP, REFERENZID) "
        "VALUES (3, :TEXT, :HEUTE, 1, :PERSONID)",
        {{"TEXT", CutUtf8(text, kToDoTextLength)}, {"HEUTE", today}, {"PERSONID", personId}});
}

// Works from left to right: once the first "%s" is replaced, the second search finds the next one.
// The text must contain two of them, because replace throws std::out_of_range when find has no
// hit.
std::string fill(std::string text, const std::string& namen, const std::string& vorname) {
    text.replace(text.find("%s"), 2, namen);
    text.replace(text.find("%s"), 2, vorname);
    return text;
}

}  // namespace

void WriteObenNachUntenToDo(db::Connection& c, const ymo::client::TLizenzRec& lizenz,
                            TPersonenTablesEnum PersonTable, const db::JsonRows& rows,
                            const db::Date& today) {
    if (PersonTable == etKONTAKTE || PersonTable == etPASSDATENZV)
        return;
    // The LEFT JOIN keeps persons without a first club in the result; with an inner join they
    // would look like unknown persons and be skipped below.
    db::Statement person(c,
                         "SELECT P.NAMEN, P.VORNAME, P.GESCHLECHT, P.GEBURTSDATUM, "
                         "P.ERSTVEREINID, P.VERSTORBENAM, V.GAUID FROM PERSONEN P "
                         "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID "
                         "WHERE P.PERSONID = :PERSONID");
    for (const auto& row : rows.rows) {
        const db::Value personId = field(rows, row, "PERSONID");
        if (personId.isNull())
            continue;
        person.set("PERSONID", personId);
        person.execute();
        // A person not yet stored here has nothing to compare with, so a first delivery writes no
        // notice.
        if (!person.fetch())
            continue;
        const db::Value namen = person.value(0), vorname = person.value(1),
                        geschlecht = person.value(2), geburtsdatum = person.value(3),
                        erstverein = person.value(4), verstorben = person.value(5),
                        gau = person.value(6);
        person.close();
        bool relevant = true;
        // The club decides before the district, and both are tested on the local first club, not
        // the received one. With VereinID 12, a person whom the server moves from club 12 to 15 is
        // still reported; one who moves from 15 to 12 is not. With neither number set, every
        // locally known person counts.
        if (lizenz.VereinID >= 1)
            relevant = !erstverein.isNull() && erstverein.asInt64() == lizenz.VereinID;
        else if (lizenz.GauID >= 1)
            relevant = !gau.isNull() && gau.asInt64() == lizenz.GauID;
        if (!relevant)
            continue;
        const std::string n = namen.isNull() ? "" : namen.text();
        const std::string v = vorname.isNull() ? "" : vorname.text();

        if (PersonTable == etPERSONEN) {
            std::vector<std::string> lines;
            const db::Value sNamen = field(rows, row, "NAMEN"),
                            sVorname = field(rows, row, "VORNAME"),
                            sGeburtsdatum = field(rows, row, "GEBURTSDATUM");
            // A changed GESCHLECHT alone does not get here; it is only recorded along with a
            // change of name or birth date.
            if (!(sNamen == namen) || !(sVorname == vorname) || !(sGeburtsdatum == geburtsdatum)) {
                lines.push_back(
                    fill("Achtung: Änderung in kritischen Feldern bei %s %s! Passantrag notwendig",
                         n, v));
                // The NEU columns come from the received row and the ALT columns from the local
                // person read above. After a merge both would be equal and the old values lost.
                c.execute(
                    "INSERT INTO PERSONENHISTORY (PERSONID, NAMENNEU, VORNAMENEU, "
                    "GESCHLECHTNEU, GEBURTSDATUMNEU, NAMENALT, VORNAMEALT, GESCHLECHTALT, "
                    "GEBURTSDATUMALT, GEAENDERTAM, BEMERKUNG, UEBERTRAGEN) VALUES (:PERSONID, "
                    ":NAMENNEU, :VORNAMENEU, :GESCHLECHTNEU, :GEBURTSDATUMNEU, :NAMENALT, "
                    ":VORNAMEALT, :GESCHLECHTALT, :GEBURTSDATUMALT, :HEUTE, 'Import', 0)",
                    {{"PERSONID", personId},
                     {"NAMENNEU", sNamen},
                     {"VORNAMENEU", sVorname},
                     {"GESCHLECHTNEU", field(rows, row, "GESCHLECHT")},
                     {"GEBURTSDATUMNEU", sGeburtsdatum},
                     {"NAMENALT", namen},
                     {"VORNAMEALT", vorname},
                     {"GESCHLECHTALT", geschlecht},
                     {"GEBURTSDATUMALT", geburtsdatum},
                     {"HEUTE", db::Timestamp{today, {}}}});
            }
            if (!(field(rows, row, "ERSTVEREINID") == erstverein))
                lines.push_back(fill("Achtung: Änderung der Erstmitgliedschaft bei %s %s!", n, v));
            if (!(field(rows, row, "VERSTORBENAM") == verstorben))
                lines.push_back(fill("Achtung: Änderung bei \"Verstorben am\" bei %s %s!", n, v));
            std::string text;
            // One person gets one to-do with up to three lines. The length limit applies to the
            // joined text, so the last line is the first to be cut.
            for (const auto& l : lines)
                text += (text.empty() ? "" : "\r\n") + l;
            if (!text.empty())
                insertToDo(c, text, personId, today);
        } else if (PersonTable == etPASSDATEN) {
            const db::Value status = field(rows, row, "PASSSTATUS");
            if (!status.isNull() && status.asInt64() == 3)
                insertToDo(c, fill("Achtung: Passantrag von %s %s wurde abgelehnt!!", n, v),
                           personId, today);
        } else if (PersonTable == etMITGLIEDSCHAFTEN) {
            // No local row with this ID means that the membership is new. This relies on the
            // received rows not having been stored yet.
            if (c.scalar("SELECT 1 FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :ID",
                         {{"ID", field(rows, row, "MITGLIEDSCHAFTID")}})
                    .isNull())
                insertToDo(
                    c, fill("Achtung: Es wurde eine neue Mitgliedschaft angelegt für %s %s", n, v),
                    personId, today);
        }
    }
}

}  // namespace ymo::exchange
