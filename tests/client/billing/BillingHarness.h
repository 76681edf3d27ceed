#pragma once
// The billing tests' installation (the member tests' one: club level, two member
// types, three clubs) and a hand at the screen that answers message boxes.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdlib>

#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::billing::test {

using members::test::app;
using members::test::Installation;

// While it lives, every message box is recorded and answered: questions with
// `antwort` ("Ja" or "Nein"), notices with "OK".
class BoxHand {
  public:
    explicit BoxHand(QString antwort = QStringLiteral("Ja")) : antwort_(std::move(antwort)) {
        unsetenv("YMO_UNATTENDED");
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("beantwortet").toBool())
                return;
            box->setProperty("beantwortet", true);
            texte << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == antwort_ || b->text() == QStringLiteral("OK")) {
                    b->click();
                    return;
                }
        });
        timer_.start();
    }
    ~BoxHand() { setenv("YMO_UNATTENDED", "1", 1); }
    QStringList texte;

  private:
    QString antwort_;
    QTimer timer_;
};

// The converter as the build installs it, with bank data, in this SEPA folder.
inline void KonverterEinrichten(const std::filesystem::path& sepa,
                                const std::filesystem::path& outDir) {
    namespace fs = std::filesystem;
    const fs::path installiert = fs::path(YMO_BUILD_DIR) / "installation" / "SEPA";
    ASSERT_TRUE(fs::exists(installiert / "Zahllauf"));
    fs::copy(installiert, sepa, fs::copy_options::recursive);
    ymo::test::ChildProcess p(
        "/bin/bash",
        {(fs::path(YMO_SOURCE_DIR) / "scripts/make-bank-data").string(), sepa.string()}, sepa,
        outDir);
    ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
}

}  // namespace ymo::client::billing::test
