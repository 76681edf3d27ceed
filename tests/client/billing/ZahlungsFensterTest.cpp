// The payment windows offscreen: the direct-debit dialog with its creditor account and
// earliest date, its action blocked while a run is under way; the bank-data import
// with its log.

#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "client/billing/TfrImportBankdatenCsv.h"
#include "client/billing/TfrSepaAusfuehren.h"
#include "platform/text/Text.h"
#include "platform/ui/Grid.h"
#include "tests/client/billing/BillingHarness.h"

namespace ymo::client::billing::test {
namespace {

class ZahlungsFenster : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        inst.clock = {{2024, 2, 5}, {10, 0, 0, 0}};  // a Monday
        dm = inst.start();
    }
    Installation inst;
    std::unique_ptr<Tdm1> dm;
};

TEST_F(ZahlungsFenster, DirectDebitDialogShowsAccountAndDateAndBlocksWhileRunning) {
    inst.exec(
        "INSERT INTO BANKDATENVEREIN (BANKDATENVEREINID, VEREINID, KONTOINHABER, BANKNAME, IBAN, "
        "BIC, ERSTELLTAM) VALUES (1, 1, 'SV Muster e.V.', 'Commerzbank', "
        "'DE89370400440532013000', 'COBADEFFXXX', '2020-01-01')");
    // A run needs the creditor identifier.
    inst.exec("UPDATE EINSTELLUNGEN SET CI = 'DE98ZZZ09999999999'");
    dm->qrEinstellungen().refresh();
    const auto p = inst.person("Huber", "Anna", 1);
    const auto m = inst.mitgliedschaft(p, 1, "2010-01-01");
    inst.exec(
        "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, IBAN, BIC, MANDATSTYP, MANDATNR, MANDATSEQ, "
        "GUELTIGVON, ERSTELLTAM) VALUES (:M, 'DE02120300000000202051', 'BYLADEM1001', 0, 'M-1', "
        "1, '2021-03-15', '2021-03-15')",
        {{"M", m}});
    inst.exec(
        "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT, "
        "GESAMTBETRAG, IBAN, BIC, ZAHLUNGSART, REFERENZTYP, REFERENZID) VALUES (4, '2024-01-10', "
        "'Anna', 'Huber', 'Weg 1', '80331', 'München', 12.5, 'DE02120300000000202051', "
        "'BYLADEM1001', 0, 1, :P)",
        {{"P", p}});
    std::vector<std::string> fragen;
    bool gesperrt = false;
    TfrSepaAusfuehren* fenster = nullptr;
    SepaDialoge d;
    d.frage = [&](const std::string& f) {
        fragen.push_back(f);
        gesperrt = fenster && !fenster->acXmlErzeugen()->isEnabled();
        return false;  // "Nein": the run ends before anything is written
    };
    d.hinweis = [](const std::string&) {};
    d.fehler = [](const std::string&) {};
    TdmSEPALastschrift sepa(*dm, d);
    TfrSepaAusfuehren w(*dm, sepa);
    fenster = &w;
    w.setBelegTyp(btRechnungMitgl);
    w.show();
    EXPECT_EQ(w.grBanken()->shownRows().size(), 1u);
    EXPECT_EQ(w.lbSepaDatum()->text(), "08.02.2024");
    EXPECT_EQ(w.dnTargetDay()->selectedDate(), QDate(2024, 2, 8));
    w.acXmlErzeugen()->trigger();
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_NE(fragen[0].find("Das Paket enhält 1 Positionen."), std::string::npos) << fragen[0];
    EXPECT_NE(fragen[0].find("IBAN: DE89370400440532013000"), std::string::npos);
    EXPECT_TRUE(gesperrt);
    EXPECT_TRUE(w.acXmlErzeugen()->isEnabled());
    EXPECT_FALSE(w.ausgefuehrt());
    EXPECT_EQ(inst.count("BELEGE", "SEPAEXPORTDATUM IS NOT NULL"), 0);
}

TEST_F(ZahlungsFenster, BankDataImportWritesItsLog) {
    inst.mitgliedschaft(inst.person("Huber", "Anna", 1, "1980-04-03"), 1, "2010-01-01");
    const auto datei = inst.dir / "bank.csv";
    ymo::text::writeLines(datei,
                          {"zu;kurz", "Huber;Anna;03.04.1980;;DE02120300000000202051;BYLADEM1001"});
    TfrImportBankdatenCsv w(*dm);
    w.setDateiWahl([&] { return datei; });
    w.show();
    EXPECT_EQ(w.tabs()->tabText(w.tabs()->currentIndex()), "Parameter");
    w.acImportStarten()->trigger();
    EXPECT_EQ(w.tabs()->tabText(w.tabs()->currentIndex()), "  Log  ");
    const QString log = w.meLog()->toPlainText();
    EXPECT_TRUE(log.startsWith("Unvollständige Zeile wird übersprungen: zu;kurz"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("MitID: ")) << log.toStdString();
    EXPECT_EQ(inst.count("BANKDATEN", "IBAN = 'DE02120300000000202051'"), 1);
    // A cancelled file dialog does nothing.
    w.setDateiWahl([] { return std::filesystem::path(); });
    w.acImportStarten()->trigger();
    EXPECT_EQ(w.meLog()->toPlainText(), log);
}

}  // namespace
}  // namespace ymo::client::billing::test
