// The documents window offscreen, used as a treasurer would: opened per kind from
// the main window, a new invoice with postage, printing, the only-open filter,
// copying an invoice into a credit note and typed article numbers.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "client/belege/BelegSchreiber.h"
#include "client/belege/BelegeWindows.h"
#include "client/belege/TfrBeleg.h"
#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/belege/WidgetApp.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
namespace fs = std::filesystem;

// Drives the documents window through its own widgets and actions, then compares what the window
// shows with what the database holds. Fenster supplies the installation and the started data
// module, while StillerDruck stands in for the print service's screen side, so that printing opens
// nothing and only counts previews. The first test enters through the main window and takes an
// invoice from entry to its archived PDF. The second writes a closed invoice with BelegSchreiber
// and imports it into a credit note, in a window it creates itself.
struct StillerDruck : PrintUi {
    int vorschauen = 0;
    void message(const std::string&) override {}
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document&, const std::string&) override { ++vorschauen; }
    void design(report::Report&, const fs::path&) override {}
    void openFile(const fs::path&) override {}
};

// dm is declared after inst and so is destroyed first, while the installation it was started from
// still exists. A missing report template makes copy_file throw, so a broken setup ends the test
// before its first check.
struct Fenster {
    Installation inst{ltVerein};
    std::unique_ptr<Tdm1> dm;
    Fenster() {
        widgetApp();
        fs::create_directories(inst.dir / "frReports");
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfBeleg.xml",
                      inst.dir / "frReports/rfBeleg.xml");
        dm = inst.start();
    }
};

TEST(BelegFenster, NewInvoiceWithPostagePrintedAndFiltered) {
    Fenster f;
    TfrMain main(*f.dm);
    RegisterBelegeWindows(main, *f.dm);
    main.show();
    // Three actions, but two windows are expected below: the repeated acRechnung must reuse the
    // invoice window.
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    ASSERT_TRUE(main.execute(MainAction::acGutschrift));
    QApplication::processEvents();
    ASSERT_EQ(main.findChildren<TfrBeleg*>().size(), 2u);
    // The window is chosen by its document kind, so the test does not depend on the order in which
    // findChildren returns the two.
    TfrBeleg* w = nullptr;
    for (auto* b : main.findChildren<TfrBeleg*>())
        if (b->BelegTyp() == btRechnung)
            w = b;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Rechnung");
    EXPECT_FALSE(w->knopf("E-Mail"));  // no mail is sent, so no action offers it

    QTest::mouseClick(w->knopf("Neu"), Qt::LeftButton);
    ASSERT_EQ(w->liste()->rowCount(), 1);
    for (auto [feld, wert] : {std::pair{"VORNAME", "Anna"},
                              {"NAMEN", "Müller"},
                              {"STRASSE", "Weg 1"},
                              {"PLZ", "80331"},
                              {"ORT", "München"}}) {
        // setText does not emit editingFinished, so the signal is sent by hand, as leaving the
        // field would do. Without it the row in BELEGE would not receive the typed values.
        QLineEdit* e = w->kopfFeld(feld);
        e->setText(QString::fromUtf8(wert));
        emit e->editingFinished();
    }
    EXPECT_EQ(f.inst.scalar("SELECT NAMEN FROM BELEGE").asString(), "Müller");
    // -4 selects the postage at 0.70. The call creates the group "Porto" as well as the position
    // in it.
    w->acPorto(-4);
    EXPECT_EQ(f.inst.count("BELEGGRP", "GRUPPE = 'Porto'"), 1);
    EXPECT_EQ(f.inst.scalar("SELECT PREIS FROM BELEGPOS").asDecimal(), db::Decimal::parse("0.70"));

    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    // The global pointer refers to a local object and is cleared right after printing, because
    // druck is destroyed before main and its windows.
    dmFRPrint = &druck;
    w->acDrucken(false);
    dmFRPrint = nullptr;
    EXPECT_EQ(ui.vorschauen, 1);
    EXPECT_TRUE(fs::exists(f.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400001.pdf"));
    // Printed: gone from the open list; shown again as "Abgeschlossen", and read-only.
    EXPECT_EQ(w->liste()->rowCount(), 0);
    w->setNurOffene(false);
    ASSERT_EQ(w->liste()->rowCount(), 1);
    EXPECT_EQ(w->liste()->item(0, 0)->text(), "400001");
    EXPECT_EQ(w->liste()->item(0, 2)->text(), "Abgeschlossen");
    // The same call that added a position before is now turned down. BELEGPOS stays at 1, where a
    // second posting would make it 2.
    w->acPorto(-4);
    EXPECT_EQ(w->letzteMeldung(), kNurOffene);
    EXPECT_EQ(f.inst.count("BELEGPOS"), 1);
    EXPECT_TRUE(w->kopfFeld("NAMEN")->isReadOnly());
}

TEST(BelegFenster, CopyIntoACreditNoteAndTypedArticleNumbers) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    BelegKopf k;
    k.belegTyp = btRechnung;
    k.belegDatum = {2024, 2, 1};
    k.vorname = "Anna";
    k.namen = "Müller";
    k.strasse = "Weg 1";
    k.plz = "80331";
    k.ort = "München";
    // The calls build on one another: kopf returns the document's ID, gruppe needs it and returns
    // the group's ID, and position needs that.
    std::int64_t rechnung = s.kopf(k);
    s.position(s.gruppe(rechnung, "Stand"), {1, db::Decimal::parse("12.00"), 19, "S", "Stand"});
    belegAbschliessen(f.inst.side(), rechnung, {2024, 5, 17});

    TfrBeleg w(*f.dm, nullptr);
    w.setBelegTyp(btGutschrift);
    w.show();
    w.acNeu();
    // Takes the place of the selection dialog: it receives the kind to import from and returns the
    // chosen document's ID. An empty optional would mean that nothing was chosen.
    w.setBelegAuswahl([&](int typ) -> std::optional<std::int64_t> {
        EXPECT_EQ(typ, btRechnung);
        return rechnung;
    });
    w.acImportAus(btRechnung);
    // The reference is kept on the credit note's group. It carries the invoice's own date, 1
    // February, not the closing date of 17 May, and ends with a blank.
    EXPECT_EQ(f.inst
                  .scalar("SELECT VBELEG FROM BELEGGRP G JOIN BELEGE B ON B.BELEGID = "
                          "G.BELEGID WHERE B.BELEGTYP = 2")
                  .asString(),
              "aus Rechnung 400001 - 01.02.2024 ");
    ASSERT_EQ(w.gruppen()->rowCount(), 1);
    ASSERT_EQ(w.positionen()->rowCount(), 1);

    // A typed number with one match fills the position; with two the picker opens and
    // the typed row stays out.
    int picker = 0;
    TfrBeleg::Auswahlen a;
    a.artikel = [&]() -> std::optional<int> {
        ++picker;
        return std::nullopt;
    };
    w.setAuswahlen(a);
    // Changing the item's text stands for typing into the cell. The imported position is
    // overwritten, not joined by a second one, and takes the article's price, shown with a decimal
    // comma.
    w.positionen()->item(0, 0)->setText("Porto2");
    EXPECT_EQ(picker, 0);
    ASSERT_EQ(w.positionen()->rowCount(), 1);
    EXPECT_EQ(w.positionen()->item(0, 0)->text(), "Porto2");
    EXPECT_EQ(w.positionen()->item(0, 3)->text(), "0,85");
    w.positionen()->item(0, 0)->setText("Porto");
    EXPECT_EQ(picker, 1);
    // The picker returned no article, so the cell goes back from the typed "Porto" to the number
    // it had before.
    EXPECT_EQ(w.positionen()->item(0, 0)->text(), "Porto2");

    // Without the window of another issue: the message, nothing changed.
    w.setAuswahlen({});
    w.acAnschriftAdresse();
    EXPECT_EQ(w.letzteMeldung(),
              "„Adresspool“ ist in dieser Programmversion noch nicht enthalten.");
}

}  // namespace
}  // namespace ymo::client::belege
