// The member editor's rules without its window, against a real database at the
// organisation levels: a critical change writes history, pass application, to-do
// and message together with the stamped person, or nothing at all; entry-date
// checks; exit and reactivation.

#include <gtest/gtest.h>

#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/Passantrag.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

class MitgliedBearbeitenTest : public ::testing::Test {
  protected:
    void start(TLizenzTyp level) {
        daten.reset();
        dm.reset();
        in.reset();
        in = std::make_unique<Installation>(level);
        person = in->person("Müller", "Hans", 1);
        mitglied = in->mitgliedschaft(person, 1, "2000-01-01");
        aktiv = in->pass(person, 1, "110001-0001", "Müller", "Hans");
        in->exec(
            "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID, UEBERTRAGEN) "
            "VALUES (:P, 2, 1, 0)",
            {{"P", aktiv}});
        dm = in->start();
        daten = std::make_unique<TMitgliedBearbeitenDaten>(*dm);
        daten->setUhr([this] { return in->clock; });
        daten->setKritAenderungsFrage([this](const TKritAenderungsAnfrage& a) {
            anfragen.push_back(a);
            return antwort;
        });
    }
    void oeffne(int verein = 1) { daten->setIDs(person, mitglied, verein); }
    void vornameAendern(const std::string& neu) {
        daten->qrPerson().edit();
        daten->qrPerson().setValue("VORNAME", neu);
    }
    std::int64_t antraege(int typ) {
        return in->count("PASSDATEN", "PERSONID = :P AND ANTRAGSTYP = :T AND PASSDATENID <> :A",
                         {{"P", person}, {"T", typ}, {"A", aktiv}});
    }

    void TearDown() override {
        daten.reset();
        dm.reset();
        in.reset();
    }

    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<TMitgliedBearbeitenDaten> daten;
    std::int64_t person = 0, mitglied = 0, aktiv = 0;
    std::vector<TKritAenderungsAnfrage> anfragen;
    std::optional<TKritAenderungsAntwort> antwort =
        TKritAenderungsAntwort{vnatTippfehler, 0, 0, true, false};
};

TEST_F(MitgliedBearbeitenTest, CriticalChangeWritesHistoryApplicationToDoAndStamp) {
    start(ltVerein);
    oeffne();
    vornameAendern("Johann");
    daten->postPerson();

    ASSERT_EQ(anfragen.size(), 1u);
    EXPECT_EQ(anfragen[0].VornameAlt, "Hans");
    EXPECT_EQ(anfragen[0].VornameNeu, "Johann");
    EXPECT_EQ(anfragen[0].GebDatumAlt, "01.02.1970");
    EXPECT_TRUE(anfragen[0].Erstverein);  // the person's first club is ours

    EXPECT_EQ(in->scalar("SELECT VORNAME FROM PERSONEN WHERE PERSONID = :P", {{"P", person}}),
              db::Value("Johann"));
    EXPECT_EQ(in->scalar("SELECT UEBERTRAGEN FROM PERSONEN WHERE PERSONID = :P", {{"P", person}}),
              db::Value(1));
    EXPECT_EQ(in->scalar("SELECT GEAENDERTVON FROM PERSONEN WHERE PERSONID = :P", {{"P", person}}),
              db::Value("110001 SG Isartal"));
    EXPECT_EQ(in->scalar("SELECT GEAENDERTAM FROM PERSONEN WHERE PERSONID = :P", {{"P", person}}),
              db::Value(in->clock));

    EXPECT_EQ(in->count("PERSONENHISTORY",
                        "PERSONID = :P AND VORNAMEALT = 'Hans' AND VORNAMENEU = 'Johann' AND "
                        "VORNAMEAENDTYP = 1 AND NAMENAENDTYP = 0 AND GEBURTSDATUMAENDTYP = 0 AND "
                        "GESCHLECHTALT = 1 AND GESCHLECHTNEU = 1",
                        {{"P", person}}),
              1);
    const auto antrag = in->scalar(
        "SELECT PASSDATENID FROM PASSDATEN WHERE PERSONID = :P AND ANTRAGSTYP = 4 AND "
        "PASSSTATUS = 0 AND VORNAME = 'Johann' AND PASSNUMMER = '110001-0001' AND GUELTIGVON IS "
        "NULL AND UEBERTRAGEN = 1",
        {{"P", person}});
    ASSERT_FALSE(antrag.isNull());
    EXPECT_EQ(in->count("PASSDATENZV", "PASSDATENID = :A AND VEREINID = 2 AND DISZIPLINID = 1",
                        {{"A", antrag}}),
              1);
    EXPECT_EQ(in->count("TODO",
                        "TODOTEXT = 'Johann Müller: Passantrag und Pass nicht vergessen' AND "
                        "REFERENZTYP = 2 AND REFERENZID = :A AND TODOTYP = 0 AND ERSTELLTAM = "
                        "'2024-05-17'",
                        {{"A", antrag}}),
              1);
    EXPECT_EQ(daten->qrHistorieKritFelder().recordCount(), 1u);
}

TEST_F(MitgliedBearbeitenTest, FailureInTheMiddleLeavesNothingWritten) {
    // Two places where the database refuses: the reminder, and the person row itself
    // after history and application were already inserted.
    const char* trigger[] = {
        "CREATE TRIGGER T_FEHLER FOR TODO ACTIVE BEFORE INSERT POSITION 9 AS BEGIN "
        "EXCEPTION E_YMO 'Test: Aufgabe'; END",
        "CREATE TRIGGER T_FEHLER FOR PERSONEN ACTIVE BEFORE UPDATE POSITION 9 AS BEGIN IF "
        "(NEW.VORNAME = 'Johann') THEN EXCEPTION E_YMO 'Test: Person'; END"};
    for (const char* t : trigger) {
        SCOPED_TRACE(t);
        anfragen.clear();
        start(ltVerein);
        const char* ex = "CREATE EXCEPTION E_YMO 'Testfehler'";
        in->exec(ex);
        in->exec(t);
        oeffne();
        vornameAendern("Johann");
        EXPECT_THROW(daten->postPerson(), std::exception);
        EXPECT_EQ(daten->qrPerson().state(), db::DatasetState::Edit);
        EXPECT_EQ(daten->qrPerson().value("VORNAME"), db::Value("Johann"));
        EXPECT_EQ(in->count("PERSONENHISTORY"), 0);
        EXPECT_EQ(antraege(4), 0);
        EXPECT_EQ(in->count("PASSDATENZV"), 1);
        EXPECT_EQ(in->count("TODO"), 0);
        EXPECT_EQ(in->scalar("SELECT VORNAME || UEBERTRAGEN FROM PERSONEN WHERE PERSONID = :P",
                             {{"P", person}}),
                  db::Value("Hans0"));
        EXPECT_FALSE(dm->FDConnection1().inTransaction());
    }
}

TEST_F(MitgliedBearbeitenTest, CancelledReasonKeepsTheEditAndWritesNothing) {
    start(ltVerein);
    antwort.reset();
    oeffne();
    vornameAendern("Johann");
    EXPECT_THROW(daten->postPerson(), TAbbruch);
    EXPECT_EQ(daten->qrPerson().state(), db::DatasetState::Edit);
    EXPECT_EQ(in->count("PERSONENHISTORY"), 0);
    EXPECT_EQ(in->count("PERSONEN", "UEBERTRAGEN = 1"), 0);
}

TEST_F(MitgliedBearbeitenTest, StreetOnlyIsStampedWithoutReason) {
    start(ltVerein);
    oeffne();
    daten->qrPerson().edit();
    daten->qrPerson().setValue("STRASSE", "Neuer Weg 2");
    daten->postPerson();
    EXPECT_TRUE(anfragen.empty());
    EXPECT_EQ(in->count("PERSONEN", "UEBERTRAGEN = 1 AND STRASSE = 'Neuer Weg 2'"), 1);
    EXPECT_EQ(in->count("PERSONENHISTORY"), 0);
}

TEST_F(MitgliedBearbeitenTest, PassApplicationAndNoticeByLevel) {
    struct Fall {
        TLizenzTyp level;
        int fensterVerein;
        bool erstverein;  // a pass application may go with the change
        int passstatus;   // of the application, -1: none
        bool nachricht;
    };
    const Fall faelle[] = {
        {ltGau, 1, true, 0, false},   // the window's club is the first club
        {ltGau, 2, false, -1, true},  // another club: the first club is told
        {ltBezirk, 1, false, -1, false},
        {ltDORV, 1, true, 4, false},  // accepted at once
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(static_cast<int>(f.level) * 10 + f.fensterVerein);
        anfragen.clear();
        start(f.level);
        antwort = TKritAenderungsAntwort{0, nnatHeirat, 0, f.erstverein, f.nachricht};
        oeffne(f.fensterVerein);
        daten->qrPerson().edit();
        daten->qrPerson().setValue("NAMEN", "Huber");
        daten->postPerson();
        ASSERT_EQ(anfragen.size(), 1u);
        EXPECT_EQ(anfragen[0].Erstverein, f.erstverein);
        if (f.passstatus < 0)
            EXPECT_EQ(antraege(4), 0);
        else
            EXPECT_EQ(in->count("PASSDATEN",
                                "ANTRAGSTYP = 4 AND PASSSTATUS = :S AND NAMEN = "
                                "'Huber'",
                                {{"S", f.passstatus}}),
                      1);
        EXPECT_EQ(in->count("NACHRICHTEN",
                            "EMPFAENGERNR = 110001 AND NACHRICHT STARTING WITH 'Der Gau meldet "
                            "eine Änderung an kritischen Feldern für:' AND NACHRICHT CONTAINING "
                            "'Hans Huber, 01.02.1970'"),
                  f.nachricht ? 1 : 0);
    }
}

TEST_F(MitgliedBearbeitenTest, PendingApplicationsTakeNewNamesExceptLoss) {
    start(ltVerein);
    auto erst = in->pass(person, 1, "110001-0001", "Müller", "Hans", 0, 3, 1);
    auto verlust = in->pass(person, 1, "110001-0001", "Müller", "Hans", 0, 5, 1);
    auto gesendet = in->pass(person, 1, "110001-0001", "Müller", "Hans", 0, 3, 0);
    antwort->Passantrag = false;
    oeffne();
    vornameAendern("Johann");
    daten->postPerson();
    auto vorname = [&](std::int64_t id) {
        return in->scalar("SELECT VORNAME FROM PASSDATEN WHERE PASSDATENID = :I", {{"I", id}});
    };
    EXPECT_EQ(vorname(erst), db::Value("Johann"));
    EXPECT_EQ(vorname(verlust), db::Value("Hans"));
    EXPECT_EQ(vorname(gesendet), db::Value("Hans"));
    EXPECT_EQ(vorname(aktiv), db::Value("Hans"));
}

TEST_F(MitgliedBearbeitenTest, EntryDateChecks) {
    start(ltVerein);
    // An earlier membership in the same club 1990-1995.
    in->mitgliedschaft(person, 1, "1990-01-01", "1995-12-31");
    in->exec(
        "UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2010-06-30' WHERE MITGLIEDSCHAFTID = :M",
        {{"M", mitglied}});
    oeffne();
    auto& m = daten->qrMitglied();
    struct Fall {
        db::Date eintritt;
        const char* meldung;  // nullptr: accepted
    };
    const Fall faelle[] = {
        {{2011, 1, 1}, kEintrittNachAustritt},
        {{1995, 6, 1}, kEintrittUeberschneidung},
        {{1996, 1, 1}, nullptr},
    };
    for (const auto& f : faelle) {
        if (m.state() != db::DatasetState::Edit)
            m.edit();
        m.setValue("EINTRITTVEREIN", f.eintritt);
        if (f.meldung) {
            try {
                daten->postMitglied();
                ADD_FAILURE() << "nicht abgelehnt";
            } catch (const TAblehnung& e) {
                EXPECT_STREQ(e.what(), f.meldung);
            }
            EXPECT_EQ(m.state(), db::DatasetState::Edit);
        } else {
            daten->postMitglied();
        }
    }
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN",
                        "MITGLIEDSCHAFTID = :M AND EINTRITTVEREIN = '1996-01-01' AND "
                        "UEBERTRAGEN = 1",
                        {{"M", mitglied}}),
              1);
    // Only the reason changed: no date check, but stamped.
    in->exec("UPDATE MITGLIEDSCHAFTEN SET UEBERTRAGEN = 0");
    m.refresh();
    m.edit();
    m.setValue("AUSTRITTSGRUND", "Umzug");
    daten->postMitglied();
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN", "AUSTRITTSGRUND = 'Umzug' AND UEBERTRAGEN = 1"), 1);
}

TEST_F(MitgliedBearbeitenTest, ExitWritesDeathAndExitTogetherOrNothing) {
    start(ltVerein);
    oeffne();
    TAustrittsEingabe e{db::Date{2024, 5, 1}, db::Date{2024, 4, 30}, "Fehler"};
    in->exec("CREATE EXCEPTION E_YMO 'Testfehler'");
    in->exec(
        "CREATE TRIGGER T_FEHLER FOR MITGLIEDSCHAFTEN ACTIVE BEFORE UPDATE POSITION 9 AS BEGIN "
        "IF (NEW.AUSTRITTSGRUND = 'Fehler') THEN EXCEPTION E_YMO 'Test: Mitgliedschaft'; END");
    // The membership is refused after the person's death date was already written.
    EXPECT_THROW(daten->austritt(e), std::exception);
    EXPECT_EQ(in->count("PERSONEN", "VERSTORBENAM IS NOT NULL"), 0);
    EXPECT_TRUE(daten->qrPerson().value("VERSTORBENAM").isNull());
    EXPECT_EQ(daten->qrMitglied().state(), db::DatasetState::Browse);

    e.Grund = "verstorben";
    daten->austritt(e);
    EXPECT_EQ(in->count("PERSONEN", "VERSTORBENAM = '2024-04-30' AND UEBERTRAGEN = 1"), 1);
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN",
                        "AUSTRITTVEREIN = '2024-05-01' AND AUSTRITTSGRUND = 'verstorben' AND "
                        "UEBERTRAGEN = 1"),
              1);

    // Only a date of death: the membership goes on.
    in->exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = NULL");
    in->exec("UPDATE PERSONEN SET VERSTORBENAM = NULL");
    oeffne();
    daten->austritt({std::nullopt, db::Date{2024, 5, 2}, ""});
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN", "AUSTRITTVEREIN IS NULL"), 1);
    EXPECT_EQ(in->count("PERSONEN", "VERSTORBENAM = '2024-05-02'"), 1);
}

TEST_F(MitgliedBearbeitenTest, ReactivationReopensThisYearOrStartsANewMembership) {
    start(ltVerein);
    auto ja = [](const std::string&) { return true; };
    oeffne();
    EXPECT_THROW(daten->reaktivieren(ja), TAblehnung);  // still active

    in->exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2024-02-01', AUSTRITTSGRUND = 'x'");
    in->exec("UPDATE PERSONEN SET VERSTORBENAM = '2024-01-30'");
    oeffne();
    EXPECT_EQ(daten->reaktivieren([](const std::string&) { return false; }), 0);
    EXPECT_EQ(daten->reaktivieren(ja), mitglied);
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN",
                        "AUSTRITTVEREIN IS NULL AND AUSTRITTSGRUND IS NULL AND UEBERTRAGEN = 1 "
                        "AND GEAENDERTVON = '110001 SG Isartal'"),
              1);
    EXPECT_EQ(in->count("PERSONEN", "VERSTORBENAM IS NULL AND UEBERTRAGEN = 1"), 1);

    in->exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2023-12-31'");
    oeffne();
    const auto neu = daten->reaktivieren(ja);
    EXPECT_NE(neu, mitglied);
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN",
                        "MITGLIEDSCHAFTID = :N AND EINTRITTVEREIN = '2024-05-17' AND "
                        "ERFASSUNGVEREIN = '2024-05-17' AND NEUANLAGE = 1 AND INTERESSEN = 3 AND "
                        "ZAHLUNGSART = 1 AND AUSTRITTVEREIN IS NULL",
                        {{"N", neu}}),
              1);
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN", "AUSTRITTVEREIN = '2023-12-31'"), 1);
}

TEST_F(MitgliedBearbeitenTest, ApplicationWithoutActivePassAndSecondMembershipByChoice) {
    start(ltDORV);
    auto ohnePass = in->person("Ohne", "Pass", 1);
    EXPECT_EQ(createPassantrag(dm->FDConnection1(), ohnePass, atVerlust, std::nullopt, ltDORV), 0);
    EXPECT_EQ(in->count("PASSDATEN", "PERSONID = :P", {{"P", ohnePass}}), 0);
    // A loss application keeps the names of the active pass.
    in->exec("UPDATE PERSONEN SET VORNAME = 'Johann' WHERE PERSONID = :P", {{"P", person}});
    const auto id = createPassantrag(dm->FDConnection1(), person, atVerlust, std::nullopt, ltDORV);
    EXPECT_EQ(in->count("PASSDATEN",
                        "PASSDATENID = :I AND VORNAME = 'Hans' AND ANTRAGSTYP = 5 AND PASSSTATUS "
                        "= 4",
                        {{"I", id}}),
              1);

    EXPECT_EQ(NeueMitgliedschaftDurchAuswahl(*dm, 1, person, db::Date{2024, 5, 17}), std::nullopt);
    const auto neu = NeueMitgliedschaftDurchAuswahl(*dm, 2, person, db::Date{2024, 5, 17});
    ASSERT_TRUE(neu);
    EXPECT_EQ(in->count("MITGLIEDSCHAFTEN",
                        "MITGLIEDSCHAFTID = :N AND VEREINID = 2 AND MITGLIEDSTYPID = 0 AND "
                        "NEUANLAGE = 1 AND EINTRITTVEREIN = '2024-05-17' AND ERFASSUNGGAU = "
                        "'2024-05-17'",
                        {{"N", *neu}}),
              1);
}

}  // namespace
}  // namespace ymo::client::members::test
