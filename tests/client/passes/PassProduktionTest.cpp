// Pass production on a real federation database: the list by release date, one pass
// with a district placeholder (new number, old pass ends the day before, person
// updated), a final number that stays, a second application of one person on the
// same day refused while "Alle" goes on, and a counter overflow that rolls back its
// pass and stops the run.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "client/passes/PassProduktion.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::passprod {
namespace {

using db::Date;
using db::Value;
using members::test::Installation;

// A federation installation with its passes; the numbers come from the local counter.
struct Verband {
    // Declared first and so destroyed last, after the data module and the production object that
    // work on its database.
    Installation in{ltDORV};
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<PassProduktion> prod;

    Verband() {
        dm = in.start();
        // The callback hands PassProduktion the next number of a district and reports failure for
        // anything not above zero. It captures `this`, so a Verband must stay where it was
        // constructed.
        prod =
            std::make_unique<PassProduktion>(dm->FDConnection1(), ltDORV, [this](int gau, int& nr) {
                nr = dm->GetNewPassNr(gau);
                return nr > 0;
            });
    }
    // An application (status 0 unless given) released on `freigabe` (ISO, may be empty).
    std::int64_t antrag(std::int64_t person, int verein, const std::string& nr,
                        const std::string& namen, const std::string& vorname,
                        const std::string& freigabe = "", int status = 0) {
        const std::int64_t id = in.pass(person, verein, nr, namen, vorname, status, 1, 0);
        // in.pass takes no release date, so it is set afterwards. An empty `freigabe` is stored as
        // NULL, and such an application is listed at once; one with a date appears from that day
        // on.
        in.exec(
            "UPDATE PASSDATEN SET PRODUKTIONSDATUM = NULL, FREIGABEDATUM = :F WHERE PASSDATENID "
            "= :ID",
            {{"F", freigabe.empty() ? Value() : Value(Date::parseIso(freigabe))},
             {"ID", static_cast<long long>(id)}});
        return id;
    }
    // Adds a pass that is already active (status 1). Its start in 2020 lies well before the
    // production day, so it can end the day before; a pass that starts on the production day
    // itself cannot.
    std::int64_t aktiv(std::int64_t person, int verein, const std::string& nr,
                       const std::string& namen, const std::string& vorname) {
        const std::int64_t id = in.pass(person, verein, nr, namen, vorname, 1, 1, 0);
        in.exec("UPDATE PASSDATEN SET GUELTIGVON = '2020-05-04' WHERE PASSDATENID = :ID",
                {{"ID", static_cast<long long>(id)}});
        return id;
    }
    // Reads the stored row, not the list, so a check sees what production wrote without refreshing
    // the list first. `column` is put into the SQL as it stands.
    Value pass(std::int64_t id, const std::string& column) {
        return in.scalar("SELECT " + column + " FROM PASSDATEN WHERE PASSDATENID = :ID",
                         {{"ID", static_cast<long long>(id)}});
    }
    Value person(std::int64_t id, const std::string& column) {
        return in.scalar("SELECT " + column + " FROM PERSONEN WHERE PERSONID = :ID",
                         {{"ID", static_cast<long long>(id)}});
    }
    // A NULL counter reads as 0, so a district that has not drawn a number can be checked like the
    // others.
    std::int64_t zaehler(int gauId) {
        return in.scalar("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = :G", {{"G", gauId}})
            .asInt64Or(0);
    }
    // ASSERT leaves only this helper: a pass missing from the list marks the test as failed, but
    // the test's own body runs on.
    void gehZu(std::int64_t passId) {
        ASSERT_TRUE(prod->liste().locate({{"PASSDATENID", static_cast<long long>(passId)}}));
    }
    // The surnames in list order, read by row index instead of stepping through the list.
    std::vector<std::string> namen() {
        std::vector<std::string> n;
        auto& l = prod->liste();
        for (size_t i = 0; i < l.recordCount(); ++i)
            n.push_back(l.rows()[i][static_cast<size_t>(l.fieldIndex("NAMEN"))].asString());
        return n;
    }
};

const Date k15Mai{2024, 5, 15};

TEST(PassProduktion, PlaceholderGetsTheDistrictsNextNumberAndTheOldPassEndsTheDayBefore) {
    Verband v;
    // The third argument is the first club. Anna starts in club 1 and applies for club 2, so
    // production also has to change ERSTVEREINID.
    const auto anna = v.in.person("Huber", "Anna", 1);
    const auto bert = v.in.person("Berger", "Bert", 1);
    const auto carl = v.in.person("Cramer", "Carl", 3);
    const auto alt = v.aktiv(anna, 1, "11000003", "Huber", "Anna");
    const auto neu = v.antrag(anna, 2, "205", "Huber", "Anna");
    v.in.exec(
        "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID, UEBERTRAGEN) VALUES "
        "(:P, 3, 1, 0)",
        {{"P", static_cast<long long>(neu)}});
    // Status 4 with a release on the production day itself: the list takes in this status as well
    // as 0, and the release day counts as released.
    const auto fertig = v.antrag(bert, 1, "11012345", "Berger", "Bert", "2024-05-15", 4);
    const auto spaeter = v.antrag(carl, 3, "310", "Cramer", "Carl", "2024-05-16");
    // District 2 draws 17 next, so "205" becomes "20500017".
    v.in.exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    // Starts with the marks cleared, so a 1 found later on a person was set by production.
    v.in.exec("UPDATE PERSONEN SET UEBERTRAGEN = 0, ZVVORHANDEN = 0");

    v.prod->oeffnen(k15Mai);
    // Released a day later: not yet listed.
    EXPECT_EQ(v.namen(), (std::vector<std::string>{"Berger", "Huber"}));
    v.gehZu(neu);
    EXPECT_EQ(v.prod->liste().value("ZVE1").asString(), "1.10 310007");
    EXPECT_EQ(v.prod->liste().value("VEREINNR").asInt64(), 205003);

    // Works on the row gehZu chose; the list may hold others, which stay as they are.
    ASSERT_EQ(v.prod->produzieren(k15Mai), Produktion::Produziert);
    EXPECT_EQ(v.pass(neu, "PASSNUMMER").asString(), "20500017");
    EXPECT_EQ(v.pass(neu, "PASSSTATUS").asInt64(), 1);
    EXPECT_EQ(v.pass(neu, "GUELTIGVON").asDate(), k15Mai);
    EXPECT_EQ(v.pass(neu, "PRODUKTIONSDATUM").asDate(), k15Mai);
    EXPECT_TRUE(v.pass(neu, "GUELTIGBIS").isNull());
    EXPECT_EQ(v.pass(neu, "UEBERTRAGEN").asInt64(), 1);
    EXPECT_TRUE(v.pass(neu, "GEAENDERTAM").isNull());
    // The replaced pass gets status 2 and ends on 14 May, so the validity of the two passes
    // neither overlaps nor leaves a gap.
    EXPECT_EQ(v.pass(alt, "PASSSTATUS").asInt64(), 2);
    EXPECT_EQ(v.pass(alt, "GUELTIGBIS").asDate(), (Date{2024, 5, 14}));
    EXPECT_EQ(v.pass(alt, "UEBERTRAGEN").asInt64(), 1);
    EXPECT_EQ(v.person(anna, "ERSTVEREINID").asInt64(), 2);
    // Set because the new pass has a row in PASSDATENZV; Bert's has none and his mark stays 0
    // below.
    EXPECT_EQ(v.person(anna, "ZVVORHANDEN").asInt64(), 1);
    EXPECT_EQ(v.person(anna, "UEBERTRAGEN").asInt64(), 1);
    // Exactly one number was drawn: 16 became 17.
    EXPECT_EQ(v.zaehler(2), 17);

    // Eight characters stay; a person without an active pass changes no other pass.
    v.gehZu(fertig);
    ASSERT_EQ(v.prod->produzieren(k15Mai), Produktion::Produziert);
    EXPECT_EQ(v.pass(fertig, "PASSNUMMER").asString(), "11012345");
    EXPECT_EQ(v.pass(fertig, "PASSSTATUS").asInt64(), 1);
    // No number was drawn in Bert's district, because his was already final.
    EXPECT_EQ(v.zaehler(1), 0);
    EXPECT_EQ(v.person(bert, "ZVVORHANDEN").asInt64(), 0);
    // The three are Anna's new pass, her ended one and Bert's.
    EXPECT_EQ(v.in.count("PASSDATEN", "UEBERTRAGEN = 1"), 3);

    // Reads the list again for the same day. Carl's application is released on the 16th, so it
    // shows up only after oeffnen with that day.
    v.prod->aktualisieren();
    EXPECT_TRUE(v.prod->liste().isEmpty());
    v.prod->oeffnen(Date{2024, 5, 16});
    EXPECT_EQ(v.namen(), (std::vector<std::string>{"Cramer"}));
    EXPECT_EQ(v.pass(spaeter, "PASSSTATUS").asInt64(), 0);
}

TEST(PassProduktion, NumbersOfOtherLengthsAreReplaced) {
    Verband v;
    const auto anna = v.in.person("Huber", "Anna", 2);
    // Nine characters that begin like a real number: only a length of eight counts as final, so
    // this one is replaced just like a three-digit placeholder.
    const auto neun = v.antrag(anna, 2, "205000001", "Huber", "Anna");
    v.in.exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    v.prod->oeffnen(k15Mai);
    ASSERT_EQ(v.prod->produzieren(k15Mai), Produktion::Produziert);
    EXPECT_EQ(v.pass(neun, "PASSNUMMER").asString(), "20500017");
    // An empty list: nothing happens.
    v.prod->aktualisieren();
    EXPECT_EQ(v.prod->produzieren(k15Mai), Produktion::Nichts);
}

TEST(PassProduktion, SecondApplicationOfOnePersonOnTheSameDayIsRefusedAndAlleGoesOn) {
    Verband v;
    const auto anna = v.in.person("Huber", "Anna", 2);
    const auto bert = v.in.person("Berger", "Bert", 1);
    // Both numbers have eight characters, so the counter plays no part and the refusal comes from
    // the dates alone.
    const auto erster = v.antrag(anna, 2, "20500001", "Huber", "Anna");
    const auto zweiter = v.antrag(anna, 2, "20500002", "Huber", "Anna");
    const auto berts = v.antrag(bert, 1, "21000003", "Berger", "Bert");
    v.prod->oeffnen(k15Mai);

    // The first application becomes active from 15 May. The second would have to end it on 14 May,
    // before it began, so it is refused and the run continues with the next pass.
    const AlleErgebnis e = v.prod->alleProduzieren(k15Mai);
    EXPECT_FALSE(e.fehler.has_value()) << *e.fehler;
    // The first of Anna's two passes and Bert's.
    EXPECT_EQ(e.produziert, 2);
    ASSERT_EQ(e.abgelehnt.size(), 1u);
    EXPECT_EQ(e.abgelehnt[0],
              "Der Pass von Anna Huber wurde nicht produziert: der aktive Pass der Person gilt "
              "seit dem 15.05.2024 und kann nicht am 14.05.2024 enden.");
    EXPECT_EQ(v.pass(erster, "PASSSTATUS").asInt64(), 1);
    EXPECT_TRUE(v.pass(erster, "GUELTIGBIS").isNull());
    EXPECT_EQ(v.pass(zweiter, "PASSSTATUS").asInt64(), 0);
    // A refused application gets no transfer mark either.
    EXPECT_EQ(v.pass(zweiter, "UEBERTRAGEN").asInt64(), 0);
    EXPECT_EQ(v.pass(berts, "PASSSTATUS").asInt64(), 1);
    // The rule behind the refusal: a person has no more than one active pass.
    EXPECT_EQ(v.in.count("PASSDATEN", "PERSONID = :P AND PASSSTATUS = 1",
                         {{"P", static_cast<long long>(anna)}}),
              1);

    // A day later the second application replaces the first.
    v.prod->oeffnen(Date{2024, 5, 16});
    ASSERT_EQ(v.prod->produzieren(Date{2024, 5, 16}), Produktion::Produziert);
    EXPECT_EQ(v.pass(erster, "PASSSTATUS").asInt64(), 2);
    EXPECT_EQ(v.pass(erster, "GUELTIGBIS").asDate(), k15Mai);
    EXPECT_EQ(v.pass(zweiter, "PASSSTATUS").asInt64(), 1);
}

TEST(PassProduktion, CounterOverflowRollsBackItsPassAndStopsAlle) {
    Verband v;
    const auto anna = v.in.person("Huber", "Anna", 2);
    const auto carl = v.in.person("Cramer", "Carl", 3);
    const auto annas = v.antrag(anna, 2, "205", "Huber", "Anna");
    const auto carlAlt = v.aktiv(carl, 3, "31000001", "Cramer", "Carl");
    const auto carls = v.antrag(carl, 3, "310", "Cramer", "Carl");
    const auto dora = v.in.person("Dorn", "Dora", 3);
    // Dora's number is already final and needs no counter. If her pass stays untouched, that is
    // because the run stopped, not because her district has no numbers left.
    const auto doras = v.antrag(dora, 3, "31099990", "Dorn", "Dora");
    // The last five-digit number, so the next draw in district 3 raises the error.
    v.in.exec("UPDATE GAUE SET PASSNRZAEHLER = 99999 WHERE GAUID = 3");
    v.in.exec("UPDATE PERSONEN SET UEBERTRAGEN = 0");
    v.prod->oeffnen(k15Mai);
    // The list is not sorted by surname. Carl must stand between the other two, so that one pass
    // lies before the failure and one after it.
    EXPECT_EQ(v.namen(), (std::vector<std::string>{"Huber", "Cramer", "Dorn"}));

    // alleProduzieren catches the error and returns its text in `fehler`, next to the count of
    // passes finished before it.
    const AlleErgebnis e = v.prod->alleProduzieren(k15Mai);
    ASSERT_TRUE(e.fehler.has_value());
    EXPECT_NE(e.fehler->find("Die neue PassNr ueberschreitet die Genzen"), std::string::npos)
        << *e.fehler;
    EXPECT_EQ(e.produziert, 1);
    EXPECT_EQ(v.pass(annas, "PASSSTATUS").asInt64(), 1);
    // Carl's pass: nothing of it written, his old pass still active.
    EXPECT_EQ(v.pass(carls, "PASSSTATUS").asInt64(), 0);
    EXPECT_EQ(v.pass(carls, "PASSNUMMER").asString(), "310");
    EXPECT_EQ(v.pass(carlAlt, "PASSSTATUS").asInt64(), 1);
    EXPECT_TRUE(v.pass(carlAlt, "GUELTIGBIS").isNull());
    EXPECT_EQ(v.person(carl, "UEBERTRAGEN").asInt64(), 0);
    // The failed draw leaves the counter as it was.
    EXPECT_EQ(v.zaehler(3), 99999);
    // The run stopped there: Dora's pass after it is untouched.
    EXPECT_EQ(v.pass(doras, "PASSSTATUS").asInt64(), 0);

    v.prod->aktualisieren();
    // The refreshed list still holds Carl's application, since the rollback left it at status 0.
    v.gehZu(carls);
    // Called for a single pass, the error reaches the caller as an exception instead of a result
    // field.
    EXPECT_THROW(v.prod->produzieren(k15Mai), std::exception);
    EXPECT_EQ(v.pass(carlAlt, "PASSSTATUS").asInt64(), 1);
}

// The child of the kill test: "Alle" on the database it is given, to the end.
TEST(PassProduktionKind, AlleBisZumEnde) {
    // Without this variable, as in an ordinary run of the whole binary, the test skips itself.
    const char* datei = std::getenv("YMO_PASSPROD_KIND_DB");
    if (!datei)
        GTEST_SKIP() << "only as the kill test's child";
    db::Connection c(db::ConnectionParams::embedded(datei));
    PassProduktion prod(c, ltDORV, [&c](int gau, int& nr) {
        // The number is drawn on the same connection that writes the pass, so when a pass is
        // rolled back its number goes back as well.
        nr = static_cast<int>(
            c.scalar("SELECT NEWPASSNR FROM GETNEWPASSNR(:G)", {{"G", gau}}).asInt64());
        return true;
    });
    prod.oeffnen(k15Mai);
    const AlleErgebnis e = prod.alleProduzieren(k15Mai);
    ASSERT_FALSE(e.fehler.has_value()) << *e.fehler;
}

// Killed at any moment, every pass is produced whole (number, old pass ended, person
// marked, counter drawn) or not touched at all; the rerun produces the rest.
TEST(PassProduktion, KilledAlleLeavesEveryPassWholeOrUntouched) {
    Installation in(ltDORV);
    constexpr int kPersonen = 250;
    // One transaction for the 250 persons and their passes; nothing is visible to another
    // connection until the commit below.
    in.side().startTransaction();
    for (int i = 0; i < kPersonen; ++i) {
        const std::string name = "Probe" + std::to_string(1000 + i);
        const auto p = in.person(name, "Paul", 2);
        // The old numbers run from 20501000 to 20501249 and the drawn ones from 20500017 to
        // 20500266, so the two ranges cannot collide.
        in.pass(p, 2, "2050" + std::to_string(1000 + i), name, "Paul", 1, 1, 0);
        const auto a = in.pass(p, 2, "205", name, "Paul", 0, 1, 0);
        // The check below recognises an application by its missing production date, or by
        // 2024-05-15 once it is produced. The old pass must match neither.
        in.exec("UPDATE PASSDATEN SET PRODUKTIONSDATUM = NULL WHERE PASSDATENID = :ID",
                {{"ID", static_cast<long long>(a)}});
    }
    in.exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    in.exec("UPDATE PERSONEN SET UEBERTRAGEN = 0");
    in.side().commit();
    // Closes the test's own connection before the child opens the same database file.
    in.side_.reset();

    // Checks the whole database after a round and returns how many passes are produced. It opens
    // its own connection, which is closed again on return, before the next child starts.
    auto pruefen = [&in, kPersonen](const std::string& runde) -> int {
        int produziert = 0;
        std::set<std::string> nummern;
        db::Connection c(in.db.params());
        // N is the application and A the person's other pass. With exactly two passes per person
        // this gives one row each, which the row count further down confirms.
        db::Statement q(c,
                        "SELECT N.PASSSTATUS, N.PASSNUMMER, N.GUELTIGVON, N.UEBERTRAGEN, "
                        "A.PASSSTATUS, A.GUELTIGBIS, A.UEBERTRAGEN, P.UEBERTRAGEN FROM PASSDATEN "
                        "N JOIN PASSDATEN A ON A.PERSONID = N.PERSONID AND A.PASSDATENID <> "
                        "N.PASSDATENID JOIN PERSONEN P ON P.PERSONID = N.PERSONID WHERE "
                        "N.PRODUKTIONSDATUM IS NULL OR N.PRODUKTIONSDATUM = '2024-05-15'");
        q.execute();
        int zeilen = 0;
        while (q.fetch()) {
            ++zeilen;
            const bool fertig = q.value(0).asInt64() == 1;
            if (fertig) {
                ++produziert;
                nummern.insert(q.value(1).asString());
                EXPECT_EQ(q.value(1).asString().size(), 8u) << runde;
                EXPECT_EQ(q.value(2).asDate(), k15Mai) << runde;
                EXPECT_EQ(q.value(4).asInt64(), 2) << runde;
                EXPECT_EQ(q.value(5).asDate(), (Date{2024, 5, 14})) << runde;
                // Three marks are added: new pass, old pass and person. A sum of 3 means that they
                // are set together, and the 0 in the other branch that none is.
                EXPECT_EQ(q.value(3).asInt64() + q.value(6).asInt64() + q.value(7).asInt64(), 3)
                    << runde;
            } else {
                EXPECT_EQ(q.value(0).asInt64(), 0) << runde;
                EXPECT_EQ(q.value(1).asString(), "205") << runde;
                EXPECT_EQ(q.value(4).asInt64(), 1) << runde;
                EXPECT_TRUE(q.value(5).isNull()) << runde;
                EXPECT_EQ(q.value(3).asInt64() + q.value(6).asInt64() + q.value(7).asInt64(), 0)
                    << runde;
            }
        }
        q.close();
        EXPECT_EQ(zeilen, kPersonen) << runde;
        // The set drops duplicates, so equal sizes prove that no number was given out twice.
        EXPECT_EQ(static_cast<int>(nummern.size()), produziert) << runde;
        // No number drawn without its pass.
        EXPECT_EQ(c.scalar("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 2").asInt64(),
                  16 + produziert)
            << runde;
        return produziert;
    };

    const std::string datei = in.db.path().string();
    // Seeded afresh on each run, so repeated runs stop the child at different moments.
    std::mt19937 zufall(std::random_device{}());
    int vorher = 0;
    for (int runde = 0; runde < 3; ++runde) {
        // Starts this same test binary again, restricted to the child test, which finds the
        // database through the environment variable.
        ymo::test::ChildProcess kind(std::filesystem::read_symlink("/proc/self/exe"),
                                     {"--gtest_filter=PassProduktionKind.AlleBisZumEnde"},
                                     in.dir.path(), in.dir.path(),
                                     {"YMO_PASSPROD_KIND_DB=" + datei});
        // Between 400 and 1599 milliseconds. The checks hold wherever the child has got to, even
        // if it has not begun or has already finished.
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + zufall() % 1200));
        kind.kill();
        const int jetzt = pruefen("runde " + std::to_string(runde));
        // Finished passes must survive the next kill. Equal counts are allowed, since a round may
        // end before the child completes another pass.
        EXPECT_GE(jetzt, vorher);
        vorher = jetzt;
    }
    // The last child is not killed and has to finish what the earlier rounds left over.
    ymo::test::ChildProcess kind(std::filesystem::read_symlink("/proc/self/exe"),
                                 {"--gtest_filter=PassProduktionKind.AlleBisZumEnde"},
                                 in.dir.path(), in.dir.path(), {"YMO_PASSPROD_KIND_DB=" + datei});
    ASSERT_EQ(kind.wait(std::chrono::seconds(600)), 0) << kind.stdoutText() << kind.stderrText();
    // The exit code alone would not be enough, because a skipped test also ends with 0; the full
    // count shows that the work was done.
    EXPECT_EQ(pruefen("zu Ende"), kPersonen);
}

}  // namespace
}  // namespace ymo::client::passprod
