// Job AZV through the real Zahllauf program: the public DTAZV sample, files built
// record by record for what cannot be converted (written back with their V and W
// records and a new Z record), ordering accounts of their own, the document
// checked by xmllint.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "tests/converter/dtajob/ConverterRunSupport.h"

namespace ymo::converter {
namespace {

using testing::containsLine;
using testing::DtazvBlock;
using testing::DtazvPaymentSpec;
using testing::DtazvQ;
using testing::DtazvT;
using testing::elements;
using testing::Installation;
using testing::schemaErrors;
namespace fs = std::filesystem;

const std::string kSample = "dtaus/payment_dta_show_dta_valid.dtazv";

class JobAzvTest : public ::testing::Test {
  protected:
    testing::ProcessResult run(const std::string& bytes) {
        testing::writeBytes(inst.file("in.dtazv"), bytes);
        return inst.run({"AUFTRAG=AZV", "INPUT-FILE=in.dtazv", "XML-DATEI-UEBW=Azv.xml",
                         "AZV-DATEI-UEBW=Zurueck.dtazv", "ERGEBNIS-UEBW=ErgebnisAzv.txt",
                         "FEHLER-UEBW=FehlerAzv.txt", "ERGEBNIS-AZV=Rueckgabe.txt",
                         "KENNUNG-UEBW=AZV"});
    }
    std::vector<std::string> summary() {
        std::vector<std::string> r;
        for (const auto& l : inst.log()) {
            if (l.rfind("Es wurden insgesamt ", 0) == 0)
                r.push_back(l.substr(20, l.find(' ', 20) - 20));
            else if (l.find(" wurde(n) erfolgreich umgesetzt.") != std::string::npos ||
                     l.find(" war(en) fehlerhaft") != std::string::npos)
                r.push_back(l.substr(0, l.find(' ')));
        }
        return r;
    }
    pugi::xml_document load() {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(inst.file("Azv.xml").c_str()));
        return doc;
    }
    std::string logText() {
        std::string t;
        for (const auto& l : inst.log())
            t += l + "\n";
        return t;
    }
    std::string sampleQ() { return testing::readBytes(testing::testData(kSample)).substr(0, 256); }

    Installation inst;
};

TEST_F(JobAzvTest, PublicSampleBecomesAValidDocumentWithBothPayments) {
    run(testing::readBytes(testing::testData(kSample)));
    EXPECT_EQ(schemaErrors(inst.file("Azv.xml"), "pain.001.003.03.xsd"), "");
    EXPECT_EQ(summary(), (std::vector<std::string>{"2", "2", "0"})) << logText();
    EXPECT_FALSE(fs::exists(inst.file("Zurueck.dtazv")));  // nothing written back
    auto doc = load();
    auto txs = elements(doc, "CdtTrfTxInf");
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_STREQ(elements(txs[0], "InstdAmt")[0].child_value(), "123.45");
    EXPECT_STREQ(elements(txs[1], "InstdAmt")[0].child_value(), "234.56");
    EXPECT_STREQ(elements(txs[0], "BIC")[0].child_value(), "RZTIAT22263");
    EXPECT_STREQ(elements(txs[0], "IBAN")[0].child_value(), "DE21700519950000007229");
    EXPECT_STREQ(elements(txs[0], "Nm")[0].child_value(), "RECEIVERS NAME");
    EXPECT_STREQ(elements(txs[1], "Nm")[0].child_value(), "SECOND RECEIVERS NAME");
    EXPECT_STREQ(elements(txs[0], "Ustrd")[0].child_value(), "TEST-VERWENDUNGSZWECK");
    EXPECT_STREQ(elements(doc, "CtrlSum")[0].child_value(), "358.01");
    auto debtor = elements(doc, "Dbtr")[0];
    EXPECT_STREQ(elements(debtor, "Nm")[0].child_value(), "SENDERS NAME");
    EXPECT_TRUE(containsLine(inst.lines("ErgebnisAzv.txt"), "SUMME DER BETRÄGE: 358,01 EUR"));
    EXPECT_TRUE(inst.tempFolderEmpty());
}

TEST_F(JobAzvTest, PaymentsThatCannotGoTheSepaWayAreWrittenBackWithTheirReportingRecords) {
    struct Case {
        std::string what;
        DtazvPaymentSpec payment;
        std::string errorText;
    };
    DtazvPaymentSpec usd, zero, badIban, noSepaBank, notSepaCountry;
    usd.currency = "USD";
    zero.units = "0";
    zero.cents = "00";
    badIban.iban = "DE22700519950000007229";
    noSepaBank.bic = "ABCDATWWXXX";
    notSepaCountry.bic = "CHASUS33XXX";
    const std::vector<Case> cases = {
        {"USD", usd, "Die Währung muss auf EUR lauten."},
        {"zero", zero, "Es wurde kein Betrag angegeben."},
        {"IBAN", badIban, "Die Empfänger-IBAN ist ungültig (IBAN=DE22700519950000007229)."},
        {"bank", noSepaBank,
         "Die Bank des Empfängers ist über SEPA nicht erreichbar (BIC=ABCDATWWXXX)."},
        {"country", notSepaCountry, "Das Land des Empfängers ist aktuell kein SEPA-Land."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DtazvPaymentSpec good;
        std::string badT = DtazvT(c.payment);
        std::string v = DtazvBlock('V', "MELDUNG ZUR ZAHLUNG");
        std::string w = DtazvBlock('W', "WEITERE MELDUNG");
        std::string input = sampleQ() + DtazvT(good) + badT + v + w + DtazvT(good) +
                            DtazvBlock('V', "MELDUNG EINER UMGESETZTEN ZAHLUNG");
        run(input);
        EXPECT_EQ(summary(), (std::vector<std::string>{"3", "2", "1"}));
        EXPECT_EQ(elements(load(), "CdtTrfTxInf").size(), 2u);
        EXPECT_EQ(schemaErrors(inst.file("Azv.xml"), "pain.001.003.03.xsd"), "");
        // Q record, the written-back T record with its own V and W records, Z record.
        std::string back = testing::readBytes(inst.file("Zurueck.dtazv"));
        std::string units = c.payment.units == "0" ? "000000000000000" : "000000000000123";
        EXPECT_EQ(back, sampleQ() + badT + v + w + DtazvBlock('Z', units + "000000000000001"));
        EXPECT_TRUE(containsLine(inst.lines("FehlerAzv.txt"), c.errorText));
        auto returnList = inst.lines("Rueckgabe.txt");
        EXPECT_TRUE(containsLine(returnList, "RECEIVERS NAME"))
            << (returnList.size() > 6 ? returnList[6] : "");
    }
}

TEST_F(JobAzvTest, WhenEveryPaymentIsWrittenBackNoDocumentIsMade) {
    DtazvPaymentSpec usd;
    usd.currency = "USD";
    run(sampleQ() + DtazvT(usd));
    EXPECT_FALSE(fs::exists(inst.file("Azv.xml")));
    EXPECT_TRUE(containsLine(inst.log(),
                             "Es konnten keine Datensätze in SEPA-Zahlungen umgesetzt werden!"));
    EXPECT_EQ(summary(), (std::vector<std::string>{"1", "0", "1"}));
    EXPECT_TRUE(fs::exists(inst.file("Zurueck.dtazv")));
}

TEST_F(JobAzvTest, AFileThatDoesNotBeginWithAQRecordIsNoAzvFile) {
    std::string sample = testing::readBytes(testing::testData(kSample));
    run(sample.substr(256));
    EXPECT_TRUE(containsLine(inst.log(),
                             "  9       Bei der Datei \"in.dtazv\" handelt es sich um "
                             "keine gültige AZV-Datei (Q-Satz am Anfang fehlt oder "
                             "ist fehlerhaft)."));
    EXPECT_FALSE(fs::exists(inst.file("Azv.xml")));
    EXPECT_FALSE(fs::exists(inst.file("Zurueck.dtazv")));
    EXPECT_EQ(summary(), (std::vector<std::string>{"0", "0", "0"}));
}

TEST_F(JobAzvTest, PayeeBankByGermanBankCodeOrEightCharacterBic) {
    DtazvPaymentSpec byBankCode, shortBic;
    byBankCode.bic = "///70051995";
    shortBic.bic = "RZTIAT22";  // the bank's main office, RZTIAT22XXX
    run(sampleQ() + DtazvT(byBankCode) + DtazvT(shortBic));
    auto doc = load();
    auto txs = elements(doc, "CdtTrfTxInf");
    ASSERT_EQ(txs.size(), 2u) << (inst.log().size() > 3 ? inst.log()[3] : "");
    std::vector<std::string> bics{elements(txs[0], "BIC")[0].child_value(),
                                  elements(txs[1], "BIC")[0].child_value()};
    std::sort(bics.begin(), bics.end());
    EXPECT_EQ(bics, (std::vector<std::string>{"BYLADEM1ERD", "RZTIAT22XXX"}));
}

TEST_F(JobAzvTest, PaymentsOfAnotherOrderingAccountGoIntoABlockOfTheirOwn) {
    DtazvPaymentSpec first, other, last;
    other.bankCode = "37040044";
    other.account = "0532013000";  // Commerzbank Köln
    other.units = "50";
    run(sampleQ() + DtazvT(first) + DtazvT(other) + DtazvT(last));
    EXPECT_EQ(schemaErrors(inst.file("Azv.xml"), "pain.001.003.03.xsd"), "");
    auto doc = load();
    auto blocks = elements(doc, "PmtInf");
    ASSERT_EQ(blocks.size(), 2u);
    std::map<std::string, std::vector<std::string>> amountsByAccount;
    for (const auto& b : blocks) {
        std::string iban = elements(elements(b, "DbtrAcct")[0], "IBAN")[0].child_value();
        for (const auto& a : elements(b, "InstdAmt"))
            amountsByAccount[iban].push_back(a.child_value());
        EXPECT_EQ(elements(b, "NbOfTxs")[0].child_value(),
                  std::to_string(elements(b, "CdtTrfTxInf").size()));
    }
    EXPECT_EQ(amountsByAccount["DE89370400440532013000"], (std::vector<std::string>{"50.45"}));
    ASSERT_EQ(amountsByAccount.size(), 2u);
    for (const auto& [iban, amounts] : amountsByAccount)
        if (iban != "DE89370400440532013000")
            EXPECT_EQ(amounts, (std::vector<std::string>{"123.45", "123.45"})) << iban;
}

}  // namespace
}  // namespace ymo::converter
