// The first-start dialog offscreen: the number field, "Beenden", and provisioning
// runs that succeed and fail.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "client/core/TfrService.h"
#include "client/core/TfrWillkommen.h"
#include "tests/client/core/service/DialogHarness.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {

class WillkommenTest : public ::testing::Test {
  protected:
    void SetUp() override { qtApp(); }

    std::unique_ptr<TfrWillkommen> dialog(Provisioner provision = {}) {
        TfrWillkommen::Services s;
        s.provision = provision ? provision
                                : [this](int nr, const std::string&, int,
                                         const std::function<bool()>&, const TLogLine&) {
                                      calls.push_back(nr);
                                      return true;
                                  };
        s.closeSharedConnection = [this] { ++closed; };
        s.openShortcuts = [this](QWidget*) { ++shortcuts; };
        auto d = std::make_unique<TfrWillkommen>(s);
        d->show();
        return d;
    }

    RecordingUi ui;
    std::vector<int> calls;
    int closed = 0, shortcuts = 0;
};

}  // namespace

TEST_F(WillkommenTest, OpensOnTheWelcomePageWithTheNumberFocused) {
    auto d = dialog();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    EXPECT_EQ(d->pages()->count(), 2);
    EXPECT_EQ(d->pages()->tabText(0), "Willkommen");
    EXPECT_EQ(d->pages()->tabText(1), " Log ");
    EXPECT_EQ(d->pages()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), d->edInstallationsnummer());
    EXPECT_EQ(d->btBeenden()->text(), "Beenden");
    EXPECT_EQ(d->btnDownload()->text(), "Download starten");
    EXPECT_TRUE(d->mmLog()->isReadOnly());
}

TEST_F(WillkommenTest, NumberFieldRefusesWhatIsNoPositiveNumber) {
    auto d = dialog();
    const std::pair<const char*, const char*> cases[] = {
        {"", TfrWillkommen::kNummerFehlt},
        {"   ", TfrWillkommen::kNummerFehlt},
        {"abc", TfrWillkommen::kNummerUngueltig},
        {"0", TfrWillkommen::kNummerUngueltig},
        {"-7", TfrWillkommen::kNummerUngueltig},
        {"12a", TfrWillkommen::kNummerUngueltig},
        {"99999999999", TfrWillkommen::kNummerUngueltig},
    };
    for (const auto& [typed, message] : cases) {
        d->edInstallationsnummer()->setText(typed);
        QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
        EXPECT_EQ(ui.messages, std::vector<std::string>{message}) << "'" << typed << "'";
        EXPECT_EQ(d->pages()->currentIndex(), 0);
        EXPECT_TRUE(d->isVisible());
        ui.messages.clear();
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(d->mmLog()->toPlainText().isEmpty());
    // Enter in the field is the same as the button.
    d->edInstallationsnummer()->setText("1051");
    QTest::keyClick(d->edInstallationsnummer(), Qt::Key_Return);
    EXPECT_EQ(calls, std::vector<int>{1051});
    EXPECT_GT(closed, 0);  // the shared connection is closed before anything else
}

TEST_F(WillkommenTest, BeendenEndsWithoutOk) {
    auto d = dialog();
    QTest::mouseClick(d->btBeenden(), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(calls.empty());
}

TEST_F(WillkommenTest, AnErrorThatPassesIsAFailureAndTheDialogStays) {
    auto d = dialog([](int, const std::string&, int, const std::function<bool()>&,
                       const TLogLine& log) -> bool {
        log("ComServer verbunden...");
        throw std::runtime_error("Generator GEN_PERSONEN_ID konnte nicht gesetzt werden.");
    });
    d->edInstallationsnummer()->setText("1051");
    QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->pages()->currentIndex(), 1);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Erzeugen der Erstausstattung war NICHT erfolgreich!"});
    EXPECT_NE(d->mmLog()->toPlainText().indexOf(
                  "[FEHLER] Generator GEN_PERSONEN_ID konnte nicht gesetzt werden."),
              -1);
    EXPECT_EQ(d->mmLog()->toPlainText().indexOf("erfolgreich angelegt"), -1);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_TRUE(d->btnDownload()->isEnabled());
    EXPECT_TRUE(d->btBeenden()->isEnabled());
    QTest::mouseClick(d->btBeenden(), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Rejected);
}
