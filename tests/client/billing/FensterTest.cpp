// The billing windows driven offscreen as a user would: the record actions, the
// questions they ask, the quick searches, the picker results.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <memory>
#include <vector>

#include "client/billing/TfrAdressen.h"
#include "client/billing/TfrArtikel.h"
#include "client/billing/TfrStammListe.h"
#include "client/billing/TfrStammdatenAbrechnungen.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"
#include "tests/client/billing/BillingHarness.h"

namespace ymo::client::billing::test {
namespace {

// Drives the billing windows with actions, keys and clicks, and checks the database, the recorded
// message boxes and the values the pickers return. Tests that act on a certain record first locate
// it in the dataset, then sync the data source and, where navigator actions follow, update their
// states, so that the window works on that row. Pickers run modally: showModal does not return
// until the window closes, so their input is queued with a timer beforehand. BoxHand answers
// message boxes in the same way, from a timer that runs while the box is open.
QAction* aktion(QWidget* w, const char* name) {
    return w->findChild<QAction*>(QString::fromLatin1(name));
}

// GoogleTest builds a new fixture for each test, so rows changed in one are not seen by the next.
// inst must stay declared before dm, whose initializer uses it.
class Fenster : public ::testing::Test {
  protected:
    void SetUp() override { app(); }
    Installation inst;
    std::unique_ptr<Tdm1> dm = inst.start();
};

TEST_F(Fenster, MemberTypeZeroCannotBeRenamedOrDeleted) {
    // The hand answers "Ja", so a deletion that got as far as its question would go through. An
    // empty texte together with the remaining row shows that type 0 is stopped before anything is
    // asked.
    BoxHand hand;
    TfrMitgliedsTypen w(*dm);
    w.show();
    ASSERT_TRUE(w.daten().qrListe().locate({{"MITGLIEDSTYPID", 0}}));
    // locate moves the dataset's cursor. sync and updateStates then bring the window and its
    // actions to that row before one is triggered, since a disabled QAction ignores trigger.
    w.quelle()->sync();
    w.navigator()->updateStates();
    aktion(w.leiste(), "acBearbeiten")->trigger();
    EXPECT_EQ(w.daten().qrListe().state(), db::DatasetState::Browse);
    aktion(w.leiste(), "acLoeschen")->trigger();
    EXPECT_TRUE(hand.texte.isEmpty()) << hand.texte.join("|").toStdString();
    EXPECT_EQ(inst.count("MITGLIEDSTYPEN", "MITGLIEDSTYPID = 0"), 1);

    // Type 1 is renamed through the editor and deleted after the question.
    ASSERT_TRUE(w.daten().qrListe().locate({{"MITGLIEDSTYPID", 1}}));
    w.quelle()->sync();
    w.navigator()->updateStates();
    aktion(w.leiste(), "acBearbeiten")->trigger();
    auto* ed = w.findChild<QLineEdit*>("edMITGLIEDSTYP");
    ASSERT_NE(ed, nullptr);
    // Selects the old name so that the typed one replaces it instead of being added to it.
    ed->selectAll();
    QTest::keyClicks(ed, "Zweitverein");
    w.navigator()->post()->trigger();
    EXPECT_EQ(inst.count("MITGLIEDSTYPEN", "MITGLIEDSTYP = 'Zweitverein'"), 1);
    aktion(w.leiste(), "acLoeschen")->trigger();
    // One entry in all: the refused attempt on type 0 left none, and this deletion asked once.
    EXPECT_EQ(hand.texte, QStringList({QString::fromUtf8(kLoeschFrage)}));
    EXPECT_EQ(inst.count("MITGLIEDSTYPEN", "MITGLIEDSTYPID = 1"), 0);
}

TEST_F(Fenster, ReferencedVatRateIsRefusedWithOurSentence) {
    BoxHand hand;
    TfrMwStSaetze w(*dm);
    w.show();
    ASSERT_TRUE(w.daten().qrListe().locate({{"MWSTSATZID", 2}}));
    w.quelle()->sync();
    w.navigator()->updateStates();
    aktion(w.leiste(), "acLoeschen")->trigger();
    // The order matters: first the question, answered "Ja", then the notice that the rate is still
    // in use. The test adds no reference itself; the one that blocks rate 2 comes with the
    // installation.
    EXPECT_EQ(hand.texte,
              QStringList({QString::fromUtf8(kLoeschFrage), QString::fromUtf8(kNochVerwendet)}));
    EXPECT_EQ(inst.count("MWSTSAETZE"), 3);
}

TEST_F(Fenster, FailedAssignmentLeavesNoRowAndPickerReturnsThePosition) {
    const auto anna = inst.mitgliedschaft(inst.person("Huber", "Anna", 1), 1, "2010-01-01");
    const auto bert = inst.mitgliedschaft(inst.person("Adler", "Bert", 1), 1, "2010-01-01");
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG) VALUES (1, "
        "0, 'Grundbeitrag')");
    // The explicit ID 7 is what the picker must return at the end. The position names group 1,
    // which is therefore inserted first.
    inst.exec(
        "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
        "BEZEICHNUNG, MENGE, PREIS) VALUES (7, 1, 3, 'Beitrag', 1, 60)");
    {
        // The block ends the hand and the first window before the picker opens.
        BoxHand hand;
        TfrStammdatenAbrechnungen w(*dm, ui::FormStyle::MdiChild);
        w.show();
        // The window opened as an MDI child has no take-over action but shows the second tab;
        // opened as a picker, further down, it hides that tab.
        EXPECT_FALSE(w.acUebernehmen()->isVisible());
        EXPECT_TRUE(w.tabs()->isTabVisible(1));
        w.cbZuordnungMit()->setChecked(false);
        ASSERT_EQ(w.zuordnungsListe()->rowCount(), 2);
        w.btnAlle()->click();
        // Bert's membership goes away behind the window's back: the run must fail whole.
        inst.exec("DELETE FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M", {{"M", bert}});
        // Anna's membership can be assigned, as the next run shows, so a count of 0 means that one
        // failing row keeps out the whole run. The list then drops from two rows to one.
        w.btnZuordnen()->click();
        EXPECT_EQ(hand.texte.size(), 1);
        EXPECT_EQ(inst.count("MABRECHNUNGSGRPZUORDNUNG"), 0);
        ASSERT_EQ(w.zuordnungsListe()->rowCount(), 1);
        // Nothing is selected after the failed run, so inverting the selection picks the one
        // remaining row, Anna's.
        w.btnUmkehren()->click();
        w.btnZuordnen()->click();
        EXPECT_EQ(inst.count("MABRECHNUNGSGRPZUORDNUNG", "MITGLIEDSCHAFTID = :M", {{"M", anna}}),
                  1);
    }
    TfrStammdatenAbrechnungen picker(*dm, ui::FormStyle::Normal);
    EXPECT_FALSE(picker.tabs()->isTabVisible(1));
    QTimer::singleShot(50, [&] { picker.acUebernehmen()->trigger(); });
    EXPECT_EQ(picker.showModal(), ui::ModalResult::Ok);
    EXPECT_EQ(picker.MAbrechnungsPosID(), 7);
}

// The windows that share the fixed bar: "Beenden" comes first and closes the window.
TEST_F(Fenster, BeendenLeadsTheBarAndClosesTheWindow) {
    std::vector<std::unique_ptr<QWidget>> fenster;
    fenster.push_back(std::make_unique<TfrArtikel>(*dm, false));
    fenster.push_back(std::make_unique<TfrArtikel>(*dm, true));
    fenster.push_back(std::make_unique<TfrStammdatenAbrechnungen>(*dm, ui::FormStyle::MdiChild));
    for (auto& w : fenster) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        QAction* beenden = aktion(w.get(), "acBeenden");
        ASSERT_NE(beenden, nullptr);
        // The cast gives null unless the action's parent is a tool bar, so this also checks that
        // the bar owns the action.
        auto* leiste = qobject_cast<QToolBar*>(beenden->parent());
        ASSERT_NE(leiste, nullptr);
        EXPECT_EQ(leiste->actions().first(), beenden);
        EXPECT_EQ(beenden->text(), "Beenden");
        EXPECT_FALSE(leiste->isMovable());
        EXPECT_FALSE(leiste->isFloatable());
        beenden->trigger();
        // The unique_ptr still owns the window, so closing must hide it and not delete it.
        EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(Fenster, ArticleQuickSearchAndTheProtectedSeedArticle) {
    BoxHand hand;
    TfrArtikel w(*dm, false);
    w.show();
    EXPECT_FALSE(w.acAuswaehlen()->isVisible());
    ASSERT_TRUE(w.daten().qrGruppen().locate({{"BEZEICHNUNG", std::string("Porto")}}));
    QTest::keyClicks(w.teSchnellsuche(), "Porto");
    QTest::keyClick(w.teSchnellsuche(), Qt::Key_Return);
    EXPECT_EQ(w.grArtikel()->shownRows().size(), 3u);

    ASSERT_TRUE(w.daten().qrGruppen().locate({{"BEZEICHNUNG", std::string("Pässe")}}));
    w.teSchnellsuche()->clear();
    // Return applies the emptied search, so that "Porto" no longer limits the articles when
    // PASS_VOLL is looked up.
    QTest::keyClick(w.teSchnellsuche(), Qt::Key_Return);
    ASSERT_TRUE(w.daten().qrArtikel().locate({{"ARTIKELNR", std::string("PASS_VOLL")}}));
    w.artikelQuelle()->sync();
    w.navArtikel()->updateStates();
    // Two actions share this name, and aktion would return just one of them.
    for (QAction* a : w.findChildren<QAction*>("acLoeschen"))
        a->trigger();  // the group's and the article's delete
    EXPECT_TRUE(hand.texte.isEmpty()) << hand.texte.join("|").toStdString();
    EXPECT_EQ(inst.count("ARTIKEL", "ARTIKELNR = 'PASS_VOLL'"), 1);
}

TEST_F(Fenster, ArticlePickerHandsBackTheDoubleClickedArticle) {
    TfrArtikel w(*dm, true);
    EXPECT_TRUE(w.acAuswaehlen()->isVisible());
    ASSERT_TRUE(w.daten().qrGruppen().locate({{"BEZEICHNUNG", std::string("Porto")}}));
    QTimer::singleShot(50, [&] {
        ASSERT_TRUE(w.daten().qrArtikel().locate({{"ARTIKELNR", std::string("Porto2")}}));
        w.artikelQuelle()->sync();
        // Sends the grid's own signal with the record number, as a double click on the row would.
        emit w.grArtikel()->rowActivated(w.daten().qrArtikel().recNo());
    });
    EXPECT_EQ(w.showModal(), ui::ModalResult::Ok);
    // Porto2 has a negative ID, so the sign of an article's ID does not tell whether one was
    // chosen.
    EXPECT_EQ(w.ArtikelID(), -5);
}

TEST_F(Fenster, AddressSearchAndAPickerClosedWithoutChoice) {
    for (const char* e : {"Sportverein Nord", "Getränke Maier"})
        inst.exec(
            "INSERT INTO ADRESSEN (EMPFAENGER, STRASSE, PLZ, ORT) VALUES (:E, 'Weg 1', '80331', "
            "'München')",
            {{"E", e}});
    TfrAdressen w(*dm, true);
    EXPECT_EQ(w.AdresseID(), -1);
    QTimer::singleShot(50, [&] {
        // "verein" stands inside "Sportverein Nord", so the search must match within a word and
        // not only at its start. "Getränke Maier" drops out, which leaves one row.
        QTest::keyClicks(w.teSuche(), "verein");
        QTest::keyClick(w.teSuche(), Qt::Key_Return);
        EXPECT_EQ(w.grAdressen()->shownRows().size(), 1u);
        EXPECT_EQ(w.Empfaenger(), "Sportverein Nord");
        aktion(&w, "acBeenden")->trigger();
    });
    EXPECT_NE(w.showModal(), ui::ModalResult::Ok);
    // The search had already made an address current, yet closing with "Beenden" leaves the ID at
    // -1: only an accepted choice sets it.
    EXPECT_EQ(w.AdresseID(), -1);
    // The same window is shown a second time and must now accept the current row. The ID is
    // assigned on insert, so the test asks only for a positive one.
    QTimer::singleShot(50, [&] { aktion(&w, "acAuswahl")->trigger(); });
    EXPECT_EQ(w.showModal(), ui::ModalResult::Ok);
    EXPECT_GT(w.AdresseID(), 0);
}

}  // namespace
}  // namespace ymo::client::billing::test
