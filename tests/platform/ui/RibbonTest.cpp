// The ribbon: buttons follow their actions (hidden actions leave no button, empty
// groups disappear), clicks trigger, and the tool bars are fixed.

#include "platform/ui/Ribbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <memory>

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

TEST(UiRibbonOverflow, GroupsThatDoNotFitOpenFromTheArrow) {
    app();
    Ribbon ribbon;
    RibbonTab* tab = ribbon.addRibbonTab("DORV");
    std::vector<std::unique_ptr<QAction>> actions;
    for (int g = 0; g < 8; ++g) {
        RibbonGroup* group = tab->addGroup(QStringLiteral("Gruppe %1").arg(g));
        for (int a = 0; a < 3; ++a) {
            actions.push_back(
                std::make_unique<QAction>(QStringLiteral("Aktion %1.%2").arg(g).arg(a)));
            group->addAction(actions.back().get());
        }
    }
    // Hidden actions stay hidden behind the arrow as well.
    actions[22]->setVisible(false);

    struct Case {
        int width;
        bool overflow;
    };
    for (Case c : {Case{420, true}, Case{4000, false}, Case{700, true}}) {
        SCOPED_TRACE(c.width);
        ribbon.resize(c.width, 140);
        ribbon.show();
        QApplication::processEvents();
        // Never wider than the window: the groups do not push its minimum width.
        EXPECT_LE(ribbon.minimumSizeHint().width(), 200);
        EXPECT_EQ(tab->overflowButton()->isVisible(), c.overflow);
        // Every group is either in the row or behind the arrow, never cut off.
        int right = 0;
        bool behind = false;
        for (RibbonGroup* g : tab->groups()) {
            EXPECT_NE(g->isVisible(), g->isOverflowed()) << g->caption().toStdString();
            if (g->isVisible()) {
                EXPECT_FALSE(behind) << "order kept";
                right = std::max(right, g->geometry().right());
            } else {
                behind = true;
            }
        }
        EXPECT_LE(right, tab->width());
        if (!c.overflow)
            continue;
        QMenu* menu = tab->overflowButton()->menu();
        emit menu->aboutToShow();
        QStringList captions;
        for (QAction* m : menu->actions())
            captions << m->text();
        QStringList want;
        for (RibbonGroup* g : tab->groups())
            if (g->isOverflowed())
                want << g->caption();
        EXPECT_EQ(captions, want);
        // The last group's actions are reached through its submenu and trigger.
        QMenu* last = menu->actions().back()->menu();
        ASSERT_NE(last, nullptr);
        QStringList texts;
        for (QAction* a : last->actions())
            texts << a->text();
        EXPECT_EQ(texts, (QStringList{"Aktion 7.0", "Aktion 7.2"}));
        QSignalSpy triggered(actions[21].get(), &QAction::triggered);
        last->actions().front()->trigger();
        EXPECT_EQ(triggered.count(), 1);
    }
}

}  // namespace
}  // namespace ymo::ui::test
