// The production window offscreen as the federation office uses it: the list with
// its code texts, an emptied date that produces nothing and says why, one pass
// produced and the question before closing unpackaged, "DORV paketieren", "Alle"
// stopped by an error still asking, "Alle" packaging for real; the cards printed with
// the shipped templates (the QR symbol in the stated size, read back with zbarimg to
// exactly the text's bytes); and the pass log window.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "client/exchange/TransferLauf.h"
#include "client/passes/TfrPassProduktion.h"
#include "client/passes/TfrPassVerwaltung.h"
#include "platform/text/Text.h"
#include "platform/ui/Grid.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::passprod {
namespace {

namespace fs = std::filesystem;
using db::Date;
using db::Value;
using members::test::Installation;

// Every preview is kept as its document and written to a PDF file.
struct PdfVorschau : PrintUi {
    // Must be set before the first preview, because the PDF paths are built from it; SetUp points
    // it at the installation's folder.
    fs::path ordner;
    std::vector<std::string> auftraege, meldungen;
    std::vector<report::Document> dokumente;
    std::vector<fs::path> dateien;
    void message(const std::string& t) override { meldungen.push_back(t); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document& d, const std::string& job) override {
        auftraege.push_back(job);
        dokumente.push_back(d);
        // size() is read before the new entry goes in, so the first preview becomes karte0.pdf and
        // the second karte1.pdf. The same index finds a preview's job name, document and file.
        dateien.push_back(ordner / ("karte" + std::to_string(dateien.size()) + ".pdf"));
        // Written before preview() returns, so a test can run pdftotext or pdftoppm on the file
        // straight after triggering the action.
        report::writePdf(d, dateien.back());
    }
    void design(report::Report&, const fs::path&) override {}
    void openFile(const fs::path&) override {}
};

// Runs a tool in `dir`, waits up to 300 seconds and returns its standard output. A non-zero exit
// is a non-fatal failure that shows the tool's error text; the output is returned all the same.
std::string lauf(const std::string& exe, const std::vector<std::string>& args,
                 const fs::path& dir) {
    ymo::test::ChildProcess p(exe, args, dir, dir);
    EXPECT_EQ(p.wait(std::chrono::seconds(300)), 0) << exe << ": " << p.stderrText();
    return p.stdoutText();
}

class PassFensterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        members::test::app();
        in = std::make_unique<Installation>(ltDORV);
        // YMO_BUILD_DIR must be set, since the path is built directly from getenv's result. A
        // missing template folder makes the copy throw, which fails the set-up.
        fs::copy(fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "frReports",
                 in->dir / "frReports", fs::copy_options::recursive);
        druck.ordner = in->dir.path();
        // `anna` has to be assigned before the first antrag() call, which compares against it to
        // choose the name on the pass.
        anna = in->person("Weiß", "Jürgen", 2);
        annas = antrag(anna, 2, "205");
        // A second-club entry for club 3 on Anna's application; the card prints it as "1.10
        // 310007".
        in->exec(
            "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID, UEBERTRAGEN) VALUES "
            "(:P, 3, 1, 0)",
            {{"P", static_cast<long long>(annas)}});
        bert = in->person("Berger", "Bert", 1);
        berts = antrag(bert, 1, "11000005");
        // The next number drawn in district 2 is therefore 17, which turns Anna's placeholder
        // "205" into "20500017". Bert's number already has eight characters and draws nothing.
        in->exec("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
        dm = in->start();
        print = std::make_unique<TdmFRPrint>(*dm, druck, "PLATZ1");
    }
    void TearDown() override {
        // The windows hold print.get() and callbacks that use dm, so they are closed and their
        // deletion processed before those objects go. Then print is released before the dm it was
        // built on, and the installation last.
        QApplication::closeAllWindows();
        QApplication::processEvents();
        print.reset();
        dm.reset();
        in.reset();
    }
    // Adds an application with status 0. A person other than `anna` gets the name Berger, Bert, so
    // a third person's pass has to be added through in->pass.
    std::int64_t antrag(std::int64_t person, int verein, const std::string& nr) {
        auto id = in->pass(person, verein, nr, person == anna ? "Weiß" : "Berger",
                           person == anna ? "Jürgen" : "Bert", 0, 1, 0);
        in->exec("UPDATE PASSDATEN SET PRODUKTIONSDATUM = NULL WHERE PASSDATENID = :ID",
                 {{"ID", static_cast<long long>(id)}});
        return id;
    }
    // Opens a new window whose services are wired to the fixture's vectors and counters. The
    // window deletes itself on closing, so tests that look at it afterwards hold it in a QPointer.
    TfrPassProduktion* fenster() {
        TfrPassProduktion::Services s;
        // `antwort` is read when the question is asked, not when the window is built, so a test
        // can change the answer while the window is open.
        s.askYesNo = [this](const std::string& q) {
            fragen.push_back(q);
            return antwort;
        };
        s.showMessage = [this](const std::string& m) { meldungen.push_back(m); };
        s.showError = [this](const std::string& m) { fehler.push_back(m); };
        // Counts the call and also runs the real packaging on dm's connection, so its effect can
        // be checked in the database (TRANSFERID).
        s.paketieren = [this] {
            ++paketiert;
            exchange::DORVpaketieren(dm->FDConnection1(), {});
        };
        // Only counted and reported as successful; nothing is sent. After the true result the
        // window stops regarding its passes as unpackaged.
        s.uploadAusfuehren = [this] {
            ++hochgeladen;
            return true;
        };
        s.print = print.get();
        // A fixed day keeps the prefilled date and the dates written to the passes independent of
        // when the test runs.
        s.heute = [] { return Date{2024, 5, 15}; };
        auto* f = new TfrPassProduktion(*dm, std::move(s), nullptr, ui::FormStyle::Normal);
        f->setAttribute(Qt::WA_DeleteOnClose);
        f->show();
        QApplication::processEvents();
        return f;
    }
    // Reads what the user sees: the display text of a cell, such as "beantragt" for a status code.
    // Rows count from 0 and the column is found by its field name.
    std::string zelle(TfrPassProduktion* f, int row, const char* column) {
        auto* m = f->grid()->datasetModel();
        return m->data(m->index(row, m->columnOf(column)), Qt::DisplayRole)
            .toString()
            .toStdString();
    }
    // Reads the stored value from the database rather than from the window's list, which no longer
    // holds a pass once it is produced. `column` goes into the SQL as it stands and must be a
    // column name.
    Value pass(std::int64_t id, const char* column) {
        return in->scalar(
            std::string("SELECT ") + column + " FROM PASSDATEN WHERE PASSDATENID = :ID",
            {{"ID", static_cast<long long>(id)}});
    }

    // Members are destroyed in reverse order, so this order also releases print before dm and dm
    // before the installation if TearDown has not done so.
    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    PdfVorschau druck;
    std::unique_ptr<TdmFRPrint> print;
    std::int64_t anna = 0, annas = 0, bert = 0, berts = 0;
    std::vector<std::string> fragen, meldungen, fehler;
    // False stands for "Nein": unless a test changes it, closing with unpackaged passes is
    // refused.
    bool antwort = false;
    int paketiert = 0, hochgeladen = 0;
};

TEST_F(PassFensterTest, OnePassProducedAsksBeforeClosingUntilPackaged) {
    QPointer<TfrPassProduktion> f = fenster();
    EXPECT_EQ(f->produktionsDatum()->text(), "15.05.2024");
    EXPECT_EQ(f->grid()->datasetModel()->rowCount(), 2);
    EXPECT_EQ(zelle(f, 0, "NAMEN"), "Berger");
    EXPECT_EQ(zelle(f, 0, "ANTRAGSTYPTEXT"), "Erstausstellung");
    EXPECT_EQ(zelle(f, 0, "PASSSTATUSTEXT"), "beantragt");
    EXPECT_FALSE(f->acPaketieren()->isEnabled());

    // The field emptied: nothing is produced, and the user is told why.
    f->produktionsDatum()->clear();
    // Both actions must refuse without a date, hence the same message twice below.
    f->acEinzeln()->trigger();
    f->acAlle()->trigger();
    EXPECT_EQ(meldungen, (std::vector<std::string>{kKeinDatum, kKeinDatum}));
    EXPECT_EQ(in->count("PASSDATEN", "PASSSTATUS = 1"), 0);
    EXPECT_EQ(paketiert, 0);

    // clear() left the field empty, so the typed keys make up the whole date; Return confirms the
    // entry.
    QTest::keyClicks(f->produktionsDatum(), "15.05.2024");
    QTest::keyClick(f->produktionsDatum(), Qt::Key_Return);
    // "Einzeln" works on the current row. Bert's row comes first, so the list has to be moved to
    // Anna's before the action.
    ASSERT_TRUE(f->produktion().liste().locate({{"PASSDATENID", static_cast<long long>(annas)}}));
    f->acEinzeln()->trigger();
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(fehler.empty()) << fehler.front();
    EXPECT_EQ(pass(annas, "PASSNUMMER").asString(), "20500017");
    EXPECT_EQ(f->grid()->datasetModel()->rowCount(), 1);
    EXPECT_TRUE(f->passProduziert());
    EXPECT_TRUE(f->acPaketieren()->isEnabled());

    // "Nein" keeps the window open.
    f->acBeenden()->trigger();
    QApplication::processEvents();
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_FALSE(f.isNull());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(fragen,
              (std::vector<std::string>{"Sie haben noch nicht paketiert. Trotzdem beenden ?"}));

    // This action goes through uploadAusfuehren and clears the produced mark, so the second close
    // below asks nothing and the one recorded question stays the only one.
    f->acPaketieren()->trigger();
    EXPECT_EQ(hochgeladen, 1);
    EXPECT_FALSE(f->passProduziert());
    EXPECT_FALSE(f->acPaketieren()->isEnabled());
    f->acBeenden()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(fragen.size(), 1u);
}

TEST_F(PassFensterTest, AlleStoppedByAnErrorStillAsksAndAlleWithoutOnePackages) {
    // Bert keeps his number, Anna draws one; Carl's district counter is at its end.
    const auto carl = in->person("Cramer", "Carl", 3);
    const auto carls = in->pass(carl, 3, "310", "Cramer", "Carl", 0, 1, 0);
    // Numbers are the three-digit district prefix plus five digits, so 99999 is the last one that
    // fits and the next draw fails.
    in->exec("UPDATE GAUE SET PASSNRZAEHLER = 99999 WHERE GAUID = 3");
    QPointer<TfrPassProduktion> f = fenster();
    ASSERT_EQ(f->grid()->datasetModel()->rowCount(), 3);
    f->acAlle()->trigger();
    ASSERT_EQ(fehler.size(), 1u);
    EXPECT_NE(fehler[0].find("Die neue PassNr ueberschreitet die Genzen"), std::string::npos);
    // The error ends the run before the packaging step, but the passes finished before it keep
    // status 1. That is why the window still has something unpackaged to ask about.
    EXPECT_EQ(paketiert, 0);
    EXPECT_EQ(pass(berts, "PASSSTATUS").asInt64(), 1);
    EXPECT_EQ(pass(annas, "PASSSTATUS").asInt64(), 1);
    EXPECT_EQ(pass(carls, "PASSSTATUS").asInt64(), 0);
    EXPECT_TRUE(f->passProduziert());
    EXPECT_TRUE(f->acPaketieren()->isEnabled());
    antwort = true;
    f->acBeenden()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(fragen,
              (std::vector<std::string>{"Sie haben noch nicht paketiert. Trotzdem beenden ?"}));

    // With the counter freed "Alle" produces the rest and packages it for the upload.
    in->exec("UPDATE GAUE SET PASSNRZAEHLER = 5 WHERE GAUID = 3");
    fehler.clear();
    fragen.clear();
    f = fenster();
    f->acAlle()->trigger();
    EXPECT_TRUE(fehler.empty()) << fehler.front();
    EXPECT_EQ(paketiert, 1);
    EXPECT_EQ(pass(carls, "PASSNUMMER").asString(), "31000006");
    // Set by the real packaging that "Alle" runs after a run without an error.
    EXPECT_FALSE(pass(carls, "TRANSFERID").isNull());
    EXPECT_FALSE(f->passProduziert());
    EXPECT_EQ(f->grid()->datasetModel()->rowCount(), 0);
    f->acBeenden()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(f.isNull());
    EXPECT_TRUE(fragen.empty());
}

TEST_F(PassFensterTest, CardsPrintAndTheQrSymbolReadsBackToTheTextsBytes) {
    QPointer<TfrPassProduktion> f = fenster();
    ASSERT_TRUE(f->produktion().liste().locate({{"PASSDATENID", static_cast<long long>(annas)}}));
    // A second-club entry added after the list was read is on the card.
    in->exec(
        "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID, UEBERTRAGEN) VALUES "
        "(:P, 1, 1, 0)",
        {{"P", static_cast<long long>(annas)}});
    // Two previews in this order: index 0 is the plain card, index 1 the one with the QR symbol.
    f->acDrucken()->trigger();
    f->acDruckenQR()->trigger();
    ASSERT_TRUE(druck.meldungen.empty()) << druck.meldungen.front();
    ASSERT_EQ(druck.auftraege, (std::vector<std::string>{"Pass", "Pass"}));

    // "-" makes pdftotext write to standard output, which lauf() returns.
    const std::string text =
        lauf("/usr/bin/pdftotext", {druck.dateien[0].string(), "-"}, in->dir.path());
    for (const char* teil :
         {"Schützenausweis", "Weiß, Jürgen", "205003", "1.10 110001", "1.10 310007", "01.02.1970"})
        EXPECT_NE(text.find(teil), std::string::npos) << teil << "\n" << text;

    const db::Dataset& l = f->produktion().liste();
    // The list still stands on Anna's row, where locate() put it above.
    const std::string qr = l.value("QRCODE").asString();
    const std::int64_t module = l.value("QRCODEMODULES").asInt64();
    // Entries of one discipline in the order they were entered.
    EXPECT_NE(qr.find("Zweitvereinseinträge:\r\n1.10 310007\r\n1.10 110001\r\n1"),
              std::string::npos);
    EXPECT_EQ(module, QrCodeModules(Zeichenzahl(qr)));
    // The symbol in the stated size ...
    int symbole = 0;
    for (const auto& page : druck.dokumente[1].pages)
        for (const auto& it : page.items)
            if (it.kind == report::DisplayItem::QrCode) {
                ++symbole;
                EXPECT_EQ(it.qrWidth, module);
            }
    EXPECT_EQ(symbole, 1);
    // ... that a scanner reads to exactly the text's bytes.
    lauf("/usr/bin/pdftoppm",
         {"-r", "600", "-png", "-singlefile", druck.dateien[1].string(),
          (in->dir / "karte").string()},
         in->dir.path());
    // --raw leaves out the symbol type in front of the data, and -Sbinary keeps zbarimg from
    // converting the bytes to another character set.
    const std::string gelesen =
        lauf("/usr/bin/zbarimg", {"--raw", "-q", "-Sbinary", (in->dir / "karte.png").string()},
             in->dir.path());
    // The symbol holds one ISO 8859-1 byte per character, not the UTF-8 of the field, so the
    // comparison is made against the converted bytes.
    const std::string erwartet = QrCodeBytes(qr);
    ASSERT_GE(gelesen.size(), erwartet.size());
    EXPECT_EQ(gelesen.substr(0, erwartet.size()), erwartet);
    EXPECT_LE(gelesen.size(), erwartet.size() + 1);  // zbarimg ends with a line break
}

TEST_F(PassFensterTest, PassLogIsListedNewestFirst) {
    // Two of the entries share the same EINGANG, so the expected order also covers a tie: of those
    // two, the one inserted later (20500002) comes first.
    struct Zeile {
        const char* nr;
        db::Timestamp eingang;
        int herkunft;
    } zeilen[] = {{"20500001", {{2024, 5, 1}, {10, 0, 0, 0}}, 1},
                  {"20500003", {{2024, 5, 3}, {9, 0, 0, 0}}, 2},
                  {"20500002", {{2024, 5, 3}, {9, 0, 0, 0}}, 1}};
    int id = 0;
    for (auto& z : zeilen)
        in->exec(
            "INSERT INTO PASSVERWALTUNG (PASSVERWALTUNGID, PASSNUMMER, PRODUKTIONSDATUM, "
            "EINGANG, HERKUNFT) VALUES (:ID, :NR, '2024-04-30', :E, :H)",
            {{"ID", ++id}, {"NR", z.nr}, {"E", z.eingang}, {"H", z.herkunft}});
    auto* w = new TfrPassVerwaltung(dm->FDConnection1(), {}, nullptr, ui::FormStyle::Normal);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QApplication::processEvents();
    auto* m = w->grid()->datasetModel();
    // Fatal, because the loop below reads exactly three rows.
    ASSERT_EQ(m->rowCount(), 3);
    std::vector<std::string> nummern;
    for (int r = 0; r < 3; ++r)
        nummern.push_back(m->data(m->index(r, m->columnOf("PASSNUMMER")), Qt::DisplayRole)
                              .toString()
                              .toStdString());
    EXPECT_EQ(nummern, (std::vector<std::string>{"20500002", "20500003", "20500001"}));
    EXPECT_EQ(w->grid()->visibleColumns(), (QStringList{"PASSNUMMER", "PRODUKTIONSDATUM", "EINGANG",
                                                        "AUSGANG", "HERKUNFT", "EMAILDATUM"}));
    // The window deletes itself after this; TearDown processes the remaining events while dm's
    // connection still exists.
    w->acBeenden()->trigger();
}

}  // namespace
}  // namespace ymo::client::passprod
