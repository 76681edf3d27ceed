// The member editor's forms printed from its pages with the shipped templates,
// their PDF read back with pdftotext: the SEPA mandate of a bank row, the pass
// application and the loss report of the pass page. And the person header that
// moves with the page shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <filesystem>

#include "client/members/TfrMitgliedBearbeiten.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::members::test {
namespace {

namespace fs = std::filesystem;

// Every preview goes to a PDF file, one per request, in order.
struct PdfVorschau : PrintUi {
    fs::path ordner;
    std::vector<std::string> auftraege, meldungen;
    std::vector<fs::path> dateien;
    void message(const std::string& t) override { meldungen.push_back(t); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document& d, const std::string& job) override {
        auftraege.push_back(job);
        dateien.push_back(ordner / (std::to_string(dateien.size()) + ".pdf"));
        report::writePdf(d, dateien.back());
    }
    void design(report::Report&, const fs::path&) override {}
    void openFile(const fs::path&) override {}

    std::string text(size_t i) const {
        ymo::test::ChildProcess p("/usr/bin/pdftotext", {"-layout", dateien.at(i).string(), "-"},
                                  ordner, ordner);
        EXPECT_EQ(p.wait(std::chrono::seconds(120)), 0) << p.stderrText();
        return p.stdoutText();
    }
};

class DruckFensterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        in = std::make_unique<Installation>(ltVerein);
        person = in->person("Müller", "Hans", 1);
        mitglied = in->mitgliedschaft(person, 1, "2000-01-01");
        fs::copy(fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "frReports",
                 in->dir / "frReports", fs::copy_options::recursive);
        druck.ordner = in->dir.path();
        dm = in->start();
    }
    void TearDown() override {
        QApplication::closeAllWindows();
        QApplication::processEvents();
        dm.reset();
        in.reset();
    }
    TfrMitgliedBearbeiten* editor(std::int64_t p, std::int64_t m) {
        auto* e = new TfrMitgliedBearbeiten(*dm);
        e->setAttribute(Qt::WA_DeleteOnClose);
        e->setDruckUi(&druck);
        e->setIDs(p, m, 1);
        e->show();
        QApplication::processEvents();
        return e;
    }
    static bool enthaelt(const std::string& text, const std::string& teil) {
        return text.find(teil) != std::string::npos;
    }

    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    PdfVorschau druck;
    std::int64_t person = 0, mitglied = 0;
};

TEST_F(DruckFensterTest, SepaMandatOfTheCurrentBankRow) {
    in->exec("UPDATE EINSTELLUNGEN SET CI = 'DE98ZZZ09999999999'");
    const char* bank =
        "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, KONTOINHABER, BANKNAME, IBAN, BIC, MANDATNR, "
        "MANDATNAME, MANDATSEQ, GUELTIGVON, ERSTELLTAM, UEBERTRAGEN) VALUES (:M, :INHABER, "
        "'Commerzbank', :IBAN, 'COBADEFFXXX', :NR, 'Beitrag', :SEQ, :VON, '2020-01-01', 0)";
    in->exec(bank, {{"M", mitglied},
                    {"INHABER", "Hans Müller"},
                    {"IBAN", "DE89370400440532013000"},
                    {"NR", "SGI-0001"},
                    {"SEQ", 2},
                    {"VON", db::Date{2020, 1, 1}}});
    // An older account of the same membership that must not appear on the form.
    in->exec(bank, {{"M", mitglied},
                    {"INHABER", "Erna Alt"},
                    {"IBAN", "DE02120300000000202051"},
                    {"NR", "ALT-0009"},
                    {"SEQ", 0},
                    {"VON", db::Date{2010, 1, 1}}});
    auto* e = editor(person, mitglied);
    e->pcMain()->setCurrentIndex(3);
    ASSERT_EQ(e->abrechnungsDaten().qrBankdaten().value("MANDATNR"), db::Value("SGI-0001"));
    e->acSepaMandat()->trigger();
    ASSERT_EQ(druck.auftraege, std::vector<std::string>{"Sepa-Mandat"});
    const std::string t = druck.text(0);
    for (const char* teil :
         {"SEPA-Lastschriftmandat", "110001 SG Isartal", "DE98ZZZ09999999999", "SGI-0001",
          "wiederkehrende Zahlungen", "Hans Müller", "Weg 1", "80331 München", "Commerzbank",
          "DE89370400440532013000", "COBADEFFXXX", "01.01.2020", "Ich ermächtige"})
        EXPECT_TRUE(enthaelt(t, teil)) << teil << "\n" << t;
    EXPECT_FALSE(enthaelt(t, "ALT-0009")) << t;
    EXPECT_FALSE(enthaelt(t, "Erna Alt")) << t;

    // A row not yet saved and an empty list print nothing.
    e->acBankEinfuegen()->trigger();
    e->acSepaMandat()->trigger();
    EXPECT_EQ(druck.auftraege.size(), 1u);
    EXPECT_TRUE(druck.meldungen.empty());
    delete e;  // the new row is left unsaved on purpose
}

TEST_F(DruckFensterTest, ApplicationAndLossReportFromThePassPage) {
    in->pass(person, 1, "110001-0001", "Müller", "Hans");
    auto* e = editor(person, mitglied);
    e->setFrage([](const std::string&) { return true; });
    e->pcMain()->setCurrentIndex(4);
    // The active pass is no application: nothing to print as one.
    EXPECT_FALSE(e->acAntragDrucken()->isEnabled());
    EXPECT_TRUE(e->acVerlustmeldungDrucken()->isEnabled());
    e->acWegenVerlust()->trigger();
    ASSERT_EQ(e->passDaten().qrPassdaten().value("ANTRAGSTYP"), db::Value(5));
    ASSERT_TRUE(e->acAntragDrucken()->isEnabled());
    e->acAntragDrucken()->trigger();
    e->acVerlustmeldungDrucken()->trigger();
    ASSERT_EQ(druck.auftraege, (std::vector<std::string>{"Passantag", "Verlustmeldung"}));
    const std::string antrag = druck.text(0);
    for (const char* teil : {"Antrag auf einen Schützenausweis", "Müller", "Hans", "01.02.1970",
                             "110001-0001", "110001 SG Isartal"})
        EXPECT_TRUE(enthaelt(antrag, teil)) << teil << "\n" << antrag;
    const std::string verlust = druck.text(1);
    for (const char* teil : {"Verlustmeldung Schützenausweis", "110001-0001", "Müller, Hans",
                             "01.02.1970", "Weg 1", "80331 München", "110001 SG Isartal"})
        EXPECT_TRUE(enthaelt(verlust, teil)) << teil << "\n" << verlust;
    EXPECT_TRUE(druck.meldungen.empty());
}

// The header stands at the top of each page shown; the billing pages show it short
// with whether the window's club is the person's first club.
TEST_F(DruckFensterTest, PersonHeaderOnEveryPage) {
    const auto zweit = in->person("Brandl", "Eva", 2, "1985-06-30");
    const auto zweitMitglied = in->mitgliedschaft(zweit, 1, "2010-01-01", "", 1);
    struct Fall {
        std::int64_t person, mitglied;
        const char *kopf, *mitgliedText;
    };
    for (const Fall& f : {Fall{person, mitglied, "Hans Müller, 01.02.1970", "Erstmitglied"},
                          Fall{zweit, zweitMitglied, "Eva Brandl, 30.06.1985", "Zweitmitglied"}}) {
        auto* e = editor(f.person, f.mitglied);
        QTabWidget* tabs = e->pcMain();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            const QString seite = tabs->tabText(i);
            SCOPED_TRACE(seite.toStdString());
            auto* rolle = qobject_cast<QScrollArea*>(tabs->currentWidget());
            ASSERT_NE(rolle, nullptr);
            EXPECT_TRUE(rolle->widget()->isAncestorOf(e->pnKopf()));
            EXPECT_TRUE(e->pnKopf()->isVisible());
            EXPECT_EQ(e->lbKopf()->text().toStdString(), f.kopf);
            const bool kurz = seite == "Abrechnungsdaten" || seite == "Zusatzfelder";
            EXPECT_EQ(e->lbKopfAdresse()->isVisible(), !kurz);
            EXPECT_EQ(e->lbKopfErstverein()->isVisible(), !kurz);
            EXPECT_EQ(e->lbKopfMitglied()->isVisible(), kurz);
            if (kurz)
                EXPECT_EQ(e->lbKopfMitglied()->text().toStdString(), f.mitgliedText);
            else
                EXPECT_EQ(e->lbKopfAdresse()->text(), QStringLiteral("Weg 1, 80331 München"));
        }
        e->close();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace ymo::client::members::test
