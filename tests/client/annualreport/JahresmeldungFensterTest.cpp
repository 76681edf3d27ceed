// The year question in front of the annual report, driven offscreen: it offers the
// installation's current year, a cancel builds nothing, a chosen year reaches the
// report.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "client/annualreport/JahresmeldungWindows.h"
#include "client/annualreport/TfrMeldejahr.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/annualreport/Vorschauen.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::jahresmeldung {
namespace {

namespace fs = std::filesystem;
using members::test::Installation;
using test::Vorschauen;

// Answers the year question once it is up: `jahr` typed and "Vorschau", or
// "Abbrechen" when `jahr` is 0. Records what the question offered.
void beantworte(int jahr, int* angeboten) {
    QTimer::singleShot(0, [jahr, angeboten] {
        auto* frage = qobject_cast<TfrMeldejahr*>(QApplication::activeModalWidget());
        ASSERT_NE(frage, nullptr);
        *angeboten = frage->sbMeldejahr()->value();
        if (jahr == 0) {
            frage->findChild<QPushButton*>("btAbbrechen")->click();
            return;
        }
        frage->sbMeldejahr()->selectAll();
        QTest::keyClicks(frage->sbMeldejahr(), QString::number(jahr));
        frage->findChild<QPushButton*>("btVorschau")->click();
    });
}

TEST(JahresmeldungFenster, YearQuestionOffersThisYearAndHandsOnTheChoice) {
    members::test::app();
    Installation in(ltVerein);
    fs::copy(fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "frReports",
             in.dir / "frReports", fs::copy_options::recursive);
    auto dm = in.start();
    Vorschauen ui;
    TdmFRPrint druck(*dm, ui, "PLATZ1");

    int angeboten = 0;
    beantworte(0, &angeboten);
    ZeigeJahresmeldung(*dm, druck, nullptr);
    EXPECT_EQ(angeboten, 2024);
    EXPECT_TRUE(ui.auftraege.empty());

    beantworte(2022, &angeboten);
    ZeigeJahresmeldung(*dm, druck, nullptr);
    ASSERT_EQ(ui.auftraege, std::vector<std::string>{"Vorschau Sendevorgang"});
    EXPECT_EQ(ui.titel.at(0), "Hauptmeldung Verein 31.12.2022");
    EXPECT_TRUE(ui.meldungen.empty());

    // The year is checked by the question itself: nothing before the first year of
    // fee classes, nothing after next year.
    TfrMeldejahr frage(2024);
    EXPECT_EQ(frage.sbMeldejahr()->minimum(), 2001);
    EXPECT_EQ(frage.sbMeldejahr()->maximum(), 2025);
    frage.sbMeldejahr()->selectAll();
    QTest::keyClicks(frage.sbMeldejahr(), "2022");
    EXPECT_EQ(frage.Meldejahr(), 2022);
}

}  // namespace
}  // namespace ymo::client::jahresmeldung
