// The decisions of the import pool against a real database: each action is run as
// the window runs it, on a process read from the pool, and its effects are read back.

#include <gtest/gtest.h>

#include "client/pool/ImportPoolAktionen.h"
#include "client/pool/ImportPoolDaten.h"
#include "tests/client/pool/PoolHarness.h"

namespace ymo::client::importpool::test {
namespace {

// Test bench that puts one action object on top of one test pool and stands in for the window. Its
// callbacks record each message, question and release request and answer at once, so a test can
// run a decision without a dialog and then look at both the recorded calls and the tables. The
// callbacks capture this, so a copied or moved bench would still write into the old object; each
// test builds its own in place.
struct Aktionen {
    // Must stay declared before a: members are initialised in declaration order, and a is built
    // from the dm and imp that p holds.
    Pool p;
    ImportPoolAktionen a;
    std::vector<std::string> meldungen, fragen;
    std::vector<PassFreigabeAnfrage> freigaben;
    // What the release dialog returns. An empty optional stands for a cancelled dialog.
    std::optional<PassFreigabeAntwort> antwort;

    explicit Aktionen(TLizenzTyp level) : p(level), a(*p.dm, *p.imp) {
        a.meldung = [this](const std::string& m) { meldungen.push_back(m); };
        // Questions are answered with yes, so a test that needs a refusal has to replace this
        // callback.
        a.frage = [this](const std::string& q) {
            fragen.push_back(q);
            return true;
        };
        // The default release date equals the day the expected values below treat as today,
        // 2024-05-17. Tests that check where the release date ends up set a different one.
        PassFreigabeAntwort standard;
        standard.FreigabeDatum = ymo::db::Date{2024, 5, 17};
        antwort = standard;
        // Reads antwort when it is called, not when it is installed, so a test may change or reset
        // the answer after construction.
        a.passFreigabe = [this](const PassFreigabeAnfrage& f) {
            freigaben.push_back(f);
            return antwort;
        };
    }
    db::Connection& conn() { return p.dm->FDConnection1(); }
    // Finds the package by its ID and lists its processes. With alle no date is passed and
    // postponed processes appear too; without it today's date limits the list to what is due. An
    // unknown or already emptied package gives an empty list.
    std::vector<ImportPoolVorgang> vorgaenge(int paket, bool alle = true) {
        for (const auto& k : PoolPakete(conn()))
            if (k.PoolPaketID == paket)
                return PoolVorgaenge(
                    conn(), k,
                    alle ? std::nullopt : std::optional<ymo::db::Date>(p.dm->now().date));
        return {};
    }
    // Returns the first process of the package. An ASSERT cannot be used in a function that
    // returns a value, so an empty list is reported as a failure and a default process keeps the
    // test running without reading front() of an empty vector.
    ImportPoolVorgang vorgang(int paket) {
        auto v = vorgaenge(paket);
        EXPECT_FALSE(v.empty());
        return v.empty() ? ImportPoolVorgang{} : v.front();
    }
};

// A selection with the received record chosen, as opposed to Auswahl 2, which goes with an own
// local person in the second-member test below.
ImportPoolAuswahl gemeldet() {
    ImportPoolAuswahl a;
    a.Auswahl = 1;
    return a;
}

// Runs the classification over a table of pool contents. Local person 4711 exists in each case, so
// the result depends on the membership and pass rows that the case adds.
TEST(ImportPoolAktionen, ArtDesVorgangs) {
    struct Fall {
        const char* name;
        // Takes the pool as a parameter because the table is built before the loop creates a fresh
        // pool for each case.
        std::function<void(Pool&)> fuellen;
        TImportPoolTyp typ;
    };
    const Fall faelle[] = {
        {"nur Person", [](Pool& p) { p.ipPerson(1, 4711); }, iptKritischeAenderung},
        {"neue Mitgliedschaft",
         [](Pool& p) {
             // Membership 800001 has no local row here, and that alone turns the plain person
             // change of the first case into a second membership.
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 2);
         },
         iptZweitmitglied},
        {"Austritt in anderem Jahr",
         [](Pool& p) {
             p.mitgliedschaft(800001, 4711, 1);
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 1, "2024-12-31");
         },
         iptAustritt},
        {"Austritt im selben Jahr wie lokal",
         [](Pool& p) {
             p.mitgliedschaft(800001, 4711, 1);
             // Gives the local row a leaving date in the same year as the pool row: 2024-06-30
             // against 2024-12-31. Day and month differ but the year does not, so the process no
             // longer counts as a leaving.
             p.exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2024-06-30'");
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 1, "2024-12-31");
         },
         iptKritischeAenderung},
        {"Erstausstellung",
         [](Pool& p) {
             p.ipPerson(1, 4711);
             // Application type 1 makes the person a first member although no membership row comes
             // with it.
             p.ipPass(1, 600001, 4711, 1);
         },
         iptErstmitglied},
        {"Erstvereinswechsel mit neuer Mitgliedschaft",
         [](Pool& p) {
             p.ipPerson(1, 4711);
             // For type 2 the local membership decides. Row 800001 is unknown here and gives a
             // first member; the next case adds it locally beforehand and the same pool rows
             // become a plain pass application.
             p.ipPass(1, 600001, 4711, 2);
             p.ipMitgliedschaft(1, 800001, 4711, 2);
         },
         iptErstmitglied},
        {"Erstvereinswechsel mit bekannter Mitgliedschaft",
         [](Pool& p) {
             p.mitgliedschaft(800001, 4711, 2);
             p.ipPerson(1, 4711);
             p.ipPass(1, 600001, 4711, 2);
             p.ipMitgliedschaft(1, 800001, 4711, 2);
         },
         iptPassantrag},
        {"Verlust",
         [](Pool& p) {
             p.ipPerson(1, 4711);
             p.ipPass(1, 600001, 4711, 5);
         },
         iptPassantrag},
    };
    for (const auto& f : faelle) {
        // A fresh bench per case keeps rows of one case from influencing the next classification.
        Aktionen t(ltGau);
        t.p.person(4711);
        t.p.paket(1, ltVerein);
        f.fuellen(t.p);
        EXPECT_EQ(f.typ, Klassifiziere(t.conn(), t.vorgang(1))) << f.name;
    }
}

TEST(ImportPoolAktionen, DatensatzUebernehmenVomZweitvereinBenachrichtigtDenErstverein) {
    // Person 4711 has its first club 110001; the change comes from 205003 or from 110001.
    for (int absender : {205003, 110001}) {
        Aktionen t(ltVerein);
        t.p.person(4711);
        // The membership is known locally and arrives for the same club, so the changed first name
        // is what is left to decide and the process is classified as a critical change.
        t.p.mitgliedschaft(800001, 4711, 2);
        t.p.paket(1, ltVerein, absender);
        t.p.ipPerson(1, 4711, "Anne");
        t.p.ipMitgliedschaft(1, 800001, 4711, 2);
        // Sets a recognisable editor in the pool row, so that finding it later in PERSONEN proves
        // it was carried over from the pool.
        t.p.exec("UPDATE IPPERSONEN SET GEAENDERTVON = 'SV Tell'");
        auto v = t.vorgang(1);
        ASSERT_EQ(iptKritischeAenderung, Klassifiziere(t.conn(), v));

        EXPECT_TRUE(t.a.DatensatzUebernehmen(v, gemeldet()));

        // Sender 205003 is not the first club and causes one message to 110001. When 110001 itself
        // sends the change, nobody has to be told and the table stays empty.
        const bool zweitverein = absender == 205003;
        EXPECT_EQ(zweitverein ? 1 : 0, t.p.count("NACHRICHTEN")) << absender;
        if (zweitverein) {
            const auto text = t.p.scalar(
                                     "SELECT NACHRICHT FROM NACHRICHTEN WHERE "
                                     "EMPFAENGERNR = 110001")
                                  .asString();
            // Comparing the position with 0 checks that the message starts with this text,
            // including its CRLF breaks, and leaves the rest of the wording open.
            EXPECT_EQ(0u, text.find("Ein Zweitverein meldet eine Änderung an kritischen Feldern "
                                    "für:\r\nAnne Huber, 04.03.1980, \r\n Bitte prüfen"))
                << text;
        }
        // The history row holds old and new first name, Anna and Anne. The change type is set for
        // the first name and stays 0 for surname and birth date, which did not change.
        EXPECT_EQ(1, t.p.count("PERSONENHISTORY",
                               "PERSONID = 4711 AND VORNAMEALT = 'Anna' AND VORNAMENEU = 'Anne' "
                               "AND VORNAMEAENDTYP = 3 AND NAMENAENDTYP = 0 AND "
                               "GEBURTSDATUMAENDTYP = 0"))
            << absender;
        EXPECT_EQ(1, t.p.count("PERSONEN",
                               "PERSONID = 4711 AND VORNAME = 'Anne' AND UEBERTRAGEN = 1 AND "
                               "GEAENDERTVON = 'SV Tell' AND ERSTVEREINID = 1"))
            << absender;
        EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND UEBERTRAGEN = 1"))
            << absender;
        // Both pool rows are consumed, and the package row goes with the last of them.
        EXPECT_EQ(0, t.p.poolRows(1)) << absender;
        EXPECT_EQ(0, t.p.count("POOLPAKETE")) << absender;
        EXPECT_NE(std::string::npos, t.p.log().find("P3: Person: #4711: Huber Anne"));
        // The received panel was selected: no hint.
        EXPECT_TRUE(t.meldungen.empty());
    }
}

// Takes over a pass application at the top level, once without and once with production, and
// checks how the dialog's answer is turned into status, cost type and dates.
TEST(ImportPoolAktionen, PassantragUebernehmenAufBundesebene) {
    struct Fall {
        bool produzieren;
        int kostenTyp;
        int status;
        int kosten;
    };
    // The dialog answers cost type 2 both times. Without production it is stored as 0 with status
    // 3; with production it is kept and the status becomes 4.
    for (const Fall f : {Fall{false, 2, 3, 0}, Fall{true, 2, 4, 2}}) {
        Aktionen t(ltDORV);
        t.p.person(4711);
        t.p.paket(1, ltGau, 110);
        t.p.ipPerson(1, 4711);
        t.p.ipPass(1, 600001, 4711, 3);
        t.antwort->PassProduzieren = f.produzieren;
        t.antwort->KostenTyp = f.kostenTyp;
        // Differs from today on purpose: FREIGABEDATUM must show the dialog's 2024-07-01 while
        // BEARBEITETDORV shows the day of processing, 2024-05-17.
        t.antwort->FreigabeDatum = ymo::db::Date{2024, 7, 1};
        auto v = t.vorgang(1);
        ASSERT_EQ(iptPassantrag, Klassifiziere(t.conn(), v));

        EXPECT_TRUE(t.a.PassantragUebernehmen(v, gemeldet()));

        ASSERT_EQ(1u, t.freigaben.size());
        // The dialog is asked once, with the cost part and without the message part.
        EXPECT_TRUE(t.freigaben[0].Passkosten);
        EXPECT_FALSE(t.freigaben[0].NachrichtAnzeigen);
        EXPECT_EQ(1, t.p.count("PASSDATEN",
                               "PASSDATENID = 600001 AND PASSSTATUS = :S AND KOSTENTYP = :K AND "
                               "FREIGABEDATUM = '2024-07-01' AND BEARBEITETDORV = '2024-05-17' "
                               "AND UEBERTRAGEN = 1",
                               {{"S", f.status}, {"K", f.kosten}}))
            << f.produzieren;
        EXPECT_EQ(0, t.p.poolRows(1));
    }
}

TEST(ImportPoolAktionen, AbbruchDerPassfreigabeSchreibtNichts) {
    Aktionen t(ltDORV);
    t.p.person(4711);
    t.p.paket(1, ltGau, 110);
    t.p.ipPerson(1, 4711);
    t.p.ipPass(1, 600001, 4711, 3);
    // From here on the release callback returns an empty optional, which the action has to treat
    // as a cancel: it returns false and leaves the person and pass rows in the pool.
    t.antwort.reset();
    EXPECT_FALSE(t.a.PassantragUebernehmen(t.vorgang(1), gemeldet()));
    EXPECT_EQ(0, t.p.count("PASSDATEN"));
    EXPECT_EQ(2, t.p.poolRows(1));
}

// Two memberships of one pool person form two processes that share the person row. It may go only
// with the last of them, otherwise the remaining membership would have no person.
TEST(ImportPoolAktionen, VerwerfenBehaeltDiePoolpersonFuerDenZweitenVorgang) {
    Aktionen t(ltGau);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 900001);
    t.p.ipMitgliedschaft(1, 800001, 900001, 1);
    t.p.ipMitgliedschaft(1, 800002, 900001, 2);
    auto v = t.vorgaenge(1);
    ASSERT_EQ(2u, v.size());

    EXPECT_TRUE(t.a.VorgangVerwerfen(v[0]));
    // Compares the whole list, so a second question would fail as well.
    EXPECT_EQ(std::vector<std::string>{"Aktuellen Vorgang verwerfen?"}, t.fragen);
    EXPECT_EQ(1, t.p.count("IPPERSONEN", "PERSONID = 900001"));
    EXPECT_EQ(1, t.p.count("IPMITGLIEDSCHAFTEN"));
    EXPECT_EQ(0, t.p.count("MITGLIEDSCHAFTEN"));

    // The process is read again because the first rejection changed the pool; what is now in front
    // is the remaining membership.
    EXPECT_TRUE(t.a.VorgangVerwerfen(t.vorgang(1)));
    EXPECT_EQ(0, t.p.count("IPPERSONEN"));
    EXPECT_EQ(0, t.p.count("IPMITGLIEDSCHAFTEN"));
    EXPECT_EQ(0, t.p.count("PERSONEN"));
}

TEST(ImportPoolAktionen, VerwerfenEinesPassantragsSchicktIhnAbgelehntZurueck) {
    Aktionen t(ltGau);
    t.p.person(4711);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711);
    t.p.ipPass(1, 600001, 4711, 3);
    // The template text that the default release handler is expected to put into the rejection
    // message.
    t.p.exec(
        "INSERT INTO NACHRICHTENVORLAGEN (NACHRICHTENVORLAGEID, KURZWAHL, TEXT) VALUES (1, 5, "
        "'Antrag unvollständig')");
    // Replaces the recording callback with the one a newly built action object brings along, so
    // t.antwort plays no part in this test.
    t.a.passFreigabe = ImportPoolAktionen(*t.p.dm, *t.p.imp).passFreigabe;  // the default

    EXPECT_TRUE(t.a.VorgangVerwerfen(t.vorgang(1)));
    // A rejected application is not simply dropped: it is stored locally with status 3 and marked
    // UEBERTRAGEN, as is its person.
    EXPECT_EQ(1, t.p.count("PASSDATEN",
                           "PASSDATENID = 600001 AND PASSSTATUS = 3 AND "
                           "UEBERTRAGEN = 1"));
    EXPECT_EQ(1, t.p.count("PERSONEN", "PERSONID = 4711 AND UEBERTRAGEN = 1"));
    // The message is the record line of the person, a blank line and then the template text.
    EXPECT_EQ(1, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 110001 AND NACHRICHT = :T",
                           {{"T", "Huber, Anna 04.03.1980 W 110\r\n\r\nAntrag unvollständig"}}));
    EXPECT_EQ(0, t.p.poolRows(1));
}

// Lets the database fail in the middle of an action and checks that nothing written before or
// after that point remains.
TEST(ImportPoolAktionen, EinDatenbankfehlerAendertNichts) {
    Aktionen t(ltVerein);
    t.p.person(4711);
    t.p.mitgliedschaft(800001, 4711, 2);
    t.p.paket(1, ltVerein, 205003);
    t.p.ipPerson(1, 4711, "Anne");
    // The 9 differs from the local INTERESSEN value 1, so a membership update that survived the
    // error would be visible below.
    t.p.ipMitgliedschaft(1, 800001, 4711, 2, "", 9);
    t.p.exec("CREATE EXCEPTION E_TEST 'Testfehler in der Datenbank'");
    // Fires on updates of PERSONEN, while writes to messages, history and memberships still
    // succeed. These have to be undone together with the failed one.
    t.p.exec("CREATE TRIGGER T_TEST FOR PERSONEN BEFORE UPDATE AS BEGIN EXCEPTION E_TEST; END");
    auto v = t.vorgang(1);

    // The error must reach the caller; a swallowed one would look like a completed takeover.
    EXPECT_ANY_THROW(t.a.DatensatzUebernehmen(v, gemeldet()));

    EXPECT_EQ(0, t.p.count("NACHRICHTEN"));
    EXPECT_EQ(0, t.p.count("PERSONENHISTORY"));
    EXPECT_EQ(1, t.p.count("PERSONEN", "PERSONID = 4711 AND VORNAME = 'Anna' AND UEBERTRAGEN = 0"));
    EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND INTERESSEN = 1"));
    EXPECT_EQ(2, t.p.poolRows(1));
    EXPECT_EQ(1, t.p.count("POOLPAKETE"));
}

TEST(ImportPoolAktionen, AlsZweitmitgliedNurMitAktiverErstmitgliedschaftDerEigenenPerson) {
    for (bool aktiv : {false, true}) {
        Aktionen t(ltDORV);
        t.p.person(4711);
        // The one difference between the two runs: an existing first membership, 700001, of the
        // own person.
        if (aktiv)
            t.p.mitgliedschaft(700001, 4711, 1);
        t.p.paket(1, ltGau, 110);
        t.p.ipPerson(1, 900001, "Anna", "Huber", "1980-03-04", 0, 2);
        t.p.ipPass(1, 600001, 900001, 1);
        t.p.ipMitgliedschaft(1, 800001, 900001, 2);
        auto v = t.vorgang(1);
        ImportPoolAuswahl a;
        // Choice 2 together with EigenePersonID assigns the received data to local person 4711
        // instead of pool person 900001.
        a.Auswahl = 2;
        a.EigenePersonID = 4711;

        EXPECT_EQ(aktiv, t.a.ErstmitgliedAlsZweitmitglied(v, a));

        if (!aktiv) {
            EXPECT_EQ(std::vector<std::string>{ImportPoolAktionen::kKeineAktiveMitgliedschaft},
                      t.meldungen);
            // Person, pass and membership are all still waiting, and the release dialog was not
            // reached: the missing membership is noticed before the user is asked for anything.
            EXPECT_EQ(3, t.p.poolRows(1));
            EXPECT_TRUE(t.freigaben.empty());
        } else {
            EXPECT_TRUE(t.meldungen.empty());
            // Pass and membership keep their own IDs but change from person 900001 to 4711, so the
            // pool person is never created locally.
            EXPECT_EQ(1, t.p.count("PASSDATEN",
                                   "PASSDATENID = 600001 AND PERSONID = 4711 AND PASSSTATUS = 3"));
            EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN",
                                   "MITGLIEDSCHAFTID = 800001 AND PERSONID = 4711 AND VEREINID = "
                                   "2"));
            EXPECT_EQ(0, t.p.count("PERSONEN", "PERSONID = 900001"));
            EXPECT_EQ(0, t.p.poolRows(1));
        }
    }
}

// Postponing has to reach the pass row, the membership row or both, depending on what the process
// has. Zero days acts as a cancel and writes no date.
TEST(ImportPoolAktionen, ZurueckstellenSchreibtInJedeVorhandenePoolzeile) {
    struct Fall {
        bool pass, mitgliedschaft;
        int tage;
    };
    for (const Fall f :
         {Fall{true, false, 5}, Fall{false, true, 5}, Fall{true, true, 5}, Fall{true, true, 0}}) {
        Aktionen t(ltGau);
        t.p.paket(1, ltVerein);
        t.p.ipPerson(1, 900001);
        if (f.pass)
            t.p.ipPass(1, 600001, 900001, 3);
        if (f.mitgliedschaft)
            t.p.ipMitgliedschaft(1, 800001, 900001, 2);
        t.a.wiedervorlageTage = [&] { return f.tage; };
        auto v = t.vorgang(1);

        EXPECT_EQ(f.tage > 0, t.a.VorgangZurueckstellen(v));

        // Today plus the five days of the callback: 2024-05-17 becomes 2024-05-22.
        const char* am = "WIEDERVORLAGEAM = '2024-05-22'";
        EXPECT_EQ(f.pass && f.tage > 0 ? 1 : 0, t.p.count("IPPASSDATEN", am));
        EXPECT_EQ(f.mitgliedschaft && f.tage > 0 ? 1 : 0, t.p.count("IPMITGLIEDSCHAFTEN", am));
        // Hidden from today's view, listed with all.
        EXPECT_EQ(f.tage > 0 ? 0u : 1u, t.vorgaenge(1, false).size());
        EXPECT_EQ(1u, t.vorgaenge(1, true).size());
    }
}

// Making a second member a first member needs a new pass, so declining production at this level
// ends the action with a message and without any takeover.
TEST(ImportPoolAktionen, AlsErstmitgliedOhnePassProduzierenUebernimmtNichts) {
    for (bool produzieren : {false, true}) {
        Aktionen t(ltDORV);
        t.p.paket(1, ltGau, 110);
        t.p.ipPerson(1, 900001);
        t.p.ipMitgliedschaft(1, 800001, 900001, 2);
        t.antwort->PassProduzieren = produzieren;
        t.antwort->KostenTyp = 2;
        t.antwort->FreigabeDatum = ymo::db::Date{2024, 7, 1};
        auto v = t.vorgang(1);
        // A pool person with a membership and no pass row is the starting point this action
        // expects.
        ASSERT_EQ(iptZweitmitglied, Klassifiziere(t.conn(), v));

        EXPECT_EQ(produzieren, t.a.ZweitmitgliedAlsErstmitglied(v, gemeldet()));

        if (!produzieren) {
            EXPECT_EQ(std::vector<std::string>{ImportPoolAktionen::kNichtsUebernommen},
                      t.meldungen);
            EXPECT_EQ(2, t.p.poolRows(1));
            EXPECT_EQ(0, t.p.count("PASSDATEN"));
        } else {
            EXPECT_TRUE(t.meldungen.empty());
            // No pass row came from the pool, so this one was created by the action, with club 2
            // of the membership as first club and with cost type and release date from the dialog.
            EXPECT_EQ(1, t.p.count("PASSDATEN",
                                   "PERSONID = 900001 AND ERSTVEREINID = 2 AND PASSSTATUS = 4 AND "
                                   "KOSTENTYP = 2 AND FREIGABEDATUM = '2024-07-01'"));
            EXPECT_EQ(1, t.p.count("PERSONEN", "PERSONID = 900001 AND ERSTVEREINID = 2"));
            EXPECT_EQ(0, t.p.poolRows(1));
        }
    }
}

// A new first member at the district: the automatic import applies the person and its
// first-issue application and leaves the new membership; taking that over as first
// member keeps the one application instead of adding a second one without number.
TEST(ImportPoolAktionen, ErstmitgliedNachDemAutoimportBehaeltSeinenEinenPassantrag) {
    Aktionen t(ltGau);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 900001, "Zenzi", "Obermaier", "1999-09-09");
    t.p.ipMitgliedschaft(1, 800001, 900001, 1);
    t.p.ipPass(1, 600001, 900001, 1, 0, "Zenzi", "Obermaier", "1999-09-09");
    // Has to run before the process is read. It moves the application into PASSDATEN and leaves
    // the membership, which is why the process is then classified as a second membership.
    ASSERT_TRUE(t.p.imp->autoImportAll());
    ASSERT_EQ(1, t.p.count("PASSDATEN", "PERSONID = 900001"));
    auto v = t.vorgang(1);
    ASSERT_EQ(iptZweitmitglied, Klassifiziere(t.conn(), v));

    EXPECT_TRUE(t.a.ZweitmitgliedAlsErstmitglied(v, gemeldet()));

    EXPECT_EQ(1, t.p.count("PASSDATEN", "PERSONID = 900001"));
    // Still the imported application, recognised by its number 600001, and its status is 0.
    EXPECT_EQ(1, t.p.count("PASSDATEN", "PASSDATENID = 600001 AND PASSSTATUS = 0"));
    EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND PERSONID = 900001"));
    EXPECT_EQ(0, t.p.poolRows(1));
}

// "Verein über Austritt informieren": the picker gets the process itself; what it hands
// back is queued for the club, an empty text never.
TEST(ImportPoolAktionen, AustrittsnachrichtNurMitText) {
    // The second text consists of spaces and a line break and counts as empty.
    for (const std::string text : {std::string("Bitte Austritt prüfen"), std::string(" \r\n ")}) {
        Aktionen t(ltGau);
        t.p.person(4711, "Zenzi", "Obermaier", "1999-09-09");
        t.p.paket(1, ltVerein);
        t.p.ipPerson(1, 4711, "Zenzi", "Obermaier", "1999-09-09");
        t.p.ipMitgliedschaft(1, 800001, 4711, 1, "2024-12-31");
        std::string gefuellt;
        // Reads the record through the process it is given, which shows that the picker can fill a
        // template from it. A blank text is returned without the record line, since the line in
        // front of it would make the message non-empty.
        t.a.vorlageWaehlen = [&](const ImportPoolVorgang& v) -> std::optional<std::string> {
            auto zeile = VorgangDatensatz(t.conn(), v);
            gefuellt = zeile->value("NAMEN").asString() + " " + zeile->value("VORNAME").asString();
            return NachrichtLeer(text) ? text : v.RecordText() + "\r\n\r\n" + text;
        };
        const bool leer = NachrichtLeer(text);
        EXPECT_EQ(!leer, t.a.VereinUeberAustrittInformieren(t.vorgang(1), 1001)) << text;
        // Holds for both texts: the picker ran, and the blank text was turned down afterwards.
        EXPECT_EQ(gefuellt, "Obermaier Zenzi");
        EXPECT_EQ(leer ? 0 : 1, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 1001"));
        EXPECT_EQ(leer, !t.meldungen.empty());
    }
}

TEST(ImportPoolAktionen, PassantragUebernehmenLegtGelisteteZweitmitgliedschaftenAn) {
    Aktionen t(ltGau);
    t.p.person(4711);
    t.p.mitgliedschaft(700001, 4711, 3);  // already active in club 3
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711);
    t.p.ipPass(1, 600001, 4711, 3);
    auto a = gemeldet();
    // Club 2 is new for the person, club 3 already has an active membership. The list must
    // therefore add one row and not duplicate the other.
    a.ZVAnlegeListe = {2, 3};

    EXPECT_TRUE(t.a.PassantragUebernehmen(t.vorgang(1), a));

    // The new membership starts today and carries the district's entry stamp.
    EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN",
                           "PERSONID = 4711 AND VEREINID = 2 AND NEUANLAGE = 1 AND "
                           "EINTRITTVEREIN = '2024-05-17' AND ERFASSUNGGAU IS NOT NULL"));
    EXPECT_EQ(1, t.p.count("MITGLIEDSCHAFTEN", "PERSONID = 4711 AND VEREINID = 3"));
    // At district level only messages are asked, and this action asks none.
    EXPECT_TRUE(t.freigaben.empty());
    EXPECT_EQ(1, t.p.count("PASSDATEN", "PASSDATENID = 600001 AND BEARBEITETGAU = '2024-05-17'"));
}

// Handing the decision on keeps the process in the pool but marks it, and today's view no longer
// offers it.
TEST(ImportPoolAktionen, DorvSollEntscheidenVerbirgtDenVorgang) {
    Aktionen t(ltGau);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 900001);
    t.p.ipMitgliedschaft(1, 800001, 900001, 2);
    EXPECT_TRUE(t.a.DorvSollEntscheiden(t.vorgang(1)));
    EXPECT_EQ(1, t.p.count("IPPERSONEN", "WEITERREICHEN = 1"));
    EXPECT_TRUE(t.vorgaenge(1, false).empty());
}

}  // namespace
}  // namespace ymo::client::importpool::test
