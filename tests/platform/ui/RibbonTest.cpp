// The ribbon: buttons follow their actions (hidden actions leave no button, empty
// groups disappear), clicks trigger, and the tool bars are fixed.

#include "platform/ui/Ribbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

class UiRibbon : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        programm = ribbon.addRibbonTab("Programm");
        verwalten = programm->addGroup("Verwalten");
        transfer = programm->addGroup("Transfer");
        verwalten->addAction(&beenden);
        verwalten->addAction(&mitglieder);
        verwalten->addAction(&passproduktion, ButtonSize::Small);
        verwalten->addAction(&passverwaltung, ButtonSize::Small);
        transfer->addAction(&importpool);
        Stammdaten = ribbon.addRibbonTab("Stammdaten");
        Stammdaten->addGroup("Stammdaten")->addAction(&beenden);
        ribbon.resize(900, 140);
        ribbon.show();
        QApplication::processEvents();
    }

    bool shown(QAction* a) { return !ribbon.buttonFor(a)->isHidden(); }

    Ribbon ribbon;
    RibbonTab* programm = nullptr;
    RibbonTab* Stammdaten = nullptr;
    RibbonGroup* verwalten = nullptr;
    RibbonGroup* transfer = nullptr;
    QAction beenden{"Beenden"}, mitglieder{"Mitglieder"}, passproduktion{"Passproduktion"},
        passverwaltung{"Passverwaltung"}, importpool{"Importpool"};
};

TEST_F(UiRibbon, ButtonsFollowTheirActions) {
    EXPECT_EQ(ribbon.count(), 2);
    EXPECT_EQ(ribbon.ribbonActions().size(), 6);  // "Beenden" on both tabs
    EXPECT_EQ(ribbon.group("Programm", "Transfer"), transfer);
    QToolButton* b = ribbon.buttonFor(&mitglieder);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Mitglieder");
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(ribbon.buttonFor(&passproduktion)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    QSignalSpy triggered(&mitglieder, &QAction::triggered);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);

    mitglieder.setEnabled(false);
    EXPECT_FALSE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);

    mitglieder.setText("Mitgliederliste");
    EXPECT_EQ(b->text(), "Mitgliederliste");
}

TEST_F(UiRibbon, HiddenActionsHideButtonsAndEmptyGroups) {
    passproduktion.setVisible(false);
    EXPECT_FALSE(shown(&passproduktion));
    EXPECT_TRUE(shown(&passverwaltung));
    EXPECT_TRUE(verwalten->isVisible());

    importpool.setVisible(false);
    EXPECT_FALSE(transfer->isVisible());
    importpool.setVisible(true);
    EXPECT_TRUE(transfer->isVisible());
    EXPECT_TRUE(shown(&importpool));

    // A group hidden as a whole stays hidden whatever its actions do.
    transfer->setGroupVisible(false);
    importpool.setVisible(false);
    importpool.setVisible(true);
    EXPECT_FALSE(transfer->isVisible());
    transfer->setGroupVisible(true);
    EXPECT_TRUE(transfer->isVisible());

    // Labels count as items: an identity group with text never vanishes.
    RibbonGroup* identity = programm->addGroup("");
    identity->addLabel("Verein 4711");
    EXPECT_TRUE(identity->hasVisibleItems());
}

TEST_F(UiRibbon, ToolBarsCannotBeMovedOrUndocked) {
    for (int t = 0; t < ribbon.count(); ++t)
        for (RibbonGroup* g : ribbon.ribbonTab(t)->groups()) {
            EXPECT_FALSE(g->toolBar()->isMovable()) << g->caption().toStdString();
            EXPECT_FALSE(g->toolBar()->isFloatable()) << g->caption().toStdString();
        }
}

}  // namespace
}  // namespace ymo::ui::test
