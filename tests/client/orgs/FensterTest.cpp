// The organisation windows driven offscreen as a user would: the main window's actions,
// the club list with its presets and Enter chain, the club editor within and outside
// the scope, the assignment and person entry dialogs, the federation officials with a
// photo, and the office types.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/orgs/FunktionaerSeite.h"
#include "client/orgs/OrgScope.h"
#include "client/orgs/OrgWindows.h"
#include "client/orgs/TfrDORVFunktionaere.h"
#include "client/orgs/TfrEingabePerson.h"
#include "client/orgs/TfrFunktionaer.h"
#include "client/orgs/TfrOrgBearbeiten.h"
#include "client/orgs/TfrOrgListe.h"
#include "client/orgs/TfrStammdatenFunktionaere.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MdiArea.h"
#include "tests/client/orgs/OrgsHarness.h"

namespace ymo::client::orgs::test {
namespace {

// Double-clicks the grid row whose field has the value.
void doppelklick(ui::Grid* grid, const char* feld, const db::Value& wert) {
    auto& ds = grid->dataSource()->dataset();
    // A failing ASSERT leaves only this helper, not the calling test, which then carries on.
    ASSERT_TRUE(ds.locate({{feld, wert}}));
    // locate moves the dataset's cursor; the view has to follow before the key is sent, because
    // Enter acts on the view's current row.
    grid->dataSource()->sync();
    QApplication::processEvents();
    QModelIndex idx = grid->view()->currentIndex();
    ASSERT_TRUE(idx.isValid());
    // Enter on the current row: what a double-click does.
    QTest::keyClick(grid->view(), Qt::Key_Return);
    QApplication::processEvents();
}

// Runs `f` on the modal window of class W once it is on the screen.
template <class W, class F>
void wennModal(F f, int versuche = 300) {
    // Call this before the action that opens the dialog, since that action blocks until the dialog
    // is closed and only the timer can run inside it. It looks again every 10 ms, about 3 seconds
    // with 300 retries, and then gives up without calling f. Tests should therefore check
    // something that f leaves behind.
    QTimer::singleShot(10, [f, versuche] {
        // The cast gives null both without a modal window and with one of another class, so either
        // case just means waiting on.
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()))
            return f(w);
        if (versuche > 0)
            wennModal<W>(f, versuche - 1);
    });
}

// Common ground of the window tests. The order is starte, then any rows a test needs, then los,
// then the windows. The installation belongs to the fixture, the data module to the test body.
class FensterTest : public ::testing::Test {
  protected:
    // Creates only the installation, so a test can still insert rows through `in` before los
    // starts the data module.
    void starte(TLizenzTyp level) {
        app();
        in = std::make_unique<OrgInstallation>(level);
    }
    // The caller owns the data module and must declare it before its windows, which refer to it
    // and so have to be destroyed first. dm1 is a plain pointer for callbacks that run inside a
    // dialog.
    std::unique_ptr<Tdm1> los() {
        auto dm = in->start();
        dm1 = dm.get();
        return dm;
    }
    void TearDown() override {
        // Windows are closed and their pending events handled while the installation still exists;
        // it is released last.
        QApplication::closeAllWindows();
        QApplication::processEvents();
        dm1 = nullptr;
        in.reset();
    }
    // Messages shown to the user, recorded; questions answered Yes.
    void dialoge(OrgForm& f) {
        f.setDialoge([](const std::string&) { return true; },
                     [this](const std::string& m) { meldungen.push_back(m); });
    }
    std::unique_ptr<OrgInstallation> in;
    // Grows over the whole test and is not cleared between steps, so a size check counts the
    // messages since the start.
    std::vector<std::string> meldungen;
};

TEST_F(FensterTest, ClubListDoubleClickEditNamePostClose) {
    starte(ltVerein);
    auto dm = los();
    TfrMain main(*dm);
    RegisterOrgWindows(main, *dm);
    main.show();
    ASSERT_TRUE(main.execute(MainAction::acVereine));
    ASSERT_TRUE(main.execute(MainAction::acVereine));  // re-shown, not a second list
    QApplication::processEvents();
    auto listen = main.findChildren<TfrVereine*>();
    // Both calls of the action led to the same list window.
    ASSERT_EQ(listen.size(), 1);
    TfrVereine* liste = listen.front();
    const std::string wer = dm->LizenzLang();  // before the club's name changes
    EXPECT_EQ(liste->teGau()->text(), "38");
    EXPECT_EQ(liste->liste().qrListe().recordCount(), 4u);

    doppelklick(liste->grid(), "VEREINID", 31);
    auto editoren = main.findChildren<TfrVereinBearbeiten*>();
    ASSERT_EQ(editoren.size(), 1);
    TfrVereinBearbeiten* ed = editoren.front();
    EXPECT_EQ(ed->windowTitle(), "380001 - Schütz' Isartal");
    EXPECT_TRUE(ed->acBearbeiten()->isVisible());
    // The editor opens for reading; the edit action has to come before any typing.
    ed->acBearbeiten()->trigger();
    ui::DbEdit* name = ed->editor("VEREINNAME");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // With everything selected, the typed text replaces the old name instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, "SG Isartal");
    ed->acUebernehmen()->trigger();
    // The title follows the applied name at once, without reopening the window.
    EXPECT_EQ(ed->windowTitle(), "380001 - SG Isartal");
    ed->close();
    QApplication::processEvents();
    // UEBERTRAGEN = 1 shows that the change was marked, and GEAENDERTVON must hold the licence
    // name read before the club was renamed.
    EXPECT_EQ(in->count("VEREINE",
                        "VEREINID = 31 AND VEREINNAME = 'SG Isartal' AND UEBERTRAGEN = 1 AND "
                        "GEAENDERTVON = :W",
                        {{"W", wer}}),
              1);
}

TEST_F(FensterTest, AnotherClubAtClubLevelIsReadOnly) {
    starte(ltVerein);
    auto staette = in->scalar(
                         "INSERT INTO SCHIESSSTAETTEN (VEREINID, BEZEICHNUNG, UEBERTRAGEN) VALUES "
                         "(32, 'Halle', 0) RETURNING SCHIESSSTAETTEID")
                       .asInt64();
    // Stored with UEBERTRAGEN = 0, so that even a write leaving ANZAHL at 4 but setting the mark
    // would be noticed at the end.
    in->exec(
        "INSERT INTO STAENDE (SCHIESSSTAETTEID, STANDTYPID, ANZAHL, UEBERTRAGEN) VALUES (:S, 1, "
        "4, 0)",
        {{"S", staette}});
    auto dm = los();
    TfrVereinBearbeiten ed(*dm, nullptr);
    dialoge(ed);
    // The licence of this installation covers club 31, so 32 is a club outside the scope.
    ed.setVereinID(32);
    ed.show();
    QApplication::processEvents();
    EXPECT_FALSE(ed.acBearbeiten()->isVisible());
    EXPECT_FALSE(ed.funktionaere()->acHinzufuegen()->isVisible());
    EXPECT_TRUE(ed.funktionaere()->acHistorie()->isVisible());
    // The bank page exists as a tab here but is hidden, so its visibility is asked, not its
    // presence.
    EXPECT_FALSE(ed.seiten()->isTabVisible(ed.seiten()->indexOf(ed.bank())));
    // The stands' delete, reached anyway: refused, nothing changed.
    ed.acStandLoeschen()->trigger();
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], kKeineBerechtigungVerein);
    EXPECT_EQ(in->count("STAENDE", "ANZAHL = 4 AND UEBERTRAGEN = 0"), 1);
}

TEST_F(FensterTest, OfficialsPageRemovesAndShowsTheHistory) {
    starte(ltVerein);
    auto a = in->person("A", "Anton");
    auto b = in->person("B", "Berta", 0);
    in->vereinsamt(31, 1, a, "2010-01-01", "2019-12-31");
    // Without an end date this term is still running; Anton's ended in 2019. Only Berta may show
    // before the history is switched on.
    auto laufend = in->vereinsamt(31, 1, b, "2020-01-01");
    in->exec(
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES (:P, 1, "
        "'089 42', 0)",
        {{"P", b}});
    auto dm = los();
    TfrVereinBearbeiten ed(*dm, nullptr);
    dialoge(ed);
    ed.setVereinID(31);
    ed.show();
    QApplication::processEvents();
    FunktionaerSeite* s = ed.funktionaere();
    ASSERT_EQ(s->liste().qrFunktionaere().recordCount(), 1u);
    // The contacts follow the current official: Berta's one number, inserted above.
    EXPECT_EQ(s->liste().qrKontakte().recordCount(), 1u);
    EXPECT_TRUE(s->grid()->visibleColumns().contains(QStringLiteral("Bezeichnung")));
    // The action is a switch. On, it adds ended terms and shows VON in place of Bezeichnung;
    // triggered again below, it returns to the current officials.
    s->acHistorie()->trigger();
    EXPECT_EQ(s->liste().qrFunktionaere().recordCount(), 2u);
    EXPECT_TRUE(s->grid()->visibleColumns().contains(QStringLiteral("VON")));
    EXPECT_FALSE(s->grid()->visibleColumns().contains(QStringLiteral("Bezeichnung")));
    // The official that was current stays current.
    EXPECT_EQ(s->liste().qrFunktionaere().value("FUNKTIONAERID").asInt64(), laufend);
    s->acHistorie()->trigger();
    s->acEntfernen()->trigger();
    // The streamed text is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(meldungen.empty()) << meldungen.front();
    EXPECT_TRUE(s->liste().qrFunktionaere().isEmpty());
    // Removing an official does not delete the row: it enters an end date and marks the row, which
    // is why the history can still show it.
    EXPECT_EQ(in->count("VEREINFUNKTIONAERE",
                        "VEREINFUNKTIONAERID = :I AND BIS = '2024-02-29' AND UEBERTRAGEN = 1",
                        {{"I", laufend}}),
              1);
}

TEST_F(FensterTest, PickerKeepsMinusOneOnEmptyAndEnterReadsOnlyOnChange) {
    starte(ltGau);
    auto dm = los();
    // The last argument opens the list as a picker, where accepting a row sets VereinID and
    // Verein.
    TfrVereine picker(*dm, nullptr, true);
    picker.show();
    picker.activateWindow();
    // Keyboard focus needs an active window; without this wait the hasFocus check below could fail
    // by chance.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    EXPECT_EQ(picker.teBezirk()->text(), "3");
    EXPECT_EQ(picker.liste().qrListe().recordCount(), 3u);
    // Counter of the list's reads, compared below to prove that Enter on an unchanged field ran no
    // query.
    const int gelesen = picker.liste().lesungen();
    picker.teBezirk()->setFocus();
    QTest::keyClick(picker.teBezirk(), Qt::Key_Return);
    EXPECT_EQ(picker.liste().lesungen(), gelesen);  // no change, no query
    EXPECT_TRUE(picker.teGau()->hasFocus());
    picker.teVerein()->setFocus();
    QTest::keyClicks(picker.teVerein(), "gibt es nicht");
    QTest::keyClick(picker.teVerein(), Qt::Key_Return);
    EXPECT_TRUE(picker.liste().qrListe().isEmpty());
    // With no row to accept, the picker stays open and VereinID keeps -1, which callers can tell
    // from a real id.
    picker.acAuswahlUebernehmen()->trigger();
    EXPECT_EQ(picker.VereinID(), -1);
    EXPECT_TRUE(picker.isVisible());
    picker.teVerein()->clear();
    // The apostrophe is part of the club's name and must reach the query as data, not end a text
    // literal.
    picker.teVerein()->setText(QStringLiteral("Schütz'"));
    QTest::keyClick(picker.teVerein(), Qt::Key_Return);
    ASSERT_EQ(picker.liste().qrListe().recordCount(), 1u);
    picker.acAuswahlUebernehmen()->trigger();
    EXPECT_EQ(picker.VereinID(), 31);
    EXPECT_EQ(picker.Verein(), "Schütz' Isartal");
}

TEST_F(FensterTest, EnteredPersonIsRemovedWhenTheDialogIsClosed) {
    starte(ltVerein);
    auto dm = los();
    TfrVereinBearbeiten ed(*dm, nullptr);
    dialoge(ed);
    ed.setVereinID(31);
    ed.show();
    QApplication::processEvents();
    std::int64_t angelegt = 0;
    // Set up before acHinzufuegen is triggered, because the dialog blocks the test. Capturing by
    // reference works since the test body is still waiting in that call.
    wennModal<TfrFunktionaer>([&](TfrFunktionaer* dlg) {
        int i = dlg->cbFunktion()->findText(QStringLiteral("Kassenprüfer"));
        dlg->cbFunktion()->setCurrentIndex(i);
        // Setting the index from code does not raise activated, which Qt sends only for a user's
        // choice, so it is emitted by hand.
        emit dlg->cbFunktion()->activated(i);
        // For this office the person is typed in and not searched for, so the two buttons swap
        // their visibility.
        EXPECT_TRUE(dlg->btnEingeben()->isVisible());
        EXPECT_FALSE(dlg->btnSuchen()->isVisible());
        // Stands in for the entry dialog: it stores the person straight away and returns the id,
        // as a person is already in the database before the office is saved.
        dlg->setEingabe([&] {
            EingabePersonDaten p;
            p.namen = "Extern";
            p.vorname = "Eva";
            p.maennlich = false;
            p.geburtsdatum = db::Date{1960, 1, 1};
            p.kontakte = {{1, "089 1", ""}};
            angelegt = PersonAnlegen(*dm1, p);
            return angelegt;
        });
        dlg->btnEingeben()->click();
        EXPECT_EQ(dlg->lbNachname()->text(), "Extern");
        dlg->close();  // the window's close button
    });
    ed.funktionaere()->acHinzufuegen()->trigger();
    // Proves that the callback ran. With angelegt still 0 the following counts would be 0 as well
    // and show nothing.
    ASSERT_GT(angelegt, 0);
    EXPECT_EQ(in->count("PERSONEN", "PERSONID = :P", {{"P", angelegt}}), 0);
    EXPECT_EQ(in->count("KONTAKTE", "PERSONID = :P", {{"P", angelegt}}), 0);
    EXPECT_EQ(in->count("VEREINFUNKTIONAERE"), 0);

    // Replacing the holder by himself: nothing to save.
    auto a = in->person("A", "Anton");
    in->vereinsamt(31, 1, a, "2020-01-01");
    // The term was inserted by SQL behind the page's back, so the page must read again before it
    // has a row to replace.
    ed.funktionaere()->lesen();
    wennModal<TfrFunktionaer>([](TfrFunktionaer* dlg) {
        EXPECT_FALSE(dlg->cbFunktion()->isEnabled());  // replacing keeps the office
        dlg->btnUebernehmen()->click();
    });
    ed.funktionaere()->acErsetzen()->trigger();
    ASSERT_FALSE(meldungen.empty());
    // Confirming the same person again is answered with a message instead of a new term.
    EXPECT_EQ(meldungen.back(), kUnveraendert);
}

// Without a first name the dialog stays open with what was typed; without a sex
// chosen the person is stored as a woman.
TEST_F(FensterTest, PersonEntryKeepsWhatWasTypedAndStoresAWomanWithoutSex) {
    starte(ltVerein);
    auto dm = los();
    TfrEingabePerson dlg(*dm, nullptr);
    dialoge(dlg);
    dlg.show();
    QTest::keyClicks(dlg.teNachname, "Extern");
    QTest::keyClicks(dlg.teGeburtsdatum, "01.01.1960");
    dlg.btnUebernehmen->click();
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], kPersonPflicht);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.teNachname->text(), "Extern");
    // No sex is preselected; index -1 is the state from which the person is stored with GESCHLECHT
    // = 0 below.
    EXPECT_EQ(dlg.cbGeschlecht->currentIndex(), -1);
    QTest::keyClicks(dlg.teVorname, "Eva");
    dlg.kontaktEinfuegen();
    // Column 1 of the new contact row holds the contact itself; the note is left untouched.
    dlg.tblKontakte->item(0, 1)->setText(QStringLiteral("eva@example.org"));
    dlg.btnUebernehmen->click();
    // The dialog puts the new person's id here, and a value above 0 is the sign that the second
    // attempt saved.
    ASSERT_GT(dlg.fPErsonID, 0);
    EXPECT_EQ(in->count("PERSONEN", "PERSONID = :P AND GESCHLECHT = 0", {{"P", dlg.fPErsonID}}), 1);
    // A note left empty is stored as NULL, not as an empty text.
    EXPECT_EQ(in->count("KONTAKTE", "PERSONID = :P AND HINWEIS IS NULL", {{"P", dlg.fPErsonID}}),
              1);
}

TEST_F(FensterTest, FederationOfficialsClubSeesNoChangingAction) {
    starte(ltVerein);
    auto p = in->person("Präsi", "Paula", 0);
    in->exec(
        "INSERT INTO DORVFUNKTIONAERE (DORVFUNKTTYPID, PERSONID, VON, UEBERTRAGEN) VALUES (1, :P, "
        "'2020-01-01', 0)",
        {{"P", p}});
    auto dm = los();
    TfrMain main(*dm);
    RegisterOrgWindows(main, *dm);
    main.show();
    ASSERT_TRUE(main.execute(MainAction::acDORVFunktionaere));
    QApplication::processEvents();
    auto* w = main.findChild<TfrDORVFunktionaere*>();
    ASSERT_NE(w, nullptr);
    auto* s = w->seite();
    // Covers both the page's own actions and the window's photo actions, since each set has to be
    // hidden separately.
    for (QAction* a : {s->acHinzufuegen(), s->acErsetzen(), s->acEntfernen(), s->acBearbeiten(),
                       w->acBildEinfuegen(), w->acBildLoeschen()})
        EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(s->acHistorie()->isVisible());
    ASSERT_EQ(s->liste().qrFunktionaere().recordCount(), 1u);
    auto* m = s->grid()->datasetModel();
    // The office is shown in the form matching the person's sex: Paula, entered with 0, appears as
    // "Präsidentin".
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), "Präsidentin");
}

TEST_F(FensterTest, FederationStoresAPngPhotoByItsContent) {
    starte(ltDORV);
    auto p = in->person("Präsi", "Paul");
    // The photo is stored with a person, so the window needs a current official to attach it to.
    in->exec(
        "INSERT INTO DORVFUNKTIONAERE (DORVFUNKTTYPID, PERSONID, VON, UEBERTRAGEN) VALUES (1, :P, "
        "'2020-01-01', 0)",
        {{"P", p}});
    auto dm = los();
    TfrDORVFunktionaere w(*dm, nullptr);
    dialoge(w);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.acBildEinfuegen()->isVisible());
    // A file that is no picture, whatever its name says, is refused.
    auto falsch = in->dir / "bild.jpg";
    ymo::text::writeFileBytes(falsch, "kein Bild");
    // Replaces the file dialog, which would otherwise wait for a user.
    w.setDateiWahl([&] { return QString::fromStdString(falsch.string()); });
    w.bildEinfuegen();
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], kBildUnlesbar);
    auto png = in->dir / "bild.png";
    QImage img(40, 50, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(QString::fromStdString(png.string()), "PNG"));
    w.setDateiWahl([&] { return QString::fromStdString(png.string()); });
    w.bildEinfuegen();
    // Still the one message from the refused file; the PNG raised none.
    EXPECT_EQ(meldungen.size(), 1u);
    EXPECT_FALSE(w.bild()->pixmap().isNull());
    // The picture goes into the person's row, not the office's, and marks that row with
    // UEBERTRAGEN = 1.
    EXPECT_EQ(
        in->count("PERSONEN", "PERSONID = :P AND BILD IS NOT NULL AND UEBERTRAGEN = 1", {{"P", p}}),
        1);
}

TEST_F(FensterTest, OfficeTypesAtDistrictLevel) {
    starte(ltGau);
    auto dm = los();
    TfrStammdatenFunktionaere w(*dm, nullptr);
    dialoge(w);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grid()->visibleColumns().contains(QStringLiteral("MEHRERE")));
    EXPECT_FALSE(w.grid()->visibleColumns().contains(QStringLiteral("TYP")));
    // The second tab lists another kind of office type, for which the grid drops the MEHRERE
    // column.
    w.tabs()->setCurrentIndex(1);
    EXPECT_FALSE(w.grid()->visibleColumns().contains(QStringLiteral("MEHRERE")));
    ASSERT_EQ(w.typen().qr().recordCount(), 1u);
    w.aktion(QStringLiteral("Bearbeiten"))->trigger();
    // The edit field is found by its object name, so renaming the widget breaks this test.
    auto* name = w.findChild<ui::DbEdit*>(QStringLiteral("teFUNKTNAME"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Gaumeister (1.)");
    w.aktion(QStringLiteral("Übernehmen"))->trigger();
    EXPECT_TRUE(meldungen.empty()) << meldungen.front();
    EXPECT_EQ(in->count("GAUFUNKTTYPEN", "GAUFUNKTNAME = 'Gaumeister (1.)' AND UEBERTRAGEN = 1"),
              1);
}

TEST_F(FensterTest, MainWindowOpensEveryOrganisationWindow) {
    // One row per window: the licence level, the action, and a function counting the open windows.
    // It is a function because findChildren needs the class at compile time.
    struct Fall {
        TLizenzTyp level;
        MainAction aktion;
        std::function<int(TfrMain&)> fenster;
    } faelle[] = {
        {ltGau, MainAction::acGaue,
         [](TfrMain& m) { return static_cast<int>(m.findChildren<TfrGaue*>().size()); }},
        {ltGau, MainAction::acBezirke,
         [](TfrMain& m) { return static_cast<int>(m.findChildren<TfrBezirke*>().size()); }},
        {ltGau, MainAction::acStammdatenGau,
         [](TfrMain& m) { return static_cast<int>(m.findChildren<TfrGauBearbeiten*>().size()); }},
        {ltBezirk, MainAction::acStammdatenBezirk,
         [](TfrMain& m) {
             return static_cast<int>(m.findChildren<TfrBezirkBearbeiten*>().size());
         }},
        {ltVerein, MainAction::acStammdatenVerein,
         [](TfrMain& m) {
             return static_cast<int>(m.findChildren<TfrVereinBearbeiten*>().size());
         }},
        {ltDORV, MainAction::acStammdatenFunktionaere,
         [](TfrMain& m) {
             return static_cast<int>(m.findChildren<TfrStammdatenFunktionaere*>().size());
         }},
    };
    for (const Fall& f : faelle) {
        // Each row gets an installation of its own, as the licence level is fixed when it is
        // created.
        starte(f.level);
        auto dm = los();
        {
            // The inner block destroys the main window before the data module it refers to.
            TfrMain main(*dm);
            RegisterOrgWindows(main, *dm);
            main.show();
            EXPECT_TRUE(main.execute(f.aktion)) << InfoOf(f.aktion).caption;
            EXPECT_TRUE(main.execute(f.aktion));
            QApplication::processEvents();
            // The second call brought the first window back, so the count stays at 1.
            EXPECT_EQ(f.fenster(main), 1) << InfoOf(f.aktion).caption;
            // Pretends that Ctrl is held down, which makes the same action open a second window.
            main.factory().setCtrlState([] { return true; });
            EXPECT_TRUE(main.execute(f.aktion));
            EXPECT_EQ(f.fenster(main), 2) << InfoOf(f.aktion).caption;
            QApplication::closeAllWindows();
            QApplication::processEvents();
        }
        dm1 = nullptr;
        // The data module goes before its installation, and both before the next row creates new
        // ones.
        dm.reset();
        in.reset();
    }
}

TEST_F(FensterTest, DistrictEditorPerformanceClubsAndEmptyBankPage) {
    starte(ltGau);
    auto dm = los();
    TfrGauBearbeiten ed(*dm, nullptr);
    dialoge(ed);
    ed.setGauID(21);
    ed.show();
    QApplication::processEvents();
    EXPECT_EQ(ed.windowTitle(), "38 - Isargau");
    EXPECT_EQ(ed.bank(), nullptr);  // below the federation the page stays empty
    // The lists of the performance-club page say when they are empty.
    auto leer = [&ed](const char* text) {
        // Finds the label by its exact text and reports whether it is shown. isHidden is used
        // because isVisible would also be false for a label on a tab that is not in front. A
        // missing label counts as a failure, not as hidden.
        for (auto* l : ed.findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(text))
                return !l->isHidden();
        ADD_FAILURE() << "no label " << text;
        return false;
    };
    // Whether disciplines exist depends on the test data, so the expectation for their label is
    // derived from the query and not fixed.
    const bool disziplinenDa = ed.leistungsvereine().qrDisziplinen().recordCount() > 0;
    EXPECT_TRUE(leer(kKeinLeistungsverein));
    EXPECT_TRUE(leer(kKeineVorbelegung));
    EXPECT_EQ(leer(kKeineDisziplinen), !disziplinenDa);
    int presetGesehen = 0;
    // Replaces the prompt for the club number and records the preset offered, which is the
    // district's own number, 38.
    ed.setVereinsNrEingabe([&](int preset) {
        presetGesehen = preset;
        return std::optional<std::string>("380003");
    });
    ed.leistungsvereinHinzufuegen();
    EXPECT_EQ(presetGesehen, 38);
    ASSERT_EQ(meldungen.size(), 1u);
    // 380003 starts with the district's number and is still refused, so the prefix alone does not
    // decide.
    EXPECT_EQ(meldungen[0], kVereinsNrNichtImGau);
    ed.setVereinsNrEingabe([](int) { return std::optional<std::string>("380005"); });
    ed.leistungsvereinHinzufuegen();
    EXPECT_EQ(ed.leistungsvereine().qrVereine().recordCount(), 1u);
    EXPECT_EQ(in->count("LEISTUNGSVEREINE", "VEREINID = 35 AND UEBERTRAGEN = 1"), 1);
    EXPECT_FALSE(leer(kKeinLeistungsverein));
    // Adding a performance club creates no presets, so only the first of the two labels
    // disappears.
    EXPECT_TRUE(leer(kKeineVorbelegung));
}

// The club's bank page: "MandatSeq:" offers the four plain words.
TEST_F(FensterTest, ClubBankPageNamesTheMandateSequences) {
    starte(ltVerein);
    auto dm = los();
    TfrVereinBearbeiten ed(*dm, nullptr);
    dialoge(ed);
    ed.setVereinID(31);
    ASSERT_NE(ed.bank(), nullptr);
    std::vector<QStringList> listen;
    // Collects the entries of every combo box, because the one for the sequence is recognised by
    // its contents alone.
    for (auto* c : ed.findChildren<QComboBox*>()) {
        QStringList t;
        for (int i = 0; i < c->count(); ++i)
            t << c->itemText(i);
        listen.push_back(t);
    }
    // After the empty entry of a value not set.
    const QStringList seq = {QString(), QStringLiteral("einmalig"), QStringLiteral("erstmalig"),
                             QStringLiteral("wiederkehrend"), QStringLiteral("letztmalig")};
    std::string alle;
    for (const auto& l : listen)
        alle += l.join(QStringLiteral("|")).toStdString() + "\n";
    // The whole list is compared, so order and the leading empty entry count too; on failure all
    // the lists found are printed.
    EXPECT_NE(std::find(listen.begin(), listen.end(), seq), listen.end()) << alle;
}

}  // namespace
}  // namespace ymo::client::orgs::test
