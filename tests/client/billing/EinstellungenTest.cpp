// The settings window and what stands behind it: the mail keys with their defaults
// and the enciphered password, the document counters that never go back below an
// issued number, the billing method that shows or hides the main window's billing.

#include "client/billing/Einstellungen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/billing/AbrechnungStammdaten.h"
#include "client/billing/TfrEinstellungen.h"
#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/ini/IniFile.h"
#include "tests/client/billing/BillingHarness.h"

namespace ymo::client::billing::test {
namespace {

class Einstellungen : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        const auto key = CipherPassword::keyFilePath(inst.dir.path());
        if (!std::filesystem::exists(key))
            createKeyFile(key);
    }
    void beleg(int typ, int nr) {
        inst.exec(
            "INSERT INTO BELEGE (BELEGTYP, BELEGNR, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT) "
            "VALUES (:T, :NR, '2024-01-10', 'Anna', 'Huber', 'Weg 1', '80331', 'München')",
            {{"T", typ}, {"NR", nr}});
    }
    Installation inst;
    std::unique_ptr<Tdm1> dm = inst.start();
};

TEST_F(Einstellungen, MailKeysHaveDefaultsAndThePasswordIsStoredEnciphered) {
    EMailEinstellungen leer = LeseEMail(*dm);
    EXPECT_EQ(leer.port, "587");
    EXPECT_FALSE(leer.ssl);
    EXPECT_EQ(leer.passwort, "");

    EMailEinstellungen e;
    e.host = "smtp.example.org";
    e.port = "465";
    e.user = "verein";
    e.passwort = "Geheim-Wort 7";
    e.absender = "kasse@example.org";
    e.ssl = true;
    SchreibeEMail(*dm, e);
    IniFile ini(dm->IniFileName());
    const std::string gespeichert = ini.readString("E-Mail", "SMTP_Passwort", "");
    EXPECT_FALSE(gespeichert.empty());
    EXPECT_EQ(gespeichert.find("Geheim"), std::string::npos);
    EXPECT_EQ(ini.readString("E-Mail", "SMTP_SSL", ""), "1");
    // The connection section of the file is untouched.
    EXPECT_EQ(ini.readString("DORV_YmoClient", "DriverID", ""), "FB_EMBED");
    const EMailEinstellungen zurueck = LeseEMail(*dm);
    EXPECT_EQ(zurueck.passwort, "Geheim-Wort 7");
    EXPECT_EQ(zurueck.host, "smtp.example.org");
    EXPECT_EQ(zurueck.port, "465");
    EXPECT_TRUE(zurueck.ssl);

    // A plain password of an earlier installation is used as it stands.
    ini.writeString("E-Mail", "SMTP_Passwort", "klartext");
    EXPECT_EQ(LeseEMail(*dm).passwort, "klartext");
}

TEST_F(Einstellungen, ACounterCannotGoBelowAnIssuedNumber) {
    beleg(4, 400012);  // members' invoices draw from the common invoice counter
    beleg(0, 100003);
    TEinstellungenDaten d(*dm);
    d.oeffnen();
    auto& q = d.qrEinstellungen();
    struct Fall {
        const char* spalte;
        int wert;
        bool erlaubt;
    } faelle[] = {
        {"RECHNUNGSNR", 400011, false}, {"RECHNUNGSNR", 400012, true},
        {"RECHNUNGSNR", 400100, true},  {"LIEFERSCHEINNR", 100002, false},
        {"GUTSCHRIFTNR", 1, true},       // no credit note issued yet
        {"RECHNUNGSNRMITGL", -1, true},  // a switch, not a counter
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.spalte) + " " + std::to_string(f.wert));
        q.edit();
        q.setValue(f.spalte, f.wert);
        if (f.erlaubt) {
            EXPECT_NO_THROW(q.post());
        } else {
            try {
                q.post();
                ADD_FAILURE() << "accepted";
            } catch (const TAblehnung& e) {
                EXPECT_NE(std::string(e.what()).find("höchsten bereits vergebenen Nummer"),
                          std::string::npos);
            }
            q.cancel();
        }
        EXPECT_EQ(inst.scalar(std::string("SELECT ") + f.spalte +
                              " FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1")
                          .asInt64() == f.wert,
                  f.erlaubt);
    }
    // The shared settings row follows.
    EXPECT_EQ(dm->qrEinstellungen().value("RECHNUNGSNR").asInt64(), 400100);
}

// The creditor identifier is stored in its written form when it is one, refused with
// the reason when it is not, and may be emptied.
TEST_F(Einstellungen, CreditorIdentifierIsCheckedBeforeItIsStored) {
    TEinstellungenDaten d(*dm);
    d.oeffnen();
    auto& q = d.qrEinstellungen();
    struct Fall {
        const char* eingabe;
        const char* gespeichert;  // nullptr: refused, the old value stays
    } faelle[] = {
        {"de98 zzz 0999 9999 999", "DE98ZZZ09999999999"},
        {"DE97ZZZ09999999999", nullptr},
        {"DE98ZZZ0999", nullptr},
        {"", ""},
        {"AT32ZZZ0000123456789", "AT32ZZZ0000123456789"},
    };
    std::string vorher;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.eingabe);
        q.edit();
        q.setValue("CI", std::string(f.eingabe));
        if (f.gespeichert) {
            EXPECT_NO_THROW(q.post());
            vorher = f.gespeichert;
        } else {
            try {
                q.post();
                ADD_FAILURE() << "accepted";
            } catch (const TAblehnung& e) {
                EXPECT_NE(std::string(e.what()).find("Gläubiger-ID (CI)"), std::string::npos)
                    << e.what();
            }
            q.cancel();
        }
        EXPECT_EQ(inst.scalar("SELECT COALESCE(CI, '') FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1")
                      .asString(),
                  vorher);
    }
    // The shared settings row, which the direct-debit run reads, follows.
    EXPECT_EQ(dm->qrEinstellungen().value("CI").asStringOr(""), "AT32ZZZ0000123456789");

    // The window shows the field on its " Belege " tab.
    TfrEinstellungen w(*dm, {});
    w.show();
    auto* feld = w.findChild<QLineEdit*>("edCI");
    ASSERT_NE(feld, nullptr);
    EXPECT_EQ(feld->text(), "AT32ZZZ0000123456789");
    w.close();

    // A value of an earlier installation that is none blocks no other field; it is
    // checked when it is changed.
    inst.exec("UPDATE EINSTELLUNGEN SET CI = 'ALT 123' WHERE EINSTELLUNGID = 1");
    d.oeffnen();
    q.edit();
    q.setValue("WERBETEXT", std::string("Schützenfest am 1. Mai"));
    EXPECT_NO_THROW(q.post());
    EXPECT_EQ(inst.scalar("SELECT CI FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1").asString(),
              "ALT 123");
}

TEST_F(Einstellungen, NoBillingHidesTheBillingActionAtOnce) {
    TfrMain main(*dm);
    QAction* abrechnung = main.action(MainAction::acAbrechnungsErfassung);
    TfrEinstellungen w(*dm, [&main] { main.updateAbrechnungsMethode(); });
    w.show();
    EXPECT_EQ(w.edPort()->text(), "587");
    EXPECT_TRUE(w.dorvZaehler()->isHidden());  // club level
    w.cbAbrechnungsMethode()->setCurrentIndex(0);
    EXPECT_EQ(w.cbAbrechnungsMethode()->currentText(), "keine Abrechnung");
    EXPECT_FALSE(abrechnung->isVisible());
    EXPECT_EQ(dm->AbrechnungsMethode(), amOhne);
    w.cbAbrechnungsMethode()->setCurrentIndex(3);
    EXPECT_TRUE(abrechnung->isVisible());
    IniFile ini(dm->IniFileName());
    EXPECT_EQ(ini.readInteger("Einstellungen", "AbrechnungsMethode", -1), 3);

    // Mail fields are stored only with "Speichern".
    w.edHost()->setText("smtp.example.org");
    w.close();
    EXPECT_EQ(LeseEMail(*dm).host, "");
    TfrEinstellungen w2(*dm, {});
    w2.show();
    w2.edHost()->setText("smtp.example.org");
    w2.btnSpeichern()->click();
    EXPECT_EQ(LeseEMail(*dm).host, "smtp.example.org");
}

TEST_F(Einstellungen, FederationCounterShowsOnlyAtFederationLevel) {
    Installation dorv(ltDORV);
    auto dmDorv = dorv.start();
    TfrEinstellungen w(*dmDorv, {});
    w.show();
    EXPECT_FALSE(w.dorvZaehler()->isHidden());
}

}  // namespace
}  // namespace ymo::client::billing::test
