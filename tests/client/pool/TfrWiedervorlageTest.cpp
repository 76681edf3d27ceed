// The follow-up dialog offscreen: its buttons are clicked as a user would.

#include "client/pool/TfrWiedervorlage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/client/members/MembersHarness.h"

namespace ymo::client::importpool::test {
namespace {

// Members are constructed in declaration order, so the application object exists before the
// dialog, as Qt requires for any widget. The message handler captures this, so a fixture has to
// stay where it was built.
struct Dialog {
    QApplication& qapp = ymo::client::members::test::app();
    TfrWiedervorlage dlg;
    std::vector<QString> meldungen;
    Dialog() {
        dlg.meldung = [this](const QString& t) { meldungen.push_back(t); };
        dlg.open();
    }
    void klick(const char* text) {
        // The button is looked up by its visible label. ASSERT_NE leaves only klick() when none is
        // found; the calling test goes on.
        QPushButton* b = dlg.knopf(QString::fromUtf8(text));
        ASSERT_NE(nullptr, b) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST(TfrWiedervorlage, WochenKnoepfe) {
    const std::pair<const char*, int> faelle[] = {
        {"1 Woche", 7}, {"2 Wochen", 14}, {"3 Wochen", 21}, {"4 Wochen", 28}};
    // Each label gets a dialog of its own, so no result or day count carries over from the case
    // before.
    for (const auto& [text, tage] : faelle) {
        Dialog d;
        d.klick(text);
        EXPECT_EQ(QDialog::Accepted, d.dlg.result()) << text;
        EXPECT_EQ(tage, d.dlg.Tage()) << text;
        EXPECT_FALSE(d.dlg.isVisible()) << text;
    }
}

TEST(TfrWiedervorlage, InXTagenMitDemVorgabewert) {
    Dialog d;
    // Nothing is typed here, so the 10 that Tage() returns below comes from the field's preset
    // text.
    EXPECT_EQ(QStringLiteral("10"), d.dlg.edTage()->text());
    d.klick("in x Tagen");
    EXPECT_EQ(QDialog::Accepted, d.dlg.result());
    EXPECT_EQ(10, d.dlg.Tage());
    EXPECT_TRUE(d.meldungen.empty());
}

TEST(TfrWiedervorlage, UngueltigeTageLassenDenDialogOffen) {
    for (const char* eingabe : {"0", "-3", "abc", ""}) {
        Dialog d;
        d.dlg.edTage()->setText(QString::fromUtf8(eingabe));
        d.klick("in x Tagen");
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(1u, d.meldungen.size()) << eingabe;
        EXPECT_EQ(QStringLiteral("Ungültige Anzahl Tage."), d.meldungen[0]);
        EXPECT_TRUE(d.dlg.isVisible()) << eingabe;
        // 0 stands for "nothing chosen", which is why it cannot be entered as a number of days.
        EXPECT_EQ(0, d.dlg.Tage()) << eingabe;
        // A valid number afterwards still closes it.
        d.dlg.edTage()->setText(QStringLiteral("5"));
        d.klick("in x Tagen");
        EXPECT_EQ(QDialog::Accepted, d.dlg.result()) << eingabe;
        EXPECT_EQ(5, d.dlg.Tage()) << eingabe;
    }
}

TEST(TfrWiedervorlage, SchliessenIstKeineWahl) {
    Dialog d;
    d.dlg.close();
    EXPECT_NE(QDialog::Accepted, d.dlg.result());
    EXPECT_EQ(0, d.dlg.Tage());
}

}  // namespace
}  // namespace ymo::client::importpool::test
