// The club billing windows offscreen, driven as a treasurer would: the selection
// dialog, the run window by billing method, and the road from the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "client/documents/BelegeWindows.h"
#include "client/documents/TfrAbrechnungsErfassung.h"
#include "client/documents/TfrAbrechnungsGrpAuswahl.h"
#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/print/VorschauText.h"
#include "tests/client/documents/WidgetApp.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
using Vorschau = ymo::client::test::VorschauText;

// A club with one price list for member type 0, one item of 60.00 and one member assigned to it.
// The declaration order matters at the end: dm is destroyed before the installation it was started
// from.
struct Verein {
    Installation inst{ltVerein};
    std::unique_ptr<Tdm1> dm;
    std::int64_t anna = 0;

    Verein() {
        // Qt needs its application object before the first widget is built, so this comes ahead of
        // anything a test does with windows.
        widgetApp();
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG) "
            "VALUES (1, 0, 'Standard')");
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "BEZEICHNUNG, MENGE, PREIS) VALUES (1, 1, 3, 'Beitrag', 1, 60.00)");
        // The returned membership id goes into the assignment below. Without that row Anna would
        // count as a member without price list, as Otto does in the selection test.
        anna = inst.mitgliedschaft(inst.person("Müller", "Anna", 1), 1, "2010-01-01");
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) "
            "VALUES (1, :M)",
            {{"M", anna}});
        dm = inst.start();
    }
};

TEST(AbrechnungFenster, SelectionDialogYearTypesAndUncoveredMembers) {
    Verein v;
    {
        TfrAbrechnungsGrpAuswahl dlg(*v.dm);
        ASSERT_EQ(dlg.typen()->count(), 2);  // Erstmitglied, Zweitmitglied, both ticked
        EXPECT_EQ(dlg.GetMitgliedsTypen(), "0,1");
        ASSERT_EQ(dlg.preislisten()->count(), 1);
        EXPECT_EQ(dlg.preislisten()->item(0)->text(), "Standard");
        // Nothing ticked: no price list, "Übernehmen" does nothing.
        for (int i = 0; i < 2; ++i)
            dlg.typen()->item(i)->setCheckState(Qt::Unchecked);
        // Runs pending events, so that whatever the ticks have queued is done before the price
        // lists are read.
        QApplication::processEvents();
        EXPECT_EQ(dlg.preislisten()->count(), 0);
        EXPECT_EQ(dlg.GetMitgliedsTypen(), "");
        QTest::mouseClick(dlg.btnUebernehmen(), Qt::LeftButton);
        // A QDialog starts out with the result Rejected, so this shows that the click did not
        // accept it; the year still at 0 shows that nothing was taken over either.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.fAbrechnungsJahr, 0);
        // Ordinary members only, a year that is no number: this year; all covered.
        dlg.typen()->item(0)->setCheckState(Qt::Checked);
        QApplication::processEvents();
        dlg.jahrFeld()->setText("abc");
        QTest::mouseClick(dlg.btnUebernehmen(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.fAbrechnungsJahr, 2024);
        EXPECT_EQ(dlg.fBezeichnung, "Standard");
        EXPECT_EQ(dlg.GetMitgliedsTypen(), "0");
    }
    // A member without price list is shown on page two before the run starts.
    v.inst.mitgliedschaft(v.inst.person("Ohne", "Otto", 1), 1, "2015-01-01");
    // A second dialog, because the first one is already accepted. Both types are ticked again at
    // the start, and unticking the second leaves the ordinary members.
    TfrAbrechnungsGrpAuswahl dlg(*v.dm);
    dlg.typen()->item(1)->setCheckState(Qt::Unchecked);
    QApplication::processEvents();
    QTest::mouseClick(dlg.btnUebernehmen(), Qt::LeftButton);
    // The first button does not accept here but turns to page two, and only the button there
    // completes the dialog. Anna is missing from the table because her assignment covers her.
    EXPECT_EQ(dlg.seiten()->currentIndex(), 1);
    ASSERT_EQ(dlg.ohneZuordnung()->rowCount(), 1);
    EXPECT_EQ(dlg.ohneZuordnung()->item(0, 1)->text(), "Ohne");
    QTest::mouseClick(dlg.btnUebernehmen2(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(AbrechnungFenster, RunWindowByBillingMethodFromTheMainWindow) {
    Verein v;
    // Set before the window is opened, because the method decides which buttons it offers.
    v.dm->setAbrechnungsMethode(amKomplettMitSepa);
    TfrMain main(*v.dm);
    RegisterBelegeWindows(main, *v.dm);
    main.show();
    ASSERT_TRUE(main.execute(MainAction::acAbrechnungsErfassung));
    ASSERT_TRUE(main.execute(MainAction::acAbrechnungsErfassung));
    QApplication::processEvents();
    // The action ran twice and still there is one window: the second call must not open another
    // beside it.
    ASSERT_EQ(main.findChildren<TfrAbrechnungsErfassung*>().size(), 1u);
    auto* w = main.findChild<TfrAbrechnungsErfassung*>();
    // isVisibleTo(w) asks about the button relative to its window, so the answer does not depend
    // on whether the windows around it are showing.
    EXPECT_FALSE(w->knopf("Echtlauf")->isVisibleTo(w));
    EXPECT_TRUE(w->knopf("Rechnungen erstellen")->isVisibleTo(w));
    EXPECT_EQ(w->zaehler()->text(), "0 von 0");

    // Takes the place of the selection dialog, which would otherwise wait for input: year 2024,
    // member type 0 and the name of the run.
    w->setAuswahl([] { return TfrAbrechnungsErfassung::NeuerLauf{2024, "0", "Mitgliedsbeitrag"}; });
    QTest::mouseClick(w->knopf("Einfügen"), Qt::LeftButton);
    EXPECT_EQ(w->zaehler()->text(), "1 von 1");
    ASSERT_EQ(w->mitglieder()->rowCount(), 1);
    EXPECT_EQ(w->mitglieder()->item(0, 1)->text(), "Müller");
    ASSERT_EQ(w->eintraege()->rowCount(), 1);
    EXPECT_EQ(w->eintraege()->item(0, 2)->text(), "60,00 €");
    // The preview through the shipped template.
    std::filesystem::create_directories(v.inst.dir / "frReports");
    std::filesystem::copy_file(
        std::filesystem::path(YMO_SOURCE_DIR) / "client/frReports/rfRgVorschau.xml",
        v.inst.dir / "frReports/rfRgVorschau.xml");
    Vorschau ui;
    TdmFRPrint druck(*v.dm, ui, "PLATZ1");
    // A global pointer to a local object: it is set only for the click and cleared right after, so
    // that it cannot outlast druck.
    dmFRPrint = &druck;
    QTest::mouseClick(w->knopf("Vorschau"), Qt::LeftButton);
    dmFRPrint = nullptr;
    ASSERT_EQ(ui.jobs, std::vector<std::string>{"Vorschau Mitgliederabrechnung"});
    for (const char* t : {"Mitgliederabrechnung 2024", "Mitgliedsbeitrag", "Müller, Anna",
                          "Beitrag", "60,00 €", "01.01.2010"})
        EXPECT_NE(ui.text.find(t), std::string::npos) << t << "\n" << ui.text;
    // The treasurer bills two of the item.
    w->eintraege()->item(0, 0)->setText("2");
    // Changing the cell is enough to write the quantity to the database; no button is pressed in
    // between.
    EXPECT_EQ(v.inst.scalar("SELECT MENGE FROM MABRECHNUNGSERFASSUNG").asDouble(), 2);
    // A second run for the year is refused with the message.
    QTest::mouseClick(w->knopf("Einfügen"), Qt::LeftButton);
    EXPECT_NE(w->letzteMeldung().find("existiert bereits"), std::string::npos);
    EXPECT_EQ(v.inst.count("MABRECHNUNGSERFGRP"), 1);

    QTest::mouseClick(w->knopf("Rechnungen erstellen"), Qt::LeftButton);
    // rfind with position 0 finds the text only at the very start, so this checks the beginning of
    // the message and leaves the packet number open.
    EXPECT_EQ(w->letzteMeldung().rfind("Alle Rechnungen für PaketNr ", 0), 0u)
        << w->letzteMeldung();
    // The edited quantity reaches the invoice, while the price stays that of a single item: 2 at
    // 60, not 1 at 120.
    EXPECT_EQ(v.inst.count("BELEGPOS", "ANZAHL = 2 AND PREIS = 60"), 1);
    // Billed: the member leaves the list.
    EXPECT_EQ(w->mitglieder()->rowCount(), 0);
    w->close();
    QApplication::processEvents();

    // Preview only: no invoices, no panes for members and entries.
    v.dm->setAbrechnungsMethode(amNurVorschau);
    // A window of its own without parent, opened after the method has changed; isVisible is enough
    // here because the window itself is shown.
    TfrAbrechnungsErfassung nur(*v.dm, nullptr, ui::FormStyle::Normal);
    nur.show();
    EXPECT_TRUE(nur.knopf("Echtlauf")->isVisible());
    EXPECT_FALSE(nur.knopf("Rechnungen erstellen")->isVisible());
    EXPECT_FALSE(nur.mitglieder()->isVisible());
}

}  // namespace
}  // namespace ymo::client::belege
