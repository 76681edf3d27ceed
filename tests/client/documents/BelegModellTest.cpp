// Documents on a real database: numbers drawn on closing (also by several
// connections at once), the archive name, the VAT breakdown, the writer and the
// package undo.

#include "client/documents/BelegModell.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "client/documents/BelegSchreiber.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::belege {
namespace {

using db::Date;
using db::Decimal;
using members::test::Installation;

// Passed to belegAbschliessen as the closing day. The test documents are dated 2024-02-01, so a
// closed document that still shows February proves the existing date was not replaced by this one.
const Date kHeute{2024, 5, 17};

// Writes only a header through BelegSchreiber::kopf and returns its BELEGID; tests that need
// groups or positions add them afterwards. The referenzId, payment kind and document kind can be
// varied because offenerBeleg searches by them.
std::int64_t neuerBeleg(db::Connection& c, int typ, int referenzId = 1,
                        int zahlungsart = zaRechnung) {
    BelegKopf k;
    k.belegTyp = typ;
    k.belegDatum = {2024, 2, 1};
    k.vorname = "Anna";
    k.namen = "Müller";
    k.strasse = "Weg 1";
    k.plz = "80331";
    k.ort = "München";
    k.zahlungsart = zahlungsart;
    k.referenzTyp = brPerson;
    k.referenzId = referenzId;
    return BelegSchreiber(c).kopf(k);
}

TEST(BelegModell, KindsStatusesAndPaymentKinds) {
    EXPECT_STREQ(belegTypInfo(btLieferschein).beschriftung, "Lieferschein");
    EXPECT_STREQ(belegTypInfo(btDORVRechnungMitgl).nummernkreis, "GETDORVRECHNUNGSNR");
    EXPECT_EQ(belegTypInfo(btDORVRechnungMitgl).formular, rfRechnungMitglDORV);
    // These three kinds share one counter and one archive folder, so closing them in any mix
    // continues a single number sequence.
    for (int t : {btRechnungMitgl, btRechnungPass, btRechnungSport}) {
        EXPECT_STREQ(belegTypInfo(t).nummernkreis, "GETRECHNUNGSNR");
        EXPECT_STREQ(belegTypInfo(t).archivOrdner, "Rechnungen");
    }
    // An unknown document kind throws, whereas payment kind 4 below merely yields an empty text,
    // so callers have to handle the two lookups differently.
    EXPECT_THROW(belegTypInfo(7), std::out_of_range);
    EXPECT_EQ(belegStatusText(2), "Abgeschlossen");
    EXPECT_EQ(zahlungsartText(2), "Überweisung");
    EXPECT_EQ(zahlungsartText(4), "");
}

TEST(BelegModell, ClosingDrawsOneNumberPerDocumentFromItsCounter) {
    Installation inst;
    auto& c = inst.side();
    std::int64_t rechnung = neuerBeleg(c, btRechnung);
    // The counter holds the last number handed out, so the first closing takes the next one,
    // 400001. The document already has a date, so kHeute is not used for it.
    Abschluss a = belegAbschliessen(c, rechnung, kHeute);
    EXPECT_EQ(a.belegNr, 400001);
    EXPECT_TRUE(a.neuNummeriert);
    EXPECT_EQ(a.belegDatum, (Date{2024, 2, 1}));  // a date once set stays
    // Printing again keeps number, date and status.
    a = belegAbschliessen(c, rechnung, kHeute);
    EXPECT_EQ(a.belegNr, 400001);
    // A repeated closing must not draw from the counter either: the next invoice below expects
    // 400002, and a wasted number would make that 400003.
    EXPECT_FALSE(a.neuNummeriert);
    // Read from the table rather than from the returned Abschluss, to show that the closed status
    // 2 was really stored.
    EXPECT_EQ(inst.scalar("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGID = :I", {{"I", rechnung}})
                  .asInt64(),
              2);
    // Invoices of kind 5 share the invoice counter, delivery notes have their own.
    EXPECT_EQ(belegAbschliessen(c, neuerBeleg(c, btRechnungPass), kHeute).belegNr, 400002);
    // The two invoices closed before have not moved these counters: delivery note and credit note
    // both start at the first number of their own range.
    EXPECT_EQ(belegAbschliessen(c, neuerBeleg(c, btLieferschein), kHeute).belegNr, 100001);
    EXPECT_EQ(belegAbschliessen(c, neuerBeleg(c, btGutschrift), kHeute).belegNr, 900001);
    // A cancelled document keeps its status.
    std::int64_t storniert = neuerBeleg(c, btRechnung);
    // Status 3 is set by SQL directly, so the check below depends only on how closing treats a
    // document that is already cancelled.
    inst.exec("UPDATE BELEGE SET BELEGSTATUS = 3 WHERE BELEGID = :I", {{"I", storniert}});
    EXPECT_EQ(belegAbschliessen(c, storniert, kHeute).status, 3);

    // The federation's counter starts empty: no number, nothing closed, the user told.
    std::int64_t dorv = neuerBeleg(c, btDORVRechnungMitgl);
    // A plain try block instead of EXPECT_THROW, because the message text is examined too.
    // ADD_FAILURE reports a closing that wrongly succeeds and lets the rest of the test run.
    try {
        belegAbschliessen(c, dorv, kHeute);
        ADD_FAILURE() << "closed without a number";
    } catch (const BelegFehler& e) {
        // The message names the counter, its column and where it is set.
        for (const char* teil :
             {"kann keine Belegnummer vergeben werden", "Rechnung Mitgl. (nur DORV)",
              "DORVRECHNUNGSNR", "Einstellungen", "Belege", "Der Beleg bleibt offen."})
            EXPECT_NE(std::string(e.what()).find(teil), std::string::npos) << e.what();
    }
    // The refused closing must leave nothing half done: BELEGNR is still NULL and the status still
    // 0, which is what allows the same document to be closed further down.
    EXPECT_TRUE(
        inst.scalar("SELECT BELEGNR FROM BELEGE WHERE BELEGID = :I", {{"I", dorv}}).isNull());
    EXPECT_EQ(
        inst.scalar("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGID = :I", {{"I", dorv}}).asInt64(),
        0);
    // Setting the counter to 700000 means the last number used was 700000, so the document refused
    // before now gets 700001 and a fresh one 700002.
    inst.exec("UPDATE EINSTELLUNGEN SET DORVRECHNUNGSNR = 700000");
    EXPECT_EQ(belegAbschliessen(c, dorv, kHeute).belegNr, 700001);
    EXPECT_EQ(belegAbschliessen(c, neuerBeleg(c, btDORVRechnungMitgl), kHeute).belegNr, 700002);
    // No document with this id was created here; closing it raises BelegFehler instead of passing
    // silently.
    EXPECT_THROW(belegAbschliessen(c, 999999, kHeute), BelegFehler);
}

// Reading the counter and writing it back handed two connections the same number
// now and then; drawn by one statement they wait for each other.
TEST(BelegModell, TwoWorkstationsClosingAtOnceGetDistinctConsecutiveNumbers) {
    Installation inst;
    std::vector<std::int64_t> belege;
    // All documents are created on one connection before the threads start, so the threads compete
    // only while closing. From then on the vector is only read.
    for (int i = 0; i < 100; ++i)
        belege.push_back(neuerBeleg(inst.side(), btRechnung, i + 1));
    // One slot per thread: a thread writes only its own entry, and the test reads them after both
    // joins, so no lock is needed.
    std::vector<std::int64_t> nummern[2];
    std::string fehler[2];
    // The worker opens its own connection and takes every second document: worker 0 closes indices
    // 0, 2 to 98 and worker 1 closes 1, 3 to 99, fifty each with no overlap.
    auto platz = [&](int p) {
        try {
            db::Connection c(inst.db.params());
            c.open();
            for (int i = p; i < 100; i += 2)
                nummern[p].push_back(belegAbschliessen(c, belege[i], kHeute).belegNr);
        } catch (const std::exception& e) {
            // An exception leaving a thread function would terminate the whole program, so its
            // text is kept and compared with the empty string after the join.
            fehler[p] = e.what();
        }
    };
    std::thread a(platz, 0), b(platz, 1);
    a.join();
    b.join();
    EXPECT_EQ(fehler[0], "");
    EXPECT_EQ(fehler[1], "");
    std::set<std::int64_t> alle(nummern[0].begin(), nummern[0].end());
    alle.insert(nummern[1].begin(), nummern[1].end());
    // Must be an ASSERT, since the next lines dereference the ends of the set. One hundred
    // distinct whole numbers between 400001 and 400100 fill that range completely, so these three
    // checks together rule out both duplicates and gaps.
    ASSERT_EQ(alle.size(), 100u);
    EXPECT_EQ(*alle.begin(), 400001);
    EXPECT_EQ(*alle.rbegin(), 400100);
    EXPECT_EQ(inst.count("BELEGE", "BELEGNR IS NOT NULL AND BELEGSTATUS = 2"), 100);
}

TEST(BelegModell, ArchiveNameByKindAndLevel) {
    Installation verein(ltVerein);
    auto dm = verein.start();
    std::string datei = belegArchivDatei(*dm, btRechnungMitgl, 400001);
    EXPECT_EQ(datei,
              (verein.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400001.pdf").string());
    // The month folder has to exist once the name has been asked for, although no PDF has been
    // written at this point.
    EXPECT_TRUE(std::filesystem::is_directory(verein.dir / "Archiv/Rechnungen/2024_05"));
    EXPECT_EQ(std::filesystem::path(belegArchivDatei(*dm, btLieferschein, 100001)).filename(),
              "Lieferschein_110001_100001.pdf");
    dm.reset();

    Installation dorv(ltDORV);
    auto dmDorv = dorv.start();
    // At this level the name carries the word DORV where the club's names carry 110001, and the
    // number is not padded: 7 stays 7.
    EXPECT_EQ(std::filesystem::path(belegArchivDatei(*dmDorv, btDORVRechnungMitgl, 7)).filename(),
              "Rechnung_DORV_7.pdf");
}

TEST(BelegModell, VatBreakdownPerRate) {
    Installation inst;
    auto& c = inst.side();
    BelegSchreiber w(c);
    std::int64_t beleg = neuerBeleg(c, btRechnung);
    std::int64_t grp = w.gruppeEinfuegen(beleg, "Schießstand");
    // The unit price includes VAT: 2 x 59.50 gives 119.00 gross, of which 119.00 x 19 / 119 =
    // 19.00 is VAT and 100.00 net. The second position works the same way: 10.70 x 7 / 107 = 0.70.
    w.position(grp, {2, Decimal::parse("59.50"), 19, "A1", "Miete"});
    w.position(w.gruppe(beleg, "Porto"), {1, Decimal::parse("10.70"), 7, "B1", "Buch"});
    auto zeilen = mwstAufschluesselung(c, beleg);
    ASSERT_EQ(zeilen.size(), 2u);
    // Row order is part of the expectation. 19 comes before 7, which here is both the order of
    // writing and the order of falling rates.
    EXPECT_EQ(zeilen[0].satz, 19);
    EXPECT_EQ(zeilen[0].brutto.toString(), "119.00");
    EXPECT_EQ(zeilen[0].mwst.toString(), "19.00");
    EXPECT_EQ(zeilen[0].netto.toString(), "100.00");
    EXPECT_EQ(zeilen[1].satz, 7);
    EXPECT_EQ(zeilen[1].brutto.toString(), "10.70");
    EXPECT_EQ(zeilen[1].mwst.toString(), "0.70");
    EXPECT_EQ(zeilen[1].netto.toString(), "10.00");
    EXPECT_EQ((zeilen[0].brutto + zeilen[1].brutto).toString(), "129.70");
    // The database's own total agrees.
    EXPECT_EQ(inst.scalar("SELECT BETRAG FROM BELEGSEPABETRAG(:I)", {{"I", beleg}})
                  .asDecimal()
                  .toString(),
              "129.70");
    // Net and VAT always add up to the gross amount, also where both round.
    auto krumm =
        mwstAufschluesselung(std::vector<PositionsBetrag>{{3, Decimal::parse("0.35"), 19}});
    // Gross is 3 x 0.35 = 1.05. The exact shares, about 0.1676 VAT and 0.8824 net, do not fit into
    // cents, yet the rounded amounts must still add up to 1.05.
    EXPECT_EQ((krumm[0].mwst + krumm[0].netto).toString(), krumm[0].brutto.toString());
}

TEST(BelegModell, WriterReusesOpenDocumentsAndMarksBillingOnce) {
    Installation inst;
    auto& c = inst.side();
    BelegSchreiber w(c);
    std::int64_t p = inst.person("Müller", "Anna", 1);
    std::int64_t m = inst.mitgliedschaft(p, 1, "2010-01-01");
    std::int64_t offen = neuerBeleg(c, btRechnung, static_cast<int>(p), zaRechnung);
    // The search needs person, payment kind and document kind to match and the document to be
    // open. The checks below change payment kind, document kind and status one at a time, and each
    // change alone makes the search come back empty.
    EXPECT_EQ(w.offenerBeleg(brPerson, p, zaRechnung, btRechnung), offen);
    EXPECT_FALSE(w.offenerBeleg(brPerson, p, zaLastschrift, btRechnung));
    EXPECT_FALSE(w.offenerBeleg(brPerson, p, zaRechnung, btRechnungMitgl));
    belegAbschliessen(c, offen, kHeute);
    EXPECT_FALSE(w.offenerBeleg(brPerson, p, zaRechnung, btRechnung));

    // The mark is one row per membership, updated by the next run.
    w.abrechnungsMarke(m, {2024, 1, 1}, 11);
    // The second call for the same membership overwrites the first, so one row remains and it
    // carries package 12 instead of 11.
    w.abrechnungsMarke(m, {2025, 1, 1}, 12);
    EXPECT_EQ(inst.count("MITABRECHNUNG", "MITGLIEDSCHAFTID = :M", {{"M", m}}), 1);
    EXPECT_EQ(inst.scalar("SELECT BELEGPAKETNR FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                          {{"M", m}})
                  .asInt64(),
              12);
    // A group is found by its heading, not written twice.
    std::int64_t beleg = neuerBeleg(c, btRechnung, static_cast<int>(p));
    // One of the two calls creates the group and the other finds it by document and heading, so
    // both return the same id. The row count below confirms that only one was written.
    EXPECT_EQ(w.gruppe(beleg, "2025: Beitrag"), w.gruppe(beleg, "2025: Beitrag"));
    EXPECT_EQ(inst.count("BELEGGRP", "BELEGID = :B", {{"B", beleg}}), 1);
}

// Covers three situations in one package: a new open invoice holding only package rows, an invoice
// closed before the undo, and an older open invoice that also has a position from elsewhere.
TEST(BelegModell, PackageUndoTakesBackOnlyWhatIsStillNew) {
    Installation inst;
    auto& c = inst.side();
    BelegSchreiber w(c);
    std::int64_t p1 = inst.person("Müller", "Anna", 1), p2 = inst.person("Huber", "Bert", 1),
                 p3 = inst.person("Kern", "Cora", 1);
    std::int64_t m1 = inst.mitgliedschaft(p1, 1, "2010-01-01"),
                 m2 = inst.mitgliedschaft(p2, 1, "2010-01-01"),
                 m3 = inst.mitgliedschaft(p3, 1, "2010-01-01");
    const int paket = 42;
    // An older open invoice of the third person with a position of its own.
    std::int64_t aelter = neuerBeleg(c, btRechnung, static_cast<int>(p3));
    // Written without a package number, so the undo has no claim on it. It is what keeps the older
    // invoice and this group alive.
    w.position(w.gruppe(aelter, "Schießstand"), {1, Decimal::parse("5.00"), 19, "S", "Stand"});

    // Bills one membership: a position tagged with the package and the membership, plus the
    // billing mark. The undo has to find both again through the package number.
    auto posten = [&](std::int64_t beleg, std::int64_t m) {
        w.position(w.gruppe(beleg, "2025: Beitrag"),
                   {1, Decimal::parse("60.00"), 0, "", "Beitrag", std::nullopt, paket, m, 2025});
        w.abrechnungsMarke(m, {2025, 5, 17}, paket);
    };
    std::int64_t neu = neuerBeleg(c, btRechnung, static_cast<int>(p1));
    posten(neu, m1);
    std::int64_t gedruckt = neuerBeleg(c, btRechnung, static_cast<int>(p2));
    posten(gedruckt, m2);
    posten(aelter, m3);
    // Closing has to come after the position is added and before the undo, because the closed
    // status is what shields this invoice's rows.
    belegAbschliessen(c, gedruckt, kHeute);

    db::inTransaction(c, [&] { belegPaketZuruecknehmen(c, paket); });
    // Its only position belonged to the package, so the emptied invoice disappears as a whole.
    EXPECT_EQ(inst.count("BELEGE", "BELEGID = :B", {{"B", neu}}), 0);
    EXPECT_EQ(inst.count("BELEGE", "BELEGID IN (:A, :B)", {{"A", aelter}, {"B", gedruckt}}), 2);
    // Three positions were written with package 42; those of the new and the older invoice are
    // gone.
    EXPECT_EQ(inst.count("BELEGPOS", "BELEGPAKETNR = :P", {{"P", paket}}), 1);  // the printed one
    // The older invoice had two groups. "2025: Beitrag" lost its only position and is removed,
    // leaving "Schießstand".
    EXPECT_EQ(inst.count("BELEGGRP", "BELEGID = :B", {{"B", aelter}}), 1);
    // The printed invoice keeps its rows, while every mark of the package goes.
    auto markiert = [&](std::int64_t m) {
        // A membership counts as marked only while ABGERECHNETAM holds a date.
        return !inst.scalar("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                            {{"M", m}})
                    .isNull();
    };
    EXPECT_FALSE(markiert(m1));
    EXPECT_FALSE(markiert(m2));
    EXPECT_FALSE(markiert(m3));
}

}  // namespace
}  // namespace ymo::client::belege
