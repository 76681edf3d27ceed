/*
 * Collects a club's members from the database, assigns each first-club member a fee class and a
 * fee, and prints the result as an annual report or as a billing preview. Both paths read the club
 * and the address, open their selections, let BeitragsklassenZuordnen fill klassen_ and erst_, and
 * end in drucken. The figures stay in members of the object, from which VereinInfo and QRCode
 * answer the template. The order therefore matters: selections first, then the classes, then
 * printing.
 */
#include "client/annualreport/Vereinsmeldung.h"

#include <functional>

#include "platform/db/Statement.h"
#include "platform/report/DataSources.h"
#include "platform/report/Template.h"

namespace ymo::client::jahresmeldung {

namespace {

// The memberships of the own club as first-club memberships (type 0), active in
// the year :JAHR: joined in that year or before, not left before it.
constexpr const char* kBasis =
    " FROM MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID"
    " WHERE M.VEREINID = :VEREIN AND M.MITGLIEDSTYPID = 0";
// Continues a WHERE clause and compares years only. For 2024, a member who left in March 2024
// still counts, while one who left on 31.12.2023 does not.
constexpr const char* kAktiv =
    " AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) <= :JAHR AND (M.AUSTRITTVEREIN IS NULL OR "
    "EXTRACT(YEAR FROM M.AUSTRITTVEREIN) >= :JAHR)";
// The person's valid pass; subselects keep one row per membership however many
// passes or billing marks there are.
constexpr const char* kPassnummer =
    "(SELECT FIRST 1 D.PASSNUMMER FROM PASSDATEN D WHERE D.PERSONID = P.PERSONID AND "
    "D.PASSSTATUS = 1 ORDER BY D.PASSDATENID DESC) AS PASSNUMMER";
// Ends with a comma, so another column has to follow; the selections put kPassnummer there.
constexpr const char* kPersonSpalten =
    "SELECT P.PERSONID, P.VORNAME, P.NAMEN, P.GEBURTSDATUM, P.GESCHLECHT, P.STRASSE, P.PLZ, "
    "P.ORT, M.MITGLIEDSCHAFTID, M.EINTRITTVEREIN, M.AUSTRITTVEREIN, ";
// Gives the date of the latest billing mark, or NULL when the membership was never billed.
// BeitragsklassenZuordnen decides between owed, paid and free by this column.
constexpr const char* kErstSpalten =
    ", (SELECT MAX(A.ABGERECHNETAM) FROM MITABRECHNUNG A WHERE A.MITGLIEDSCHAFTID = "
    "M.MITGLIEDSCHAFTID) AS ABGERECHNETAM";
// Takes the newest pass row with status 0. Only the billing preview adds this column, and
// BeitragsklassenZuordnen detects it by its name.
constexpr const char* kAntragstyp =
    ", (SELECT FIRST 1 D.ANTRAGSTYP FROM PASSDATEN D WHERE D.PERSONID = P.PERSONID AND "
    "D.PASSSTATUS = 0 ORDER BY D.PASSDATENID DESC) AS ANTRAGSTYP";
// Carries its own FROM and WHERE and thus takes the place of kBasis; it must be the last group of
// columns. The LEFT JOIN keeps persons who have no first club.
constexpr const char* kZweitSpalten =
    ", V.VEREINNR, V.VEREINNAME, EV.VEREINNR AS ERSTVEREINNR, EV.VEREINNAME AS "
    "ERSTVEREINNAME FROM MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID JOIN "
    "VEREINE V ON V.VEREINID = M.VEREINID LEFT JOIN VEREINE EV ON EV.VEREINID = P.ERSTVEREINID"
    " WHERE M.VEREINID = :VEREIN AND M.MITGLIEDSTYPID = 0";
// Both flags must be 1; a NULL in either one excludes the membership.
constexpr const char* kNeu = " AND M.UEBERTRAGEN = 1 AND M.NEUANLAGE = 1";
constexpr const char* kOrdnung = " ORDER BY P.NAMEN, P.VORNAME";

// Application types that cost the club nothing: change of first club, changes,
// lost pass, replacement of an unreadable one.
bool kostenfreierAntrag(std::int64_t typ) {
    // Both ends belong to the range: 2 and 6 are free, 1 and 7 are not. The caller reads a missing
    // type as 0, which is not free either.
    return typ >= 2 && typ <= 6;
}

// Turns NULL into an empty string, so that the address lines and records can be put together
// without further checks.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

// Brings amounts to two decimal places and reads a missing rate as zero.
db::Decimal geld(const db::Value& v) {
    return v.isNull() ? db::Decimal(0, 2) : v.asDecimal().rescaled(2);
}

// Returns an opened dataset that the caller owns. VORJAHR is bound only when the text contains it,
// and is the year before the report year: a report for 2024 asks for 2023.
std::unique_ptr<db::Dataset> auswahl(db::Connection& c, const std::string& sql, int verein,
                                     int jahr) {
    auto d = std::make_unique<db::Dataset>(c);
    d->setSql(sql);
    d->setParam("VEREIN", verein);
    d->setParam("JAHR", jahr);
    if (sql.find(":VORJAHR") != std::string::npos)
        d->setParam("VORJAHR", jahr - 1);
    d->open();
    return d;
}

// The fields of the database selections the report prints, also when a selection
// stays empty by design (the billing preview's joins and leavers).
const std::vector<std::string> kPersonFelder = {
    "PERSONID",       "VORNAME",   "NAMEN", "GEBURTSDATUM",     "GESCHLECHT",
    "STRASSE",        "PLZ",       "ORT",   "MITGLIEDSCHAFTID", "EINTRITTVEREIN",
    "AUSTRITTVEREIN", "PASSNUMMER"};

// A report dataset over an array of records: one field per entry, named as the
// template reads it.
template <class Rec>
using Feld = std::pair<std::string, std::function<db::Value(const Rec&)>>;

// The source refers to zeilen instead of copying it, and the row count is taken here, so the
// vector must outlive the source and keep its size. The field definitions are moved into the
// callback after their names have been copied.
template <class Rec>
report::UserDataSource liste(const std::vector<Rec>& zeilen, std::vector<Feld<Rec>> felder) {
    std::vector<std::string> namen;
    for (const auto& f : felder)
        namen.push_back(f.first);
    return report::UserDataSource(
        namen, zeilen.size(),
        [&zeilen, felder = std::move(felder)](std::size_t i, const std::string& name) {
            // Field names are defined in mixed case but compared in upper case, the form in which
            // the source asks for them. A name that is not defined yields an empty value.
            for (const auto& f : felder)
                if (report::upper(f.first) == name)
                    return f.second(zeilen.at(i));
            return db::Value();
        });
}

}  // namespace

// Keeps references only, so the data module and the print service must outlive this object.
Vereinsmeldung::Vereinsmeldung(Tdm1& dm, TdmFRPrint& print) : dm_(dm), print_(print) {}

Vereinsmeldung::~Vereinsmeldung() = default;

// The result lies in the report year in each case. With today in 2024, a report for 2024 is dated
// today, one for 2023 gets 31.12.2023 and one for 2025 gets 31.12.2025.
db::Date Vereinsmeldung::Stichtag(int jahr, const db::Date& heute) {
    return jahr == heute.year ? heute : db::Date{jahr, 12, 31};
}

// Clears the old values first, so a club that is not found leaves the number 0 and empty texts
// instead of those of an earlier run. The sender line has the form name, street, postcode and
// town; NULL columns leave their separators standing.
void Vereinsmeldung::vereinLesen() {
    db::Statement q(dm_.FDConnection1(),
                    "SELECT VEREINNR, VEREINNAME, STRASSE, PLZ, ORT FROM VEREINE WHERE VEREINID = "
                    ":VEREIN");
    q.set("VEREIN", dm_.LizenzVereinID());
    q.execute();
    vereinNr_ = 0;
    vereinName_.clear();
    Absenderzeile.clear();
    if (q.fetch()) {
        vereinNr_ = static_cast<int>(q.value(0).asInt64Or(0));
        vereinName_ = text(q.value(1));
        Absenderzeile = vereinName_ + ", " + text(q.value(2)) + ", " + text(q.value(3)) + " " +
                        text(q.value(4));
    }
    q.close();
}

// Validity is tested against today, even in a report for another year, and an open end date counts
// as still in office. Of several holders the one with the lowest GAUFUNKTIONAERID is taken.
// Without a match the four address lines stay empty, because they are cleared first.
void Vereinsmeldung::anschriftLesen() {
    AnschriftName.clear();
    AnschriftZusatz.clear();
    AnschriftStr.clear();
    AnschriftPLZOrt.clear();
    // The district's office of type 16 receives the club's reports.
    db::Statement q(dm_.FDConnection1(),
                    "SELECT FIRST 1 G.GAUNR, G.GAUNAME, P.VORNAME, P.NAMEN, P.STRASSE, P.PLZ, "
                    "P.ORT FROM VEREINE V JOIN GAUE G ON G.GAUID = V.GAUID JOIN GAUFUNKTIONAERE F "
                    "ON F.GAUID = G.GAUID JOIN PERSONEN P ON P.PERSONID = F.PERSONID WHERE "
                    "V.VEREINID = :VEREIN AND F.GAUFUNKTTYPID = 16 AND F.VON <= :HEUTE AND "
                    "(F.BIS IS NULL OR F.BIS >= :HEUTE) ORDER BY F.GAUFUNKTIONAERID");
    q.set("VEREIN", dm_.LizenzVereinID());
    q.set("HEUTE", dm_.now().date);
    q.execute();
    if (q.fetch()) {
        AnschriftName = text(q.value(0)) + " " + text(q.value(1));
        AnschriftZusatz = text(q.value(2)) + " " + text(q.value(3));
        AnschriftStr = text(q.value(4));
        AnschriftPLZOrt = text(q.value(5)) + " " + text(q.value(6));
    }
    q.close();
}

// Builds the annual report for one year. Persons without a first club appear neither among the
// first-club nor among the second-club members here, since both selections need ERSTVEREINID to be
// set.
void Vereinsmeldung::Jahresmeldung(int jahr, TReportSetup setup, const std::string& pdf) {
    const db::Date stichtag = Stichtag(jahr, dm_.now().date);
    meldung_ = "Hauptmeldung Verein " + stichtag.toGerman();
    vereinLesen();
    anschriftLesen();

    db::Connection& c = dm_.FDConnection1();
    const int verein = dm_.LizenzVereinID();
    // Shared by the first-club list and the two counts, so these agree on who is active in the
    // year. The second-club selection brings its own FROM and adds just kAktiv.
    const std::string basis = std::string(kBasis) + kAktiv;
    qErst_ = auswahl(c,
                     std::string(kPersonSpalten) + kPassnummer + kErstSpalten + basis +
                         " AND P.ERSTVEREINID = :VEREIN" + kOrdnung,
                     verein, jahr);
    qZweit_ =
        auswahl(c,
                std::string(kPersonSpalten) + kPassnummer + kZweitSpalten + kAktiv +
                    " AND P.ERSTVEREINID IS NOT NULL AND P.ERSTVEREINID <> :VEREIN" + kOrdnung,
                verein, jahr);
    // Joins and leavers are built on kBasis without kAktiv. For the leavers this is essential: in
    // a 2024 report kAktiv asks for an exit in 2024 or later and would drop exactly the exits of
    // 2023 that are wanted.
    qEintritte_ = auswahl(c,
                          std::string(kPersonSpalten) + kPassnummer + kBasis +
                              " AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) = :JAHR" + kOrdnung,
                          verein, jahr);
    // The leavers of the year before: who left on 31 December is still a member of
    // that year's report.
    qAustritte_ = auswahl(c,
                          std::string(kPersonSpalten) + kPassnummer + kBasis +
                              " AND M.AUSTRITTVEREIN IS NOT NULL AND EXTRACT(YEAR FROM "
                              "M.AUSTRITTVEREIN) = :VORJAHR" +
                              kOrdnung,
                          verein, jahr);
    // Both counts cover the active memberships whatever the person's first club is, so they can
    // exceed the number of first-club members. The age count goes by year of birth: for 2024 the
    // limit is 1997, so a person who turns 27 that year is counted and one who turns 28 is not. A
    // missing sex or birth date is not counted.
    weiblich_ = c.scalar(std::string("SELECT COUNT(*)") + basis + " AND P.GESCHLECHT = 0",
                         {{"VEREIN", verein}, {"JAHR", jahr}})
                    .asInt64();
    // Counted against the report year, so that a report made out later for an
    // earlier year still counts the members of that year.
    bis27_ = c.scalar(std::string("SELECT COUNT(*)") + basis +
                          " AND EXTRACT(YEAR FROM P.GEBURTSDATUM) >= :JAHR27",
                      {{"VEREIN", verein}, {"JAHR", jahr}, {"JAHR27", jahr - 27}})
                 .asInt64();

    // Has to run before printing, because it fills the member records and the class totals that
    // drucken and the QR code read.
    BeitragsklassenZuordnen(*qErst_, stichtag);
    drucken(setup, pdf);
}

// Sets only the heading; Nachmeldung does the rest with today's date.
void Vereinsmeldung::acAbrechnungsVorschauVereinExecute(TReportSetup setup,
                                                        const std::string& pdf) {
    meldung_ = "Nachmeldung Verein " + dm_.now().date.toGerman();
    Nachmeldung(setup, pdf);
}

// Clears whatever an annual report on the same object left behind, so that VereinInfo returns
// empty values for these figures and drucken uses its empty lists.
void Vereinsmeldung::Nachmeldung(TReportSetup setup, const std::string& pdf) {
    // Joins, leavers and the two counts belong to the annual report only.
    qEintritte_.reset();
    qAustritte_.reset();
    weiblich_.reset();
    bis27_.reset();
    vereinLesen();
    anschriftLesen();

    const db::Date heute = dm_.now().date;
    db::Connection& c = dm_.FDConnection1();
    const int verein = dm_.LizenzVereinID();
    // The only selection with kAntragstyp, so free applications are considered in the preview
    // alone. kNeu narrows it to the new memberships.
    qErst_ = auswahl(c,
                     std::string(kPersonSpalten) + kPassnummer + kErstSpalten + kAntragstyp +
                         kBasis + kAktiv + " AND P.ERSTVEREINID = :VEREIN" + kNeu + kOrdnung,
                     verein, heute.year);
    // Unlike in the annual report, a person without a first club counts as a second-club member
    // here. The NULL test is needed because a comparison with NULL is never true in SQL.
    qZweit_ =
        auswahl(c,
                std::string(kPersonSpalten) + kPassnummer + kZweitSpalten + kAktiv +
                    " AND (P.ERSTVEREINID IS NULL OR P.ERSTVEREINID <> :VEREIN)" + kNeu + kOrdnung,
                verein, heute.year);
    BeitragsklassenZuordnen(*qErst_, heute);
    drucken(setup, pdf);
}

// The pointer leads into klassen_ and becomes invalid as soon as entries are added or the table is
// cleared, so use it at once. An unknown id gives nullptr.
TBeitragsKlassenRec* Vereinsmeldung::klasse(int id) {
    for (auto& k : klassen_)
        if (k.BeitragsKlasseID == id)
            return &k;
    return nullptr;
}

// Works in two steps: it builds the class table with two extra classes, then goes through the
// members, fixes class and fee for each and raises the counters in the table. Only the year of
// stichtag is used. Both lists are emptied first, so a second run does not add to the first.
void Vereinsmeldung::BeitragsklassenZuordnen(db::Dataset& erstmitglieder,
                                             const db::Date& stichtag) {
    const int jahr = stichtag.year;
    klassen_.clear();
    erst_.clear();
    db::Connection& c = dm_.FDConnection1();

    // The table of the newest year that has classes, not before the first year.
    db::Statement tabelle(c,
                          "SELECT BEITRAGSKLASSEID, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, ALTERVON, "
                          "ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB FROM BEITRAGSKLASSEN "
                          "WHERE BEITRAGSJAHR = :JAHR ORDER BY BEITRAGSKLASSEID");
    // Goes back year by year and stops at the first one with rows. If 2025 has none and 2024 has
    // some, the 2024 table is used; if no year down to kErstesBeitragsjahr has any, just the two
    // extra classes remain.
    for (int y = jahr; y >= kErstesBeitragsjahr && klassen_.empty(); --y) {
        tabelle.set("JAHR", y);
        tabelle.execute();
        while (tabelle.fetch()) {
            TBeitragsKlassenRec k;
            k.BeitragsKlasseID = static_cast<int>(tabelle.value(0).asInt64());
            k.BeitragsKlasse = text(tabelle.value(1));
            k.BeitragsKlasseKurz = text(tabelle.value(2));
            k.AlterVon = static_cast<int>(tabelle.value(3).asInt64Or(0));
            k.AlterBis = static_cast<int>(tabelle.value(4).asInt64Or(0));
            k.BeitragsSatzVoll = geld(tabelle.value(5));
            k.BeitragsSatzHalb = geld(tabelle.value(6));
            klassen_.push_back(std::move(k));
        }
        tabelle.close();
    }
    // The extra classes get no rates, and 0 to 999 as an age range, since members are put into
    // them by their billing state and not by the table's ages.
    auto zusatz = [](int id, const char* name, const char* kurz) {
        TBeitragsKlassenRec k;
        k.BeitragsKlasseID = id;
        k.BeitragsKlasse = name;
        k.BeitragsKlasseKurz = kurz;
        k.AlterVon = 0;
        k.AlterBis = 999;
        return k;
    };
    // Added after the search, because the loop above runs only while klassen_ is empty. They are
    // in place before counting starts, so that zaehlen can find them.
    klassen_.push_back(zusatz(kKlasseBezahlt, "bezahlt", "bez"));
    klassen_.push_back(zusatz(kKlasseFrei, "beitragsfrei", "frei"));

    // A member's own class comes from the newest year up to the report year that
    // has one for its age.
    db::Statement eigene(c,
                         "SELECT FIRST 1 BEITRAGSKLASSEID, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, "
                         "BEITRAGSSATZVOLL, BEITRAGSSATZHALB FROM BEITRAGSKLASSEN WHERE "
                         "BEITRAGSJAHR <= :JAHR AND ALTERVON <= :ALTER AND ALTERBIS >= :ALTER "
                         "AND BEITRAGSKLASSEID > 0 ORDER BY BEITRAGSJAHR DESC, BEITRAGSKLASSEID");
    // The annual selection lacks this column, so its presence is checked once here and the value
    // is read only when it exists.
    const bool mitAntrag = erstmitglieder.hasField("ANTRAGSTYP");
    // A member's class can come from an older year than the table, when the table's year has no
    // class for that age. Its id may then be missing from klassen_, which is why the result of
    // klasse() is tested.
    auto zaehlen = [this](int id, bool voll) {
        // A class the table does not hold counts nowhere.
        if (TBeitragsKlassenRec* k = klasse(id))
            ++(voll ? k->BeitraegeVoll : k->BeitraegeHalb);
    };

    for (erstmitglieder.first(); !erstmitglieder.eof(); erstmitglieder.next()) {
        TErstmitgliederAbrechnungsRec r;
        r.Vorname = text(erstmitglieder.value("VORNAME"));
        r.Namen = text(erstmitglieder.value("NAMEN"));
        const db::Value geb = erstmitglieder.value("GEBURTSDATUM");
        if (!geb.isNull())
            r.Geburtsdatum = geb.asDate();
        r.Geschlecht = erstmitglieder.value("GESCHLECHT").asInt64Or(0) != 0;
        r.Passnummer = text(erstmitglieder.value("PASSNUMMER"));
        r.Strasse = text(erstmitglieder.value("STRASSE"));
        r.PLZ = text(erstmitglieder.value("PLZ"));
        r.Ort = text(erstmitglieder.value("ORT"));

        // The rates are kept aside, because the billing mark and the join date decide further down
        // whether one of them is owed. They stay zero when no class is found.
        db::Decimal voll(0, 2), halb(0, 2);
        // Age is the difference of the years, whatever the birthday: born on 31.12.2010 means 14
        // throughout 2024. A missing birth date becomes -1, which matches no class whose ages
        // start at 0.
        const int alter = r.Geburtsdatum ? jahr - r.Geburtsdatum->year : -1;
        eigene.set("JAHR", jahr);
        eigene.set("ALTER", alter);
        eigene.execute();
        if (eigene.fetch()) {
            r.BeitragsKlasseID = static_cast<int>(eigene.value(0).asInt64());
            r.BeitragsKlasse = text(eigene.value(1));
            r.BeitragsKlasseKurz = text(eigene.value(2));
            voll = geld(eigene.value(3));
            halb = geld(eigene.value(4));
        } else {
            // No class for the age: the member stands with the free ones, without names,
            // and owes nothing.
            r.BeitragsKlasseID = kKlasseFrei;
        }
        eigene.close();

        // Replaces the class found by age, sets the fee to zero and counts the member as a full
        // one. The member thus appears in the totals of the extra class and not in those of its
        // age class.
        auto frei = [&](int id, const char* name, const char* kurz) {
            r.BeitragsKlasseID = id;
            r.BeitragsKlasse = name;
            r.BeitragsKlasseKurz = kurz;
            r.Beitrag = db::Decimal(0, 2);
            r.BeitragVoll = true;
            zaehlen(id, true);
        };
        // The order of the tests decides. A free application type wins over any billing mark.
        // Without a mark the fee is owed; for 2024, a mark from 2024 means paid, and a mark from
        // another year puts the member with the free ones.
        const db::Value abgerechnet = erstmitglieder.value("ABGERECHNETAM");
        if (mitAntrag && kostenfreierAntrag(erstmitglieder.value("ANTRAGSTYP").asInt64Or(0))) {
            frei(kKlasseFrei, "beitragsfrei", "frei");
        } else if (abgerechnet.isNull()) {
            // The half rate applies to those who joined in the report year from July on. For 2024,
            // joining on 30.06.2024 costs the full rate and on 01.07.2024 the half; an earlier
            // year or a missing join date also means full.
            const db::Value ein = erstmitglieder.value("EINTRITTVEREIN");
            const bool zweitesHalbjahr =
                !ein.isNull() && ein.asDate().year == jahr && ein.asDate().month >= 7;
            r.BeitragVoll = !zweitesHalbjahr;
            r.Beitrag = zweitesHalbjahr ? halb : voll;
            zaehlen(r.BeitragsKlasseID, r.BeitragVoll);
        } else if (abgerechnet.asDate().year == jahr) {
            frei(kKlasseBezahlt, "bezahlt", "bez");
        } else {
            frei(kKlasseFrei, "beitragsfrei", "frei");
        }
        erst_.push_back(std::move(r));
    }
}

// Gives 0 as long as no second-club selection has been made, so the QR code can always show a
// number.
std::size_t Vereinsmeldung::Zweitmitglieder() const {
    return qZweit_ ? qZweit_->recordCount() : 0;
}

// Needs the finished class table. Each class adds a line with the half fees first and the full
// ones second: 3 half and 40 full in a class with the short name A give "A: 3;40". The two extra
// classes are listed as well, so five paid members give "bez: 0;5".
std::string Vereinsmeldung::QRCode() const {
    std::string s = "VereinNr: " + std::to_string(vereinNr_) + "\r\n" +
                    "EM: " + std::to_string(erst_.size()) + "\r\n" +
                    "ZM: " + std::to_string(Zweitmitglieder()) + "\r\n";
    for (const auto& k : klassen_)
        s += k.BeitragsKlasseKurz + ": " + std::to_string(k.BeitraegeHalb) + ";" +
             std::to_string(k.BeitraegeVoll) + "\r\n";
    return s;
}

// Answers the template's questions about the club. Names are compared in upper case, although
// drucken lists them in mixed case. A new field needs both an entry in that list and a branch
// here.
db::Value Vereinsmeldung::VereinInfo(const std::string& f) const {
    auto anzahl = [](const std::unique_ptr<db::Dataset>& d) {
        // A selection that was not made gives an empty value and not 0, which keeps "not part of
        // this report" apart from "nobody". The counts below follow the same rule.
        return d && d->isOpen() ? db::Value(static_cast<long long>(d->recordCount())) : db::Value();
    };
    auto wert = [](const std::optional<std::int64_t>& n) {
        return n ? db::Value(static_cast<long long>(*n)) : db::Value();
    };
    if (f == "VEREINNR")
        return vereinNr_;
    if (f == "VEREINNAME")
        return vereinName_;
    if (f == "ANZAHLERSTMITGLIEDER")
        return static_cast<long long>(erst_.size());
    if (f == "ANZAHLZWEITMITGLIEDER")
        return anzahl(qZweit_);
    if (f == "ANZAHLEINTRITTE")
        return anzahl(qEintritte_);
    if (f == "ANZAHLAUSTRITTE")
        return anzahl(qAustritte_);
    if (f == "ANZAHLWEIBLICH")
        return wert(weiblich_);
    if (f == "ANZAHLBIS27")
        return wert(bis27_);
    if (f == "ABSENDERZEILE")
        return Absenderzeile;
    if (f == "ANSCHRIFTNAME")
        return AnschriftName;
    if (f == "ANSCHRIFTZUSATZ")
        return AnschriftZusatz;
    if (f == "ANSCHRIFTSTR")
        return AnschriftStr;
    if (f == "ANSCHRIFTPLZORT")
        return AnschriftPLZOrt;
    if (f == "QRCODE")
        return QRCode();
    if (f == "MELDUNG")
        return meldung_;
    return {};  // GauNr, Gauname, QRCodeGau: not given by a club
}

// The data sources are local objects that refer to this object's lists and datasets, so the
// pointers passed to PrintFormular are valid only until this method returns.
void Vereinsmeldung::drucken(TReportSetup setup, const std::string& pdf) {
    const std::vector<std::string> infoFelder = {"VereinNr",
                                                 "Vereinname",
                                                 "GauNr",
                                                 "Gauname",
                                                 "AnzahlErstmitglieder",
                                                 "AnzahlZweitmitglieder",
                                                 "AnzahlEintritte",
                                                 "AnzahlAustritte",
                                                 "AnzahlWeiblich",
                                                 "AnzahlBis27",
                                                 "Absenderzeile",
                                                 "AnschriftName",
                                                 "AnschriftZusatz",
                                                 "AnschriftStr",
                                                 "AnschriftPLZOrt",
                                                 "QRCode",
                                                 "QRCodeGau",
                                                 "Meldung"};
    // A single row, since all its fields describe the one club; each value is worked out when it
    // is asked for.
    report::UserDataSource info(
        infoFelder, 1, [this](std::size_t, const std::string& f) { return VereinInfo(f); });
    using E = TErstmitgliederAbrechnungsRec;
    // Reads directly from erst_, so the rows keep the order of the selection, by surname and first
    // name. A missing birth date is passed on as an empty value.
    report::UserDataSource erst = liste<E>(
        erst_,
        {{"Vorname", [](const E& r) { return db::Value(r.Vorname); }},
         {"Namen", [](const E& r) { return db::Value(r.Namen); }},
         {"Geburtsdatum",
          [](const E& r) { return r.Geburtsdatum ? db::Value(*r.Geburtsdatum) : db::Value(); }},
         {"Passnummer", [](const E& r) { return db::Value(r.Passnummer); }},
         {"Strasse", [](const E& r) { return db::Value(r.Strasse); }},
         {"PLZ", [](const E& r) { return db::Value(r.PLZ); }},
         {"Ort", [](const E& r) { return db::Value(r.Ort); }},
         {"BeitragsKlasseID", [](const E& r) { return db::Value(r.BeitragsKlasseID); }},
         {"BeitragsKlasse", [](const E& r) { return db::Value(r.BeitragsKlasse); }},
         {"BeitragsKlasseKurz", [](const E& r) { return db::Value(r.BeitragsKlasseKurz); }},
         {"Beitrag", [](const E& r) { return db::Value(r.Beitrag); }},
         {"BeitragVoll", [](const E& r) { return db::Value(r.BeitragVoll); }},
         {"VereinNr", [](const E& r) { return db::Value(r.VereinNr); }},
         {"VereinName", [](const E& r) { return db::Value(r.VereinName); }}});
    using K = TBeitragsKlassenRec;
    // Includes the two extra classes at the end of the table and the counters raised while the
    // members were assigned.
    report::UserDataSource klassen = liste<K>(
        klassen_,
        {{"BeitragsKlasseID", [](const K& k) { return db::Value(k.BeitragsKlasseID); }},
         {"BeitragsKlasse", [](const K& k) { return db::Value(k.BeitragsKlasse); }},
         {"BeitragsKlasseKurz", [](const K& k) { return db::Value(k.BeitragsKlasseKurz); }},
         {"AlterVon", [](const K& k) { return db::Value(k.AlterVon); }},
         {"AlterBis", [](const K& k) { return db::Value(k.AlterBis); }},
         {"BeitragsSatzVoll", [](const K& k) { return db::Value(k.BeitragsSatzVoll); }},
         {"BeitragsSatzHalb", [](const K& k) { return db::Value(k.BeitragsSatzHalb); }},
         {"BeitraegeVoll", [](const K& k) { return db::Value(k.BeitraegeVoll); }},
         {"BeitraegeHalb", [](const K& k) { return db::Value(k.BeitraegeHalb); }}});
    // The billing preview has no joins and leavers: empty lists with the fields the
    // template prints.
    report::ListSource leer(kPersonFelder, {});
    std::optional<report::DatasetSource> zweit, ein, aus;
    // Both callers open qZweit_ beforehand, so it is used without a test. Joins and leavers may be
    // absent, and their sources are then not created.
    zweit.emplace(*qZweit_);
    if (qEintritte_)
        ein.emplace(*qEintritte_);
    if (qAustritte_)
        aus.emplace(*qAustritte_);

    // The print service keeps its own copies of the sender and address lines, so they have to be
    // set before each print; otherwise those of an earlier job would remain.
    print_.Absenderzeile = Absenderzeile;
    print_.AnschriftName = AnschriftName;
    print_.AnschriftZusatz = AnschriftZusatz;
    print_.AnschriftStr = AnschriftStr;
    print_.AnschriftPLZOrt = AnschriftPLZOrt;
    // The casts give both branches the common base type; the conditional operator cannot combine
    // pointers to two different source classes by itself.
    print_.PrintFormular(rfAbrechnungGauVerein, setup, "Vorschau Sendevorgang", pdf, false,
                         {{"frxVereinInfo", &info},
                          {"frxErstmitglieder", &erst},
                          {"frxBeitragsklassen", &klassen},
                          {"frxZweitmitglieder", &*zweit},
                          {"frxEintritte", ein ? static_cast<report::DataSource*>(&*ein) : &leer},
                          {"frxAustritte", aus ? static_cast<report::DataSource*>(&*aus) : &leer}});
}

}  // namespace ymo::client::jahresmeldung
