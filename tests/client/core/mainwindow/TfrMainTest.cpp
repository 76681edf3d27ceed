// The main window built offscreen on a real installation (settings file, database
// from the built-in schema, the shared data module after its start-up) for each
// organisation level: the ribbon, the refused actions, the counters, the invoice
// drop-down, the member editor service and closing with unsaved editors and data
// waiting for upload.

#include "client/core/TfrMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>
#include <QtTest/QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "client/core/QtUiServices.h"
#include "client/core/VitLibXE.h"
#include "platform/ini/IniFile.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_client_mainwindow";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using Names = std::set<std::string>;

// A document window that, like an editor with unsaved changes, may refuse to close.
class Editor : public ymo::ui::Form {
  public:
    Editor() : Form(ymo::ui::FormStyle::MdiChild) {}
    void setIDs(std::int64_t p, std::int64_t m, int v) {
        personId = p;
        mitgliedschaftId = m;
        vereinId = v;
        setWindowTitle(QStringLiteral("Person %1").arg(p));
    }
    std::int64_t personId = 0, mitgliedschaftId = 0;
    int vereinId = 0;
    bool unsaved = false;

  protected:
    bool canClose() override { return !unsaved; }
};

class MemberList : public ymo::ui::Form {
  public:
    MemberList() : Form(ymo::ui::FormStyle::MdiChild) { setWindowTitle("Mitglieder"); }
};

const char* lizenzOf(TLizenzTyp level) {
    switch (level) {
        case ltVerein:
            return "7;1;1;1";
        case ltGau:
            return "8;0;1;1";
        case ltBezirk:
            return "9;0;0;1";
        case ltDORV:
            return "1;0;0;0";
    }
    return "";
}

// One installation of a level and its main window.
struct MainWindowFixture {
    explicit MainWindowFixture(TLizenzTyp level) : in(lizenzOf(level)) {}

    // `width` 0 keeps the window's own default size.
    TfrMain& open(int width = 1280) {
        dm = in.start();
        TfrMain::Services s;
        s.askYesNo = [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        s.openFolder = [this](const std::filesystem::path& p) { folders.push_back(p); };
        s.startProgram = [this](const std::filesystem::path& p, const std::filesystem::path&) {
            programs.push_back(p);
        };
        s.today = [] { return ymo::db::Date{2024, 5, 17}; };
        win = std::make_unique<TfrMain>(*dm, s);
        win->factory().setCtrlState([this] { return ctrl; });
        if (width > 0)
            win->resize(width, 720);
        win->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        QApplication::processEvents();
        return *win;
    }

    // Every opener counts its calls.
    void connectAll() {
        for (const MainActionInfo& i : MainActions()) {
            MainAction a = i.id;
            win->setOpener(a, [this, a] { ++opened[a]; });
        }
    }

    // The actions whose ribbon button shows (on its tab).
    Names visibleButtons() const {
        Names out;
        auto* ribbon = win->ribbon();
        for (int t = 0; t < ribbon->count(); ++t) {
            ymo::ui::RibbonTab* tab = ribbon->ribbonTab(t);
            for (ymo::ui::RibbonGroup* g : tab->groups()) {
                // A group that does not fit is offered behind the tab's arrow; one in
                // the row lies wholly inside the window.
                if (!g->isOverflowed() && g->isVisibleTo(tab) && tab->width() > 0)
                    EXPECT_LE(g->geometry().right(), tab->width()) << g->caption().toStdString();
                for (QAction* a : g->ribbonActions()) {
                    const bool offered = g->isOverflowed()
                                             ? g->wantsToShow() && g->buttonFor(a)->isVisibleTo(g)
                                             : g->buttonFor(a)->isVisibleTo(tab);
                    if (offered)
                        out.insert(a->objectName().toStdString());
                }
            }
        }
        return out;
    }

    void todo(const char* wiedervorlage) {
        std::string due = wiedervorlage ? std::string("'") + wiedervorlage + "'" : "NULL";
        in.exec(
            "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, WIEDERVORLAGEAM) VALUES (1, "
            "'Pass prüfen', '2024-05-01', " +
            due + ")");
    }

    Installation in;
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<TfrMain> win;
    std::vector<std::string> questions;
    std::vector<std::filesystem::path> folders, programs;
    std::map<MainAction, int> opened;
    bool answer = false;
    bool ctrl = false;
};

// What the ribbon offers at every level (a provisioned installation, invoice kinds
// not in use): the table of the main window, read the other way round.
const Names kEveryLevel = {"acBeenden",
                           "acMitglieder",
                           "acVereine",
                           "acGaue",
                           "acBezirke",
                           "acDORVFunktionaere",
                           "acToDoListe",
                           "acTransferDownload",
                           "acTransferUpload",
                           "acNachrichtenVorlagen",
                           "acDORVBeitraege",
                           "acZusatzfelder",
                           "acMwStSaetze",
                           "acArtikel",
                           "acBelege",
                           "acLieferschein",
                           "acRechnungBtn",
                           "acGutschrift",
                           "acAuswertungen",
                           "acImportDORVwin",
                           "acImportDORVWinVereinDemo",
                           "acProtokolle",
                           "acArchiv",
                           "acTeamViewerQS",
                           "acDruckerEinrichten",
                           "acSkinWindows",
                           "acEinstellungen"};

Names with(Names base, const Names& more) {
    base.insert(more.begin(), more.end());
    return base;
}

Names expectedAt(TLizenzTyp level) {
    const Names aboveClub = {"acPassAbrechnung", "acPassVerwaltung", "acImportPool"};
    switch (level) {
        case ltVerein:
            return with(
                kEveryLevel,
                {"acMitgliedsTypen", "acStammdatenVerein", "acFamilienVerwalten", "acJahresmeldung",
                 "acImportBankdatenCsv", "acStammdatenAbrechnungen", "acAbrechnungsErfassung"});
        case ltGau:
            return with(with(kEveryLevel, aboveClub), {"acStammdatenGau", "acGauNachmeldung"});
        case ltBezirk:
            return with(with(kEveryLevel, aboveClub), {"acStammdatenBezirk"});
        case ltDORV:
            return with(with(kEveryLevel, aboveClub),
                        {"acPassProduktion", "acStammdatenFunktionaere",
                         "acDORVMitgliederAbrechnung", "acBeitragsKorrektur"});
    }
    return {};
}

class MainWindowLevels : public ::testing::TestWithParam<TLizenzTyp> {};

}  // namespace

// At the default window size, and in a narrow window, every action of the level
// is reachable: groups that do not fit wait behind the arrow, and the arrow's menu
// triggers them (the federation's "Passverwaltung" and "Daten senden" among them).
TEST(MainWindowNarrow, EveryActionOfTheFederationIsReachable) {
    const std::set<std::string> builtIn = {"acBeenden", "acRechnungBtn", "acProtokolle", "acArchiv",
                                           "acTeamViewerQS"};
    for (int width : {0, 700}) {
        SCOPED_TRACE(width);
        MainWindowFixture f(ltDORV);
        TfrMain& w = f.open(width);
        f.connectAll();
        Names reached;
        int triggered = 0;
        for (int t = 0; t < w.ribbon()->count(); ++t) {
            w.ribbon()->setCurrentIndex(t);
            QApplication::processEvents();
            ymo::ui::RibbonTab* tab = w.ribbon()->ribbonTab(t);
            for (ymo::ui::RibbonGroup* g : tab->groups()) {
                if (g->isOverflowed() || !g->isVisible())
                    continue;
                EXPECT_LE(g->geometry().right(), tab->width()) << g->caption().toStdString();
                for (QAction* a : g->ribbonActions())
                    if (g->buttonFor(a)->isVisible())
                        reached.insert(a->objectName().toStdString());
            }
            if (!tab->overflowButton()->isVisible())
                continue;
            QMenu* menu = tab->overflowButton()->menu();
            emit menu->aboutToShow();
            for (QAction* group : menu->actions())
                for (QAction* a : group->menu()->actions()) {
                    reached.insert(a->objectName().toStdString());
                    // Behind the arrow the action works as from its button.
                    if (!a->menu() && !builtIn.count(a->objectName().toStdString())) {
                        const MainAction id = *MainActionByName(a->objectName().toStdString());
                        const int before = f.opened[id];
                        a->trigger();
                        EXPECT_EQ(f.opened[id], before + 1) << a->objectName().toStdString();
                        ++triggered;
                    }
                }
        }
        EXPECT_EQ(reached, expectedAt(ltDORV));
        if (width == 700)
            EXPECT_GT(triggered, 0);
    }
}

TEST_P(MainWindowLevels, RibbonShowsTheLevelsActionsAndRefusesTheOthers) {
    const TLizenzTyp level = GetParam();
    MainWindowFixture f(level);
    TfrMain& w = f.open();
    f.connectAll();

    EXPECT_EQ(f.visibleButtons(), expectedAt(level));
    const std::string caption = "YMO-" + LizenzTypName(level);
    EXPECT_EQ(w.windowTitle().toStdString(), caption);
    EXPECT_EQ(w.ribbon()->tabText(0).toStdString(), caption);
    EXPECT_EQ(w.ribbon()->currentIndex(), 0);
    EXPECT_EQ(w.versionLabel()->text().toStdString(), "Version: " + GetExeVersion());
    EXPECT_EQ(w.identityLabel()->text().toStdString(), f.dm->LizenzLang());

    // Every action hidden here stays shut, whether its button, a shortcut or another
    // window triggers it; every offered one reaches its window.
    const Names builtIn = {"acBeenden", "acRechnungBtn", "acProtokolle", "acArchiv",
                           "acTeamViewerQS"};
    const Names dropDown = {"acRechnung", "acRechnungMitgl", "acRechnungPass", "acRechnungSport",
                            "acRechnungDORVMitgl"};
    for (const MainActionInfo& i : MainActions()) {
        if (builtIn.count(i.name) || dropDown.count(i.name))
            continue;
        const bool offered = expectedAt(level).count(i.name) == 1;
        w.action(i.id)->trigger();
        EXPECT_EQ(w.execute(i.id), offered) << i.name;
        EXPECT_EQ(f.opened[i.id], offered ? 2 : 0) << i.name;
    }
    EXPECT_TRUE(f.in.messages.empty()) << f.in.messages.front();
}

INSTANTIATE_TEST_SUITE_P(AllLevels, MainWindowLevels,
                         ::testing::Values(ltVerein, ltGau, ltBezirk, ltDORV),
                         [](const auto& info) { return LizenzTypName(info.param); });

TEST(MainWindow, ClosingAsksAboutWaitingDataExceptAtFederationLevel) {
    struct Case {
        TLizenzTyp level;
        bool waiting;
        bool answer;
    };
    const Case cases[] = {{ltVerein, true, true},
                          {ltVerein, false, true},
                          {ltGau, true, false},
                          {ltBezirk, true, true},
                          {ltDORV, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(LizenzTypName(c.level) + (c.waiting ? " wartend" : " leer"));
        MainWindowFixture f(c.level);
        f.in.person("Huber", "Anna");
        if (c.waiting)
            f.in.exec("UPDATE PERSONEN SET UEBERTRAGEN = 1");
        TfrMain& w = f.open();
        int uploads = 0;
        w.setOpener(MainAction::acTransferUpload, [&] { ++uploads; });
        f.answer = c.answer;

        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.isVisible()) << "the window closes in every case";
        const bool asked = c.waiting && c.level != ltDORV;
        EXPECT_EQ(f.questions.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(f.questions.front(),
                      "Es gibt noch Daten zum senden. \r\nWollen Sie jetzt senden ?");
        }
        EXPECT_EQ(uploads, asked && c.answer ? 1 : 0);
    }
}

TEST(MainWindow, UnsavedEditorsAreAskedBeforeAnythingCloses) {
    MainWindowFixture f(ltVerein);
    TfrMain& w = f.open();
    w.setMitgliedEditor<Editor>([] { return new Editor; });
    w.MitgliedBearbeiten(11, 101, 1);
    w.MitgliedBearbeiten(12, 102, 1);
    w.MitgliedBearbeiten(13, 103, 1);
    auto editors = w.mdiArea()->forms<Editor>();
    ASSERT_EQ(editors.size(), 3);
    editors[1]->unsaved = true;

    // "Beenden" closes the document windows; the one with unsaved changes stays.
    w.action(MainAction::acBeenden)->trigger();
    QApplication::processEvents();
    ASSERT_EQ(w.mdiArea()->forms<Editor>().size(), 1);
    EXPECT_EQ(w.mdiArea()->forms<Editor>().front()->personId, 12);
    EXPECT_TRUE(w.isVisible());

    // Closing the main window does not pass over it either.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(w.mdiArea()->forms<Editor>().size(), 1);

    // Saved: "Beenden" closes it, and a second "Beenden" ends the program.
    w.mdiArea()->forms<Editor>().front()->unsaved = false;
    w.action(MainAction::acBeenden)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(w.mdiArea()->openForms().isEmpty());
    EXPECT_TRUE(w.isVisible());
    w.action(MainAction::acBeenden)->trigger();
    EXPECT_FALSE(w.isVisible());

    // The placement was stored for the next start.
    ymo::IniFile ini(f.dm->IniFileName());
    EXPECT_EQ(ini.readInteger("frMain", "Width", 0), w.width());
    EXPECT_EQ(ini.readInteger("frMain", "Height", 0), w.height());
}

TEST(MainWindow, MemberEditorAndListsComeToFrontUnlessCtrlIsHeld) {
    MainWindowFixture f(ltVerein);
    TfrMain& w = f.open();
    w.setMitgliedEditor<Editor>([] { return new Editor; });
    w.setOpener(MainAction::acMitglieder,
                [&w] { w.factory().showSingle<MemberList>([] { return new MemberList; }); });

    w.MitgliedBearbeiten(0, 5, 1);
    w.MitgliedBearbeiten(-4, 5, 1);
    EXPECT_TRUE(w.mdiArea()->openForms().isEmpty()) << "no person, no editor";

    w.MitgliedBearbeiten(42, 500, 1);
    w.MitgliedBearbeiten(42, 500, 1);
    ASSERT_EQ(w.mdiArea()->forms<Editor>().size(), 1);
    Editor* first = w.mdiArea()->forms<Editor>().front();
    EXPECT_EQ(first->mitgliedschaftId, 500);
    EXPECT_EQ(first->vereinId, 1);

    w.MitgliedBearbeiten(43, 501, 1);
    w.MitgliedBearbeiten(42, 500, 1);  // the first one comes back to the front
    EXPECT_EQ(w.mdiArea()->forms<Editor>().size(), 2);
    EXPECT_EQ(w.mdiArea()->activeSubWindow()->widget(), first);

    // Without a membership there is nothing to look up: each call opens an editor.
    w.MitgliedBearbeiten(44, 0, -1);
    w.MitgliedBearbeiten(44, 0, -1);
    EXPECT_EQ(w.mdiArea()->forms<Editor>().size(), 4);

    f.ctrl = true;
    w.MitgliedBearbeiten(42, 500, 1);
    EXPECT_EQ(w.mdiArea()->forms<Editor>().size(), 5);

    f.ctrl = false;
    w.action(MainAction::acMitglieder)->trigger();
    w.action(MainAction::acMitglieder)->trigger();
    EXPECT_EQ(w.mdiArea()->forms<MemberList>().size(), 1);
    f.ctrl = true;
    w.action(MainAction::acMitglieder)->trigger();
    EXPECT_EQ(w.mdiArea()->forms<MemberList>().size(), 2);
    // The frame caption names the active document.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("YMO-Verein - Mitglieder"));
}

TEST(MainWindow, CountersBadgesAndTheToDoAlert) {
    {
        MainWindowFixture f(ltGau);
        f.todo(nullptr);       // no date: due
        f.todo("2024-05-16");  // yesterday
        f.todo("2024-05-17");  // today
        f.todo("2024-05-18");  // tomorrow: not yet
        f.in.exec(
            "INSERT INTO POOLPAKETE (POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, ABSENDERNR, "
            "ABSENDERNAME) VALUES (77, '2024-05-16 08:00:00', 0, 110001, 'SG Isartal')");
        TfrMain& w = f.open();
        int todoLists = 0;
        w.setOpener(MainAction::acToDoListe, [&] { ++todoLists; });
        EXPECT_EQ(w.toDoCount(), 3);
        EXPECT_EQ(w.importpoolCount(), 1);
        ASSERT_TRUE(w.toDoAlert());
        EXPECT_TRUE(w.toDoAlert()->isVisible());
        EXPECT_GE(w.toDoAlert()->width(), 300);
        EXPECT_GE(w.toDoAlert()->height(), 150);
        EXPECT_EQ(w.toDoAlert()->findChild<QLabel*>("AlertCaption")->text(),
                  QStringLiteral("YMO-Verein ToDo Liste"));
        EXPECT_EQ(w.toDoAlert()->findChild<QLabel*>("AlertText")->text(),
                  QStringLiteral("Es sind 3 Einträge in der ToDo Liste vorhanden."));
        // A click on the alert opens the to-do list.
        QTest::mouseClick(w.toDoAlert(), Qt::LeftButton);
        EXPECT_EQ(todoLists, 1);
        EXPECT_FALSE(w.toDoAlert()->isVisible());

        // The to-do list refreshes the badge without an alert.
        for (int i = 0; i < 10; ++i)
            f.todo("2024-01-01");
        w.UpdateToDoCount(false);
        EXPECT_EQ(w.toDoCount(), 13);
        EXPECT_EQ(BadgeSlot(w.toDoCount()), 11);
        EXPECT_FALSE(w.toDoAlert()->isVisible());
        f.in.exec("DELETE FROM POOLPAKETE");
        w.UpdateImportpoolPaketeCount();
        EXPECT_EQ(w.importpoolCount(), 0);
    }
    {
        MainWindowFixture f(ltVerein);
        f.todo("2024-06-01");
        TfrMain& w = f.open();
        EXPECT_EQ(w.toDoCount(), 0);
        EXPECT_EQ(w.toDoAlert(), nullptr) << "no due entry, no alert";
    }
}

TEST(MainWindow, InvoiceButtonOpensDirectlyOrDropsTheListDown) {
    struct Case {
        TLizenzTyp level;
        const char* update;  // invoice settings
        bool dropDown;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {ltVerein, nullptr, false, {}},
        {ltVerein,
         "UPDATE EINSTELLUNGEN SET RECHNUNGSNRPASS = 0",
         true,
         {"Rechnung", "Rechnung Pass"}},
        {ltDORV, nullptr, true, {"Rechnung", "DORV Mitgliederrechnung"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LizenzTypName(c.level) + (c.update ? " mit Passrechnung" : ""));
        MainWindowFixture f(c.level);
        if (c.update)
            f.in.exec(c.update);
        TfrMain& w = f.open();
        f.connectAll();
        EXPECT_EQ(w.belegeRibbonDropdown(), c.dropDown);
        QToolButton* button = w.ribbon()->buttonFor(w.action(MainAction::acRechnungBtn));
        ASSERT_TRUE(button);
        w.action(MainAction::acRechnungBtn)->trigger();
        if (!c.dropDown) {
            EXPECT_EQ(button->menu(), nullptr);
            EXPECT_EQ(f.opened[MainAction::acRechnung], 1) << "an invoice window directly";
            continue;
        }
        EXPECT_EQ(button->menu(), w.belegeDropDownMenu());
        EXPECT_TRUE(w.belegeDropDownMenu()->isVisible());
        EXPECT_EQ(f.opened[MainAction::acRechnung], 0);
        std::vector<std::string> listed;
        for (QAction* a : w.belegeDropDownMenu()->actions())
            if (a->isVisible())
                listed.push_back(a->text().toStdString());
        EXPECT_EQ(listed, c.listed);
        w.belegeDropDownMenu()->hide();
    }
}

// When the window is shown "Abrechnung" follows the level alone, also on a
// workstation without billing entry; the method counts once the settings set it.
TEST(MainWindow, BillingEntryFollowsTheLevelUntilTheMethodIsSet) {
    MainWindowFixture f(ltVerein);
    f.open();
    // The workstation is set to "no billing entry"; the program starts anew.
    ymo::IniFile(f.dm->IniFileName()).writeInteger("Einstellungen", "AbrechnungsMethode", amOhne);
    f.win.reset();
    f.dm.reset();
    TfrMain& w = f.open();
    ASSERT_EQ(f.dm->AbrechnungsMethode(), amOhne);
    QAction* abrechnung = w.action(MainAction::acAbrechnungsErfassung);
    EXPECT_TRUE(abrechnung->isVisible());
    w.updateAbrechnungsMethode();
    EXPECT_FALSE(abrechnung->isVisible());
}

TEST(MainWindow, AnonymisedDatabaseBillingMethodAndFolders) {
    MainWindowFixture f(ltVerein);
    f.in.exec("UPDATE EINSTELLUNGEN SET ANONYMISIERTEDB = 1");
    TfrMain& w = f.open();
    f.connectAll();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("YMO-Verein  ! Anonymisierte DB !  "));
    EXPECT_FALSE(w.action(MainAction::acTransferDownload)->isEnabled());
    EXPECT_FALSE(w.execute(MainAction::acTransferDownload));
    EXPECT_EQ(f.opened[MainAction::acTransferDownload], 0);

    // The billing entry follows the workstation's method once it changes.
    QAction* abrechnung = w.action(MainAction::acAbrechnungsErfassung);
    EXPECT_TRUE(abrechnung->isVisible());
    f.dm->setAbrechnungsMethode(amOhne);
    w.updateAbrechnungsMethode();
    EXPECT_FALSE(abrechnung->isVisible());
    EXPECT_FALSE(w.execute(MainAction::acAbrechnungsErfassung));
    f.dm->setAbrechnungsMethode(amKomplettMitSepa);
    w.updateAbrechnungsMethode();
    EXPECT_TRUE(abrechnung->isVisible());
    EXPECT_TRUE(w.execute(MainAction::acAbrechnungsErfassung));

    const std::filesystem::path dir = f.dm->ExePath().parent_path();
    w.action(MainAction::acProtokolle)->trigger();
    w.action(MainAction::acArchiv)->trigger();
    w.action(MainAction::acTeamViewerQS)->trigger();
    ASSERT_EQ(f.folders.size(), 2u);
    EXPECT_EQ(f.folders[0], dir / "Archiv" / "Import" / "Protokolle");
    EXPECT_EQ(f.folders[1], dir / "Archiv");
    EXPECT_TRUE(std::filesystem::is_directory(f.folders[0]));
    ASSERT_EQ(f.programs.size(), 1u);
    EXPECT_EQ(f.programs[0], dir / "TeamViewerQS_de");
}

TEST(MainWindow, ActionsWithoutTheirWindowSaySoAndSkinsAreStored) {
    MainWindowFixture f(ltDORV);
    TfrMain& w = f.open();
    EXPECT_FALSE(w.execute(MainAction::acPassProduktion));
    ASSERT_EQ(f.in.messages.size(), 1u);
    EXPECT_EQ(f.in.messages[0],
              "„Passproduktion“ ist in dieser Programmversion noch nicht enthalten.");
    std::vector<MainAction> waiting = w.waitingActions();
    EXPECT_NE(std::find(waiting.begin(), waiting.end(), MainAction::acMitglieder), waiting.end());
    EXPECT_EQ(std::find(waiting.begin(), waiting.end(), MainAction::acArchiv), waiting.end());
    w.setOpener(MainAction::acMitglieder, [] {});
    waiting = w.waitingActions();
    EXPECT_EQ(std::find(waiting.begin(), waiting.end(), MainAction::acMitglieder), waiting.end());

    w.chooseSkin("Blue");
    EXPECT_EQ(ymo::IniFile(f.dm->IniFileName()).readString("Skin", "Skin", "?"), "Blue");
    w.chooseWindowsStyle();
    EXPECT_EQ(ymo::IniFile(f.dm->IniFileName()).readString("Skin", "Skin", "?"), "");
    w.chooseSkin("Black");
}

TEST(MainWindow, CancelledStartUpShowsTheWindowDisabledWithoutTouchingTheDatabase) {
    Installation in;
    in.services.isAlreadyRunning = [](const std::string&) { return true; };
    Tdm1 dm(in.app, in.services);
    dm.DataModuleCreate();
    ASSERT_TRUE(in.app.Terminated());
    TfrMain::Services s;
    s.askYesNo = [](const std::string&) -> bool {
        ADD_FAILURE() << "no question after a cancelled start-up";
        return false;
    };
    TfrMain w(dm, s);
    w.show();
    EXPECT_FALSE(w.isEnabled());
    EXPECT_EQ(w.toDoCount(), 0);
    EXPECT_FALSE(w.execute(MainAction::acMitglieder));
    EXPECT_TRUE(w.close());
}

// The picture of the main window at club level for the documentation; with
// YMO_DOCS_SCREENSHOT=1 it is written into docs/ of the source tree.
TEST(MainWindow, ScreenshotAtClubLevel) {
    MainWindowFixture f(ltVerein);
    f.todo(nullptr);
    f.todo("2024-05-01");
    f.todo("2024-05-10");
    TfrMain& w = f.open();
    if (w.toDoAlert())
        w.toDoAlert()->hide();
    w.resize(1280, 720);
    QApplication::processEvents();
    QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 1280);
    std::filesystem::path out = std::filesystem::path(YMO_BUILD_DIR) / "docs";
    const char* docs = std::getenv("YMO_DOCS_SCREENSHOT");
    if (docs && std::string(docs) == "1")
        out = std::filesystem::path(YMO_SOURCE_DIR) / "docs";
    std::filesystem::create_directories(out);
    const std::filesystem::path file = out / "hauptfenster-verein.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

// The desktop's launcher decides: a folder it takes is shown without a word; where
// none is installed or the one found fails, the user is told where the folder lies.
TEST(MainWindow, AFolderNoProgramCanShowIsNamedWithItsPlace) {
    namespace fs = std::filesystem;
    ymo::test::TempDir tmp;
    const fs::path bin = tmp.path() / "bin";
    const fs::path ordner = tmp.path() / "Archiv mit Leerzeichen";
    const fs::path gezeigt = tmp.path() / "gezeigt.txt";
    fs::create_directories(bin);
    fs::create_directories(ordner);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    struct Case {
        const char* name;
        std::string script;  // empty: no launcher installed
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no launcher", "", false},
        {"launcher without a program for folders", "#!/bin/sh\nexit 3\n", false},
        {"launcher that shows it", "#!/bin/sh\nprintf '%s' \"$1\" > '" + gezeigt.string() + "'\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "xdg-open");
        fs::remove(gezeigt);
        if (!c.script.empty()) {
            std::ofstream(bin / "xdg-open") << c.script;
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        // Only the test's folder: a launcher of the machine must not answer.
        setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
        if (c.script.empty())
            setenv("PATH", bin.string().c_str(), 1);
        std::vector<std::string> told;
        ZeigeOrdner(ordner, [&](const std::string& t) { told.push_back(t); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (told.empty() && !fs::exists(gezeigt) && std::chrono::steady_clock::now() < until)
            QTest::qWait(20);
        setenv("PATH", savedPath.c_str(), 1);
        if (c.shown) {
            ASSERT_TRUE(fs::exists(gezeigt));
            std::ifstream in(gezeigt);
            std::string arg((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(arg, ordner.string());
            QTest::qWait(200);
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0],
                      "Der Ordner kann nicht angezeigt werden, weil kein Programm zum Anzeigen "
                      "von Ordnern eingerichtet ist.\r\nEr liegt hier:\r\n" +
                          ordner.string());
        }
    }
}
