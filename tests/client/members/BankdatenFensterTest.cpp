// IBAN to BIC with the real converter as the installation lays it out, its failures
// with stand-in converters, and the member editor walked through offscreen as a new
// user would: a contact and a bank row added, the BIC filled on leaving the IBAN.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "client/core/MainActions.h"
#include "client/core/TdmSEPA.h"
#include "client/core/TfrMain.h"
#include "client/members/MemberWindows.h"
#include "client/members/TfrFamilie.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "platform/text/Text.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MdiArea.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

namespace fs = std::filesystem;

// The build's SEPA folder with bank data made from the repository's bank-code files.
void legeSepaAn(const fs::path& programmOrdner) {
    const fs::path von = fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "SEPA";
    const fs::path sepa = programmOrdner / "SEPA";
    fs::copy(von, sepa, fs::copy_options::recursive);
    const std::string cmd = "/bin/bash '" + std::string(std::getenv("YMO_SOURCE_DIR")) +
                            "/scripts/make-bank-data' '" + sepa.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// A stand-in converter: a shell script in place of Zahllauf.
void ersatzKonverter(const fs::path& programmOrdner, const std::string& skript) {
    fs::create_directories(programmOrdner / "SEPA");
    const fs::path p = programmOrdner / "SEPA" / "Zahllauf";
    std::ofstream(p) << "#!/bin/sh\n" << skript << "\n";
    fs::permissions(p, fs::perms::owner_all);
}

TEST(KonvertTest, RealConverterFillsTheBicOfAGermanIbanOnly) {
    ymo::test::TempDir dir;
    legeSepaAn(dir.path());
    TdmSEPA sepa(dir.path());
    std::string bic = "ALT", bank = "ALT";
    EXPECT_TRUE(sepa.GetBICByIBAN("DE89370400440532013000", bic, bank));
    EXPECT_EQ(bic, "COBADEFFXXX");
    EXPECT_FALSE(bank.empty());
    // Written as the client writes it: Windows text, one line per account.
    EXPECT_EQ(ymo::text::readFileBytes(dir / "SEPA/Konvert.csv"), "37040044;0532013000;;;\r\n");
    // Blanks between the groups are the same IBAN.
    bic.clear();
    EXPECT_TRUE(sepa.GetBICByIBAN("DE89 3704 0044 0532 0130 00", bic, bank));
    EXPECT_EQ(bic, "COBADEFFXXX");
    // Lower case "de" is taken for Germany but splits into no bank code: the converter
    // runs on an empty account and nothing is converted.
    bic = "ALT";
    EXPECT_FALSE(sepa.GetBICByIBAN("de89370400440532013000", bic, bank));
    EXPECT_EQ(bic, "");
    EXPECT_EQ(ymo::text::readFileBytes(dir / "SEPA/Konvert.csv"), ";;;;\r\n");
    // An unknown bank code: not converted.
    EXPECT_FALSE(sepa.GetBICByIBAN("DE02999999990000202051", bic, bank));

    // Another country: empty and true, without a converter run.
    fs::remove(dir / "SEPA/Konvert.csv");
    bic = "ALT";
    EXPECT_TRUE(sepa.GetBICByIBAN("AT611904300234573201", bic, bank));
    EXPECT_EQ(bic, "");
    EXPECT_FALSE(fs::exists(dir / "SEPA/Konvert.csv"));
}

TEST(KonvertTest, ResultCodesAndSplitting) {
    struct Fall {
        const char* code;
        const char* text;
    } faelle[] = {{"00", ""},
                  {"01",
                   "Umstellung war erfolgreich, die Kontonummer wurde bei der Berechnung "
                   "ersetzt (z.B. Spendenkonto)."},
                  {"23", "Für die übergebene Bankleitzahl kann kein BIC ermittelt werden."},
                  {"77", "Unbekanter Fehler!"},
                  {"x", "Unbekanter Fehler!"},
                  {"", "Unbekanter Fehler!"}};
    for (const Fall& f : faelle)
        EXPECT_EQ(KonvertFehlerText(f.code), f.text) << f.code;
    std::string blz, kto;
    SplitGermanIBAN("DE89 3704 0044 0532 0130 00", blz, kto);
    EXPECT_EQ(blz, "37040044");
    EXPECT_EQ(kto, "0532013000");
    SplitGermanIBAN("de89370400440532013000", blz, kto);
    EXPECT_EQ(blz + kto, "");
}

TEST(KonvertTest, ConverterFailuresGiveAMessageAndAnswersMustFitTheirAccount) {
    const std::string antwort = "DE;;Bank;;;%s;%s;;BANKDEFFXXX;DE89370400440532013000;;%s";
    auto zeile = [&](const char* blz, const char* kto, const char* code) {
        char buf[256];
        std::snprintf(buf, sizeof buf, antwort.c_str(), blz, kto, code);
        return std::string(buf);
    };
    struct Fall {
        const char* name;
        std::string skript;
        const char* fehler;  // nullptr: an answer
        bool gueltig;
    } faelle[] = {
        {"missing", "", kKonverterFehlt, false},
        {"exit code", "exit 3", kKonverterFehlgeschlagen, false},
        {"no answer file", "exit 0", kKonverterOhneAntwort, false},
        {"too slow", "exec sleep 30", kKonverterZuLangsam, false},
        {"answer of another account",
         "printf '" + zeile("37040044", "999", "00") + "\\r\\n' > Converted.csv", nullptr, false},
        {"quoted code",
         "printf '" + zeile("37040044", "532013000", "\"00\"") + "\\r\\n' > Converted.csv", nullptr,
         true},
        {"code 01", "printf '" + zeile("37040044", "532013000", "01") + "\\r\\n' > Converted.csv",
         nullptr, false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        ymo::test::TempDir dir;
        if (std::string(f.name) == "missing")
            fs::create_directories(dir / "SEPA");
        else
            ersatzKonverter(dir.path(), f.skript);
        TdmSEPA sepa(dir.path(), std::chrono::milliseconds(1500));
        std::string bic = "ALT", bank;
        const auto start = std::chrono::steady_clock::now();
        if (f.fehler) {
            try {
                sepa.GetBICByIBAN("DE89370400440532013000", bic, bank);
                ADD_FAILURE() << "no failure";
            } catch (const TKonvertFehler& e) {
                EXPECT_STREQ(e.what(), f.fehler);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
            continue;
        }
        EXPECT_EQ(sepa.GetBICByIBAN("DE89370400440532013000", bic, bank), f.gueltig);
        EXPECT_EQ(bic, f.gueltig ? "BANKDEFFXXX" : "");
    }
}

// ---- the editor offscreen ------------------------------------------------------------

class BankdatenFensterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        in = std::make_unique<Installation>(ltVerein);
        person = in->person("Müller", "Hans", 1);
        mitglied = in->mitgliedschaft(person, 1, "2000-01-01");
        legeSepaAn(in->dir.path());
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
    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    std::int64_t person = 0, mitglied = 0;
};

TEST_F(BankdatenFensterTest, AddAContactAndABankRowThenClose) {
    ui::MdiArea area;
    area.resize(1200, 900);
    area.show();
    auto* editor = new TfrMitgliedBearbeiten(*dm);
    editor->setIDs(person, mitglied, 1);
    editor->showInMdi(&area);
    QApplication::processEvents();
    QTabWidget* tabs = editor->pcMain();
    QStringList seiten;
    for (int i = 0; i < tabs->count(); ++i)
        seiten << tabs->tabText(i);
    EXPECT_EQ(seiten,
              (QStringList{"Person ", "Kontaktdaten", "Mitgliedschaft", "Abrechnungsdaten",
                           "Passdaten", " Historie ", "Ehrungen", " Familie ", "Zusatzfelder"}));

    // Contact: a new row starts as "Telefon (privat)"; the user types a number.
    tabs->setCurrentIndex(1);
    editor->acKontaktEinfuegen()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(editor->cbKontaktTyp()->currentText(), QStringLiteral("Telefon (privat)"));
    // Without text the post is refused (message to stderr when unattended); the
    // row stays in edit and the window cannot close.
    editor->acKontaktUebernehmen()->trigger();
    EXPECT_EQ(editor->kontaktDaten().qrKontakte().state(), db::DatasetState::Insert);
    EXPECT_FALSE(editor->close());
    editor->teKontakt()->setFocus();
    QTest::keyClicks(editor->teKontakt(), "089 123456");
    editor->acKontaktUebernehmen()->trigger();
    EXPECT_EQ(editor->kontaktDaten().qrKontakte().state(), db::DatasetState::Browse);

    // Bank row: IBAN typed, the field left, the BIC appears.
    tabs->setCurrentIndex(3);
    QApplication::processEvents();
    EXPECT_EQ(editor->lbKopfMitglied()->text(), QStringLiteral("Erstmitglied"));
    editor->acBankEinfuegen()->trigger();
    QApplication::processEvents();
    editor->teIBAN()->setFocus();
    QTest::keyClicks(editor->teIBAN(), "DE89370400440532013000");
    editor->teKontoinhaber()->setFocus();  // leaving the IBAN field
    QApplication::processEvents();
    EXPECT_EQ(editor->teBIC()->text(), QStringLiteral("COBADEFFXXX"));
    QTest::keyClicks(editor->teKontoinhaber(), "Hans Mueller");
    editor->acBankUebernehmen()->trigger();
    EXPECT_EQ(editor->abrechnungsDaten().qrBankdaten().state(), db::DatasetState::Browse);
    EXPECT_TRUE(editor->close());

    EXPECT_EQ(in->count("KONTAKTE",
                        "PERSONID = :P AND KONTAKTTYP = 1 AND KONTAKT = '089 123456' AND "
                        "UEBERTRAGEN = 1 AND GEAENDERTAM = '2024-05-17 10:30:15' AND GEAENDERTVON "
                        "= '110001 SG Isartal'",
                        {{"P", person}}),
              1);
    EXPECT_EQ(in->count("BANKDATEN",
                        "MITGLIEDSCHAFTID = :M AND IBAN = 'DE89370400440532013000' AND BIC = "
                        "'COBADEFFXXX' AND KONTOINHABER = 'Hans Mueller' AND UEBERTRAGEN = 1 AND "
                        "GEAENDERTAM = '2024-05-17 10:30:15' AND GEAENDERTVON = '110001 SG "
                        "Isartal' AND ERSTELLTAM IS NOT NULL",
                        {{"M", mitglied}}),
              1);
}

}  // namespace
}  // namespace ymo::client::members::test

namespace ymo::client::members::test {
namespace {

// The family dialog from the main window: all families; a double-click in the
// search adds, a second person joins the founded family.
TEST_F(BankdatenFensterTest, MainWindowManagesFamilies) {
    const auto eva = in->person("Müller", "Eva", 1);
    in->mitgliedschaft(eva, 1, "2001-01-01");
    TfrMain main(*dm);
    RegisterMemberWindows(main, *dm);
    main.show();
    bool gesehen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TfrFamilie*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        gesehen = true;
        EXPECT_TRUE(dlg->grAlleFamilien()->isVisible());
        QTest::mouseClick(dlg->btnNeueFamilie(), Qt::LeftButton);
        QTest::keyClicks(dlg->teSuche(), "Mue");  // no person: the search is by prefix
        EXPECT_EQ(dlg->daten().qrSuche().recordCount(), 0u);
        dlg->teSuche()->clear();
        QTest::keyClicks(dlg->teSuche(), "M");
        EXPECT_EQ(dlg->daten().qrSuche().recordCount(), 2u);
        for (std::int64_t p : {person, eva}) {
            dlg->daten().qrSuche().locate({{"PERSONID", db::Value(p)}});
            QTest::mouseClick(dlg->btnHinzufuegen(), Qt::LeftButton);
        }
        EXPECT_EQ(dlg->daten().qrFamilie().recordCount(), 2u);
        EXPECT_EQ(dlg->daten().qrAlleFamilien().recordCount(), 1u);
        dlg->accept();
    });
    ASSERT_TRUE(main.execute(MainAction::acFamilienVerwalten));
    EXPECT_TRUE(gesehen);
    EXPECT_EQ(in->count("FAMILIEN", "POSTEMPFAENGER = 1 AND PERSONID = :P", {{"P", person}}), 1);
    EXPECT_EQ(in->count("FAMILIEN", "POSTEMPFAENGER = 0 AND PERSONID = :P", {{"P", eva}}), 1);
}

// The pass page: a loss application from the menu, listed first after the active
// pass and deleted again after the question.
TEST_F(BankdatenFensterTest, LossApplicationFromThePassPage) {
    in->pass(person, 1, "110001-0001", "Müller", "Hans");
    auto* editor = new TfrMitgliedBearbeiten(*dm);
    editor->setFrage([](const std::string& q) { return q == kPassantragLoeschen; });
    editor->setIDs(person, mitglied, 1);
    editor->show();
    QApplication::processEvents();
    EXPECT_TRUE(editor->acWegenVerlust()->isEnabled());
    editor->acWegenVerlust()->trigger();
    EXPECT_EQ(in->count("PASSDATEN", "ANTRAGSTYP = 5 AND PASSSTATUS = 0"), 1);
    EXPECT_EQ(in->count("TODO", "REFERENZTYP = 2"), 1);
    EXPECT_EQ(editor->passDaten().qrPassdaten().value("ANTRAGSTYP"), db::Value(5));
    EXPECT_TRUE(editor->acAntragLoeschen()->isEnabled());
    editor->acAnsichtWechseln()->trigger();
    EXPECT_EQ(editor->passAnsicht()->currentIndex(), 1);
    editor->acAntragLoeschen()->trigger();
    EXPECT_EQ(in->count("PASSDATEN", "ANTRAGSTYP = 5"), 0);
    EXPECT_EQ(in->count("TODO"), 0);
    EXPECT_TRUE(editor->close());
}

}  // namespace
}  // namespace ymo::client::members::test
