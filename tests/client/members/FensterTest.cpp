// The windows driven offscreen: the member list finds a person, the member editor
// opened from it changes the first name with a reason and posts; the picker hands
// the chosen membership back; the unit drop-downs show the district's real region.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <optional>

#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/members/MemberWindows.h"
#include "client/members/TfrKritAenderungsGrund.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "client/members/TfrMitglieder.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MdiArea.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

// Answers the reason dialog as a user would, once it is on the screen.
void beantworteGrund(int versuche = 200) {
    auto* dlg = qobject_cast<TfrKritAenderungsGrund*>(QApplication::activeModalWidget());
    if (!dlg) {
        if (versuche > 0)
            QTimer::singleShot(10, [versuche] { beantworteGrund(versuche - 1); });
        return;
    }
    // Without a reason the dialog stays open.
    QTest::mouseClick(dlg->btnUebernehmen(), Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    dlg->rgVorname()->button(0)->click();  // "Tippfehler"
    QTest::mouseClick(dlg->btnUebernehmen(), Qt::LeftButton);
}

class FensterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        in = std::make_unique<Installation>(ltVerein);
        mueller = in->person("Müller", "Hans", 1);
        in->mitgliedschaft(mueller, 1, "2000-01-01");
        in->pass(mueller, 1, "110001-0001", "Müller", "Hans");
        meyer = in->person("Meyer", "Berta", 2, "1981-05-06", 0);
        m1 = in->mitgliedschaft(meyer, 1, "2001-01-01", "", 1);
        m2 = in->mitgliedschaft(meyer, 2, "2002-01-01");
        dm = in->start();
        dm1 = dm.get();
    }
    void TearDown() override {
        QApplication::closeAllWindows();
        QApplication::processEvents();
        dm1 = nullptr;
        dm.reset();
        in.reset();
    }
    // The member list in `area`, searched for "Mue", and the editor opened from it.
    TfrMitgliedBearbeiten* editorAusDerListe(ui::MdiArea& area, TfrMitglieder*& list) {
        area.resize(1200, 800);
        area.show();
        list = new TfrMitglieder(*dm, nullptr, ui::FormStyle::MdiChild);
        list->showInMdi(&area);
        QApplication::processEvents();
        // At club level the list starts with the club's members.
        EXPECT_TRUE(list->qrMitglieder().isOpen());
        list->teNamen()->setFocus();
        QTest::keyClicks(list->teNamen(), "Mue");
        QTest::keyClick(list->teNamen(), Qt::Key_Return);
        EXPECT_EQ(list->qrMitglieder().recordCount(), 1u);
        EXPECT_EQ(list->qrMitglieder().value("NAMEN"), db::Value("Müller"));
        list->acMitgliedBearbeiten()->trigger();
        QApplication::processEvents();
        return area.firstForm<TfrMitgliedBearbeiten>();
    }
    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    std::int64_t mueller = 0, meyer = 0, m1 = 0, m2 = 0;
};

TEST_F(FensterTest, EditFirstNameFromTheListAndPost) {
    ui::MdiArea area;
    TfrMitglieder* list = nullptr;
    auto* editor = editorAusDerListe(area, list);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Hans Müller - 110001"));

    editor->teVorname()->setFocus();
    editor->teVorname()->selectAll();
    QTest::keyClicks(editor->teVorname(), "Johann");
    EXPECT_EQ(editor->daten().qrPerson().state(), db::DatasetState::Edit);
    // The light edit colour comes with dark text, readable in a dark skin too.
    EXPECT_TRUE(editor->teVorname()->styleSheet().contains(QStringLiteral("color: #000000")))
        << editor->teVorname()->styleSheet().toStdString();
    // Closing with the edit pending is refused.
    EXPECT_FALSE(editor->close());

    QTimer::singleShot(0, [] { beantworteGrund(); });
    editor->acPersonUebernehmen()->trigger();
    EXPECT_EQ(editor->daten().qrPerson().state(), db::DatasetState::Browse);
    EXPECT_TRUE(editor->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(area.firstForm<TfrMitgliedBearbeiten>(), nullptr);

    EXPECT_EQ(in->scalar("SELECT VORNAME FROM PERSONEN WHERE PERSONID = :P", {{"P", mueller}}),
              db::Value("Johann"));
    EXPECT_EQ(in->scalar("SELECT UEBERTRAGEN FROM PERSONEN WHERE PERSONID = :P", {{"P", mueller}}),
              db::Value(1));
    EXPECT_EQ(in->scalar("SELECT GEAENDERTVON FROM PERSONEN WHERE PERSONID = :P", {{"P", mueller}}),
              db::Value("110001 SG Isartal"));
    EXPECT_EQ(in->count("PERSONENHISTORY", "VORNAMEAENDTYP = 1 AND VORNAMENEU = 'Johann'"), 1);
    EXPECT_EQ(in->count("PASSDATEN", "ANTRAGSTYP = 4 AND VORNAME = 'Johann'"), 1);

    // Back in the list, the row shows the new name after activation.
    list->refreshDBsNotEditing();
    EXPECT_EQ(list->qrMitglieder().value("VORNAME"), db::Value("Johann"));
}

// Column headers are captions for the user, never the database's column names.
void expectCaptionsOnly(QWidget& window) {
    const QRegularExpression columnName(QStringLiteral("^[A-Z][A-Z0-9_]{3,}$"));
    for (ui::Grid* g : window.findChildren<ui::Grid*>()) {
        QAbstractItemModel* m = g->view()->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString h = m->headerData(c, Qt::Horizontal).toString();
            const bool word = h == QStringLiteral("IBAN");  // a caption that is upper case
            EXPECT_FALSE(columnName.match(h).hasMatch() && !word)
                << g->objectName().toStdString() << ": " << h.toStdString();
        }
    }
}

TEST_F(FensterTest, GridsShowCaptionsAndNewMemberSaysTheWizardIsMissing) {
    ui::MdiArea area;
    TfrMitglieder* list = nullptr;
    auto* editor = editorAusDerListe(area, list);
    ASSERT_NE(editor, nullptr);
    // Every detail page once, so its grid has its columns (a page may rebuild
    // actions: each is looked up afresh).
    for (const char* seite : {"Passdaten", "Kontaktdaten", "Mitgliedschaften", "Bankdaten",
                              "Zusatzfelder", "Ehrenämter"}) {
        for (QAction* a : list->findChildren<QAction*>())
            if (a->isCheckable() && a->text() == QString::fromUtf8(seite)) {
                a->trigger();
                break;
            }
        QApplication::processEvents();
    }
    expectCaptionsOnly(*list);
    expectCaptionsOnly(*editor);

    setenv("YMO_UNATTENDED", "1", 1);
    testing::internal::CaptureStderr();
    list->acNeuWiz()->trigger();
    const std::string shown = testing::internal::GetCapturedStderr();
    unsetenv("YMO_UNATTENDED");
    EXPECT_NE(shown.find(TfrMitglieder::kAssistentFehlt), std::string::npos) << shown;
}

TEST_F(FensterTest, ForeignPostcodeIsKeptWithoutADatabaseError) {
    ui::MdiArea area;
    TfrMitglieder* list = nullptr;
    auto* editor = editorAusDerListe(area, list);
    ASSERT_NE(editor, nullptr);
    auto* plz = editor->findChild<ui::DbEdit*>(QStringLiteral("tePLZ"));
    ASSERT_NE(plz, nullptr);

    // Message boxes go to stderr: any error shown while typing and leaving the
    // field is caught there.
    setenv("YMO_UNATTENDED", "1", 1);
    testing::internal::CaptureStderr();
    plz->setFocus();
    plz->selectAll();
    QTest::keyClicks(plz, "1234 AB");
    emit plz->editingFinished();
    QApplication::processEvents();
    editor->acPersonUebernehmen()->trigger();
    QApplication::processEvents();
    const std::string shown = testing::internal::GetCapturedStderr();
    unsetenv("YMO_UNATTENDED");
    EXPECT_EQ(shown, "");
    EXPECT_EQ(editor->daten().qrPerson().state(), db::DatasetState::Browse);
    EXPECT_EQ(in->scalar("SELECT PLZ FROM PERSONEN WHERE PERSONID = :P", {{"P", mueller}}),
              db::Value("1234 AB"));
}

class Beitragskorrektur : public QWidget, public TMitgliedschaftIDEmpfaenger {
  public:
    void setMitgliedschaftID(std::int64_t id) override { erhalten = id; }
    std::int64_t erhalten = 0;
};

TEST_F(FensterTest, PickerHandsBackTheChosenRowsMembership) {
    Beitragskorrektur caller;
    TfrMitglieder picker(*dm, &caller, ui::FormStyle::Normal);
    picker.setCallerForm(&caller);
    picker.setLizenzTyp(ltDORV, 0);
    EXPECT_FALSE(picker.acMitgliedBearbeiten()->isVisible());
    picker.setNamen("Meyer");
    ASSERT_EQ(picker.qrMitglieder().recordCount(), 2u);
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(picker.qrMitglieder().locate({{"MITGLIEDSCHAFTID", m2}}));
        picker.acUebernehmen()->trigger();
    });
    EXPECT_EQ(picker.showModal(&caller), ui::ModalResult::Ok);
    EXPECT_EQ(caller.erhalten, m2);
}

TEST_F(FensterTest, UnitDropDownsByLevel) {
    {
        TfrMitglieder club(*dm, nullptr, ui::FormStyle::Normal);
        EXPECT_EQ(club.VereinID(), 1);
        EXPECT_FALSE(club.cbVerein()->isEnabled());
        EXPECT_EQ(club.cbVerein()->currentText(), "110001  SG Isartal");
        EXPECT_EQ(club.cbGau()->currentText(), "110  Isargau");
        // District 205 lies in region 1 (number 3), not in region 205 / 100 = 2.
        club.setLizenzTyp(ltGau, 2);
        EXPECT_EQ(club.GauID(), 2);
        EXPECT_EQ(club.VereinID(), -1);
        EXPECT_EQ(club.cbBezirk()->currentText(), "3  Oberbayern");
        EXPECT_TRUE(club.cbVerein()->isEnabled());
        // A typed club number with its name resolves to the one club.
        club.cbVerein()->setEditText("205003 SV");
        emit club.cbVerein()->textEntered();
        EXPECT_EQ(club.VereinID(), 2);
        EXPECT_EQ(club.qrMitglieder().recordCount(), 1u);
        club.setLizenzTyp(ltDORV, 0);
        EXPECT_TRUE(club.cbBezirk()->isEnabled());
        EXPECT_EQ(club.BezirkID(), -1);
        // No unit and no text: nothing is searched, the list stays.
        const auto vorher = club.qrMitglieder().recordCount();
        club.sucheMitglieder();
        EXPECT_EQ(club.qrMitglieder().recordCount(), vorher);
    }
}

// After "Sonstige Mitgliedschaft" for the current person the list shows the new
// membership under the wizard's member type; the name filters stay as typed.
TEST_F(FensterTest, OtherMembershipOfAPersonIsShownUnderItsType) {
    ui::MdiArea area;
    area.resize(1200, 800);
    area.show();
    auto* list = new TfrMitglieder(*dm, nullptr, ui::FormStyle::MdiChild);
    list->showInMdi(&area);
    QApplication::processEvents();
    std::optional<TAssistentAuftrag> auftrag;
    list->setAssistent([&](const TAssistentAuftrag& a) -> std::optional<TAssistentErgebnis> {
        auftrag = a;
        // What the wizard writes for a membership of another branch.
        in->mitgliedschaft(a.PersonID, a.VereinID, "2024-05-17", "", 1);
        return TAssistentErgebnis{a.PersonID, 1};
    });
    QTest::keyClicks(list->teNamen(), "Mue");
    QTest::keyClick(list->teNamen(), Qt::Key_Return);
    ASSERT_EQ(list->qrMitglieder().recordCount(), 1u);
    ASSERT_EQ(list->Filter().MitgliedsTypID, 0);
    QAction* sonstige = nullptr;
    for (QAction* a : list->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Sonstige Mitgliedschaft"))
            sonstige = a;
    ASSERT_NE(sonstige, nullptr);
    sonstige->trigger();
    ASSERT_TRUE(auftrag);
    EXPECT_EQ(auftrag->PersonID, mueller);
    EXPECT_TRUE(auftrag->SchwarzesMitglied);
    EXPECT_EQ(list->Filter().MitgliedsTypID, 1);
    EXPECT_EQ(list->teNamen()->text(), QStringLiteral("Mue"));
    ASSERT_EQ(list->qrMitglieder().recordCount(), 1u);
    EXPECT_EQ(list->qrMitglieder().value("PERSONID").asInt64(), mueller);
    EXPECT_EQ(list->qrMitglieder().value("MITGLIEDSTYPID").asInt64(), 1);
}

// The road from the main window: "Mitglieder" opens the list once (again brings it to
// the front), and editing a row from it opens one editor per membership.
TEST_F(FensterTest, MainWindowOpensTheListAndTheEditor) {
    TfrMain main(*dm);
    RegisterMemberWindows(main, *dm);
    main.show();
    auto lists = [&] { return main.findChildren<TfrMitglieder*>().size(); };
    ASSERT_TRUE(main.execute(MainAction::acMitglieder));
    ASSERT_TRUE(main.execute(MainAction::acMitglieder));
    QApplication::processEvents();
    EXPECT_EQ(lists(), 1);
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 1);

    main.MitgliedBearbeiten(meyer, m2, 2);
    main.MitgliedBearbeiten(meyer, m2, 2);
    QApplication::processEvents();
    EXPECT_EQ(main.findChildren<TfrMitgliedBearbeiten*>().size(), 1);
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 2);
    // At the main window's default size no window inside it is cut off.
    const QRect room = main.mdiArea()->viewport()->rect();
    for (QMdiSubWindow* sub : main.mdiArea()->subWindowList()) {
        EXPECT_LE(sub->width(), room.width()) << sub->windowTitle().toStdString();
        EXPECT_LE(sub->height(), room.height()) << sub->windowTitle().toStdString();
    }
}

// A pass application from the editor leaves a to-do entry: the main window's badge
// counts it at once, not only at the next start.
TEST_F(FensterTest, ToDoBadgeFollowsTheEditorsEntries) {
    TfrMain main(*dm);
    RegisterMemberWindows(main, *dm);
    main.show();
    main.UpdateToDoCount(false);
    EXPECT_EQ(main.toDoCount(), 0);
    const std::int64_t mitgliedschaft =
        in->scalar("SELECT MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P",
                   {{"P", mueller}})
            .asInt64();
    main.MitgliedBearbeiten(mueller, mitgliedschaft, 1);
    QApplication::processEvents();
    auto* editor = main.findChild<TfrMitgliedBearbeiten*>();
    ASSERT_NE(editor, nullptr);
    editor->teVorname()->setFocus();
    editor->teVorname()->selectAll();
    QTest::keyClicks(editor->teVorname(), "Johann");
    QTimer::singleShot(0, [] { beantworteGrund(); });
    editor->acPersonUebernehmen()->trigger();
    ASSERT_EQ(in->count("TODO"), 1);
    EXPECT_EQ(main.toDoCount(), 1);
}

}  // namespace
}  // namespace ymo::client::members::test
