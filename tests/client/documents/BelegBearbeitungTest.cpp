// What the documents window does to documents, on a real database: new heads,
// addressees, articles and postage, copies, deleting a kind's documents and
// printing into the archive; closed documents stay as they are.

#include "client/documents/BelegBearbeitung.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "client/documents/BelegDruck.h"
#include "client/documents/BelegSchreiber.h"
#include "tests/client/documents/WidgetApp.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
namespace fs = std::filesystem;

// An installation with its data module and the editing object on top. Members are destroyed in
// reverse order, so b goes before dm and dm before the database under both.
struct Belege {
    Installation inst{ltVerein};
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<BelegBearbeitung> b;
    Belege() {
        // The sender is set before the data module starts; new documents are expected to carry it
        // in ABSENDER.
        inst.exec("UPDATE EINSTELLUNGEN SET ABSENDER = 'SG Isartal, Weg 1, 80331 München'");
        dm = inst.start();
        b = std::make_unique<BelegBearbeitung>(*dm);
    }
    // Reads one column as text and gives NULL as "<null>", so that a number never drawn differs
    // from an empty text. The column name is joined into the statement because names cannot be
    // bound; the id is bound.
    std::string feld(const char* spalte, std::int64_t beleg) {
        db::Value v = inst.scalar(
            std::string("SELECT ") + spalte + " FROM BELEGE WHERE BELEGID = :B", {{"B", beleg}});
        return v.isNull() ? "<null>" : v.asString();
    }
    // Expects a BelegFehler with exactly this text. An exception of another type is not caught and
    // fails the test on its own.
    void fehlerText(const std::function<void()>& f, const char* text) {
        try {
            f();
            ADD_FAILURE() << "no refusal, expected: " << text;
        } catch (const BelegFehler& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
};

TEST(BelegBearbeitung, NewDocumentAddresseesAndReadOnlyWhenClosed) {
    Belege t;
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    EXPECT_EQ(t.feld("BELEGSTATUS", beleg), "0");
    EXPECT_EQ(t.feld("BELEGDATUM", beleg), "2024-05-17");
    EXPECT_EQ(t.feld("ABSENDER", beleg), "SG Isartal, Weg 1, 80331 München");

    std::int64_t person = t.inst.person("Müller", "Anna", 1);
    // The address is copied into the document's own columns, and REFERENZTYP notes where it came
    // from: 1 after a person, 7 after a club further down.
    t.b->anschriftPerson(beleg, person);
    EXPECT_EQ(t.feld("NAMEN", beleg), "Müller");
    EXPECT_EQ(t.feld("VORNAME", beleg), "Anna");
    EXPECT_EQ(t.feld("ORT", beleg), "München");
    EXPECT_EQ(t.feld("REFERENZTYP", beleg), "1");
    t.inst.exec(
        "INSERT INTO ADRESSEN (ADRESSEID, EMPFAENGER, ZUSATZ, STRASSE, PLZ, ORT) VALUES (5, "
        "'Sportverein Nord', 'z. Hd. Kasse', 'Ring 2', '20095', 'Hamburg')");
    // An entry of ADRESSEN has a single name, which goes to NAMEN. VORNAME has to be emptied with
    // it, or "Anna" from the person before would stay in front of the sports club.
    t.b->anschriftAdresse(beleg, 5);
    EXPECT_EQ(t.feld("NAMEN", beleg), "Sportverein Nord");
    EXPECT_EQ(t.feld("VORNAME", beleg), "");
    EXPECT_EQ(t.feld("ZUSATZ", beleg), "z. Hd. Kasse");
    EXPECT_EQ(t.feld("REFERENZID", beleg), "5");
    t.b->anschriftVerein(beleg, 2);
    EXPECT_EQ(t.feld("NAMEN", beleg), "SV Tell");
    EXPECT_EQ(t.feld("REFERENZTYP", beleg), "7");

    // Closed: every editing action refuses, nothing changes.
    std::int64_t pos = t.b->artikelHinzufuegen(beleg, -1);
    // The position was added while the document was still open, so that deleting it has something
    // to refuse. Its count of one at the end shows that neither the refused article nor the
    // postage slipped in.
    belegAbschliessen(t.inst.side(), beleg, {2024, 5, 17});
    t.fehlerText([&] { t.b->anschriftPerson(beleg, person); }, kNurOffene);
    // Article -4 is valid postage, as the next test shows, so the refusal comes from the closed
    // state and not from a missing article.
    t.fehlerText([&] { t.b->porto(beleg, -4); }, kNurOffene);
    t.fehlerText([&] { t.b->artikelHinzufuegen(beleg, -1); }, kNurOffene);
    t.fehlerText([&] { t.b->positionLoeschen(pos); }, kNurOffene);
    EXPECT_EQ(t.feld("NAMEN", beleg), "SV Tell");
    EXPECT_EQ(t.inst.count("BELEGPOS"), 1);
}

TEST(BelegBearbeitung, ArticlesAndPostage) {
    Belege t;
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    // The first article makes the document's first group (without heading).
    t.b->artikelHinzufuegen(beleg, -1);
    EXPECT_EQ(t.inst.count("BELEGGRP", "BELEGID = :B AND (GRUPPE IS NULL OR GRUPPE = '')",
                           {{"B", beleg}}),
              1);
    // Price and VAT rate are put into the position itself, taken from the article: 8.00 at 7
    // percent.
    EXPECT_EQ(t.inst.scalar("SELECT PREIS FROM BELEGPOS WHERE ARTIKELID = -1").asDecimal(),
              db::Decimal::parse("8.00"));
    EXPECT_EQ(t.inst.scalar("SELECT MWSTSATZ FROM BELEGPOS WHERE ARTIKELID = -1").asDouble(), 7);

    // Postage goes into a group named like the article group.
    t.b->porto(beleg, -4);
    // The second postage finds the group made by the first and joins it: one group "Porto", whose
    // two positions add up to 1.55.
    t.b->porto(beleg, -5);
    EXPECT_EQ(t.inst.count("BELEGGRP", "BELEGID = :B AND GRUPPE = 'Porto'", {{"B", beleg}}), 1);
    EXPECT_EQ(t.inst
                  .scalar("SELECT SUM(PREIS) FROM BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = "
                          "P.BELEGGRPID WHERE G.GRUPPE = 'Porto'")
                  .asDecimal(),
              db::Decimal::parse("1.55"));
    t.fehlerText([&] { t.b->porto(beleg, -99); }, kPortoFehlt);

    // Typed article numbers: a prefix, bound, not a pattern.
    EXPECT_EQ(t.b->artikelZuNummer("Porto").size(), 3u);
    ASSERT_EQ(t.b->artikelZuNummer("Porto2").size(), 1u);
    EXPECT_EQ(t.b->artikelZuNummer("Porto2")[0].artikelId, -5);
    EXPECT_TRUE(t.b->artikelZuNummer("%").empty());
}

TEST(BelegBearbeitung, CopyingAnInvoiceIntoACreditNote) {
    Belege t;
    std::int64_t rechnung = t.b->neuerBeleg(btRechnung);
    // The document date is moved away from the closing date on purpose. The reference text below
    // then shows that it quotes the document's date, 01.02.2024, and not the day of closing,
    // 17.05.2024.
    t.inst.exec("UPDATE BELEGE SET BELEGDATUM = '2024-02-01' WHERE BELEGID = :B",
                {{"B", rechnung}});
    BelegSchreiber w(t.inst.side());
    std::int64_t grp = w.gruppeEinfuegen(rechnung, "Schießstand", 1);
    w.position(grp, {2, db::Decimal::parse("59.50"), 19, "S1", "Stand"});
    // Closing draws the number 400001, which the reference text needs, and it also makes the
    // source read-only before it is copied.
    belegAbschliessen(t.inst.side(), rechnung, {2024, 5, 17});

    std::int64_t gutschrift = t.b->neuerBeleg(btGutschrift);
    t.b->kopiereBeleg(gutschrift, rechnung);
    EXPECT_EQ(t.inst.scalar("SELECT VBELEG FROM BELEGGRP WHERE BELEGID = :B", {{"B", gutschrift}})
                  .asString(),
              "aus Rechnung 400001 - 01.02.2024 ");
    // Besides the readable text the copy keeps links to its source: the group through VBELEGGRPID,
    // each position through VBELEGPOSID.
    EXPECT_EQ(
        t.inst.scalar("SELECT VBELEGGRPID FROM BELEGGRP WHERE BELEGID = :B", {{"B", gutschrift}})
            .asInt64(),
        grp);
    EXPECT_EQ(t.inst.count("BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = P.BELEGGRPID",
                           "G.BELEGID = :B AND P.ANZAHL = 2 AND P.PREIS = 59.5 AND "
                           "P.VBELEGPOSID IS NOT NULL",
                           {{"B", gutschrift}}),
              1);
    // Into another invoice: no reference text; the source stays as it was.
    std::int64_t zweite = t.b->neuerBeleg(btRechnung);
    // Copying works from a closed document because the source is only read; its single group and
    // its status 2 are checked afterwards.
    t.b->kopiereBeleg(zweite, rechnung);
    EXPECT_TRUE(
        t.inst.scalar("SELECT VBELEG FROM BELEGGRP WHERE BELEGID = :B", {{"B", zweite}}).isNull());
    EXPECT_EQ(t.inst.count("BELEGGRP", "BELEGID = :B", {{"B", rechnung}}), 1);
    EXPECT_EQ(t.feld("BELEGSTATUS", rechnung), "2");
}

TEST(BelegBearbeitung, DeletingAllTakesOnlyNewDocumentsOfTheKindAndFreesTheirMarks) {
    Belege t;
    BelegSchreiber w(t.inst.side());
    std::int64_t m = t.inst.mitgliedschaft(t.inst.person("Huber", "Bert", 1), 1, "2010-01-01");
    std::int64_t neu = t.b->neuerBeleg(btGutschrift);
    // The position names what it bills: type 7, membership m, year 2024. The mark set next carries
    // the same membership and type, so deleting the document can take it back.
    w.position(w.gruppe(neu, "2024: Beitrag"),
               {1, db::Decimal::parse("60.00"), 0, "", "Beitrag", std::nullopt, 7, m, 2024});
    w.abrechnungsMarke(m, {2024, 5, 17}, 7);
    std::int64_t gedruckt = t.b->neuerBeleg(btGutschrift);
    belegAbschliessen(t.inst.side(), gedruckt, {2024, 5, 17});
    std::int64_t rechnung = t.b->neuerBeleg(btRechnung);

    // One of three: the second credit note is closed and the invoice is of another kind, so only
    // the new credit note goes.
    EXPECT_EQ(t.b->alleBelegeLoeschen(btGutschrift), 1);
    EXPECT_EQ(t.inst.count("BELEGE", "BELEGID = :B", {{"B", neu}}), 0);
    EXPECT_EQ(t.inst.count("BELEGE", "BELEGID IN (:A, :B)", {{"A", gedruckt}, {"B", rechnung}}), 2);
    // The mark's date is emptied. In unabgerechnetImJahr a member without such a date counts as
    // unbilled, so the next run can take up the membership again.
    EXPECT_TRUE(t.inst
                    .scalar("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                            {{"M", m}})
                    .isNull());

    // Surrounding blanks are dropped, and what remains must be a positive whole number. The
    // refused values cover zero, letters, a sign, nothing at all, a fraction and a number beyond
    // the 32-bit limit of 2147483647.
    EXPECT_EQ(BelegBearbeitung::paketNummer(" 12 "), 12);
    for (const char* falsch : {"0", "abc", "-3", "", "1.5", "9999999999"})
        EXPECT_FALSE(BelegBearbeitung::paketNummer(falsch)) << falsch;
}

TEST(BelegBearbeitung, PrintingClosesWithItsPdfAndAReprintRewritesIt) {
    Belege t;
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    int exporte = 0;
    // Stands in for the report and writes a running number into the file, so that the content
    // tells which export it came from. Returning true reports success; the failing case further
    // down returns false.
    auto schreibe = [&](std::int64_t, const std::string& pdf) {
        ++exporte;
        std::ofstream(pdf) << "%PDF-1.4 Beleg " << exporte;
        return true;
    };
    auto inhalt = [](const std::string& f) {
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string pdf = t.b->drucken(beleg, schreibe);
    // The archive folder is made from the kind of document and the year and month of the
    // installation's clock; the file name ends in the document number drawn during this print.
    EXPECT_EQ(pdf, (t.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400001.pdf").string());
    EXPECT_EQ(inhalt(pdf), "%PDF-1.4 Beleg 1");
    EXPECT_EQ(t.feld("BELEGNR", beleg), "400001");
    // Printed again: same number, the archived file written anew.
    EXPECT_EQ(t.b->drucken(beleg, schreibe), pdf);
    EXPECT_EQ(exporte, 2);
    EXPECT_EQ(inhalt(pdf), "%PDF-1.4 Beleg 2");
    // The folder that holds a print job while it runs must be gone once the job is through.
    EXPECT_FALSE(fs::exists(t.inst.dir / "Archiv/Druckauftrag_1"));
    // A month later the reprint still rewrites the file where it lies.
    t.inst.clock = db::Timestamp{{2024, 6, 3}, {9, 0, 0, 0}};
    // The clock stands in June, yet the path is still that of 2024_05: a reprint goes by the place
    // already noted for the document, so no second copy appears under the new month.
    EXPECT_EQ(t.b->drucken(beleg, schreibe), pdf);
    EXPECT_EQ(inhalt(pdf), "%PDF-1.4 Beleg 3");
    EXPECT_FALSE(fs::exists(t.inst.dir / "Archiv/Rechnungen/2024_06/Rechnung_110001_400001.pdf"));
    t.inst.clock = db::Timestamp{{2024, 5, 17}, {10, 30, 15, 0}};

    // An export that fails closes nothing: the number goes back, no file anywhere.
    std::int64_t zweiter = t.b->neuerBeleg(btRechnung);
    // The export reports failure after the closing has begun, so number and status have to be
    // undone together. The retry below then draws 400002, directly after 400001, which shows that
    // the failed attempt left no gap.
    EXPECT_THROW(t.b->drucken(zweiter, [](std::int64_t, const std::string&) { return false; }),
                 BelegFehler);
    const fs::path zweitesPdf = t.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400002.pdf";
    EXPECT_FALSE(fs::exists(zweitesPdf));
    EXPECT_EQ(t.feld("BELEGNR", zweiter), "<null>");
    EXPECT_EQ(t.feld("BELEGSTATUS", zweiter), "0");
    EXPECT_EQ(t.b->drucken(zweiter, schreibe), zweitesPdf.string());
    EXPECT_EQ(t.feld("BELEGNR", zweiter), "400002");
    EXPECT_TRUE(fs::exists(zweitesPdf));
}

// "Drucken -> Alle Belege" in a real process, killed at each step of the run: before
// the commit nothing is closed and nothing archived; after it every document is
// closed and noted. The next print of the kind (its list may be empty: "Nur offene
// Belege" hides closed documents) leaves every closed document with its PDF, the
// numbers without gaps and no prepared file behind.
TEST(BelegBearbeitung, AKillDuringPrintingAllLeavesNoClosedDocumentWithoutItsPdf) {
    widgetApp();
    // One row per place to kill the run: the text goes to the child process as its last argument.
    // The rows with false lie before the commit, those with true after it.
    struct Fall {
        const char* punkt;
        bool geschlossen;  // the state the kill leaves
    } faelle[] = {
        {"geschlossen:0", false}, {"pdf:1", false}, {"geschlossen:2", false},
        {"notiert:3", false},     {"fest:3", true}, {"archiviert:0", true},
        {"archiviert:2", true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.punkt);
        // A new installation for each place, so that the numbers start at 400001 every time and
        // nothing of the previous kill remains.
        Belege t;
        fs::create_directories(t.inst.dir / "frReports");
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfBeleg.xml",
                      t.inst.dir / "frReports/rfBeleg.xml");
        std::vector<std::int64_t> belege;
        BelegSchreiber w(t.inst.side());
        for (int i = 0; i < 3; ++i) {
            belege.push_back(t.b->neuerBeleg(btRechnung));
            t.b->anschriftPerson(belege.back(),
                                 t.inst.person("Pfisterer" + std::to_string(i), "Anna", 1));
            w.position(w.gruppeEinfuegen(belege.back(), "Beitrag"),
                       {1, db::Decimal::parse("10.00"), 0, "B", "Beitrag"});
        }
        // One document printed before: the run prints it again.
        t.b->drucken(belege[0], [](std::int64_t, const std::string& p) {
            std::ofstream(p) << "%PDF alt";
            return true;
        });
        // Puts the printed document back to a status below closed but leaves its number. The run
        // has to take it up again and keep that number, while the other two draw new ones.
        t.inst.exec("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGID = :B", {{"B", belege[0]}});
        // The editing object works on the data module, so it is released first. Both are gone
        // before the child process starts on the same installation.
        t.b.reset();
        t.dm.reset();
        const fs::path archiv = t.inst.dir / "Archiv/Rechnungen/2024_05";
        // Starts the printing program on this installation, with the place to kill it if one is
        // given; an empty text means an undisturbed run. Both output streams come back with the
        // exit code so that a failed check can show them.
        auto lauf = [&](const std::string& punkt) {
            std::vector<std::string> a{t.inst.dir.path().string(), "1"};
            if (!punkt.empty())
                a.push_back(punkt);
            ymo::test::ChildProcess p(BELEG_DRUCK_KIND, a, t.inst.dir.path(), t.inst.dir.path(),
                                      {"QT_QPA_PLATFORM=offscreen"});
            const int code = p.wait(std::chrono::seconds(300));
            return std::make_pair(code, p.stdoutText() + p.stderrText());
        };
        auto geschlossene = [&] {
            return t.inst.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGSTATUS = 2").asInt64();
        };
        auto [code, out] = lauf(f.punkt);
        // 128 + 9 = 137 is the usual code for a process ended by signal 9. Any other code means
        // that the run never reached the place, and the rest of the round would prove nothing.
        ASSERT_EQ(code, 128 + 9) << out;
        // Three or none: the documents of a run are closed in one transaction, so a state with one
        // or two closed would be an error at any of these places.
        EXPECT_EQ(geschlossene(), f.geschlossen ? 3 : 0) << out;
        if (!f.geschlossen) {
            // Rolled back: only the document printed before has its number.
            EXPECT_EQ(
                t.inst.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGNR IS NOT NULL").asInt64(),
                1);
        }

        // The next print: the list as "Nur offene Belege" shows it.
        std::tie(code, out) = lauf("");
        // This run has two tasks, depending on the row: before the commit it prints everything
        // anew, after it the documents are already closed and only their files still have to reach
        // the archive.
        ASSERT_EQ(code, 0) << out;
        EXPECT_NE(out.find("FERTIG"), std::string::npos) << out;
        EXPECT_EQ(geschlossene(), 3);
        std::set<std::int64_t> nummern;
        for (std::int64_t b : belege) {
            const std::int64_t nr =
                t.inst.scalar("SELECT BELEGNR FROM BELEGE WHERE BELEGID = :B", {{"B", b}})
                    .asInt64();
            // Collected in a set because it does not matter which document got which number. A
            // number given twice would make the set smaller than three and fail the comparison
            // below.
            nummern.insert(nr);
            const fs::path pdf = archiv / ("Rechnung_110001_" + std::to_string(nr) + ".pdf");
            ASSERT_TRUE(fs::exists(pdf)) << pdf;
            // Reads the PDF back as text. That the file exists is not enough: the dummy from
            // before, or a file holding another document, would pass that check.
            ymo::test::ChildProcess txt("/usr/bin/pdftotext", {pdf.string(), "-"},
                                        t.inst.dir.path(), t.inst.dir.path());
            txt.wait(std::chrono::seconds(120));
            EXPECT_NE(txt.stdoutText().find("Rechnung Nr. " + std::to_string(nr)),
                      std::string::npos)
                << txt.stdoutText();
        }
        EXPECT_EQ(nummern, (std::set<std::int64_t>{400001, 400002, 400003}));
        // Adds 1 for each file with the ending .pdf. Exactly three means that the interrupted run
        // left no additional PDF beside the expected ones.
        std::size_t pdfs = 0;
        for (const auto& e : fs::directory_iterator(archiv))
            pdfs += e.path().extension() == ".pdf";
        EXPECT_EQ(pdfs, 3u);
        EXPECT_FALSE(fs::exists(t.inst.dir / "Archiv/Druckauftrag_1"));
    }
}

// A print interface with nobody in front of it: dialogs and printing are declined with false, and
// messages are kept, so that the test can give the reason if no PDF comes out.
struct KeinDialog : PrintUi {
    std::vector<std::string> meldungen;
    void message(const std::string& m) override { meldungen.push_back(m); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document&, const std::string&) override {}
    void design(report::Report&, const std::filesystem::path&) override {}
    void openFile(const std::filesystem::path&) override {}
};

// The shipped template, printed into the archive and read back as text.
TEST(BelegBearbeitung, PrintedInvoiceShowsNumberAddresseePositionsAndVat) {
    widgetApp();
    Belege t;
    fs::create_directories(t.inst.dir / "frReports");
    fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfBeleg.xml",
                  t.inst.dir / "frReports/rfBeleg.xml");
    // The club's bank account has to be there before printing, because its IBAN is among the texts
    // expected on the invoice.
    t.inst.exec(
        "INSERT INTO BANKDATENVEREIN (BANKDATENVEREINID, VEREINID, KONTOINHABER, BANKNAME, IBAN, "
        "BIC, ERSTELLTAM) VALUES (1, 1, 'SG Isartal', 'Sparkasse', 'DE89370400440532013000', "
        "'COBADEFFXXX', '2020-01-01')");
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    t.b->anschriftPerson(beleg, t.inst.person("Müller", "Anna", 1));
    BelegSchreiber w(t.inst.side());
    std::int64_t grp = w.gruppeEinfuegen(beleg, "Schießstand");
    // Prices include VAT. 2 x 59.50 = 119.00 at 19 percent is 100.00 net and 19.00 VAT; the book
    // at 10.70 and 7 percent contains 0.70. The two rates show that VAT is listed by rate, with
    // 119.00 + 10.70 = 129.70 as the total.
    w.position(grp, {2, db::Decimal::parse("59.50"), 19, "S1", "Standmiete"});
    w.position(w.gruppe(beleg, "Bücher"), {1, db::Decimal::parse("10.70"), 7, "B1", "Regelbuch"});

    KeinDialog ui;
    TdmFRPrint druck(*t.dm, ui, "PLATZ1");
    BelegDruck bd(*t.dm);
    // drucken handles the number, closing and archive, and the callback only renders. The result
    // of bd.pdf is passed on, since a false here would undo the closing.
    std::string pdf = t.b->drucken(beleg, [&](std::int64_t id, const std::string& datei) {
        return bd.pdf(druck, btRechnung, id, datei);
    });
    ASSERT_TRUE(fs::exists(pdf)) << (ui.meldungen.empty() ? "" : ui.meldungen[0]);
    // The option -layout keeps the words of a line together as printed, and "-" sends the text to
    // standard output, where the test collects it.
    ymo::test::ChildProcess p("/usr/bin/pdftotext", {"-layout", pdf, "-"}, t.inst.dir.path(),
                              t.inst.dir.path());
    p.wait(std::chrono::seconds(120));
    const std::string text = p.stdoutText();
    for (const char* s :
         {"Rechnung Nr. 400001", "Anna Müller", "Weg 1", "80331 München", "Schießstand",
          "Standmiete", "59,50 €", "119,00 €", "MwSt. 19 %", "MwSt 19,00 €", "Netto 100,00 €",
          "MwSt. 7 %", "MwSt 0,70 €", "129,70 €", "DE89370400440532013000", "17.05.2024"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

}  // namespace
}  // namespace ymo::client::belege
