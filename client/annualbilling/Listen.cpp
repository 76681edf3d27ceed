/*
 * Reads and writes the rows behind the billing windows: the clubs and districts with unbilled
 * memberships, the extra articles, the fee classes and the fee corrections. The two selection
 * lists share one FROM/WHERE text, so they count by the same condition. Results are read by column
 * position, which ties each SELECT list to the loop below it. Corrections can be changed or
 * deleted only while they have no invoice package number; fee classes and extra articles have no
 * such condition.
 */
#include "client/annualbilling/Listen.h"

#include "client/documents/AbrechnungsRechnung.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/Statement.h"

namespace ymo::client::hauptmeldung {

using belege::text;

namespace {

// The memberships the billing counts in the year :J, with their club.
const std::string kOffen = std::string(
                               " FROM MITGLIEDSCHAFTEN M JOIN VEREINE V ON V.VEREINID = "
                               "M.VEREINID") +
                           kMarke + " WHERE" + kOffenImJahr;

}  // namespace

// Expects the caller to have bound all parameters, and a SELECT that yields id, number, name and
// count in exactly this order, since the columns are read by position.
std::vector<AuswahlZeile> auswahlZeilen(db::Statement& s) {
    s.execute();
    std::vector<AuswahlZeile> r;
    while (s.fetch())
        r.push_back({static_cast<int>(s.value(0).asInt64()), static_cast<int>(s.value(1).asInt64()),
                     text(s.value(2)), static_cast<int>(s.value(3).asInt64())});
    return r;
}

namespace {

// Keeps a NULL date apart from a real one, as needed for persons without a recorded birth date.
std::optional<db::Date> datum(const db::Value& v) {
    if (v.isNull())
        return std::nullopt;
    return v.asDate();
}

}  // namespace

// The order is a contract: entry i belongs to `anzahl[i]` in reading as well as in saving. A_SCH
// at index 3, for example, is result column 11 in `offeneKorrekturen`. Reordering the names
// without the users of `anzahl` would put counts into the wrong class.
const char* const kKorrekturSpalten[12] = {"A_S",      "A_JUN",      "A_J",      "A_SCH",
                                           "A_S_HALB", "A_JUN_HALB", "A_J_HALB", "A_SCH_HALB",
                                           "A_EM",     "A_ZM",       "A_D",      "A_SCHJ27"};

db::Date getAbrechnungsDatum(int jahr, const db::Date& heute) {
    return belege::abrechnungsDatum(jahr, heute);
}

std::vector<AuswahlZeile> vereineNeueMitgl(db::Connection& c, int gauId, int jahr) {
    // `kOffen` already ends in a WHERE condition, so the district filter is attached with AND. A
    // club without an open membership yields no group and is therefore missing from the list
    // instead of showing 0.
    db::Statement s(c, "SELECT V.VEREINID, V.VEREINNR, V.VEREINNAME, COUNT(*)" + kOffen +
                           " AND V.GAUID = :G GROUP BY V.VEREINID, V.VEREINNR, V.VEREINNAME "
                           "ORDER BY V.VEREINNR");
    s.set("J", jahr);
    s.set("G", gauId);
    return auswahlZeilen(s);
}

std::vector<AuswahlZeile> gaueNeueMitgl(db::Connection& c, int jahr) {
    // The district join has to stand among the joins, so it is inserted into the finished text
    // before the first " LEFT JOIN". That relies on the shared text containing one: otherwise
    // `find` returns npos and `insert` throws std::out_of_range.
    std::string sql = "SELECT G.GAUID, G.GAUNR, G.GAUNAME, COUNT(*)" + kOffen;
    // The district of the membership's club.
    sql.insert(sql.find(" LEFT JOIN"), " JOIN GAUE G ON G.GAUID = V.GAUID");
    db::Statement s(c, sql + " GROUP BY G.GAUID, G.GAUNR, G.GAUNAME ORDER BY G.GAUNR");
    s.set("J", jahr);
    return auswahlZeilen(s);
}

// Starts with all three flags at 0 and returns the id the database assigned; `zusatzSpeichern`
// needs that id to set the flags.
int zusatzAnlegen(db::Connection& c, int abrechnungsTyp, int artikelId) {
    return static_cast<int>(
        c.scalar("INSERT INTO ABRECHNUNGSZUSATZPOS (ABRECHNUNGSTYP, ARTIKELID, PROVEREIN, PROEM, "
                 "PROZM) VALUES (:T, :A, 0, 0, 0) RETURNING ABRECHNUNGSZUSATZPOSID",
                 {{"T", abrechnungsTyp}, {"A", artikelId}})
            .asInt64());
}

// Writes just the flags; billing type and article stay as they were when the row was created.
void zusatzSpeichern(db::Connection& c, const ZusatzArtikel& z) {
    c.execute(
        "UPDATE ABRECHNUNGSZUSATZPOS SET PROVEREIN = :V, PROEM = :E, PROZM = :Z WHERE "
        "ABRECHNUNGSZUSATZPOSID = :ID",
        {{"V", z.proVerein ? 1 : 0}, {"E", z.proEM ? 1 : 0}, {"Z", z.proZM ? 1 : 0}, {"ID", z.id}});
}

void zusatzLoeschen(db::Connection& c, int id) {
    c.execute("DELETE FROM ABRECHNUNGSZUSATZPOS WHERE ABRECHNUNGSZUSATZPOSID = :ID", {{"ID", id}});
}

std::vector<KlassenZeile> beitragsklassen(db::Connection& c) {
    db::Statement s(c,
                    "SELECT BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, "
                    "ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, GAUANTEILVOLL, "
                    "GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
                    "DSBANTEILHALB FROM BEITRAGSKLASSEN ORDER BY BEITRAGSJAHR DESC, "
                    "BEITRAGSKLASSEID");
    s.execute();
    std::vector<KlassenZeile> r;
    while (s.fetch()) {
        KlassenZeile k;
        k.id = static_cast<int>(s.value(0).asInt64());
        k.jahr = static_cast<int>(s.value(1).asInt64());
        k.klasse = text(s.value(2));
        k.kurz = text(s.value(3));
        k.alterVon = static_cast<int>(s.value(4).asInt64());
        k.alterBis = static_cast<int>(s.value(5).asInt64());
        // The eight amounts follow the six leading columns, so `betrag[2]` comes from column 8,
        // GAUANTEILVOLL. `klasseSpeichern` writes them back in the same order as P0 to P7.
        for (int i = 0; i < 8; ++i)
            k.betrag[i] = s.value(6 + i).asDecimal();
        r.push_back(std::move(k));
    }
    return r;
}

// An id of 0 means a new class and leads to an INSERT; any other id updates that row. Both return
// the id of the row, so the caller can keep it for the next save.
int klasseSpeichern(db::Connection& c, const KlassenZeile& k) {
    std::vector<std::pair<std::string, db::Value>> p = {
        {"J", k.jahr}, {"K", k.klasse}, {"KURZ", k.kurz}, {"V", k.alterVon}, {"B", k.alterBis}};
    const char* namen[8] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
    // Amounts are brought to two decimal places before binding, for both statements.
    for (int i = 0; i < 8; ++i)
        p.emplace_back(namen[i], k.betrag[i].rescaled(2));
    if (k.id == 0)
        return static_cast<int>(
            c.scalar("INSERT INTO BEITRAGSKLASSEN (BEITRAGSJAHR, BEITRAGSKLASSE, "
                     "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
                     "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, "
                     "DSBANTEILVOLL, DSBANTEILHALB) VALUES (:J, :K, :KURZ, :V, :B, :P0, :P1, :P2, "
                     ":P3, :P4, :P5, :P6, :P7) RETURNING BEITRAGSKLASSEID",
                     p)
                .asInt64());
    // Added only now because the INSERT has no :ID parameter. Unlike the INSERT, the UPDATE also
    // sets UEBERTRAGEN to 1.
    p.emplace_back("ID", k.id);
    c.execute(
        "UPDATE BEITRAGSKLASSEN SET BEITRAGSJAHR = :J, BEITRAGSKLASSE = :K, BEITRAGSKLASSEKURZ = "
        ":KURZ, ALTERVON = :V, ALTERBIS = :B, BEITRAGSSATZVOLL = :P0, BEITRAGSSATZHALB = :P1, "
        "GAUANTEILVOLL = :P2, GAUANTEILHALB = :P3, BEZIRKANTEILVOLL = :P4, BEZIRKANTEILHALB = "
        ":P5, DSBANTEILVOLL = :P6, DSBANTEILHALB = :P7, UEBERTRAGEN = 1 WHERE BEITRAGSKLASSEID = "
        ":ID",
        p);
    return k.id;
}

void klasseLoeschen(db::Connection& c, int id) {
    c.execute("DELETE FROM BEITRAGSKLASSEN WHERE BEITRAGSKLASSEID = :ID", {{"ID", id}});
}

// Lists corrections whose RECHNUNGSPAKETNR is NULL, that is, not yet billed. The pass number comes
// from a subquery that must deliver a single value, hence FIRST 1: a person with several passes of
// status 1 would otherwise make the query fail. With no ORDER BY in it, which of those passes
// appears is not defined.
std::vector<KorrekturZeile> offeneKorrekturen(db::Connection& c) {
    std::string spalten;
    for (const char* s : kKorrekturSpalten)
        spalten += std::string(", K.") + s;
    db::Statement s(
        c,
        "SELECT K.BEITRAGSKORREKTURID, K.MITGLIEDSCHAFTID, V.VEREINNR, P.VORNAME, P.NAMEN, "
        "P.GEBURTSDATUM, (SELECT FIRST 1 PD.PASSNUMMER FROM PASSDATEN PD WHERE PD.PERSONID = "
        "P.PERSONID AND PD.PASSSTATUS = 1), K.DATUM" +
            spalten +
            " FROM BEITRAGSKORREKTUR K JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = "
            "K.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = M.PERSONID JOIN VEREINE V ON "
            "V.VEREINID = M.VEREINID WHERE K.RECHNUNGSPAKETNR IS NULL ORDER BY V.VEREINNR, "
            "K.DATUM, P.NAMEN, P.VORNAME, P.GEBURTSDATUM, K.BEITRAGSKORREKTURID");
    s.execute();
    std::vector<KorrekturZeile> r;
    while (s.fetch()) {
        KorrekturZeile k;
        k.id = static_cast<int>(s.value(0).asInt64());
        k.mitgliedschaftId = s.value(1).asInt64();
        k.vereinNr = static_cast<int>(s.value(2).asInt64());
        k.vorname = text(s.value(3));
        k.namen = text(s.value(4));
        k.geburtsdatum = datum(s.value(5));
        k.passNr = text(s.value(6));
        k.datum = s.value(7).asDate();
        // The counters start after the eight fixed columns and run from 8 to 19, so a column added
        // before them shifts this offset.
        for (int i = 0; i < 12; ++i)
            k.anzahl[i] = static_cast<int>(s.value(8 + i).asInt64());
        r.push_back(std::move(k));
    }
    return r;
}

// Stores only membership and date; the twelve counters take their column defaults until
// `korrekturSpeichern` writes them.
int korrekturAnlegen(db::Connection& c, std::int64_t mitgliedschaftId, const db::Date& heute) {
    return static_cast<int>(
        c.scalar("INSERT INTO BEITRAGSKORREKTUR (MITGLIEDSCHAFTID, DATUM) VALUES (:M, :D) "
                 "RETURNING BEITRAGSKORREKTURID",
                 {{"M", static_cast<long long>(mitgliedschaftId)}, {"D", heute}})
            .asInt64());
}

void korrekturSpeichern(db::Connection& c, const KorrekturZeile& k) {
    std::string sql = "UPDATE BEITRAGSKORREKTUR SET ";
    std::vector<std::pair<std::string, db::Value>> p;
    // Each column name doubles as its parameter name, giving "A_S = :A_S, A_JUN = :A_JUN" and so
    // on; the comma is left out before the first. Membership and date are not part of the update.
    for (int i = 0; i < 12; ++i) {
        sql += std::string(i ? ", " : "") + kKorrekturSpalten[i] + " = :" + kKorrekturSpalten[i];
        p.emplace_back(kKorrekturSpalten[i], k.anzahl[i]);
    }
    p.emplace_back("ID", k.id);
    // A correction already billed stays as it was billed.
    c.execute(sql + " WHERE BEITRAGSKORREKTURID = :ID AND RECHNUNGSPAKETNR IS NULL", p);
}

// The same condition as in saving: for a billed correction the DELETE matches no row, so the
// record behind an invoice remains.
void korrekturLoeschen(db::Connection& c, int id) {
    c.execute(
        "DELETE FROM BEITRAGSKORREKTUR WHERE BEITRAGSKORREKTURID = :ID AND RECHNUNGSPAKETNR IS "
        "NULL",
        {{"ID", id}});
}

}  // namespace ymo::client::hauptmeldung
