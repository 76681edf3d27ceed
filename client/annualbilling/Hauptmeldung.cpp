/*
 * Bills the yearly memberships, either to the clubs of the licensed district or, for the
 * federation, to the districts. A run reads the open memberships into zeilen_, counts them into
 * one entry per club in fGauArray, and then shows a preview or writes invoices and marks inside
 * one transaction. A real run keeps the order lock, read, draw the packet number, count, write, as
 * each step uses what the one before left in the members. These members are rebuilt by the next
 * run, so one object serves one run at a time. The counting and price rules are free functions
 * without database access.
 */
#include "client/annualbilling/Hauptmeldung.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "client/annualbilling/Abrechnungshilfen.h"
#include "client/core/Tdm1.h"
#include "client/documents/BelegModell.h"
#include "client/documents/BelegSchreiber.h"
#include "client/documents/SqlHilfen.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

namespace ymo::client::hauptmeldung {

using belege::BelegKopf;
using belege::BelegPosition;
using belege::BelegSchreiber;
using belege::SqlParameter;
using belege::text;

// One selected membership with what the counting and the report read of it.
struct TdmHauptmeldung1::Zeile {
    // The ids of membership and person are 64 bits wide, the others are narrowed to int when read.
    std::int64_t mitgliedschaftId = 0, personId = 0;
    int vereinId = 0, typ = 0, erstverein = 0, vereinNr = 0, gauId = 0;
    // Empty where the database has NULL, so the report can pass NULL on again.
    std::optional<db::Date> eintritt, austritt, erfassung, geburt;
    bool weiblich = false;
    std::string vereinName, namen, vorname, titel;
};

namespace {

// Turns NULL into an empty optional; wert is the way back.
std::optional<db::Date> datum(const db::Value& v) {
    if (v.isNull())
        return std::nullopt;
    return v.asDate();
}

db::Value wert(const std::optional<db::Date>& d) {
    return d ? db::Value(*d) : db::Value();
}

db::Decimal mal(int anzahl, const db::Decimal& preis) {
    return db::Decimal::fromInteger(anzahl) * preis;
}

// Brings an amount to two decimals. Sums go through it once at the end, so that single products
// are not rounded first.
db::Decimal geld(const db::Decimal& d) {
    return d.rescaled(2);
}

}  // namespace

// ---- pure rules ------------------------------------------------------------------------

int alterImJahr(const std::optional<db::Date>& geburt, int jahr) {
    // The age reached during the year, whatever the day: born in December 2000 gives 24 for all of
    // 2024. A missing birth date counts as 1899 and gives 125 for 2024, so such a member is
    // outside the group up to 27 and gets a class only if its age range reaches that far.
    return jahr - (geburt ? geburt->year : 1899);
}

// Half the rate applies from the first of July of the billed year: an entry on 30 June pays in
// full, one on 1 July half. Entries of earlier years pay in full whatever their month.
bool halberSatz(const db::Date& eintritt, int jahr) {
    return eintritt.year == jahr && eintritt.month >= 7;
}

// The tests build on each other, so their order matters: a mark or an exit rules the club out
// before its admission is looked at.
int kvqMonate(const db::Date& aufnahme, const std::optional<db::Date>& austritt,
              const std::optional<db::Date>& kvqMarke, int jahr) {
    // A mark from the billed year or a later one means the months are settled; this keeps a second
    // run in the same year from charging them again.
    if (kvqMarke && kvqMarke->year >= jahr)
        return 0;
    // Only an exit before the billed year counts. A club that leaves during the year is still
    // charged its months.
    if (austritt && austritt->year < jahr)
        return 0;
    if (aufnahme.year < jahr)
        return 12;
    // The month of admission is included: January gives 12, March 10 and December 1.
    if (aufnahme.year == jahr)
        return 13 - aufnahme.month;
    return 0;
}

// Among the classes that cover the age, both bounds included, the newest year wins; within one
// year the first in the list stays, as the comparison is strict. Null means no class fits. The
// result points into the vector and is valid only while that is unchanged.
const Beitragsklasse* klasseFuerAlter(const std::vector<Beitragsklasse>& klassen, int alter) {
    const Beitragsklasse* best = nullptr;
    for (const auto& k : klassen)
        if (k.id > 0 && k.alterVon <= alter && alter <= k.alterBis &&
            (!best || k.jahr > best->jahr))
            best = &k;
    return best;
}

// Adds one membership to its club's entry. A woman of 20 in her second club raises SchJ, D and ZM
// by one each and nothing else; in her first club she raises SchJ, D, EM and the counter of her
// class, and her fee goes into Beitraege.
void zaehlen(TGauAbrechnungRec& e, int alter, bool weiblich, bool erstverein,
             const Beitragsklasse* klasse, bool halb) {
    if (alter <= 27)
        ++e.SchJ;
    if (weiblich)
        ++e.D;
    // A second membership pays no class fee, so it leaves before the class counters.
    if (!erstverein) {
        ++e.ZM;
        return;
    }
    ++e.EM;
    // Without a class the member is still counted in EM but adds no fee.
    if (!klasse)
        return;
    const std::string& k = klasse->kurz;
    // Stays null for a short name outside these four: the fee is then added to Beitraege although
    // no class counter shows it.
    int* zaehler = nullptr;
    if (k == "S")
        zaehler = halb ? &e.S_h : &e.S;
    else if (k == "Jun")
        zaehler = halb ? &e.Jun_h : &e.Jun;
    else if (k == "J")
        zaehler = halb ? &e.J_h : &e.J;
    else if (k == "Sch")
        zaehler = halb ? &e.Sch_h : &e.Sch;
    if (zaehler)
        ++*zaehler;
    e.Beitraege = e.Beitraege + (halb ? klasse->halb : klasse->voll);
}

ZeilenSummen zeilenSummen(const TGauAbrechnungRec& e, const TBeitragsKlassenRec& bk, int monate) {
    ZeilenSummen s;
    s.beitraege = geld(mal(e.S, bk.P_S) + mal(e.Jun, bk.P_Jun) + mal(e.J, bk.P_J) +
                       mal(e.Sch, bk.P_Sch) + mal(e.S_h, bk.P_S_h) + mal(e.Jun_h, bk.P_Jun_h) +
                       mal(e.J_h, bk.P_J_h) + mal(e.Sch_h, bk.P_Sch_h));
    s.gauanteil =
        geld(mal(e.S, bk.GAT_S) + mal(e.Jun, bk.GAT_Jun) + mal(e.J, bk.GAT_J) +
             mal(e.Sch, bk.GAT_Sch) + mal(e.S_h, bk.GAT_S_h) + mal(e.Jun_h, bk.GAT_Jun_h) +
             mal(e.J_h, bk.GAT_J_h) + mal(e.Sch_h, bk.GAT_Sch_h));
    s.positionGesamt = geld(s.beitraege - s.gauanteil + mal(monate, bk.P_KVQ));
    return s;
}

// Blank parts are skipped, so "3,,7" gives 3 and 7, and an empty text gives an empty list. A part
// that is no number throws instead of being left out, since otherwise a run would bill a different
// selection than the one given.
std::vector<int> idListe(const std::string& liste) {
    std::vector<int> ids;
    std::stringstream in(liste);
    std::string teil;
    while (std::getline(in, teil, ',')) {
        if (teil.find_first_not_of(' ') == std::string::npos)
            continue;
        std::optional<int> id = belege::ganzeZahl(teil);
        if (!id)
            throw AbrechnungsFehler("Die Auswahl enthält eine ungültige Nummer: " + teil);
        ids.push_back(*id);
    }
    return ids;
}

// ---- the runs ------------------------------------------------------------------------------

TdmHauptmeldung1::TdmHauptmeldung1(Tdm1& dm, TdmFRPrint* druck)
    : dm_(dm), c_(dm.FDConnection1()), druck_(druck) {}

// Defined here because destroying zeilen_ needs the full type Zeile, which is known only in this
// place.
TdmHauptmeldung1::~TdmHauptmeldung1() = default;

// To be called inside the transaction and before the members are read: the lock ends with the
// transaction, and members read earlier could be billed by another run in between.
void TdmHauptmeldung1::sperren(const std::vector<int>& gaue) {
    sperreAbrechnung(c_, gaue);
}

// Fills zeilen_ with the memberships still open for the year. An empty list of districts or clubs
// sets no filter; if both are given, a club has to meet both.
void TdmHauptmeldung1::mitgliederLesen(int jahr, const std::vector<int>& gaue,
                                       const std::vector<int>& vereine) {
    // J comes first because kOffenImJahr uses it; inListe adds the parameters of the id lists to
    // the same set.
    SqlParameter p{{"J", jahr}};
    std::string sql =
        "SELECT M.MITGLIEDSCHAFTID, M.PERSONID, M.VEREINID, M.MITGLIEDSTYPID, M.EINTRITTVEREIN, "
        "M.AUSTRITTVEREIN, M.ERFASSUNGDORV, P.GEBURTSDATUM, P.GESCHLECHT, P.ERSTVEREINID, "
        "V.VEREINNR, V.VEREINNAME, V.GAUID, P.NAMEN, P.VORNAME, P.TITEL "
        "FROM MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID "
        "JOIN VEREINE V ON V.VEREINID = M.VEREINID" +
        std::string(kMarke) + " WHERE" + kOffenImJahr;
    if (!gaue.empty())
        sql += " AND V.GAUID" + belege::inListe(gaue, "G", p);
    if (!vereine.empty())
        sql += " AND V.VEREINID" + belege::inListe(vereine, "V", p);
    // MitgliederGauArray needs this order: it opens a new entry when the club changes, and
    // neighbours in birth date mostly share the class looked up last.
    sql += " ORDER BY V.VEREINNR, P.GEBURTSDATUM";
    db::Statement s(c_, sql);
    for (const auto& [n, v] : p)
        s.set(n, v);
    s.execute();
    // Cleared only after the query ran, so a failing query leaves the previous rows in place.
    zeilen_.clear();
    while (s.fetch()) {
        Zeile z;
        z.mitgliedschaftId = s.value(0).asInt64();
        z.personId = s.value(1).asInt64();
        z.vereinId = static_cast<int>(s.value(2).asInt64());
        z.typ = static_cast<int>(s.value(3).asInt64());
        z.eintritt = datum(s.value(4));
        z.austritt = datum(s.value(5));
        z.erfassung = datum(s.value(6));
        z.geburt = datum(s.value(7));
        // NULL counts the same as 0 here, so a member without this entry raises the counter D.
        z.weiblich = s.value(8).isNull() || s.value(8).asInt64() == 0;
        // A missing first club becomes 0, which matches no club with a real id, so the membership
        // is counted as a second one.
        z.erstverein = s.value(9).isNull() ? 0 : static_cast<int>(s.value(9).asInt64());
        z.vereinNr = static_cast<int>(s.value(10).asInt64());
        z.vereinName = text(s.value(11));
        z.gauId = static_cast<int>(s.value(12).asInt64());
        z.namen = text(s.value(13));
        z.vorname = text(s.value(14));
        z.titel = text(s.value(15));
        zeilen_.push_back(std::move(z));
    }
}

// Turns zeilen_ into club entries and loads the prices they are billed with. With Abrechnen it
// also collects the membership ids for the invoices and writes the marks; without it nothing is
// written and the packet number is not used.
void TdmHauptmeldung1::MitgliederGauArray(bool Abrechnen, int BelegPaketNr,
                                          const db::Date& AbrechnungsDatum) {
    const int jahr = AbrechnungsDatum.year;
    fGauArray.clear();
    fBK = TBeitragsKlassenRec{};
    // The pointers handed out for classes end here; the ones used further down are taken after the
    // new load.
    klassen_.clear();
    {
        // Classes of earlier years are read too, so a year without rows of its own is billed at
        // the latest rates before it. The ascending order is what lets later rows replace earlier
        // ones.
        db::Statement k(
            c_,
            "SELECT BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, "
            "ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, GAUANTEILVOLL, "
            "GAUANTEILHALB FROM BEITRAGSKLASSEN WHERE BEITRAGSJAHR <= :J "
            "ORDER BY BEITRAGSJAHR, BEITRAGSKLASSEID");
        k.set("J", jahr);
        k.execute();
        while (k.fetch())
            klassen_.push_back(
                {static_cast<int>(k.value(0).asInt64()), static_cast<int>(k.value(1).asInt64()),
                 text(k.value(2)), text(k.value(3)), static_cast<int>(k.value(4).asInt64()),
                 static_cast<int>(k.value(5).asInt64()), k.value(6).asDecimal(),
                 k.value(7).asDecimal(), k.value(8).asDecimal(), k.value(9).asDecimal()});
    }
    // The newest row per short name (rows come by year, so later ones win).
    for (const auto& k : klassen_) {
        // Copies the four amounts of the current class, full and half for fee and district share,
        // into the fields of one short name.
        auto setze = [&](db::Decimal& v, db::Decimal& h, db::Decimal& gv, db::Decimal& gh) {
            v = k.voll;
            h = k.halb;
            gv = k.gauVoll;
            gh = k.gauHalb;
        };
        if (k.kurz == "S")
            setze(fBK.P_S, fBK.P_S_h, fBK.GAT_S, fBK.GAT_S_h);
        else if (k.kurz == "Jun")
            setze(fBK.P_Jun, fBK.P_Jun_h, fBK.GAT_Jun, fBK.GAT_Jun_h);
        else if (k.kurz == "J")
            setze(fBK.P_J, fBK.P_J_h, fBK.GAT_J, fBK.GAT_J_h);
        else if (k.kurz == "Sch")
            setze(fBK.P_Sch, fBK.P_Sch_h, fBK.GAT_Sch, fBK.GAT_Sch_h);
    }
    {
        // Takes the latest price not after the billed year. If there is none, price and rate keep
        // the zero state set at the beginning.
        db::Statement q(c_,
                        "SELECT FIRST 1 K.PREIS, W.SATZ FROM KVQ K LEFT JOIN MWSTSAETZE W ON "
                        "W.MWSTSATZID = K.MWSTSATZID WHERE K.JAHR <= :J ORDER BY K.JAHR DESC");
        q.set("J", jahr);
        q.execute();
        if (q.fetch()) {
            fBK.P_KVQ = q.value(0).isNull() ? db::Decimal() : q.value(0).asDecimal();
            fBK.M_KVQ = q.value(1).isNull() ? 0 : q.value(1).asDouble();
        }
    }

    // What the KVQ months of a club need, read once for all clubs of the run.
    struct Verein {
        std::optional<db::Date> aufnahme, austritt, marke;
    };
    std::map<int, Verein> vereine;
    {
        // The left join keeps clubs that have no mark yet; their marke stays empty and kvqMonate
        // goes by the admission date.
        db::Statement v(c_,
                        "SELECT V.VEREINID, V.AUFNAHMEDORV, V.AUSTRITTDORV, K.ABGERECHNETAM FROM "
                        "VEREINE V LEFT JOIN KVQABRECHNUNG K ON K.VEREINID = V.VEREINID");
        v.execute();
        while (v.fetch())
            vereine[static_cast<int>(v.value(0).asInt64())] = {datum(v.value(1)), datum(v.value(2)),
                                                               datum(v.value(3))};
    }
    std::map<int, int> gauNr;
    {
        db::Statement g(c_, "SELECT GAUID, GAUNR FROM GAUE");
        g.execute();
        while (g.fetch())
            gauNr[static_cast<int>(g.value(0).asInt64())] = static_cast<int>(g.value(1).asInt64());
    }

    BelegSchreiber w(c_);
    // The test for an empty fGauArray opens the first entry, so this start value is not relied on.
    int letzterVerein = -1;
    std::optional<int> letztesAlter;
    const Beitragsklasse* klasse = nullptr;
    for (const Zeile& z : zeilen_) {
        // Works only because the rows of a club follow one another; in another order a club would
        // get several entries and so several invoices.
        if (fGauArray.empty() || z.vereinId != letzterVerein) {
            letzterVerein = z.vereinId;
            TGauAbrechnungRec e;
            e.GauID = z.gauId;
            // A district without a row in GAUE gets the number 0 and no entry in the map.
            e.GauNr = gauNr.count(z.gauId) ? gauNr[z.gauId] : 0;
            e.VereinID = z.vereinId;
            e.VereinNr = z.vereinNr;
            e.Vereinname = z.vereinName;
            const Verein& v = vereine[z.vereinId];
            // KVQ holds a number of months from here on, not an amount. The invoices read it as
            // months, and only the district preview turns it into money. Without an admission date
            // it is 0.
            e.KVQ = db::Decimal::fromInteger(
                v.aufnahme ? kvqMonate(*v.aufnahme, v.austritt, v.marke, jahr) : 0);
            fGauArray.push_back(std::move(e));
        }
        // Taken after the possible push_back, which may move the entries and would make an older
        // reference invalid.
        TGauAbrechnungRec& e = fGauArray.back();
        const int alter = alterImJahr(z.geburt, jahr);
        // The club of this membership is compared with the person's first club, so a person in two
        // clubs counts as EM in one and as ZM in the other.
        const bool erst = z.vereinId == z.erstverein;
        // Looks the class up only when the age changes: ages 64, 64, 63 need two lookups. Second
        // memberships are passed over and leave the remembered age and class alone. The class
        // depends on the age only, so it may be kept across clubs.
        if (erst && (!letztesAlter || *letztesAlter != alter)) {
            letztesAlter = alter;
            klasse = klasseFuerAlter(klassen_, alter);
        }
        zaehlen(e, alter, z.weiblich, erst, erst ? klasse : nullptr,
                z.eintritt && halberSatz(*z.eintritt, jahr));
        // RechnungenGau and RechnungenDORV link the memberships from this list, which stays empty
        // in a preview.
        if (Abrechnen)
            e.Mitgl.push_back(z.mitgliedschaftId);
    }
    if (!Abrechnen)
        return;
    // The marks go in by membership number: in the members' order (club, birth date)
    // every mark would land on another index page, and once the marks outgrow the
    // page cache each insert waits for the disk.
    std::vector<std::int64_t> marken;
    marken.reserve(zeilen_.size());
    for (const Zeile& z : zeilen_)
        marken.push_back(z.mitgliedschaftId);
    std::sort(marken.begin(), marken.end());
    for (std::int64_t m : marken)
        w.abrechnungsMarke(m, AbrechnungsDatum, BelegPaketNr);
}

// Appends one entry per open correction to the club entries already there, so it has to follow
// MitgliederGauArray, which clears the array. A correction is open as long as its packet number is
// NULL; a number above 0 settles it, while 0 only shows it.
void TdmHauptmeldung1::BeitragskorrekturGauArray(int BelegPaketNr, const std::vector<int>& gaue) {
    // Every open correction, of whichever district: the federation settles them all
    // in the run, so none waits for a run that selects its district.
    (void)gaue;
    SqlParameter p;
    std::string sql =
        "SELECT K.BEITRAGSKORREKTURID, V.GAUID, V.VEREINID, V.VEREINNR, V.VEREINNAME, K.DATUM, "
        "K.A_S, K.A_JUN, K.A_J, K.A_SCH, K.A_S_HALB, K.A_JUN_HALB, K.A_J_HALB, K.A_SCH_HALB, "
        "K.A_EM, K.A_ZM, K.A_D, K.A_SCHJ27, G.GAUNR, P.VORNAME, P.NAMEN, "
        "(SELECT FIRST 1 PD.PASSNUMMER FROM PASSDATEN PD WHERE PD.PERSONID = P.PERSONID AND "
        "PD.PASSSTATUS = 1 ORDER BY PD.PASSDATENID) FROM BEITRAGSKORREKTUR K "
        "JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = K.MITGLIEDSCHAFTID "
        "JOIN PERSONEN P ON P.PERSONID = M.PERSONID JOIN VEREINE V ON V.VEREINID = M.VEREINID "
        "JOIN GAUE G ON G.GAUID = V.GAUID WHERE K.RECHNUNGSPAKETNR IS NULL";
    sql += " ORDER BY V.VEREINNR, K.DATUM, P.NAMEN, P.VORNAME, P.GEBURTSDATUM";
    db::Statement s(c_, sql);
    for (const auto& [n, v] : p)
        s.set(n, v);
    s.execute();
    // The ids actually read, so that the update settles exactly the corrections that are in the
    // array.
    std::vector<long long> genommen;
    while (s.fetch()) {
        TGauAbrechnungRec e;
        // Reads a counter by its place in the select list; a column added there shifts every
        // number below.
        auto i = [&](int col) { return static_cast<int>(s.value(col).asInt64()); };
        genommen.push_back(s.value(0).asInt64());
        e.GauID = i(1);
        e.VereinID = i(2);
        e.VereinNr = i(3);
        // A correction names its member where a club entry names the club.
        e.Vereinname = " " + text(s.value(21)) + "  " + text(s.value(19)) + " " + text(s.value(20));
        // The date is also what tells a correction from a club entry: sorting, the KVQ marks and
        // the KORREKTUR column all go by it.
        e.Datum = s.value(5).asDate();
        e.S = i(6);
        e.Jun = i(7);
        e.J = i(8);
        e.Sch = i(9);
        e.S_h = i(10);
        e.Jun_h = i(11);
        e.J_h = i(12);
        e.Sch_h = i(13);
        e.EM = i(14);
        e.ZM = i(15);
        e.D = i(16);
        e.SchJ = i(17);
        e.GauNr = i(18);
        fGauArray.push_back(std::move(e));
    }
    s.close();
    // A preview passes 0 and leaves the corrections open for the real run.
    if (BelegPaketNr > 0) {
        db::Statement u(c_,
                        "UPDATE BEITRAGSKORREKTUR SET RECHNUNGSPAKETNR = :P WHERE "
                        "BEITRAGSKORREKTURID = :ID");
        for (long long id : genommen) {
            u.set("P", BelegPaketNr);
            u.set("ID", id);
            u.execute();
        }
    }
    // A club's own entry first, then its corrections by date.
    std::stable_sort(fGauArray.begin(), fGauArray.end(), [](const auto& a, const auto& b) {
        if (a.VereinNr != b.VereinNr)
            return a.VereinNr < b.VereinNr;
        if (a.Datum.has_value() != b.Datum.has_value())
            return !a.Datum.has_value();
        // Here both entries have a date or neither has; without dates they rank equal, as a strict
        // order requires.
        return a.Datum && *a.Datum < *b.Datum;
    });
}

// Notes the date and packet for each club of the run, replacing an older mark of the same club. In
// a later run for the same year kvqMonate finds the mark and returns 0 months.
void TdmHauptmeldung1::kvqMarken(int BelegPaketNr, const db::Date& AbrechnungsDatum) {
    db::Statement s(c_,
                    "UPDATE OR INSERT INTO KVQABRECHNUNG (VEREINID, ABGERECHNETAM, BELEGPAKETNR) "
                    "VALUES (:V, :AM, :P) MATCHING (VEREINID)");
    std::set<int> erledigt;
    for (const auto& e : fGauArray) {
        // The date is tested first, so a correction is passed over without taking its club's place
        // in the set.
        if (e.Datum || !erledigt.insert(e.VereinID).second)
            continue;
        s.set("V", e.VereinID);
        s.set("AM", AbrechnungsDatum);
        s.set("P", BelegPaketNr);
        s.execute();
    }
}

// Bills the licensed district only; an empty list of clubs means all of its clubs. The preview
// neither locks nor writes, while the real run puts everything in one transaction, so a failure
// leaves no invoice without its marks.
void TdmHauptmeldung1::HauptmeldungGau(const db::Date& AbrechnungsDatum, const std::string& Vereine,
                                       bool RechnungErzeugen) {
    if (AbrechnungsDatum.year <= 0)
        throw AbrechnungsFehler(kUngueltigesJahr);
    // Parsed before the transaction opens, so an invalid number stops the run before anything is
    // locked.
    const std::vector<int> vereine = idListe(Vereine);
    const std::vector<int> gau{dm_.LizenzGauID()};
    // Emptied first, so that after a failure no success text of an earlier run remains.
    meldung_.clear();
    if (!RechnungErzeugen) {
        mitgliederLesen(AbrechnungsDatum.year, gau, vereine);
        MitgliederGauArray(false, dm_.getCurBelegPaketNr() + 1, AbrechnungsDatum);
        // Makes amounts out of months for the report: 10 months at 3.00 become 30.00. Only the
        // preview may do this, because RechnungenGau would charge the amount as a number of
        // months.
        for (auto& e : fGauArray)
            e.KVQ = geld(e.KVQ * fBK.P_KVQ);
        // Without a print module the preview ends with the filled arrays.
        if (druck_) {
            Tdm1::TFunktAdr dorv;
            dm_.getFunktAdr(ltDORV, 0, 0, dorv);
            druck_->AnschriftName = dorv.Namen;
            druck_->AnschriftZusatz = "Geschäftsstelle";
            druck_->AnschriftStr = dorv.Strasse;
            druck_->AnschriftPLZOrt = dorv.PLZ + " " + dorv.Ort;
            druck_->PrintFormular(rfAbrechnungGau2, rsPreview, "Vorschau Gau Mitgliederabrechnung",
                                  "", false, reportDaten());
        }
        return;
    }
    // The lock comes before the reading, so two runs on this district cannot both find the same
    // members open. The packet number is drawn before counting because the marks already carry it.
    db::inTransaction(c_, [&] {
        sperren(gau);
        mitgliederLesen(AbrechnungsDatum.year, gau, vereine);
        paket_ = dm_.getNextBelegPaketNr();
        MitgliederGauArray(true, paket_, AbrechnungsDatum);
        schritt("Rechnungen");
        RechnungenGau(paket_, AbrechnungsDatum);
        schritt("KVQ");
        // Must come after MitgliederGauArray: with the new marks already stored, the months would
        // be counted as settled.
        kvqMarken(paket_, AbrechnungsDatum);
        schritt("Ende");
    });
    // Set only after the transaction has gone through, so the text does not announce invoices that
    // were rolled back.
    meldung_ = "Rechnungen mit PakteNr " + std::to_string(paket_) + " erzeugt.";
}

// The federation's counterpart of HauptmeldungGau: it takes whole districts, an empty list meaning
// all of them, and adds the corrections.
void TdmHauptmeldung1::HauptmeldungDORV(const db::Date& AbrechnungsDatum, const std::string& Gaue,
                                        bool abrechnen) {
    if (AbrechnungsDatum.year <= 0)
        throw AbrechnungsFehler(kUngueltigesJahr);
    const std::vector<int> gaue = idListe(Gaue);
    meldung_.clear();
    if (!abrechnen) {
        mitgliederLesen(AbrechnungsDatum.year, gaue, {});
        MitgliederGauArray(false, dm_.getCurBelegPaketNr() + 1, AbrechnungsDatum);
        // The 0 keeps the corrections open. KVQ is not multiplied in this preview, so its column
        // shows months here and not an amount.
        BeitragskorrekturGauArray(0, gaue);
        if (druck_)
            druck_->PrintFormular(rfDORVMitglAbrechnung, rsPreview, "Vorschau Mitgliederabrechnung",
                                  "", false, reportDaten());
        return;
    }
    db::inTransaction(c_, [&] {
        sperren(gaue);
        mitgliederLesen(AbrechnungsDatum.year, gaue, {});
        paket_ = dm_.getNextBelegPaketNr();
        MitgliederGauArray(true, paket_, AbrechnungsDatum);
        schritt("Korrekturen");
        // Between counting and invoicing: the entries must exist to be sorted together, and the
        // invoices take their lines from the sorted array.
        BeitragskorrekturGauArray(paket_, gaue);
        schritt("Rechnungen");
        RechnungenDORV(paket_, AbrechnungsDatum);
        // KVQ marks belong to the districts' runs; the federation writes none.
        schritt("Ende");
    });
    // Empty means neither members nor corrections were found; a packet number has been drawn all
    // the same.
    meldung_ = fGauArray.empty() ? std::string(kKeineMitglieder)
                                 : "Rechnungen mit PakteNr " + std::to_string(paket_) + " erzeugt.";
}

// Writes the positions of each club entry, to a new invoice or to one still open. It expects
// fGauArray with KVQ in months, and klassen_ and fBK from the same run.
void TdmHauptmeldung1::RechnungenGau(int BelegPaketNr, const db::Date& AbrechnungsDatum) {
    const int jahr = AbrechnungsDatum.year;
    const db::Date heute = dm_.now().date;
    const bool offenVerwenden = dm_.offeneRechnungVerwenden();
    // Member invoices have a document type of their own only if their number setting is not
    // negative; otherwise they are ordinary invoices. The search for an open invoice uses the same
    // type.
    const int art = dm_.RechnungsNrMitgl() >= 0 ? btRechnungMitgl : btRechnung;
    const std::string werbetext = dm_.WerbeText();
    std::string absender;
    dm_.getAbsZeileFunkt(ltGau, dm_.LizenzGauID(), 1, absender);
    const std::vector<ZusatzArtikel> zusatz = zusatzArtikel(c_, 0);
    const std::string gruppe = "Mitgliedermeldung " + std::to_string(jahr);

    // The class of each short name the invoices bill: the newest row of the year.
    std::map<std::string, const Beitragsklasse*> kurz;
    // klassen_ is sorted by year, so the last write per name is the newest class, the same row the
    // prices in fBK come from. The map points into klassen_, which must not change until the
    // invoices are written.
    for (const auto& k : klassen_)
        kurz[k.kurz] = &k;

    BelegSchreiber w(c_);
    std::set<std::int64_t> belege;
    for (const TGauAbrechnungRec& e : fGauArray) {
        std::int64_t belegId = 0, grpId = 0;
        std::optional<std::int64_t> offen;
        if (offenVerwenden) {
            // The newest open document of this type for the club. If there is none the value is
            // NULL and a new head is written.
            db::Value v = c_.scalar(
                "SELECT FIRST 1 BELEGID FROM BELEGE WHERE REFERENZTYP = 7 AND REFERENZID = :V "
                "AND BELEGSTATUS = 0 AND BELEGTYP = :T ORDER BY BELEGID DESC",
                {{"V", e.VereinID}, {"T", art}});
            if (!v.isNull())
                offen = v.asInt64();
        }
        // An invoice that is reused keeps its head: address, bank data and packet number are not
        // set again, only the positions carry the new packet.
        if (offen) {
            belegId = *offen;
            grpId = w.gruppe(belegId, gruppe);
        } else {
            BelegKopf k;
            k.belegTyp = art;
            k.belegDatum = heute;
            Tdm1::TFunktAdr adr;
            dm_.getFunktAdr(ltVerein, e.VereinID, 1, adr);
            adresse(k, adr.Titel, adr.Vorname, adr.Namen, adr.Strasse, adr.PLZ, adr.Ort);
            k.zusatz = std::to_string(e.VereinNr) + " " + e.Vereinname;
            k.werbetext = werbetext;
            // Has to run for every new head, since it decides between direct debit and invoice by
            // the club's bank data of today.
            bankdaten(c_, BankTabelle::Verein, e.VereinID, heute, k);
            k.belegPaketNr = BelegPaketNr;
            k.verwendungszweck = "Mitgliederabrechnung";
            k.referenzTyp = belege::brVerein;
            k.referenzId = e.VereinID;
            k.absender = absender;
            belegId = w.kopf(k);
            grpId = w.gruppeEinfuegen(belegId, gruppe);
        }
        // A set, so a document is summed up once even if several entries went into it.
        belege.insert(belegId);
        // Writes to the group chosen above; grpId is captured by reference and therefore has to be
        // set before the first call.
        auto pos = [&](int anzahl, const db::Decimal& preis, double satz, const std::string& nr,
                       const std::string& bez, std::optional<int> artikel = {}) {
            BelegPosition p;
            p.anzahl = anzahl;
            p.preis = preis;
            p.mwstSatz = satz;
            p.artikelNr = nr;
            p.bezeichnung = bez;
            p.artikelId = artikel;
            p.belegPaketNr = BelegPaketNr;
            w.position(grpId, p);
        };
        const std::pair<const char*, int> voll[] = {
            {"S", e.S}, {"Jun", e.Jun}, {"J", e.J}, {"Sch", e.Sch}};
        const std::pair<const char*, int> halb[] = {
            {"S", e.S_h}, {"Jun", e.Jun_h}, {"J", e.J_h}, {"Sch", e.Sch_h}};
        // The count test comes before the price is used: kurz[k] would otherwise insert a null
        // pointer for an unknown name and then follow it. Names without a class get no position.
        for (const auto& [k, n] : voll)
            if (n != 0 && kurz.count(k))
                pos(n, kurz[k]->voll, 0, k, kurz[k]->name + " (jährlich)");
        // Half-year members get a line of their own at the half price: 8 full and 2 half S give
        // one position of 8 and one of 2.
        for (const auto& [k, n] : halb)
            if (n != 0 && kurz.count(k))
                pos(n, kurz[k]->halb, 0, k, kurz[k]->name + " (halbjährlich)");
        // Priced at zero: second members appear on the invoice with their number but cost nothing
        // here.
        if (e.ZM > 0)
            pos(e.ZM, db::Decimal(), 0, "ZM", "Zweitmitglieder");
        // Takes the months back out of the decimal field as a whole number.
        const int monate = static_cast<int>(e.KVQ.rescaled(0).value);
        if (monate > 0)
            pos(monate, fBK.P_KVQ, fBK.M_KVQ, "KVQ", "KVQ");
        // Links every counted membership to the invoice, second memberships included.
        for (std::int64_t m : e.Mitgl)
            w.mitgliedschaft(belegId, m, BelegPaketNr);
        // The three flags work independently. With all of them set, a club of 30 first and 4
        // second members gets three positions, with 1, 30 and 4 pieces. The last two are left out
        // when there are no such members.
        for (const ZusatzArtikel& a : zusatz) {
            if (a.proVerein)
                pos(1, a.vk, a.satz, a.artikelNr, a.bezeichnung, a.artikelId);
            if (a.proEM && e.EM > 0)
                pos(e.EM, a.vk, a.satz, a.artikelNr, a.bezeichnung, a.artikelId);
            if (a.proZM && e.ZM > 0)
                pos(e.ZM, a.vk, a.satz, a.artikelNr, a.bezeichnung, a.artikelId);
        }
    }
    // Last, because the totals are taken from the positions just written.
    gesamtbetraege(c_, belege);
}

// Writes one line per entry into BELEGPOSMITGL, under a head for the district. Unlike the clubs'
// invoices, counts and prices stand side by side in a single row, and open documents are not
// reused. The documents are dated today, not with the billing date.
void TdmHauptmeldung1::RechnungenDORV(int BelegPaketNr, const db::Date&) {
    const db::Date heute = dm_.now().date;
    std::string absender;
    dm_.getAbsZeileFunkt(ltDORV, 0, 0, absender);
    const std::string werbetext = dm_.WerbeText();
    // Memberships are linked one by one only below 5000 selected rows: 4999 are linked, 5000 are
    // not. The counts and amounts on the lines are the same in both cases.
    const bool links = zeilen_.size() < 5000;

    BelegSchreiber w(c_);
    // A new invoice at every change of district in the entries' order (club number,
    // then date): districts whose club numbers interleave get one head per stretch.
    std::optional<int> aktuellerGau;
    std::int64_t kopf = 0;
    std::set<std::int64_t> belege;
    // Prepared once for all lines. Each round below sets every parameter again, so no value of the
    // previous club is carried over.
    db::Statement zeile(
        c_,
        "INSERT INTO BELEGPOSMITGL (BELEGID, GAUID, VEREINID, BEZEICHNUNG, A_S, A_JUN, A_J, "
        "A_SCH, A_S_HALB, A_JUN_HALB, A_J_HALB, A_SCH_HALB, A_EM, A_ZM, A_D, A_SCHJ27, A_KVQ, "
        "P_S, P_JUN, P_J, P_SCH, P_S_HALB, P_JUN_HALB, P_J_HALB, P_SCH_HALB, P_KVQ, M_MITGLBEI, "
        "M_KVQ, GAT_S, GAT_JUN, GAT_J, GAT_SCH, GAT_S_HALB, GAT_JUN_HALB, GAT_J_HALB, "
        "GAT_SCH_HALB, BEITRAEGE, GAUANTEIL, POSITIONGESAMT, KORREKTUR, BELEGPAKETNR) VALUES "
        "(:BELEG, :GAU, :VEREIN, :BEZ, :S, :JUN, :J, :SCH, :SH, :JUNH, :JH, :SCHH, :EM, :ZM, :D, "
        ":SCHJ, :KVQ, :PS, :PJUN, :PJ, :PSCH, :PSH, :PJUNH, :PJH, :PSCHH, :PKVQ, 0, :MKVQ, :GS, "
        ":GJUN, :GJ, :GSCH, :GSH, :GJUNH, :GJH, :GSCHH, :BEI, :GA, :GES, :KORR, :PAKET)");
    for (const TGauAbrechnungRec& e : fGauArray) {
        // Clubs of the districts 1, 1, 2, 1 in this order give three heads, the last one again for
        // district 1. The empty optional opens the first head.
        if (!aktuellerGau || *aktuellerGau != e.GauID) {
            aktuellerGau = e.GauID;
            BelegKopf k;
            k.belegTyp = btDORVRechnungMitgl;
            k.belegDatum = heute;
            Tdm1::TFunktAdr adr;
            dm_.getFunktAdr(ltGau, e.GauID, 1, adr);
            adresse(k, adr.Titel, adr.Vorname, adr.Namen, adr.Strasse, adr.PLZ, adr.Ort);
            int gauNr = 0;
            std::string gauName;
            dm_.getGauInfoByID(e.GauID, gauNr, gauName);
            k.zusatz = std::to_string(gauNr) + " " + gauName;
            k.werbetext = werbetext;
            // The federation's member invoice carries no bank data of the district and
            // payment kind 0.
            k.bankname.clear();
            k.iban.clear();
            k.bic.clear();
            k.kontoinhaber.clear();
            k.zahlungsart = belege::zaLastschrift;
            k.belegPaketNr = BelegPaketNr;
            k.verwendungszweck = "Mitgliederabrechnung";
            k.referenzTyp = belege::brGau;
            k.referenzId = e.GauID;
            k.absender = absender;
            // The lines below use this id until the next change of district.
            kopf = w.kopf(k);
            belege.insert(kopf);
        }
        const int monate = static_cast<int>(e.KVQ.rescaled(0).value);
        // Calculated once per entry, from the full prices; the price columns are rounded
        // separately.
        const ZeilenSummen sum = zeilenSummen(e, fBK, monate);
        zeile.set("BELEG", static_cast<long long>(kopf));
        zeile.set("GAU", e.GauID);
        zeile.set("VEREIN", e.VereinID);
        zeile.set("BEZ", std::to_string(e.VereinNr) + " " + e.Vereinname);
        // The names are those of the statement's parameters; the H at the end marks the half-year
        // counters.
        const std::pair<const char*, int> zahlen[] = {
            {"S", e.S},        {"JUN", e.Jun},   {"J", e.J},        {"SCH", e.Sch}, {"SH", e.S_h},
            {"JUNH", e.Jun_h}, {"JH", e.J_h},    {"SCHH", e.Sch_h}, {"EM", e.EM},   {"ZM", e.ZM},
            {"D", e.D},        {"SCHJ", e.SchJ}, {"KVQ", monate}};
        for (const auto& [n, v] : zahlen)
            zeile.set(n, v);
        // Every line stores the prices it was calculated with, so later changes to the classes do
        // not alter it. Corrections are priced with this run's rates too, whatever their own date.
        const std::pair<const char*, const db::Decimal*> preise[] = {
            {"PS", &fBK.P_S},       {"PJUN", &fBK.P_Jun},     {"PJ", &fBK.P_J},
            {"PSCH", &fBK.P_Sch},   {"PSH", &fBK.P_S_h},      {"PJUNH", &fBK.P_Jun_h},
            {"PJH", &fBK.P_J_h},    {"PSCHH", &fBK.P_Sch_h},  {"PKVQ", &fBK.P_KVQ},
            {"GS", &fBK.GAT_S},     {"GJUN", &fBK.GAT_Jun},   {"GJ", &fBK.GAT_J},
            {"GSCH", &fBK.GAT_Sch}, {"GSH", &fBK.GAT_S_h},    {"GJUNH", &fBK.GAT_Jun_h},
            {"GJH", &fBK.GAT_J_h},  {"GSCHH", &fBK.GAT_Sch_h}};
        for (const auto& [n, v] : preise)
            zeile.set(n, geld(*v));
        zeile.set("MKVQ", fBK.M_KVQ);
        zeile.set("BEI", sum.beitraege);
        zeile.set("GA", sum.gauanteil);
        zeile.set("GES", sum.positionGesamt);
        // A date exists only on corrections, so 1 marks those and 0 a club's regular line.
        zeile.set("KORR", e.Datum ? 1 : 0);
        zeile.set("PAKET", BelegPaketNr);
        zeile.execute();
        // Corrections bring no membership list, so only club entries produce links.
        if (links)
            for (std::int64_t m : e.Mitgl)
                w.mitgliedschaft(kopf, m, BelegPaketNr);
    }
    // After the last line, for every head written in this run.
    gesamtbetraege(c_, belege);
}

// Offers the two arrays to the report without copying them. The sources read fGauArray and zeilen_
// while the report runs, but their row counts are fixed here, so neither array may change before
// printing is done. The returned pointers belong to this object and become invalid with the next
// call.
TdmFRPrint::Datasets TdmHauptmeldung1::reportDaten() {
    static const std::vector<std::string> vereinFelder = {
        "GauID", "VereinNr", "Vereinname", "S", "Jun", "J",  "Sch",       "S_h", "Jun_h",
        "J_h",   "Sch_h",    "SchJ",       "D", "EM",  "ZM", "Beitraege", "KVQ"};
    vereineQuelle_ = std::make_unique<report::UserDataSource>(
        vereinFelder, fGauArray.size(), [this](std::size_t i, const std::string& f) -> db::Value {
            const TGauAbrechnungRec& e = fGauArray[i];
            const std::pair<const char*, int> zahlen[] = {
                {"GAUID", e.GauID}, {"VEREINNR", e.VereinNr},
                {"S", e.S},         {"JUN", e.Jun},
                {"J", e.J},         {"SCH", e.Sch},
                {"S_H", e.S_h},     {"JUN_H", e.Jun_h},
                {"J_H", e.J_h},     {"SCH_H", e.Sch_h},
                {"SCHJ", e.SchJ},   {"D", e.D},
                {"EM", e.EM},       {"ZM", e.ZM}};
            // The comparison is with upper-case names, although the field list above uses mixed
            // case; a new field needs an entry in both places.
            for (const auto& [n, v] : zahlen)
                if (f == n)
                    return db::Value(v);
            if (f == "VEREINNAME")
                return db::Value(e.Vereinname);
            if (f == "BEITRAEGE")
                return db::Value(e.Beitraege.toDouble());
            // Money in the district preview, months in the federation preview, depending on what
            // the run left in the field.
            if (f == "KVQ")
                return db::Value(e.KVQ.toDouble());
            // A field name not listed gives NULL instead of an error.
            return db::Value();
        });
    static const std::vector<std::string> mitgliedFelder = {"MITGLIEDSCHAFTID",
                                                            "PERSONID",
                                                            "VEREINID",
                                                            "MITGLIEDSTYPID",
                                                            "EINTRITTVEREIN",
                                                            "AUSTRITTVEREIN",
                                                            "ERFASSUNGDORV",
                                                            "GEBURTSDATUM",
                                                            "GESCHLECHT",
                                                            "ERSTVEREINID",
                                                            "VEREINNR",
                                                            "VEREINNAME",
                                                            "GAUID",
                                                            "NAMEN",
                                                            "VORNAME",
                                                            "TITEL"};
    // One row per selected membership, in the order of the query: club number, then birth date.
    // Corrections do not appear here.
    mitgliederQuelle_ = std::make_unique<report::UserDataSource>(
        mitgliedFelder, zeilen_.size(), [this](std::size_t i, const std::string& f) -> db::Value {
            const Zeile& z = zeilen_[i];
            if (f == "MITGLIEDSCHAFTID")
                return db::Value(static_cast<long long>(z.mitgliedschaftId));
            if (f == "PERSONID")
                return db::Value(static_cast<long long>(z.personId));
            if (f == "VEREINID")
                return db::Value(z.vereinId);
            if (f == "MITGLIEDSTYPID")
                return db::Value(z.typ);
            // Missing dates reach the report as NULL, not as a made-up day.
            if (f == "EINTRITTVEREIN")
                return wert(z.eintritt);
            if (f == "AUSTRITTVEREIN")
                return wert(z.austritt);
            if (f == "ERFASSUNGDORV")
                return wert(z.erfassung);
            if (f == "GEBURTSDATUM")
                return wert(z.geburt);
            // Written back from the flag, so a value that was NULL in the database appears as 0.
            if (f == "GESCHLECHT")
                return db::Value(z.weiblich ? 0 : 1);
            // 0 stands for a person without a first club.
            if (f == "ERSTVEREINID")
                return db::Value(z.erstverein);
            if (f == "VEREINNR")
                return db::Value(z.vereinNr);
            if (f == "VEREINNAME")
                return db::Value(z.vereinName);
            if (f == "GAUID")
                return db::Value(z.gauId);
            if (f == "NAMEN")
                return db::Value(z.namen);
            if (f == "VORNAME")
                return db::Value(z.vorname);
            if (f == "TITEL")
                return db::Value(z.titel);
            return db::Value();
        });
    return {{"frxGauVereineAbrechnung", vereineQuelle_.get()},
            {"frxMitgliederHm", mitgliederQuelle_.get()}};
}

}  // namespace ymo::client::hauptmeldung
