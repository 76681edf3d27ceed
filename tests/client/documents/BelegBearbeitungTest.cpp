// What the documents window does to documents, on a real database: new heads,
// addressees, articles and postage, copies, deleting a kind's documents and
// printing into the archive; closed documents stay as they are.

#include "client/documents/BelegBearbeitung.h"

#include <gtest/gtest.h>

#include <fstream>

#include "client/documents/BelegDruck.h"
#include "client/documents/BelegSchreiber.h"
#include "tests/client/documents/WidgetApp.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
namespace fs = std::filesystem;

struct Belege {
    Installation inst{ltVerein};
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<BelegBearbeitung> b;
    Belege() {
        inst.exec("UPDATE EINSTELLUNGEN SET ABSENDER = 'SG Isartal, Weg 1, 80331 München'");
        dm = inst.start();
        b = std::make_unique<BelegBearbeitung>(*dm);
    }
    std::string feld(const char* spalte, std::int64_t beleg) {
        db::Value v = inst.scalar(
            std::string("SELECT ") + spalte + " FROM BELEGE WHERE BELEGID = :B", {{"B", beleg}});
        return v.isNull() ? "<null>" : v.asString();
    }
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
    t.b->anschriftPerson(beleg, person);
    EXPECT_EQ(t.feld("NAMEN", beleg), "Müller");
    EXPECT_EQ(t.feld("VORNAME", beleg), "Anna");
    EXPECT_EQ(t.feld("ORT", beleg), "München");
    EXPECT_EQ(t.feld("REFERENZTYP", beleg), "1");
    t.inst.exec(
        "INSERT INTO ADRESSEN (ADRESSEID, EMPFAENGER, ZUSATZ, STRASSE, PLZ, ORT) VALUES (5, "
        "'Sportverein Nord', 'z. Hd. Kasse', 'Ring 2', '20095', 'Hamburg')");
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
    belegAbschliessen(t.inst.side(), beleg, {2024, 5, 17});
    t.fehlerText([&] { t.b->anschriftPerson(beleg, person); }, kNurOffene);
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
    EXPECT_EQ(t.inst.scalar("SELECT PREIS FROM BELEGPOS WHERE ARTIKELID = -1").asDecimal(),
              db::Decimal::parse("8.00"));
    EXPECT_EQ(t.inst.scalar("SELECT MWSTSATZ FROM BELEGPOS WHERE ARTIKELID = -1").asDouble(), 7);

    // Postage goes into a group named like the article group.
    t.b->porto(beleg, -4);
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
    t.inst.exec("UPDATE BELEGE SET BELEGDATUM = '2024-02-01' WHERE BELEGID = :B",
                {{"B", rechnung}});
    BelegSchreiber w(t.inst.side());
    std::int64_t grp = w.gruppeEinfuegen(rechnung, "Schießstand", 1);
    w.position(grp, {2, db::Decimal::parse("59.50"), 19, "S1", "Stand"});
    belegAbschliessen(t.inst.side(), rechnung, {2024, 5, 17});

    std::int64_t gutschrift = t.b->neuerBeleg(btGutschrift);
    t.b->kopiereBeleg(gutschrift, rechnung);
    EXPECT_EQ(t.inst.scalar("SELECT VBELEG FROM BELEGGRP WHERE BELEGID = :B", {{"B", gutschrift}})
                  .asString(),
              "aus Rechnung 400001 - 01.02.2024 ");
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
    w.position(w.gruppe(neu, "2024: Beitrag"),
               {1, db::Decimal::parse("60.00"), 0, "", "Beitrag", std::nullopt, 7, m, 2024});
    w.abrechnungsMarke(m, {2024, 5, 17}, 7);
    std::int64_t gedruckt = t.b->neuerBeleg(btGutschrift);
    belegAbschliessen(t.inst.side(), gedruckt, {2024, 5, 17});
    std::int64_t rechnung = t.b->neuerBeleg(btRechnung);

    EXPECT_EQ(t.b->alleBelegeLoeschen(btGutschrift), 1);
    EXPECT_EQ(t.inst.count("BELEGE", "BELEGID = :B", {{"B", neu}}), 0);
    EXPECT_EQ(t.inst.count("BELEGE", "BELEGID IN (:A, :B)", {{"A", gedruckt}, {"B", rechnung}}), 2);
    EXPECT_TRUE(t.inst
                    .scalar("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                            {{"M", m}})
                    .isNull());

    EXPECT_EQ(BelegBearbeitung::paketNummer(" 12 "), 12);
    for (const char* falsch : {"0", "abc", "-3", "", "1.5", "9999999999"})
        EXPECT_FALSE(BelegBearbeitung::paketNummer(falsch)) << falsch;
}

TEST(BelegBearbeitung, PrintingClosesFirstAndNeverReplacesTheArchivedPdf) {
    Belege t;
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    int exporte = 0;
    auto schreibe = [&](std::int64_t, const std::string& pdf) {
        ++exporte;
        std::ofstream(pdf) << "%PDF-1.4 Beleg " << exporte;
        return true;
    };
    std::string pdf = t.b->drucken(beleg, schreibe);
    EXPECT_EQ(pdf, (t.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400001.pdf").string());
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_EQ(t.feld("BELEGNR", beleg), "400001");
    // Printed again: same number, the archived file untouched.
    EXPECT_EQ(t.b->drucken(beleg, schreibe), pdf);
    EXPECT_EQ(exporte, 1);

    // An export that fails leaves no file under the archive name; the document is
    // closed with its number, so the next print writes the PDF.
    std::int64_t zweiter = t.b->neuerBeleg(btRechnung);
    EXPECT_THROW(t.b->drucken(zweiter, [](std::int64_t, const std::string&) { return false; }),
                 BelegFehler);
    const fs::path zweitesPdf = t.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400002.pdf";
    EXPECT_FALSE(fs::exists(zweitesPdf));
    EXPECT_FALSE(fs::exists(zweitesPdf.string() + ".teil"));
    EXPECT_EQ(t.feld("BELEGNR", zweiter), "400002");
    EXPECT_EQ(t.b->drucken(zweiter, schreibe), zweitesPdf.string());
    EXPECT_TRUE(fs::exists(zweitesPdf));
}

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
    t.inst.exec(
        "INSERT INTO BANKDATENVEREIN (BANKDATENVEREINID, VEREINID, KONTOINHABER, BANKNAME, IBAN, "
        "BIC, ERSTELLTAM) VALUES (1, 1, 'SG Isartal', 'Sparkasse', 'DE89370400440532013000', "
        "'COBADEFFXXX', '2020-01-01')");
    std::int64_t beleg = t.b->neuerBeleg(btRechnung);
    t.b->anschriftPerson(beleg, t.inst.person("Müller", "Anna", 1));
    BelegSchreiber w(t.inst.side());
    std::int64_t grp = w.gruppeEinfuegen(beleg, "Schießstand");
    w.position(grp, {2, db::Decimal::parse("59.50"), 19, "S1", "Standmiete"});
    w.position(w.gruppe(beleg, "Bücher"), {1, db::Decimal::parse("10.70"), 7, "B1", "Regelbuch"});

    KeinDialog ui;
    TdmFRPrint druck(*t.dm, ui, "PLATZ1");
    BelegDruck bd(*t.dm);
    std::string pdf = t.b->drucken(beleg, [&](std::int64_t id, const std::string& datei) {
        return bd.pdf(druck, btRechnung, id, datei);
    });
    ASSERT_TRUE(fs::exists(pdf)) << (ui.meldungen.empty() ? "" : ui.meldungen[0]);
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
