// The evaluations dialog offscreen: the club field by level, the ages check, the
// CSV in the month's archive folder, preview and PDF through the real print service
// and template (with and without the workstation's printer definition), and the
// choices kept in Auswertungen.ini.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "client/evaluations/TfrAuswertungen.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

using namespace ymo::client;
using namespace ymo::client::auswertung;
using ymo::client::members::test::Installation;
namespace fs = std::filesystem;

namespace {

// Records what the print service asks of the user interface; the preview's text.
struct Druckoberflaeche : PrintUi {
    // Both lists grow in call order: aufrufe holds "preview " plus the job name or "open " plus
    // the path, so a test can tell the first output from the second by index.
    std::vector<std::string> meldungen, aufrufe;
    // Text of successive previews is appended and never cleared; one line per text item, so a
    // search only matches words that stand in the same item.
    std::string vorschauText;
    void message(const std::string& t) override { meldungen.push_back(t); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const ymo::report::Document&, const std::string&) override {
        return false;
    }
    bool print(const ymo::report::Document&, const std::string&) override { return false; }
    void preview(const ymo::report::Document& d, const std::string& job) override {
        aufrufe.push_back("preview " + job);
        for (const auto& p : d.pages)
            for (const auto& it : p.items)
                if (it.kind == ymo::report::DisplayItem::Text)
                    vorschauText += it.text.toStdString() + "\n";
    }
    void design(ymo::report::Report&, const fs::path&) override {}
    void openFile(const fs::path& f) override { aufrufe.push_back("open " + f.string()); }
};

// Fixture for the dialog tests: start() has to run before dialog() or druckerdefinition(), because
// both use the installation it creates. Members are destroyed in reverse order, so the print
// service goes before the ui and dm it was built on, and dm before the installation.
struct Auswertungen : ::testing::Test {
    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    Druckoberflaeche ui;
    std::unique_ptr<TdmFRPrint> print;
    std::vector<std::string> meldungen;
    std::vector<fs::path> ordner;

    void start(TLizenzTyp level) {
        members::test::app();
        in = std::make_unique<Installation>(level);
        // The print service works on the real form, so it is laid out under the installation
        // before the service is created.
        fs::create_directories(in->dir / "frReports");
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfGeburtstagsListe.xml",
                      in->dir / "frReports/rfGeburtstagsListe.xml");
        // Meier turns 40 this year (2024), Huber 50, Alt 41.
        in->mitgliedschaft(in->person("Meier", "Max", 1, "1984-11-30"), 1, "2000-01-01");
        // The trailing 0 makes Huber a woman: the CSV test expects W for her and M for Meier, who
        // is entered without it.
        in->mitgliedschaft(in->person("Huber", "Heidi", 1, "1974-02-01", 0), 1, "2000-01-01");
        // Alt is the counterexample: 2024 - 1983 = 41, so a list for 40 and 50 must leave him out.
        in->mitgliedschaft(in->person("Alt", "Anton", 1, "1983-01-01"), 1, "2000-01-01");
        dm = in->start();
        // The workstation name has to agree in three places: here, in clientName of the dialog and
        // in CLIENTNAME of the DRUCKER row.
        print = std::make_unique<TdmFRPrint>(*dm, ui, "PLATZ1");
    }
    std::unique_ptr<TfrAuswertungen> dialog() {
        TfrAuswertungen::Services s;
        // The callbacks write into the fixture through this, so a dialog must not outlive it.
        s.showMessage = [this](const std::string& m) { meldungen.push_back(m); };
        s.openFolder = [this](const fs::path& p) { ordner.push_back(p); };
        s.print = print.get();
        s.clientName = "PLATZ1";
        // The pinned day fixes both the ages and the archive folder: monat() and the birth years
        // in start() have to change with it.
        s.heute = [] { return ymo::db::Date{2024, 5, 17}; };
        return std::make_unique<TfrAuswertungen>(*dm, std::move(s));
    }
    fs::path monat() const { return in->dir / "Archiv/Auswertungen/2024_05"; }
    // Gives PLATZ1 an entry for the form; without that row, preview and PDF end with the "nicht
    // angelegt" message.
    void druckerdefinition() {
        in->exec(
            "INSERT INTO DRUCKER (FORMULAR, DRUCKERNAME, STARTPAPIERFACH, STARTPAPIERFACHINDEX, "
            "FOLGEPAPIERFACH, FOLGEPAPIERFACHINDEX, DUPLEX, CLIENTNAME, PAPIERFORMAT, "
            "PAPIERFORMATINDEX) VALUES ('rfGeburtstagsListe', '', '', 0, '', 0, 0, 'PLATZ1', '', "
            "-1)");
    }
};

TEST_F(Auswertungen, ClubFieldByLevel) {
    struct Fall {
        TLizenzTyp level;
        const char* nr;
        bool nurLesen;
    };
    // A club sees its own number and cannot change it; the Gau starts with 205 but may edit it,
    // and the other two levels start empty.
    for (const Fall& f : {Fall{ltVerein, "110001", true}, Fall{ltGau, "205", false},
                          Fall{ltBezirk, "", false}, Fall{ltDORV, "", false}}) {
        start(f.level);
        auto d = dialog();
        EXPECT_EQ(d->vereinNr()->text().toStdString(), f.nr) << f.level;
        EXPECT_EQ(d->vereinNr()->isReadOnly(), f.nurLesen) << f.level;
        // isVisibleTo() tells whether the button would appear once the dialog is shown;
        // isVisible() stays false as long as the dialog itself is not on screen.
        EXPECT_EQ(d->vereinSucheKnopf()->isVisibleTo(d.get()), !f.nurLesen) << f.level;
        EXPECT_EQ(d->geburtstage()->text().toStdString(), kStandardGeburtstage);
        EXPECT_TRUE(d->statusKnopf(MitgliederStatus::nurAktive)->isChecked());
    }
    // Until the club list is part of the program, the picker says so.
    auto d = dialog();
    // The installation is still that of the loop's last pass, ltDORV, a level that offers the
    // picker.
    d->vereinSucheKnopf()->click();
    EXPECT_EQ(meldungen, std::vector<std::string>{TfrAuswertungen::kVereinsauswahlFehlt});
}

TEST_F(Auswertungen, WithoutPrinterDefinitionOnlyTheCsvIsProduced) {
    start(ltVerein);
    auto d = dialog();
    d->geburtstage()->setText("40, 50");
    d->acVorschau()->trigger();
    d->acPdf()->trigger();
    const std::string fehlt =
        "Das Formular rfGeburtstagsListe ist in der Druckerdefinition nicht "
        "angelegt";
    EXPECT_EQ(meldungen, (std::vector<std::string>{fehlt, fehlt}));
    EXPECT_TRUE(ui.aufrufe.empty());
    EXPECT_FALSE(fs::exists(monat() / "GeburtstagsListe.pdf"));

    d->acCsv()->trigger();
    // Still the two messages from preview and PDF: the CSV needs no printer definition and adds
    // none.
    EXPECT_EQ(meldungen.size(), 2u);
    ASSERT_EQ(ordner.size(), 1u);
    // canonical() evens out different spellings of one path and throws if the folder does not
    // exist.
    EXPECT_EQ(fs::canonical(ordner[0]), fs::canonical(monat()));
    const std::string csv = ymo::text::readFileBytes(monat() / "GeburtstagsListe.csv");
    // The empty field between birth date and sex is the missing title.
    EXPECT_NE(csv.find(";Meier;Max;30.11.1984;;M;"), std::string::npos) << csv;
    EXPECT_NE(csv.find(";Huber;Heidi;01.02.1974;;W;"), std::string::npos) << csv;
    // The search is case-sensitive, so the ALTER column of the header does not count as a hit.
    EXPECT_EQ(csv.find("Alt"), std::string::npos) << csv;
    // The list is closed after each output.
    EXPECT_FALSE(d->liste().zeilen().isOpen());
}

TEST_F(Auswertungen, BadAgesRunNothing) {
    start(ltVerein);
    auto d = dialog();
    for (const char* schlecht : {"10,,20", "10,", " 10"}) {
        // Emptied for each text, so the comparison below proves exactly one message per attempt.
        meldungen.clear();
        d->geburtstage()->setText(schlecht);
        d->acCsv()->trigger();
        EXPECT_EQ(meldungen, std::vector<std::string>{kGeburtstageUngueltig}) << schlecht;
    }
    // The ages are checked before any output: neither a file is written nor a folder opened.
    EXPECT_FALSE(fs::exists(monat() / "GeburtstagsListe.csv"));
    EXPECT_TRUE(ordner.empty());
    // Typing keeps to digits, blank and comma.
    d->geburtstage()->clear();
    d->geburtstage()->setFocus();
    // Of the nine keys a, ; and x are dropped, which leaves "40, 50".
    QTest::keyClicks(d->geburtstage(), "4a0;, 5x0");
    EXPECT_EQ(d->geburtstage()->text().toStdString(), "40, 50");
}

TEST_F(Auswertungen, PreviewAndPdfWithThePrinterDefinition) {
    start(ltVerein);
    druckerdefinition();
    auto d = dialog();
    d->geburtstage()->setText("40,50");
    d->acVorschau()->trigger();
    // An assertion that stops the test, since the PDF part below counts on this entry being the
    // first. The job name has a small l, unlike the form and the file.
    ASSERT_EQ(ui.aufrufe, std::vector<std::string>{"preview Geburtstagsliste"});
    EXPECT_NE(ui.vorschauText.find("Meier, Max"), std::string::npos) << ui.vorschauText;
    EXPECT_NE(ui.vorschauText.find("110001 SG Isartal"), std::string::npos) << ui.vorschauText;

    d->acPdf()->trigger();
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(meldungen.empty()) << meldungen.front();
    const fs::path pdf = monat() / "GeburtstagsListe.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(ui.aufrufe.size(), 2u);
    // substr(5) cuts off the "open " that openFile() puts before the path.
    EXPECT_EQ(fs::path(ui.aufrufe[1].substr(5)), pdf.lexically_normal());
    // The "-" makes pdftotext write to standard output, where the text is read once the process
    // has ended.
    ymo::test::ChildProcess p("/usr/bin/pdftotext", {pdf.string(), "-"}, in->dir.path(),
                              in->dir.path());
    p.wait(std::chrono::seconds(120));
    const std::string text = p.stdoutText();
    EXPECT_NE(text.find("Meier, Max"), std::string::npos) << text;
    EXPECT_NE(text.find("Huber, Heidi"), std::string::npos) << text;
    EXPECT_EQ(text.find("Alt, Anton"), std::string::npos) << text;
}

TEST_F(Auswertungen, ChoicesAreKeptBetweenRuns) {
    start(ltGau);
    {
        auto d = dialog();
        d->statusKnopf(MitgliederStatus::nurAusgetretene)->setChecked(true);
        d->geburtstage()->setText("18,65");
        // The first dialog is gone after this block, so the second one on the same installation
        // has to find the choices in what was stored.
        d->acBeenden()->trigger();
    }
    auto d = dialog();
    EXPECT_TRUE(d->statusKnopf(MitgliederStatus::nurAusgetretene)->isChecked());
    EXPECT_EQ(d->geburtstage()->text().toStdString(), "18,65");
    EXPECT_TRUE(fs::exists(in->dir / "Auswertungen.ini"));
}

}  // namespace
