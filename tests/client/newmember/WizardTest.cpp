// The new-member wizard offscreen, driven as a new user would: typing, choosing,
// "&Weiter", the duplicate dialog, "Mitglied anlegen"; and the frame's window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "client/members/MemberWindows.h"
#include "client/members/TfrMitglieder.h"
#include "client/newmember/NeumitgliedWindows.h"
#include "client/newmember/TfrDoublettenDlg.h"
#include "client/newmember/TfrMitgliedNeuWiz.h"
#include "client/newmember/TfrSucheVerein.h"
#include "client/newmember/TfraZveEdit.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/Grid.h"
#include "tests/client/newmember/NeuHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::neumitglied::test {
namespace {

using members::test::app;

// Drives the new-member wizard, the window for second-club entries and the club search through
// their widgets, against a database that each test sets up for itself, then reads the tables back.
// Messages, dialogs and the current date go through hooks, which the tests replace so that nothing
// waits for a user. This fixed day is the base of the expected values: the age 34 for 04.03.1990,
// the entry years 2023 to 2025 that get no mark, and the reminder on 31.05.2024.
const db::Date kHeute{2024, 5, 17};

// Printing to a file needs nothing of the user interface but its messages.
struct DateiDruck : PrintUi {
    // Collects what printing reports; the PDF counts as printed without complaint only if this
    // stays empty.
    std::vector<std::string> meldungen;
    void message(const std::string& t) override { meldungen.push_back(t); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document&, const std::string&) override {}
    void design(report::Report&, const std::filesystem::path&) override {}
    void openFile(const std::filesystem::path&) override {}
};

// Owns the wizard under test and takes over its hooks. The lambdas capture this, so an object must
// stay where it was built: a moved one would leave them pointing at the old place.
struct Wizard {
    std::unique_ptr<TfrMitgliedNeuWiz> w;
    std::vector<QString> meldungen;
    // Stands for the user in front of a dialog. By default it answers like a cancel; a test may
    // assign another function at any time, since zeigeDialog looks it up at each call.
    std::function<bool(QDialog&)> dialog = [](QDialog&) { return false; };

    // The application object must exist before the first widget, hence app() first. The hooks are
    // set before the club and before show(), so that whatever these two steps report or ask
    // already lands here.
    Wizard(Tdm1& dm, TdmValVer1& val, int verein) {
        app();
        w = std::make_unique<TfrMitgliedNeuWiz>(dm, val);
        w->melde = [this](const QString& t) { meldungen.push_back(t); };
        w->zeigeDialog = [this](QDialog& d) { return dialog(d); };
        w->heute = [] { return kHeute; };
        w->frage = [](const QString&) { return true; };
        w->setVereinID(verein);
        w->show();
    }
    // Types by key events, which a read-only field or a validator can refuse, where setText would
    // go past them. The field is cleared first, as the keys insert at the cursor; an empty text
    // therefore just empties it.
    void tippe(QLineEdit* e, const QString& t) {
        e->clear();
        QTest::keyClicks(e, t);
    }
    // Fills page 1 so that it passes its checks. An empty first name leaves exactly one fault, so
    // a test knows which check has to answer.
    void person(const QString& vorname = QStringLiteral("Anna")) {
        tippe(w->teVorname(), vorname);
        tippe(w->teNachname(), QStringLiteral("Huber"));
        tippe(w->teGeburtsdatum(), QStringLiteral("04.03.1990"));
        w->cbGeschlecht()->setCurrentIndex(0);
        tippe(w->teStrasse(), QStringLiteral("Hauptstr. 1"));
        tippe(w->tePLZ(), QStringLiteral("82362"));
        w->cbOrt()->setEditText(QStringLiteral("Weilheim"));
    }
    // A real click, so a disabled button does nothing; calling the wizard's own weiter() would not
    // notice that.
    void weiter() { QTest::mouseClick(w->btWeiter(), Qt::LeftButton); }
};

// Walks through all pages once, on most of them first with something wrong and then corrected,
// because a page that holds must let go once its input is right. What was entered on the way is
// then looked for in the tables and in the printed summary.
TEST(WizardTest, ChecksHoldTheirPageWithTheirTextsAndTheSaveWritesThePerson) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    TdmValVer1 val(dm->FDConnection1());
    Wizard z(*dm, val, 1);
    auto* w = z.w.get();

    z.person(QString());
    z.weiter();
    EXPECT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgPerson);
    EXPECT_EQ(w->statusText(), QStringLiteral("Vorname muss angegeben werden!"));
    z.person();
    // A real date, but 124 years before kHeute: the page refuses it with the text for a missing
    // one.
    z.tippe(w->teGeburtsdatum(), QStringLiteral("01.01.1900"));
    z.weiter();
    EXPECT_EQ(w->statusText(), QStringLiteral("Ein Geburtsdatum muss eingegeben werden!"));
    // Ctrl passes the page all the same.
    w->weiter(true);
    EXPECT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgKontakt);
    w->zurueck();
    // Passing with Ctrl left the bad date in the field, so it has to be corrected before the
    // normal way on can work.
    z.tippe(w->teGeburtsdatum(), QStringLiteral("04.03.1990"));
    z.weiter();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgKontakt);
    // The birthday, 4 March, is already past on 17 May, so the age is the full 2024 - 1990 = 34.
    EXPECT_EQ(w->lbMitglied()->text(), QStringLiteral("Mitglied: Anna Huber, 04.03.1990 (34)"));

    z.weiter();
    EXPECT_EQ(w->statusText(),
              QStringLiteral("Es muss mindestens eine Aktivitätskategorie ausgewählt werden!"));
    // Only the second activity is checked; the membership row below must then hold INTERESSEN = 2.
    w->clbAktivitaeten()->item(1)->setCheckState(Qt::Checked);
    QTest::mouseClick(w->btKontaktEinfuegen(), Qt::LeftButton);
    auto* hinweis = qobject_cast<QLineEdit*>(w->gridKontakte()->cellWidget(0, 2));
    qobject_cast<QLineEdit*>(w->gridKontakte()->cellWidget(0, 1))->setText("0881 1");
    // Typed rather than set, to show that the field itself stops at 30 of the 40 characters. The
    // saved row is checked for the same length below.
    QTest::keyClicks(hinweis, QString(40, QLatin1Char('x')));
    EXPECT_EQ(hinweis->text().size(), 30);  // the column's length
    z.weiter();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgBank);
    ASSERT_EQ(w->lbPreislisten()->count(), 2);
    w->lbPreislisten()->setCurrentRow(0);
    // The signal is sent directly in place of a mouse double click. The second one is for the same
    // row and must not add the price list again, so one entry is chosen and one assignment row is
    // saved.
    emit w->lbPreislisten()->itemDoubleClicked(w->lbPreislisten()->item(0));
    emit w->lbPreislisten()->itemDoubleClicked(w->lbPreislisten()->item(0));
    EXPECT_EQ(w->lbGewaehlt()->count(), 1);
    z.weiter();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgArt);

    z.weiter();
    EXPECT_EQ(w->statusText(), QStringLiteral("Bitte eine Art der Mitgliedschaft auswählen."));
    w->rbZweitmitglied()->setChecked(true);
    // 110001 is the very club the wizard runs for, so it can't also be the first club of a second
    // member. This refusal comes as a message, while the unknown number 999999 below is reported
    // in the status line.
    z.tippe(w->teErstvereinsNr(), QStringLiteral("110001"));
    z.weiter();
    EXPECT_EQ(z.meldungen.back(), QString::fromUtf8(kZweitImErstverein));
    EXPECT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgArt);
    z.tippe(w->teErstvereinsNr(), QStringLiteral("999999"));
    z.weiter();
    EXPECT_EQ(w->statusText(), QString::fromUtf8(kErstvereinUngueltig));
    // A first member must also say whether there are second-club entries. Yes leads to pgZve; with
    // No, as in the member list test, the summary follows at once.
    w->rbErstmitglied()->setChecked(true);
    z.weiter();
    EXPECT_EQ(w->statusText(), QString::fromUtf8(kZveWaehlen));
    w->rbErstJa()->setChecked(true);
    z.weiter();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgZve);
    auto* frame = w->fraZveEdit();
    ASSERT_NE(frame, nullptr);
    // The club list starts with the own district's clubs.
    EXPECT_EQ(frame->gridVereine()->item(0, 0)->text(), QStringLiteral("110001"));
    // Only 310007 starts with 310, so row 0 is certain to be that club. It is the one saved with
    // VEREINID = 3 below.
    frame->vereinSuche(QStringLiteral("310"));
    frame->gridVereine()->setCurrentCell(0, 0);
    frame->gridDisziplinen()->setCurrentCell(1, 0);
    QTest::mouseClick(frame->btUebernehmen(), Qt::LeftButton);
    EXPECT_EQ(frame->gridZve()->rowCount(), 1);
    z.weiter();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgUebersicht);
    EXPECT_TRUE(w->reUebersicht()->toPlainText().contains(QStringLiteral("Zweitvereinseinträge:")));

    QTest::mouseClick(w->btAnlegen(), Qt::LeftButton);
    ASSERT_TRUE(w->DatensatzAngelegt())
        << (z.meldungen.empty() ? "" : z.meldungen.back().toStdString());
    // After the save the same button finishes the wizard, and the way back is closed, so the saved
    // person can't be edited and created again.
    EXPECT_EQ(w->btAnlegen()->text(), QStringLiteral("&Fertigstellen"));
    EXPECT_FALSE(w->btZurueck()->isEnabled());
    // ZVVORHANDEN comes from the Yes on page 4, and ERSTVEREINID is the wizard's own club, as Anna
    // is a first member there.
    EXPECT_EQ(inst.count("PERSONEN", "VORNAME = 'Anna' AND ZVVORHANDEN = 1 AND ERSTVEREINID = 1"),
              1);
    EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN", "INTERESSEN = 2 AND NEUANLAGE = 1"), 1);
    // The new pass has no full number yet: 110 is just the first three digits of the club number
    // 110001.
    EXPECT_EQ(inst.count("PASSDATEN", "PASSNUMMER = '110' AND PASSSTATUS = 0"), 1);
    EXPECT_EQ(inst.count("PASSDATENZV", "VEREINID = 3"), 1);
    EXPECT_EQ(inst.count("KONTAKTE", "CHAR_LENGTH(HINWEIS) = 30"), 1);
    EXPECT_EQ(inst.count("MABRECHNUNGSGRPZUORDNUNG"), 1);

    // The summary's "Drucken" hands its lines to the summary form; the PDF read back
    // holds them, labels and values alike.
    QStringList zeilen;
    // Replaces the printing by keeping the lines, so that the test can pass them to the summary
    // form itself and choose a file as the target.
    w->druckeProtokoll = [&zeilen](const QStringList& z) { zeilen = z; };
    ASSERT_TRUE(w->pnDrucken()->isVisible());
    QTest::mouseClick(w->btProtokoll(), Qt::LeftButton);
    ASSERT_FALSE(zeilen.isEmpty());
    // The form has to lie in the installation's frReports directory before printing, so it is
    // copied there from the source tree.
    std::filesystem::create_directories(inst.dir / "frReports");
    std::filesystem::copy_file(
        std::filesystem::path(YMO_SOURCE_DIR) / "client/frReports" / "rfRTFPrint.xml",
        inst.dir / "frReports" / "rfRTFPrint.xml");
    DateiDruck ui;
    TdmFRPrint druck(*dm, ui, "PLATZ1");
    std::vector<std::string> text;
    for (const QString& zeile : zeilen)
        text.push_back(zeile.toStdString());
    const auto pdf = inst.dir / "Neuanlage.pdf";
    druck.printRTFText(text, "Zusammenfassung Neuanlage", rsPDF, pdf.string());
    EXPECT_TRUE(ui.meldungen.empty());
    // The dash makes pdftotext write to standard output instead of a file. The text is read only
    // after wait(), when the output is complete.
    ymo::test::ChildProcess pdftotext("/usr/bin/pdftotext", {pdf.string(), "-"}, inst.dir.path(),
                                      inst.dir.path());
    pdftotext.wait(std::chrono::seconds(120));
    const QString gedruckt = QString::fromStdString(pdftotext.stdoutText());
    for (const char* s :
         {"Neuanlageprotokoll:", "Art der Mitgliedschaft:", "Neuanlagetyp:", "Erstmitglied",
          "Daten zur Person:", "Vorname:", "Anna", "Huber", "04.03.1990", "Hauptstr. 1", "82362",
          "Weilheim", "Zweitvereinseinträge:", "1.20 Luftpistole", "Preislisten:"})
        EXPECT_TRUE(gedruckt.contains(QString::fromUtf8(s))) << s << "\n" << gedruckt.toStdString();
    // An angle bracket on paper would mean that markup in the lines was printed as text instead of
    // being applied.
    EXPECT_FALSE(gedruckt.contains(QLatin1Char('<'))) << gedruckt.toStdString();

    // Finished: no second person, whatever is pressed.
    QTest::mouseClick(w->btAnlegen(), Qt::LeftButton);
    EXPECT_EQ(inst.count("PERSONEN"), 1);
    EXPECT_EQ(w->result(), QDialog::Accepted);
}

// The database already holds an Anna Huber with the same birth date. The default answer of the
// harness cancels the dialog, which holds page 1; after that the dialog is worked through and the
// stored person is taken over.
TEST(WizardTest, DuplicateDialogHoldsOrHandsOverThePerson) {
    Installation inst;
    ergaenze(inst);
    // Name and birth date equal what person() types, which makes this the hit. The membership
    // ended in 2010, and the contact is there to show later that stored data comes along.
    const auto alt = inst.person("Huber", "Anna", 1, "1990-03-04", 0);
    inst.mitgliedschaft(alt, 1, "2000-01-01", "2010-01-01");
    inst.exec("INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, 1, '0881 9')",
              {{"P", alt}});
    auto dm = inst.start();
    TdmValVer1 val(dm->FDConnection1());
    Wizard z(*dm, val, 1);
    auto* w = z.w.get();
    z.person();
    z.weiter();
    EXPECT_EQ(w->statusText(), QString::fromUtf8(kDoublettenAbgebrochen));
    EXPECT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgPerson);

    // The hit has only ended memberships: "Reaktivieren"; no option chosen holds it.
    QString knopf, status;
    int gezeigt = 0;
    // The first click comes with no option chosen, so the dialog must stay open and say why; its
    // status is read before the second click can replace it. The cast holds because the duplicate
    // dialog is the only one this test brings up. The return value is what a user's OK or cancel
    // would have given.
    z.dialog = [&](QDialog& d) {
        ++gezeigt;
        auto& dlg = static_cast<TfrDoublettenDlg&>(d);
        knopf = dlg.btUebernehmen()->text();
        dlg.btUebernehmen()->click();
        status = dlg.statusBar()->text();
        dlg.rbGefundenePerson()->setChecked(true);
        dlg.btUebernehmen()->click();
        return dlg.result() == QDialog::Accepted;
    };
    z.weiter();
    EXPECT_EQ(knopf, QStringLiteral("Reaktivieren"));
    EXPECT_EQ(status,
              QStringLiteral("Bitte auswählen mit welchen Daten weitergemacht werden soll."));
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgKontakt);
    // From here the wizard works on the stored person: its ID is set, the first name can't be
    // changed any more, and its contact fills the grid.
    EXPECT_EQ(w->PersonID(), alt);
    EXPECT_TRUE(w->teVorname()->isReadOnly());
    ASSERT_EQ(w->gridKontakte()->rowCount(), 1);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->gridKontakte()->cellWidget(0, 1))->text(),
              QStringLiteral("0881 9"));

    // Back to page 1 and on again with nothing changed: every check of page 1 that
    // finds the person asks again.
    EXPECT_EQ(gezeigt, 1);
    QTest::mouseClick(w->btZurueck(), Qt::LeftButton);
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgPerson);
    z.weiter();
    EXPECT_EQ(gezeigt, 2);
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgKontakt);
    EXPECT_EQ(w->PersonID(), alt);
}

// The marks at the fields, as the user leaves each field: one row per field and
// text with the mark it gets (empty: none). A mark never holds a page.
TEST(WizardTest, FieldMarksForWhatIsTypedAndTheFirstClubLookedUpOnPageFour) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    TdmValVer1 val(dm->FDConnection1());
    Wizard z(*dm, val, 1);
    auto* w = z.w.get();
    const QString leer;
    const QString klein = QStringLiteral(" beginnt mit einem Kleinbuchstaben.");
    const QString bicForm = QString::fromUtf8(
        "Der BIC muss 8 oder 11 Zeichen lang sein: 4 Buchstaben der Bank, 2 des Landes, 2 "
        "Buchstaben oder Ziffern des Orts und evtl. 3 der Filiale (z.B. COBADEFFXXX).");
    const QString erstverein = QString::fromUtf8(kMarkeErstvereinsNr);
    const QString pass = QString::fromUtf8(kMarkePassnummer);
    // One row of the check: the text is UTF-8, and marke is the exact mark expected, not just
    // whether there is one.
    struct Fall {
        QLineEdit* feld;
        const char* text;
        QString marke;
    };
    // today is 17.05.2024
    const std::vector<Fall> faelle = {
        {w->teNachname(), "", QStringLiteral("Nachname muss angegeben werden!")},
        {w->teNachname(), "huber", QStringLiteral("Der Nachname") + klein},
        {w->teNachname(), "von Berg", leer},
        {w->teNachname(), "Huber", leer},
        {w->teNachname(), "Özdemir", leer},
        {w->teVorname(), "", QStringLiteral("Vorname muss angegeben werden!")},
        {w->teVorname(), "anna", QStringLiteral("Der Vorname") + klein},
        {w->teVorname(), "anna maria", QStringLiteral("Der Vorname") + klein},
        {w->teVorname(), "Anna", leer},
        {w->teKontoinhaber(), "anna Huber", QStringLiteral("Der Kontoinhaber") + klein},
        {w->teKontoinhaber(), "Anna Huber", leer},
        {w->teStrasse(), "", QStringLiteral("Es muss eine Strasse eingegeben werden!")},
        {w->teStrasse(), "Hauptstr. 1", leer},
        {w->tePLZ(), "", QStringLiteral("Es muss eine PLZ eingegeben werden!")},
        {w->tePLZ(), "82362", leer},
        {w->teBIC(), "", QStringLiteral("Es muss ein BIC eingegeben werden.")},
        {w->teBIC(), "COBADEFFXXXCOBADEFFXXX", bicForm},
        {w->teBIC(), "COBADEFFXX", bicForm},
        {w->teBIC(), "COBA1EFFXXX", bicForm},
        {w->teBIC(), "cobadeffxxx", bicForm},
        {w->teBIC(), "COBADEFF", leer},
        {w->teBIC(), "COBADEFFXXX", leer},
        {w->teBIC(), "MARKDEF1100", leer},
        {w->teGeburtsdatum(), "31.02.1990",
         QStringLiteral("Das Geburtsdatum ist kein gültiges Datum.")},
        {w->teGeburtsdatum(), "18.05.2024",
         QStringLiteral("Das Geburtsdatum liegt in der Zukunft.")},
        {w->teGeburtsdatum(), "17.05.2024", leer},
        {w->teGeburtsdatum(), "31.12.1924",
         QString::fromUtf8("Das Geburtsdatum liegt mehr als 99 Jahre zurück.")},
        {w->teGeburtsdatum(), "01.01.1925", leer},
        {w->teEintritt(), "01.01.2022",
         QStringLiteral("Das Eintrittsjahr weicht um mehr als ein Jahr vom laufenden Jahr ab.")},
        {w->teEintritt(), "01.01.2023", leer},
        {w->teEintritt(), "31.12.2025", leer},
        {w->teEintritt(), "01.01.2026",
         QStringLiteral("Das Eintrittsjahr weicht um mehr als ein Jahr vom laufenden Jahr ab.")},
        {w->teEintritt(), "1.1.", QStringLiteral("Das Eintrittsdatum ist kein gültiges Datum.")},
        // Not a second member: the numbers are not marked.
        {w->teErstvereinsNr(), "12", leer},
        {w->tePassnummer(), "12", leer},
    };
    // The first club's number needs exactly six digits: "-12345" has six characters but only five
    // digits. 999999 gets no mark although no such club exists, since the mark judges the form
    // alone. The pass number may be empty, otherwise it needs eight digits.
    const std::vector<Fall> zweit = {
        {w->teErstvereinsNr(), "", erstverein},
        {w->teErstvereinsNr(), "12345", erstverein},
        {w->teErstvereinsNr(), "12a456", erstverein},
        {w->teErstvereinsNr(), "-12345", erstverein},
        {w->teErstvereinsNr(), "1200010", erstverein},
        {w->teErstvereinsNr(), "999999", leer},
        {w->tePassnummer(), "", leer},
        {w->tePassnummer(), "4120100", pass},
        {w->tePassnummer(), "4120100x", pass},
        {w->tePassnummer(), "41201001", leer},
    };
    // Runs the rows in order on the live fields. setText does not send editingFinished, so the
    // signal is emitted by hand; without it the mark of the row before would still stand. The
    // tooltip must carry the same text as the mark.
    auto pruefe = [&](const std::vector<Fall>& liste) {
        for (const auto& f : liste) {
            f.feld->setText(QString::fromUtf8(f.text));
            emit f.feld->editingFinished();  // what leaving the field sends
            EXPECT_EQ(TfrMitgliedNeuWiz::marke(f.feld), f.marke)
                << f.feld->objectName().toStdString() << " \"" << f.text << "\"";
            EXPECT_EQ(f.feld->toolTip(), f.marke);
        }
    };
    pruefe(faelle);
    // The kind has to be chosen first: for other members the same two fields stay unmarked, as the
    // last rows of the first list show.
    w->rbZweitmitglied()->setChecked(true);
    pruefe(zweit);
    // Choosing another kind takes the number's mark away.
    w->teErstvereinsNr()->setText(QStringLiteral("12"));
    emit w->teErstvereinsNr()->editingFinished();
    ASSERT_FALSE(TfrMitgliedNeuWiz::marke(w->teErstvereinsNr()).isEmpty());
    w->rbErstmitglied()->setChecked(true);
    EXPECT_TRUE(TfrMitgliedNeuWiz::marke(w->teErstvereinsNr()).isEmpty());

    // Marks hold nothing: a complete page 1 with a marked BIC goes on.
    z.person();
    // The BIC is 22 characters long. It is also expected unchanged in the summary at the end of
    // this test.
    z.tippe(w->teBIC(), QStringLiteral("COBADEFFXXXCOBADEFFXXX"));
    emit w->teBIC()->editingFinished();
    z.weiter();
    EXPECT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgKontakt);

    // Page 4: a first-club number typed before is looked up again on entering it.
    w->weiter(true);
    w->weiter(true);
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgArt);
    w->rbZweitmitglied()->setChecked(true);
    // Set without editingFinished and with the club's name cleared, so the name can come back only
    // through entering the page again.
    w->teErstvereinsNr()->setText(QStringLiteral("121003"));
    w->teErstverein()->clear();
    w->zurueck();
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgBank);
    w->weiter(true);
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgArt);
    EXPECT_EQ(w->teErstverein()->text(), QString::fromUtf8("Kgl. priv. Feuerschützen"));
    EXPECT_TRUE(TfrMitgliedNeuWiz::marke(w->teErstvereinsNr()).isEmpty());

    // The summary: label and value on one line.
    w->weiter();
    // A second member is not asked for second-club entries, so pgZve is left out and the summary
    // comes straight after page 4.
    ASSERT_EQ(w->aktuelleSeite(), TfrMitgliedNeuWiz::pgUebersicht);
    const QString text = w->reUebersicht()->toPlainText();
    const QString zwei = QStringLiteral("  ");
    // Each string spans label, gap and value, so a line break between them would make the search
    // fail.
    for (const QString& zeile :
         {QStringLiteral("Vorname:") + zwei + QStringLiteral("Anna"),
          QStringLiteral("Nachname:") + zwei + QStringLiteral("Huber"),
          QStringLiteral("Neuanlagetyp:") + zwei + QStringLiteral("Zweitmitglied"),
          QStringLiteral("ErstvereinNr:") + zwei +
              QString::fromUtf8("121003 Kgl. priv. Feuerschützen"),
          QStringLiteral("Bic :") + zwei + QStringLiteral("COBADEFFXXXCOBADEFFXXX")})
        EXPECT_TRUE(text.contains(zeile)) << zeile.toStdString() << "\n" << text.toStdString();
}

// "neues Mitglied" of the member list runs the wizard; afterwards the list shows the
// new person.
TEST(WizardTest, MemberListOpensTheWizardAndShowsTheNewPerson) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    app();
    members::TfrMitglieder list(*dm, nullptr, ui::FormStyle::Normal);
    auto hooks = MemberHooks(*dm, &list);
    list.setAssistent(hooks.assistent);
    list.show();
    bool gefahren = false;
    // trigger() below returns only when the wizard closes, so these steps are queued beforehand
    // and run inside the wizard's own event loop. If another window is active they do nothing, and
    // gefahren stays false for the assertion after it.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TfrMitgliedNeuWiz*>(QApplication::activeModalWidget());
        if (!w)
            return;
        gefahren = true;
        // This wizard is made by the member list and not by the harness, so the date is fixed
        // here, before the first check of a page can ask for it.
        w->heute = [] { return kHeute; };
        w->teVorname()->setText("Zenzi");
        w->teNachname()->setText("Zwickl");
        w->teGeburtsdatum()->setText("02.02.2002");
        w->cbGeschlecht()->setCurrentIndex(0);
        w->teStrasse()->setText("Weg 3");
        w->tePLZ()->setText("82362");
        w->cbOrt()->setEditText("Weilheim");
        w->weiter();
        w->clbAktivitaeten()->item(0)->setCheckState(Qt::Checked);
        w->weiter();
        w->weiter();
        w->rbErstmitglied()->setChecked(true);
        // No second-club entries: the next step leads to the summary, where anlegen() can save.
        w->rbErstNein()->setChecked(true);
        w->weiter();
        // The first call saves the person, the second finishes the wizard and closes it, as the
        // button does once it reads "&Fertigstellen".
        w->anlegen();
        w->anlegen();
        if (w->isVisible())  // a refused save must not hold the test
            w->done(QDialog::Rejected);
    });
    list.acNeuWiz()->trigger();
    ASSERT_TRUE(gefahren);
    EXPECT_EQ(inst.count("PERSONEN", "NAMEN = 'Zwickl'"), 1);
    // Being in the list is not enough: the query must also stand on the new person's row.
    EXPECT_EQ(list.qrMitglieder().value("NAMEN").asStringOr(""), "Zwickl");
}

// The window "Zweitvereinseinträge bearbeiten" for a change: the first club refused,
// "Speichern" writes the rows and the reminder, then closes with OK.
TEST(WizardTest, EntriesWindowSavesAChangeApplication) {
    Installation inst;
    ergaenze(inst);
    // Sepp belongs to club 2, number 205003, and already has an active pass there. The change
    // application starts from that pass.
    const auto person = inst.person("Maier", "Sepp", 2);
    const auto aktiv = inst.pass(person, 2, "20500042", "Maier", "Sepp");
    auto dm = inst.start();
    app();
    TfrZveEditFenster fenster(*dm, nullptr);
    EXPECT_EQ(fenster.windowTitle(), QStringLiteral("Zweitvereinseinträge bearbeiten"));
    auto* f = fenster.frame();
    std::vector<QString> meldungen;
    // Set before any data goes in, so that a refusal is collected here and the reminder's date
    // counts from kHeute.
    f->melde = [&](const QString& t) { meldungen.push_back(t); };
    f->heute = [] { return kHeute; };
    f->setPassdaten("Sepp", "Maier", db::Date{1970, 2, 1}, "20500042", person, 2);
    f->fillmtblZVE(atAenderung, aktiv);
    fenster.show();
    // The search starts with the first three digits of the first club's number, which 205003 and
    // 205010 share: two rows.
    EXPECT_EQ(f->teVereinSuche()->text(), QStringLiteral("205"));
    ASSERT_EQ(f->gridVereine()->rowCount(), 2);
    f->gridVereine()->setCurrentCell(0, 0);  // 205003, the first club
    f->gridDisziplinen()->setCurrentCell(0, 0);
    // The plus key, Return and the button all take over the chosen discipline. Each is used once
    // here: the first is refused for the first club, the second adds the row, the third meets the
    // entry just added.
    QTest::keyClick(f->gridDisziplinen(), Qt::Key_Plus);
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0], QString::fromUtf8(kZveErstverein));
    f->gridVereine()->setCurrentCell(1, 0);
    QTest::keyClick(f->gridDisziplinen(), Qt::Key_Return);
    // The same club and discipline again, so the button must refuse it as a duplicate and the grid
    // keeps its single row.
    f->gridVereine()->setCurrentCell(1, 0);
    QTest::mouseClick(f->btUebernehmen(), Qt::LeftButton);
    ASSERT_EQ(meldungen.size(), 2u);
    EXPECT_EQ(meldungen[1], QString::fromUtf8(kZveDoppelt));
    EXPECT_EQ(f->gridZve()->rowCount(), 1);
    QTest::mouseClick(f->btSpeichern(), Qt::LeftButton);
    // Once saved, the button turns to printing the application and no more entries can be added.
    EXPECT_EQ(f->btSpeichern()->text(), QStringLiteral("Passantrag drucken"));
    EXPECT_FALSE(f->btUebernehmen()->isEnabled());
    // The reminder is due 14 days after kHeute: 17 + 14 = 31 May.
    EXPECT_EQ(inst.count("TODO", "TODOTYP = 3 AND WIEDERVORLAGEAM = '2024-05-31'"), 1);
    // PassdatenID() names the application just saved, and the one row from the grid must hang on
    // it.
    EXPECT_EQ(inst.count("PASSDATENZV", "PASSDATENID = :P", {{"P", f->PassdatenID()}}), 1);
    // After a save this button just closes the window, and the result is OK, so a caller learns
    // that something was written.
    QTest::mouseClick(f->btAbbrechen(), Qt::LeftButton);
    EXPECT_EQ(fenster.result(), QDialog::Accepted);
}

// Three outcomes are kept apart: a club, a result with VereinID -1 for OK without a choice, and no
// result at all for cancel. A caller has to test for both of the last two.
TEST(WizardTest, ClubSearchDialogTakesASingleHitWithoutShowingAndOkOnEmptyGivesNoClub) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    app();
    int gezeigt = 0;
    // Answers OK without touching the dialog and counts the calls, which shows whether a search
    // needed the user at all.
    auto zeigen = [&](QDialog&) {
        ++gezeigt;
        return true;
    };
    // Only 121003 starts with 121, so the club is returned at once and the dialog is never shown.
    auto v = VereinSuchen(dm->FDConnection1(), "121", nullptr, zeigen);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VereinNr, 121003);
    EXPECT_EQ(gezeigt, 0);
    // Nothing matches, so the dialog does appear; OK on its empty list gives -1 rather than an
    // empty result.
    v = VereinSuchen(dm->FDConnection1(), "gibtsnicht", nullptr, zeigen);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VereinID, -1);
    EXPECT_EQ(gezeigt, 1);
    // 12 matches both 120001 and 121003, so the choice is the user's, and the cancel must come
    // through as no result.
    v = VereinSuchen(dm->FDConnection1(), "12", nullptr, [](QDialog&) { return false; });
    EXPECT_FALSE(v);
}

}  // namespace
}  // namespace ymo::client::neumitglied::test
