// The operations the import pool window runs for one decided process, each inside
// the caller's transaction as the window's actions call them.

#include <gtest/gtest.h>

#include "tests/client/pool/PoolHarness.h"

namespace ymo::client::importpool::test {
namespace {

// Runs one operation of the import object in a transaction on the pool's connection and lets its
// errors pass to the test. The tests fill the pool, call the operation through this helper and
// count rows afterwards, when the transaction has ended. Operations are thus checked without the
// messages, questions and dialogs of the window.
template <class F>
void imVorgang(Pool& p, F&& f) {
    ymo::db::inTransaction(p.dm->FDConnection1(), std::forward<F>(f));
}

TEST(Einzelvorgang, ZweitmitgliedWirdErstmitgliedMitNeuemPassantrag) {
    Pool p(ltDORV);
    p.paket(1, ltGau, 205);
    p.ipPerson(1, 900001, "Anna", "Huber", "1980-03-04", 0, 3);
    p.ipMitgliedschaft(1, 800001, 900001, 2);
    // A second membership of the same person, there to show that the operation consumes just the
    // one it is called for.
    p.ipMitgliedschaft(1, 800002, 900001, 3);

    imVorgang(p, [&] { p.imp->createPassZmPerson(1, ltGau, 2, 900001, 800001, 0, {}); });

    EXPECT_EQ(1, p.count("PERSONEN",
                         "PERSONID = 900001 AND ERSTVEREINID = 2 AND ZVVORHANDEN = 0 "
                         "AND UEBERTRAGEN = 1"));
    // No cost type or release date is handed in, so both stay NULL, yet the application already
    // has status 4. The processing date is set for this level, DORV, and the district's stays
    // empty.
    EXPECT_EQ(1, p.count("PASSDATEN",
                         "PERSONID = 900001 AND ERSTVEREINID = 2 AND ANTRAGSTYP = 1 "
                         "AND PASSSTATUS = 4 AND KOSTENTYP IS NULL AND FREIGABEDATUM "
                         "IS NULL AND BEARBEITETDORV = '2024-05-17' AND "
                         "BEARBEITETGAU IS NULL AND PASSNUMMER = '' AND UEBERTRAGEN "
                         "= 1"));
    EXPECT_EQ(1, p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND UEBERTRAGEN = 1"));
    // The other membership of the person still waits, and so does its pool person.
    EXPECT_EQ(1, p.count("IPMITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800002"));
    EXPECT_EQ(1, p.count("IPPERSONEN", "PERSONID = 900001"));
}

TEST(Einzelvorgang, MitgliedschaftMitPersonMarkiertNurVonAndererEbene) {
    // One run with a sender from another level and one with the pool's own level, ltGau.
    for (int absender : {ltVerein, ltGau}) {
        Pool p(ltGau);
        p.paket(1, absender);
        p.ipPerson(1, 900001);
        p.ipMitgliedschaft(1, 800001, 900001, 2);
        p.person(4711);

        // A person ID other than 0 names the local person who receives the membership, so pool
        // person 900001 is not created.
        imVorgang(p, [&] { p.imp->insertPersonZM(1, absender, 800001, 4711); });

        // Data from the club level gets UEBERTRAGEN 1, data from the own level keeps 0.
        const int u = absender == ltGau ? 0 : 1;
        EXPECT_EQ(1, p.count("PERSONEN",
                             "PERSONID = 4711 AND STRASSE = 'Bachweg 2' AND "
                             "UEBERTRAGEN = :U",
                             {{"U", u}}))
            << absender;
        EXPECT_EQ(1, p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND PERSONID = 4711"))
            << absender;
        EXPECT_EQ(0, p.count("PERSONEN", "PERSONID = 900001")) << absender;
        EXPECT_EQ(0, p.count("IPPERSONEN")) << absender;
    }
}

// Splits a received change off into a new first member. The pool person gets a new ID together
// with a membership and a first-issue application, while local person 4711 keeps the name Anna.
TEST(Einzelvorgang, NeuesErstmitgliedImPool) {
    Pool p(ltGau);
    p.person(4711);
    p.paket(1, ltVerein);
    p.ipPerson(1, 4711, "Anne");

    imVorgang(p, [&] { p.imp->neuesEMausPerson(1, 4711, 2); });

    EXPECT_EQ(0, p.count("IPPERSONEN", "PERSONID = 4711"));
    // The pool held one person before the call, so the row read here is the one with the new ID.
    const auto neu = p.scalar("SELECT PERSONID FROM IPPERSONEN").asInt64();
    EXPECT_NE(4711, neu);
    EXPECT_EQ(1, p.count("IPMITGLIEDSCHAFTEN",
                         "PERSONID = :P AND VEREINID = 2 AND "
                         "EINTRITTVEREIN = '2024-05-17' AND NEUANLAGE = 1 "
                         "AND MITGLIEDSTYPID = 0",
                         {{"P", static_cast<long long>(neu)}}));
    EXPECT_EQ(1, p.count("IPPASSDATEN",
                         "PERSONID = :P AND ANTRAGSTYP = 1 AND PASSSTATUS = 0 AND "
                         "VORNAME = 'Anne'",
                         {{"P", static_cast<long long>(neu)}}));
    EXPECT_EQ(1, p.count("PERSONEN", "PERSONID = 4711 AND VORNAME = 'Anna' AND UEBERTRAGEN = 1"));
}

TEST(Einzelvorgang, WeiterreichenNurDiesePersonUndNurEinmal) {
    Pool p(ltGau);
    p.paket(1, ltVerein);
    p.ipPerson(1, 900001);
    p.ipMitgliedschaft(1, 800001, 900001, 2);
    p.ipPass(1, 600001, 900001);
    // This row refers to its pass and not to the person, so marking it means going through pass
    // 600001. The second person's row 500002 shows that other passes are left out.
    p.ipPassZV(1, 500001, 600001);
    p.ipKontakt(1, 700001, 900001);
    p.ipPerson(1, 900002, "Berta");
    p.ipPass(1, 600002, 900002);
    p.ipPassZV(1, 500002, 600002);

    imVorgang(p, [&] { p.imp->weiterreichen(1, 900001); });
    // Changes the follow-up date between the two calls; if the second call wrote it again, the
    // 2030 date would be lost.
    p.exec("UPDATE IPPASSDATEN SET WIEDERVORLAGEAM = '2030-01-01' WHERE PASSDATENID = 600001");
    imVorgang(p, [&] { p.imp->weiterreichen(1, 900001); });

    for (const char* t : {"IPPERSONEN", "IPMITGLIEDSCHAFTEN", "IPPASSDATEN", "IPKONTAKTE"})
        EXPECT_EQ(1, p.count(t, "PERSONID = 900001 AND WEITERREICHEN = 1")) << t;
    EXPECT_EQ(1, p.count("IPPASSDATENZV", "PASSDATENZVID = 500001 AND WEITERREICHEN = 1"));
    // The follow-up date lies 30 days after today: 2024-05-17 becomes 2024-06-16.
    EXPECT_EQ(1, p.count("IPMITGLIEDSCHAFTEN", "WIEDERVORLAGEAM = '2024-06-16'"));
    // The second call left the follow-up date it found.
    EXPECT_EQ(1, p.count("IPPASSDATEN", "PASSDATENID = 600001 AND WIEDERVORLAGEAM = '2030-01-01'"));
    EXPECT_EQ(0, p.count("IPPERSONEN", "PERSONID = 900002 AND WEITERREICHEN = 1"));
    EXPECT_EQ(0, p.count("IPPASSDATENZV", "PASSDATENZVID = 500002 AND WEITERREICHEN = 1"));
}

// A database error inside the caller's transaction leaves pool and local tables as
// they were.
TEST(Einzelvorgang, FehlerLaesstAllesWieEsWar) {
    Pool p(ltGau);
    p.paket(1, ltVerein);
    p.ipPerson(1, 900001);
    p.ipMitgliedschaft(1, 800001, 900001, 999);  // no club 999
    const auto vorher = p.poolRows(1);

    // With person ID 0 no local person is named, so the check on 900001 below covers the person
    // the pool row would have become.
    EXPECT_ANY_THROW(imVorgang(p, [&] { p.imp->insertPersonZM(1, ltVerein, 800001, 0); }));

    EXPECT_EQ(vorher, p.poolRows(1));
    EXPECT_EQ(0, p.count("PERSONEN", "PERSONID = 900001"));
}

}  // namespace
}  // namespace ymo::client::importpool::test
