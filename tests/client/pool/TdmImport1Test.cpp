// The automatic import against real databases at club, district and federation level:
// each test puts its packages into the pool with plain SQL, runs the import through
// the module on the shared connection and reads back tables and the import log.

#include <gtest/gtest.h>

#include "tests/client/pool/PoolHarness.h"

namespace ymo::client::importpool::test {
namespace {

// A plain, case-sensitive search. Where the searched part ends in a line break, the log line has
// to end there too.
bool enthaelt(const std::string& text, const std::string& teil) {
    return text.find(teil) != std::string::npos;
}

// ---- a package of the own level --------------------------------------------------------------

struct EbeneFall {
    TLizenzTyp level;
    // Becomes the last part of the generated test name, so it has to be unique among the cases and
    // consist of characters that googletest accepts.
    const char* name;
};

class GleicheEbene : public ::testing::TestWithParam<EbeneFall> {};

// Sender and receiver are of the same level here. The package then goes in without any comparison
// holding it back, even though it contains an application and a history row, which can stay behind
// when they come from another level.
TEST_P(GleicheEbene, WirdGanzUebernommenUndDasPaketVerschwindet) {
    const auto level = GetParam().level;
    Pool p(level);
    // The sender type is the numeric value of the level itself, which is what makes this a package
    // of the own level for each parameter.
    p.paket(1, static_cast<int>(level));
    p.ipPerson(1, 900001);
    p.ipMitgliedschaft(1, 800001, 900001);
    p.ipKontakt(1, 700001, 900001);
    p.ipPass(1, 600001, 900001, 2, 1);
    // The rows form a chain: the second-club entry names application 600001, which names person
    // 900001, as do the membership, the contact and the history row.
    p.ipPassZV(1, 500001, 600001);
    p.ipHistorie(1, 900001);

    ASSERT_TRUE(p.imp->autoImportAll());

    // Received rows carry UEBERTRAGEN = 1, so the 0 expected here shows that the import resets the
    // mark instead of copying it. ZVVORHANDEN = 1 is taken over as received.
    EXPECT_EQ(1, p.count("PERSONEN",
                         "PERSONID = 900001 AND UEBERTRAGEN = 0 AND ZVVORHANDEN = 1 "
                         "AND ERSTVEREINID = 1"));
    EXPECT_EQ(1, p.count("KONTAKTE", "KONTAKTID = 700001 AND UEBERTRAGEN = 0"));
    EXPECT_EQ(1, p.count("PASSDATEN",
                         "PASSDATENID = 600001 AND UEBERTRAGEN = 0 AND "
                         "PASSSTATUS = 1 AND ERSTVEREINID = 1"));
    EXPECT_EQ(1, p.count("PASSDATENZV", "PASSDATENZVID = 500001 AND UEBERTRAGEN = 0"));
    EXPECT_EQ(1, p.count("PERSONENHISTORY", "PERSONID = 900001 AND UEBERTRAGEN = 0"));
    // District and federation stamp every membership without their capture date and
    // mark it for upload; club and region leave the received mark.
    const bool erfasst = level == ltGau || level == ltDORV;
    EXPECT_EQ(1, p.count("MITGLIEDSCHAFTEN", "MITGLIEDSCHAFTID = 800001 AND UEBERTRAGEN = :U",
                         {{"U", erfasst ? 1 : 0}}));
    EXPECT_EQ(0, p.poolRows(1));
    EXPECT_EQ(0, p.count("POOLPAKETE"));

    const auto log = p.log();
    // With start position 0, rfind can only match at the very beginning, so this checks that the
    // log opens with the start line.
    EXPECT_EQ(0u, log.rfind("+++ Start Import: ", 0)) << log;
    EXPECT_TRUE(enthaelt(log, "+P1: Passdaten\n")) << log;
    EXPECT_TRUE(enthaelt(log, "P1: importiere #600001\n")) << log;
    EXPECT_TRUE(enthaelt(log, "P1: Person: #900001: Huber Anna\n")) << log;
    EXPECT_FALSE(enthaelt(log, "Exception: ")) << log;
}

// The generator turns each case into a readable suffix such as Gau in place of a running index.
INSTANTIATE_TEST_SUITE_P(Ebenen, GleicheEbene,
                         ::testing::Values(EbeneFall{ltVerein, "Verein"}, EbeneFall{ltGau, "Gau"},
                                           EbeneFall{ltBezirk, "Bezirk"},
                                           EbeneFall{ltDORV, "DORV"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- packages from another level -----------------------------------------------------------

TEST(AndereEbene, KritischAbweichendePersonWartetMitIhrenKontakten) {
    Pool p(ltGau);
    p.person(4711, "Anna");
    p.paket(1, ltVerein);
    // Same key as the local person but Anne instead of Anna, so a critical field differs and the
    // row may not overwrite the local one.
    p.ipPerson(1, 4711, "Anne");
    p.ipKontakt(1, 700001, 4711);

    p.imp->importDataAllPoolPakete();

    EXPECT_EQ(1, p.count("IPPERSONEN", "PERSONID = 4711"));
    EXPECT_EQ(1, p.count("IPKONTAKTE", "PERSONID = 4711"));
    EXPECT_EQ(0, p.count("KONTAKTE"));
    // The old street shows that the uncritical address was held back too: a waiting person is not
    // applied in part.
    EXPECT_EQ(1, p.count("PERSONEN",
                         "PERSONID = 4711 AND VORNAME = 'Anna' AND UEBERTRAGEN = 0 "
                         "AND STRASSE = 'Alter Weg 1'"));
}

TEST(AndereEbene, GauBehaeltSeinErfassungsdatum) {
    Pool p(ltGau);
    p.person(4711);
    p.mitgliedschaft(4712, 4711, 1, "2020-01-01");
    p.paket(1, ltVerein);
    // The received row brings INTERESSEN 7 and the capture date 2023-02-02; the local row has 1
    // and 2020-01-01. The first has to win and the second has to lose.
    p.ipMitgliedschaft(1, 4712, 4711, 1, "", 7, "2023-02-02");

    p.imp->importDataAllPoolPakete();

    EXPECT_EQ(1, p.count("MITGLIEDSCHAFTEN",
                         "MITGLIEDSCHAFTID = 4712 AND INTERESSEN = 7 AND "
                         "ERFASSUNGGAU = '2020-01-01' AND UEBERTRAGEN = 1"));
    EXPECT_EQ(0, p.count("IPMITGLIEDSCHAFTEN"));
}

TEST(AndereEbene, GleichePersonImErstvereinUebernimmtDieLokaleID) {
    Pool p(ltGau);
    p.person(4711);
    p.paket(1, ltVerein);
    // Key 900001 is unknown here, but name, birth date and first club equal those of local person
    // 4711, so the import treats both as one person.
    p.ipPerson(1, 900001);
    p.ipKontakt(1, 700001, 900001);
    p.ipHistorie(1, 900001);

    p.imp->importDataAllPoolPakete();

    EXPECT_EQ(0, p.count("PERSONEN", "PERSONID = 900001"));
    EXPECT_EQ(1, p.count("PERSONEN",
                         "PERSONID = 4711 AND STRASSE = 'Bachweg 2' AND UEBERTRAGEN "
                         "= 1"));
    // The contact arrived with person 900001; it can only be stored like this if the key is
    // replaced before the contact goes in.
    EXPECT_EQ(1, p.count("KONTAKTE", "PERSONID = 4711 AND KONTAKTID = 700001"));
    // Rows that stay (the history never goes in from another level) carry it too.
    EXPECT_EQ(1, p.count("IPPERSONENHISTORY", "PERSONID = 4711"));
    EXPECT_EQ(0, p.count("IPPERSONENHISTORY", "PERSONID = 900001"));
    EXPECT_TRUE(enthaelt(p.log(), "P1: ersetze PersonID :#900001 durch: #4711\n")) << p.log();
}

TEST(AndereEbene, ErstausstellungOhneKandidatWirdAngenommenMitKandidatWartet) {
    Pool p(ltDORV);
    // Both packages come from the same district and differ in one respect: for the second one a
    // person of the same name and birth date exists locally, in club 2 instead of club 1. That is
    // not enough to adopt the local key, yet enough to make the first issue wait.
    p.paket(1, ltGau, 205);
    p.ipPerson(1, 900001);
    p.ipPass(1, 600001, 900001);
    p.paket(2, ltGau, 205);
    p.ipPerson(2, 900002, "Berta", "Moser", "1975-07-08");
    p.ipPass(2, 600002, 900002, 1, 0, "Berta", "Moser", "1975-07-08");
    p.person(4711, "Berta", "Moser", "1975-07-08", 2);  // the candidate of the second one

    ASSERT_TRUE(p.imp->autoImportAll());

    // Acceptance at federation level turns status 0 into 4, sets the federation's date to the
    // test's current day and clears the district's date, which ipPass had filled with 2024-05-02.
    EXPECT_EQ(1, p.count("PASSDATEN",
                         "PASSDATENID = 600001 AND PASSSTATUS = 4 AND "
                         "BEARBEITETDORV = '2024-05-17' AND BEARBEITETGAU IS NULL "
                         "AND UEBERTRAGEN = 1"));
    EXPECT_EQ(1, p.count("PERSONEN", "PERSONID = 900001 AND UEBERTRAGEN = 1"));
    EXPECT_EQ(0, p.poolRows(1));
    EXPECT_EQ(0, p.count("PASSDATEN", "PASSDATENID = 600002"));
    EXPECT_EQ(1, p.count("IPPASSDATEN", "PASSDATENID = 600002"));
    EXPECT_EQ(1, p.count("IPPERSONEN", "PERSONID = 900002"));
    // Only package 2 is left: package 1 was removed once it held no more rows.
    EXPECT_EQ(1, p.count("POOLPAKETE"));
}

// A first issue whose person exists here with other critical fields is applied; what
// the person was before stays in its history.
TEST(AndereEbene, ErstausstellungMitAbweichenderPersonKommtMitHistorie) {
    Pool p(ltGau);
    p.person(4711, "Anna", "Huber", "1980-03-04", 3);
    p.paket(1, ltVerein);
    p.ipPerson(1, 4711, "Hanna", "Zeller");
    // Name and first name are given again because the application stores its own copy of them.
    p.ipPass(1, 600001, 4711, 1, 0, "Hanna", "Zeller");

    ASSERT_TRUE(p.imp->autoImportAll());

    EXPECT_EQ(1, p.count("PERSONEN",
                         "PERSONID = 4711 AND VORNAME = 'Hanna' AND NAMEN = "
                         "'Zeller' AND UEBERTRAGEN = 1"));
    // One history row covers both changed fields with old and new value. The birth date is equal
    // on both sides, so its change type stays NULL.
    EXPECT_EQ(1, p.count("PERSONENHISTORY",
                         "PERSONID = 4711 AND VORNAMEALT = 'Anna' AND VORNAMENEU = 'Hanna' AND "
                         "NAMENALT = 'Huber' AND NAMENNEU = 'Zeller' AND VORNAMEAENDTYP = 3 AND "
                         "NAMENAENDTYP = 4 AND GEBURTSDATUMAENDTYP IS NULL"));
    // At district level the application keeps status 0, unlike at the federation, where a first
    // issue without a candidate moves on to 4.
    EXPECT_EQ(1, p.count("PASSDATEN", "PASSDATENID = 600001 AND PASSSTATUS = 0"));
    EXPECT_EQ(0, p.poolRows(1));
}

// A rejected application that comes back goes in at once with its person; what
// differed is kept in the person's history.
TEST(AndereEbene, AbgelehnterPassMitAbweichenderPerson) {
    Pool p(ltGau);
    p.person(4711, "Anna");
    p.paket(1, ltVerein);
    p.ipPerson(1, 4711, "Anne");
    p.ipPass(1, 600001, 4711, 1, 3, "Anne");

    ASSERT_TRUE(p.imp->autoImportAll());

    EXPECT_EQ(1, p.count("PASSDATEN", "PASSDATENID = 600001 AND PASSSTATUS = 3"));
    EXPECT_EQ(1, p.count("PERSONEN", "PERSONID = 4711 AND VORNAME = 'Anne' AND UEBERTRAGEN = 1"));
    // Only the first name differs, so NAMENAENDTYP stays NULL; the mark 1 puts the new history row
    // up for upload.
    EXPECT_EQ(1, p.count("PERSONENHISTORY",
                         "PERSONID = 4711 AND VORNAMEALT = 'Anna' AND "
                         "VORNAMENEU = 'Anne' AND VORNAMEAENDTYP = 3 AND "
                         "NAMENAENDTYP IS NULL AND UEBERTRAGEN = 1"));
    EXPECT_EQ(0, p.poolRows(1));
}

// The pool person leaves with its last process only: a second application of the same
// person in the package keeps it for the window.
TEST(AndereEbene, PoolPersonBleibtFuerWeiterenVorgang) {
    Pool p(ltGau);
    p.paket(1, ltVerein);
    p.ipPerson(1, 900001);
    p.ipPass(1, 600001, 900001, 1);
    // Type 2 is not applied automatically here, so this application stays in the pool and still
    // needs person 900001.
    p.ipPass(1, 600002, 900001, 2);

    ASSERT_TRUE(p.imp->autoImportAll());

    EXPECT_EQ(1, p.count("PASSDATEN", "PASSDATENID = 600001"));
    EXPECT_EQ(1, p.count("IPPASSDATEN", "PASSDATENID = 600002"));
    EXPECT_EQ(1, p.count("IPPERSONEN", "PERSONID = 900001"));
    EXPECT_TRUE(enthaelt(p.log(),
                         "Person: #900001: weiterer Pass oder weitere Mitgliedschaft "
                         "existiert.\n"))
        << p.log();
}

// ---- one package the database refuses ------------------------------------------------------

TEST(Fehler, EinAbgelehntesPaketBleibtGanzDieAnderenGehenEin) {
    Pool p(ltVerein);
    std::vector<std::string> meldungen;
    // Catches what would otherwise be shown to the user, so the number of messages can be checked
    // as well as their text.
    p.inst.app.showMessage = [&](const std::string& m) { meldungen.push_back(m); };
    p.paket(1, ltVerein);
    p.ipPerson(1, 900001);
    p.ipMitgliedschaft(1, 800001, 900001, 999);  // no club 999: a foreign-key violation
    p.ipKontakt(1, 700001, 900001);
    p.paket(2, ltVerein);
    p.ipPerson(2, 900002, "Berta");
    p.ipKontakt(2, 700002, 900002);
    // Three rows here: one person, one membership and one contact.
    const auto vorher = p.poolRows(1);

    ASSERT_TRUE(p.imp->autoImportAll());

    // The person and the contact would be acceptable by themselves. That they stay in the pool,
    // and that PERSONEN has no 900001, shows that a package is applied as one unit and undone as
    // one.
    EXPECT_EQ(vorher, p.poolRows(1));
    EXPECT_EQ(0, p.count("PERSONEN", "PERSONID = 900001"));
    EXPECT_EQ(1, p.count("PERSONEN", "PERSONID = 900002"));
    EXPECT_EQ(1, p.count("KONTAKTE", "KONTAKTID = 700002"));
    EXPECT_EQ(1, p.count("POOLPAKETE", "POOLPAKETID = 1"));
    EXPECT_EQ(0, p.count("POOLPAKETE", "POOLPAKETID = 2"));
    // The leading line break makes sure the entry starts a line of its own.
    EXPECT_TRUE(enthaelt(p.log(), "\nException: ")) << p.log();
    // The failure of package 1 neither stops the loop nor changes the return value; it is reported
    // through this list and a single message.
    ASSERT_EQ(1u, p.imp->FehlerPakete().size());
    EXPECT_EQ(5001, p.imp->FehlerPakete()[0].PostfachPaketID);
    ASSERT_EQ(1u, meldungen.size());
    EXPECT_TRUE(enthaelt(meldungen[0], "Paket 5001")) << meldungen[0];

    // The next run tries it again and leaves it as it is.
    ASSERT_TRUE(p.imp->autoImportAll());
    EXPECT_EQ(vorher, p.poolRows(1));
}

TEST(Log, JederProgrammlaufBeginntMitSeinerStartzeile) {
    Pool p(ltVerein);
    p.imp->WriteImportLog("eins");
    p.imp->WriteImportLog("zwei");
    // A second module on the same Tdm1 stands for the next program run. The start line belongs to
    // the module instance and comes before its first entry only, so nothing is repeated between
    // eins and zwei, and the file is appended to, not replaced.
    auto zweiter = std::make_unique<TdmImport1>(*p.dm);
    zweiter->WriteImportLog("drei");
    EXPECT_EQ(p.imp->ImportLogFileName(), (p.inst.dir / "YmoClient.import.log").string());
    // Both start lines carry the same time because the installation's clock does not advance in
    // the tests.
    EXPECT_EQ(
        "+++ Start Import: 17.05.2024 10:30:15\neins\nzwei\n+++ Start Import: 17.05.2024 "
        "10:30:15\ndrei\n",
        p.log());
}

}  // namespace
}  // namespace ymo::client::importpool::test
