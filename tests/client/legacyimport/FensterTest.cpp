// The two import windows, offscreen: options by level, the run from the button,
// the one-club import's end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include "client/legacyimport/TfrImportDORVVereinDemo.h"
#include "client/legacyimport/TfrImportDORVwin.h"
#include "tests/client/legacyimport/ImportHarness.h"

using namespace ymo;
using namespace ymo::client;
using namespace ymo::client::importdorv;
using namespace ymo::client::importdorv::test;

namespace {

// One QApplication for the test program, never destroyed: destroying it at exit,
// after Qt's own statics, crashes.
QApplication& qapp() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all of
    // these must be static. The name is an array rather than a literal because argv takes writable
    // char pointers.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// No older program runs; the file dialog answers with `answer`.
LocateServices dialogAnswers(std::optional<std::string> answer, int* asked) {
    // The answer is copied into the lambda but the counter is held by pointer, so the caller's int
    // must outlive the window that gets these services.
    LocateServices s;
    s.snapshot = [] { return TProcesses("/nicht-vorhanden"); };
    s.notice = [](const std::string&) {};
    s.askFile = [answer, asked](const std::string&) {
        ++*asked;
        return answer;
    };
    return s;
}

// Each block builds its own database and window. The window is declared after the installation it
// refers to, so it is destroyed first.
TEST(ImportFenster, OptionsByLevelAndRunFromTheButton) {
    qapp();
    {
        Installation inst(ltVerein);
        int asked = 0;
        TfrImportDORVwin f(*inst.dm, nullptr, inst.opener(),
                           dialogAnswers(fixture("tragvd.mdb"), &asked));
        // isHidden() is asked because the test never shows the window: isVisible() would be false
        // for each widget here, hidden on purpose or not.
        EXPECT_TRUE(f.option("Bankdaten Vereine")->isHidden());
        EXPECT_FALSE(f.option("Bankdaten Vereine")->isChecked());
        EXPECT_FALSE(f.spartenfremdPanel()->isHidden());
        EXPECT_EQ(f.mitgliedsTypen()->currentText().toStdString(), "Spartenmitglied");
        // Only this option is switched off. Its log line must then be missing while the one for
        // Interessen appears, which tells a skipped step from a run that never started.
        f.option("Funktionäre")->setChecked(false);
        QTest::mouseClick(f.startButton(), Qt::LeftButton);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(f.pages()->currentWidget(), f.memo());
        auto log = f.memo()->toPlainText().toStdString();
        EXPECT_NE(log.find("starte Import Interessen..."), std::string::npos);
        EXPECT_EQ(log.find("starte Import Funktionäre ..."), std::string::npos);
        EXPECT_NE(log.find("Importvorgang abgeschlossen."), std::string::npos);
    }
    {
        Installation inst(ltGau);
        int asked = 0;
        TfrImportDORVwin f(*inst.dm, nullptr, inst.opener(), dialogAnswers(std::nullopt, &asked));
        EXPECT_TRUE(f.option("Bankdaten Mitglieder")->isHidden());
        EXPECT_FALSE(f.option("Bankdaten Vereine")->isHidden());
        EXPECT_TRUE(f.spartenfremdPanel()->isHidden());
        // Cancelled: nothing happens, no message beyond the request to start the program.
        f.acImportDORVwinDBExecute();
        EXPECT_EQ(f.pages()->currentIndex(), 0);
        EXPECT_TRUE(f.memo()->toPlainText().isEmpty());
    }
    {
        Installation inst(ltVerein);
        // Removes the seeded Spartenmitglied (key 3) and keeps Erstmitglied (key 0). The option
        // must then be both greyed out and unchecked.
        inst.exec("DELETE FROM MITGLIEDSTYPEN WHERE MITGLIEDSTYPID > 0");
        int asked = 0;
        TfrImportDORVwin f(*inst.dm, nullptr, inst.opener(), dialogAnswers(std::nullopt, &asked));
        EXPECT_FALSE(f.option("spartenfremde Mitglieder")->isEnabled());
        EXPECT_FALSE(f.option("spartenfremde Mitglieder")->isChecked());
    }
}

TEST(ImportFenster, OneClubImportEndsWithItsNotices) {
    qapp();
    Installation inst(ltVerein);
    int asked = 0;
    TfrImportDORVVereinDemo f(*inst.dm, nullptr, inst.opener(),
                              dialogAnswers(fixture("tragvd.mdb"), &asked));
    int shortcutPages = 0;
    // Replaced before the click, so the run counts the call instead of opening a page.
    f.openShortcuts = [&shortcutPages](QWidget*) { ++shortcutPages; };
    QTest::mouseClick(f.startButton(), Qt::LeftButton);
    // The district's data set holds a member without a birth date: no success message.
    ASSERT_EQ(inst.messages.size(), 1u);
    // rfind with position 0 is a prefix test, so the text after "1 Mitglied, " is left open. The
    // ASSERT above ends the test when there is no message, which keeps messages[0] valid.
    EXPECT_EQ(inst.messages[0].rfind("Kompletter Importvorgang mit Fehlern abgeschlossen.\r\n"
                                     "Nicht übernommen: 1 Mitglied, ",
                                     0),
              0u)
        << inst.messages[0];
    EXPECT_EQ(shortcutPages, 1) << "the service dialog's shortcut page ends the import";
    // The dialog ends as accepted even though its message reports a member left out.
    EXPECT_EQ(f.result(), QDialog::Accepted);
    auto log = f.memo()->toPlainText().toStdString();
    EXPECT_NE(log.find("starte Import Mitglieder ..."), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(inst.dir / "YmoClient.log"));
    // Counted over the installation's second connection, which sees only committed rows, so the
    // import must have committed the pass.
    EXPECT_EQ(inst.count("PASSDATEN", "PASSNUMMER = '41201001'"), 1);
}

}  // namespace
