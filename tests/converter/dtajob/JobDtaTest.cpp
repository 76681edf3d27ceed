// Job DTA through the real Zahllauf program: the public DTAUS samples, files built
// record by record for the cases the samples do not show, the documents checked by
// xmllint against their schemas, the protocols and the log summary.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <set>
#include <tuple>

#include "tests/converter/dtajob/ConverterRunSupport.h"

namespace ymo::converter {
namespace {

using testing::containsLine;
using testing::DtaLogicalFile;
using testing::DtaPaymentSpec;
using testing::elements;
using testing::Installation;
using testing::schemaErrors;
namespace fs = std::filesystem;

// Ordering account of the built files: Commerzbank Köln, COBADEFFXXX.
const std::string kBank = "37040044", kAccount = "0532013000";
const std::string kName = "SCHUETZENVEREIN MUSTERDORF";

DtaPaymentSpec toBayern(int64_t cents, std::vector<std::string> purposes) {
    return {"12030000", "0000202051", cents, "MAX MUSTERMANN", std::move(purposes)};
}
DtaPaymentSpec toIng(int64_t cents, std::vector<std::string> purposes) {
    return {"50010517", "0137075030", cents, "ERIKA MUSTERFRAU", std::move(purposes)};
}

class JobDtaTest : public ::testing::Test {
  protected:
    testing::ProcessResult run(const std::string& dtaBytes, std::vector<std::string> extra = {}) {
        testing::writeBytes(inst.file("in.dta"), dtaBytes);
        std::vector<std::string> lines = {"AUFTRAG=DTA",
                                          "INPUT-FILE=in.dta",
                                          "XML-DATEI-UEBW=Ueberweisung.xml",
                                          "XML-DATEI-LAST=Lastschrift.xml",
                                          "ERGEBNIS-UEBW=ErgebnisUeb.txt",
                                          "FEHLER-UEBW=FehlerUeb.txt",
                                          "ERGEBNIS-LAST=ErgebnisLast.txt",
                                          "FEHLER-LAST=FehlerLast.txt",
                                          "CI=DE98ZZZ09999999999",
                                          "KENNUNG-UEBW=UEB",
                                          "KENNUNG-LAST=LAST"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return inst.run(lines);
    }
    // The three numbers of a direction's log summary: delivered, converted, faulty.
    std::vector<std::string> summary(const std::string& noun) {
        auto log = inst.log();
        std::vector<std::string> r;
        for (const auto& l : log) {
            if (l.rfind("Es wurden insgesamt ", 0) == 0 && l.find(noun) != std::string::npos)
                r.push_back(l.substr(20, l.find(' ', 20) - 20));
            else if ((l.find(" wurde(n) erfolgreich umgesetzt.") != std::string::npos ||
                      l.find(" war(en) fehlerhaft") != std::string::npos) &&
                     l.find(noun) != std::string::npos)
                r.push_back(l.substr(0, l.find(' ')));
        }
        return r;
    }
    pugi::xml_document load(const std::string& name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(inst.file(name).c_str())) << name;
        return doc;
    }

    Installation inst;
};

TEST_F(JobDtaTest, PublicSampleIsReadAndPaymentsToAnUnknownBankAreReported) {
    // Both payees' bank code 33334444 exists nowhere: the file is read completely,
    // nothing can go out, and the summary says so.
    run(testing::readBytes(testing::testData("dtaus/payment_dta_show_dta_valid_GK.dta")));
    EXPECT_FALSE(fs::exists(inst.file("Ueberweisung.xml")));
    EXPECT_FALSE(fs::exists(inst.file("FehlerLast.txt")));  // no direct debits in the file
    EXPECT_EQ(summary("Überweisung"), (std::vector<std::string>{"2", "0", "2"}));
    auto errors = inst.lines("FehlerUeb.txt");
    EXPECT_TRUE(containsLine(errors, "FRANZ MUELLER")) << errors.size();
    EXPECT_TRUE(containsLine(errors, "1.234,56"));
    EXPECT_TRUE(containsLine(errors, "321,90"));
    EXPECT_TRUE(containsLine(errors, "33334444"));
    EXPECT_TRUE(containsLine(errors, "SUMME DER BETRÄGE: 1.556,46 EUR"));
    EXPECT_TRUE(inst.tempFolderEmpty());
}

TEST_F(JobDtaTest, FilesThatAreNoDtaOrCannotBeCheckedAreRefusedWithTheReadersText) {
    struct Case {
        std::string bytes, logText;
    };
    std::string sample =
        testing::readBytes(testing::testData("dtaus/payment_dta_show_dta_valid_GK.dta"));
    std::string noC = sample.substr(0, 128) + sample.substr(640);  // A record, then E record
    const std::vector<Case> cases = {
        {"0128AXX" + std::string(121, ' '),
         "  5       Bei der geöffneten Datei handelt es sich um keine DTA-Datei"},
        {noC, "  5       E-Satz gefunden, obwohl kein vorhergehender C-Satz gefunden wurde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logText);
        auto r = run(c.bytes);
        EXPECT_EQ(r.exitCode, 0);
        auto log = inst.log();
        EXPECT_TRUE(containsLine(log, c.logText)) << (log.size() > 1 ? log[1] : "");
        EXPECT_FALSE(fs::exists(inst.file("Ueberweisung.xml")));
        EXPECT_FALSE(fs::exists(inst.file("FehlerUeb.txt")));
        EXPECT_TRUE(inst.tempFolderEmpty());
    }
}

TEST_F(JobDtaTest, PublicSampleWithAWrongRecordLengthIsRefusedAndCountedAsFaulty) {
    run(testing::readBytes(testing::testData("dtaus/payment_dta_show_dta_invalid_C_length.dta")));
    auto log = inst.log();
    EXPECT_TRUE(containsLine(log,
                             " 46       Die Summen im E-Satz der logischen Datei 1 stimmen "
                             "nicht mit ihren C-Sätzen überein"))
        << log.size();
    EXPECT_FALSE(fs::exists(inst.file("Ueberweisung.xml")));
    auto s = summary("Überweisung");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1], "0");
    EXPECT_EQ(s[0], s[2]);
    EXPECT_NE(s[2], "0");
    auto errors = inst.lines("FehlerUeb.txt");
    EXPECT_TRUE(containsLine(errors, "FOLGENDE FEHLER SIND BEEITS IN DER DTA-DATEI ENTHALTEN"));
}

TEST_F(JobDtaTest, BothDirectionsBecomeValidDocumentsWithTagsApplied) {
    std::string file =
        DtaLogicalFile("GK", kBank, kAccount, kName,
                       {toBayern(12345, {"RECHNUNG 4711", "ZWEITE ZEILE"}),
                        // The IBAN of the tag wins over bank code and account.
                        toBayern(500, {"ERSTATTUNG", "//IBA DE025001051701", "//EIBA 37075030"})}) +
        DtaLogicalFile(
            "LK", kBank, kAccount, kName,
            {toIng(2500, {"BEITRAG 2025", "//MID VM-1001", "//MDAT 15012020"}),
             toBayern(1000, {"BEITRAG 2025", "//MID VM-1002", "//MDAT 01022021", "//SEQ FRST"})});
    run(file);
    EXPECT_EQ(summary("Überweisung"), (std::vector<std::string>{"2", "2", "0"}));
    EXPECT_EQ(summary("Lastschrift"), (std::vector<std::string>{"2", "2", "0"}));
    EXPECT_EQ(schemaErrors(inst.file("Ueberweisung.xml"), "pain.001.003.03.xsd"), "");
    EXPECT_EQ(schemaErrors(inst.file("Lastschrift.xml"), "pain.008.003.02.xsd"), "");

    auto uebw = load("Ueberweisung.xml");
    auto txs = elements(uebw, "CdtTrfTxInf");
    ASSERT_EQ(txs.size(), 2u);
    auto ibans = elements(uebw, "IBAN");
    ASSERT_EQ(ibans.size(), 3u);
    EXPECT_STREQ(ibans[0].child_value(), "DE89370400440532013000");
    EXPECT_STREQ(ibans[1].child_value(), "DE02120300000000202051");
    EXPECT_STREQ(ibans[2].child_value(), "DE02500105170137075030");
    auto texts = elements(uebw, "Ustrd");
    EXPECT_STREQ(texts[0].child_value(), "RECHNUNG 4711 ZWEITE ZEILE");
    EXPECT_STREQ(texts[1].child_value(), "ERSTATTUNG");  // the tag lines are gone
    EXPECT_STREQ(elements(uebw, "InstdAmt")[0].child_value(), "123.45");

    auto last = load("Lastschrift.xml");
    auto mandates = elements(last, "MndtId");
    ASSERT_EQ(mandates.size(), 2u);
    std::vector<std::string> ids{mandates[0].child_value(), mandates[1].child_value()};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"VM-1001", "VM-1002"}));
    EXPECT_TRUE(containsLine({elements(last, "DtOfSgntr")[0].child_value(),
                              elements(last, "DtOfSgntr")[1].child_value()},
                             "2020-01-15"));
    // FRST and RCUR cannot share a block; the first debit waits six TARGET days.
    auto blocks = elements(last, "PmtInf");
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) {
        std::string seq = elements(b, "SeqTp")[0].child_value();
        std::string date = elements(b, "ReqdColltnDt")[0].child_value();
        EXPECT_EQ(date, seq == "FRST" ? "2025-04-29" : "2025-04-24") << seq;
    }
    EXPECT_STREQ(elements(last, "CdtrSchmeId").empty()
                     ? ""
                     : elements(elements(last, "CdtrSchmeId")[0], "Id").back().child_value(),
                 "DE98ZZZ09999999999");
    EXPECT_TRUE(inst.tempFolderEmpty());
}

TEST_F(JobDtaTest, WrongTotalsRefuseTheirLogicalFileOnlyAndCountItsPaymentsAsFaulty) {
    std::string file =
        DtaLogicalFile("GK", kBank, kAccount, kName,
                       {toBayern(10000, {"FALSCHE SUMME"}), toIng(20000, {"FALSCHE SUMME"})},
                       /*wrongAmountBy=*/1) +
        DtaLogicalFile("GK", kBank, kAccount, kName, {toIng(777, {"RICHTIGE SUMME"})});
    run(file);
    auto log = inst.log();
    EXPECT_TRUE(containsLine(log, " 46       Die Summen im E-Satz der logischen Datei 1 stimmen"));
    EXPECT_FALSE(containsLine(log, "logischen Datei 2 stimmen"));
    EXPECT_EQ(summary("Überweisung"), (std::vector<std::string>{"3", "1", "2"}));

    auto doc = load("Ueberweisung.xml");
    auto amounts = elements(doc, "InstdAmt");
    ASSERT_EQ(amounts.size(), 1u);
    EXPECT_STREQ(amounts[0].child_value(), "7.77");
    EXPECT_EQ(schemaErrors(inst.file("Ueberweisung.xml"), "pain.001.003.03.xsd"), "");

    auto errors = inst.lines("FehlerUeb.txt");
    EXPECT_TRUE(containsLine(errors, "E8    Summe der Beträge ist falsch"));
    EXPECT_TRUE(containsLine(errors,
                             "stimmen nicht mit ihren Zahlungen überein; die Zahlung "
                             "wurde nicht umgesetzt."));
    EXPECT_TRUE(containsLine(errors, "MAX MUSTERMANN"));
    EXPECT_TRUE(containsLine(errors, "ERIKA MUSTERFRAU"));
}

TEST_F(JobDtaTest, FaultyFieldsKeepOnlyTheirPaymentsOutAndMissingMandateIdsAreGenerated) {
    std::string file =
        DtaLogicalFile("GK", kBank, kAccount, kName,
                       {toBayern(0, {"OHNE BETRAG"}), toIng(4200, {"MIT BETRAG"})}) +
        DtaLogicalFile("LK", kBank, kAccount, kName,
                       {toIng(2500, {"OHNE MANDAT"}),
                        toBayern(1000, {"MIT MANDAT", "//MID VM-1002", "//MDAT 01022021"})});
    run(file);
    EXPECT_EQ(summary("Überweisung"), (std::vector<std::string>{"2", "1", "1"}));
    EXPECT_EQ(summary("Lastschrift"), (std::vector<std::string>{"2", "2", "0"}));
    auto uebwErrors = inst.lines("FehlerUeb.txt");
    EXPECT_TRUE(containsLine(uebwErrors, "C12   Fehlender EUR-Betrag"));
    auto last = load("Lastschrift.xml");
    ASSERT_EQ(elements(last, "DrctDbtTxInf").size(), 2u);
    std::set<std::string> ids;
    for (const auto& id : elements(last, "MndtId"))
        ids.insert(id.child_value());
    // MANDAT-ID and the running number from MANDAT-Nr.
    EXPECT_EQ(ids, (std::set<std::string>{"Mandat1", "VM-1002"}));
    EXPECT_EQ(schemaErrors(inst.file("Lastschrift.xml"), "pain.008.003.02.xsd"), "");
}

TEST_F(JobDtaTest, APayeeWithoutDerivableIbanKeepsTheReasonInTheErrorProtocol) {
    DtaPaymentSpec unknownBank = toBayern(1000, {"UNBEKANNTE BANK"});
    unknownBank.bankCode = "33334444";
    DtaPaymentSpec wrongAccount = toBayern(2000, {"FALSCHES KONTO"});
    wrongAccount.account = "0000202052";
    run(DtaLogicalFile("GK", kBank, kAccount, kName, {unknownBank, wrongAccount}));
    auto errors = inst.lines("FehlerUeb.txt");
    EXPECT_TRUE(containsLine(
        errors, "Die Bank des Empfängers ist über SEPA nicht erreichbar (BLZ=33334444)."));
    EXPECT_TRUE(containsLine(
        errors, "Die Kontonummer 0000202052 ist bezogen auf die Bankleitzahl 12030000 ungültig."));
    EXPECT_FALSE(containsLine(errors, "IBAN ist ungültig"));
}

TEST_F(JobDtaTest, DebitsWithCustomerNumbersGetGeneratedMandatesStoredListedAndPrinted) {
    const std::vector<std::string> store = {"DATENBANK=" + inst.file("Kunden").string(),
                                            "MANDAT-ID=SV", "MANDAT-Nr=7",
                                            "FIRMA-NAME=Schuetzenverein Musterdorf",
                                            "FIRMA-ORT=12345 Musterdorf"};
    const std::string file = DtaLogicalFile(
        "LK", kBank, kAccount, kName,
        {toIng(2500, {"BEITRAG", "//NR K1"}), toBayern(1000, {"BEITRAG", "//NR K1"}),
         toBayern(1500, {"BEITRAG", "//NR K2", "//MID VM-2"}), toIng(700, {"OHNE KUNDE"})});
    struct Debit {
        std::string name, mandate, sequence;
    };
    auto debits = [&] {
        std::vector<Debit> r;
        auto doc = load("Lastschrift.xml");
        for (const auto& block : elements(doc, "PmtInf"))
            for (pugi::xml_node tx : block.children("DrctDbtTxInf"))
                r.push_back({tx.child("Dbtr").child_value("Nm"),
                             tx.child("DrctDbtTx").child("MndtRltdInf").child_value("MndtId"),
                             block.child("PmtTpInf").child_value("SeqTp")});
        std::sort(r.begin(), r.end(), [](const Debit& a, const Debit& b) {
            return std::tie(a.mandate, a.name, a.sequence) < std::tie(b.mandate, b.name, b.sequence);
        });
        return r;
    };
    auto flat = [](const std::vector<Debit>& ds) {
        std::vector<std::string> r;
        for (const auto& d : ds)
            r.push_back(d.mandate + " " + d.name + " " + d.sequence);
        return r;
    };

    run(file, store);
    EXPECT_EQ(summary("Lastschrift"), (std::vector<std::string>{"4", "4", "0"}));
    EXPECT_EQ(schemaErrors(inst.file("Lastschrift.xml"), "pain.008.003.02.xsd"), "");
    // K1 new: MANDAT-ID and the number, a first debit (no "//SEQ"); its second
    // debit finds it. K2 brings its own id. Without customer number: the
    // counter, which every generated id advanced (7 and 8 went to K1's debits).
    EXPECT_EQ(flat(debits()),
              (std::vector<std::string>{"SV9 ERIKA MUSTERFRAU RCUR", "SVK1 ERIKA MUSTERFRAU FRST",
                                        "SVK1 MAX MUSTERMANN RCUR", "VM-2 MAX MUSTERMANN FRST"}));
    auto list = inst.lines("Mandate.csv");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].rfind("K1;ERIKA MUSTERFRAU;DE02500105170137075030;INGDDEFFXXX;SVK1;17.04.2025;",
                            0),
              0u)
        << list[0];
    EXPECT_EQ(list[1].rfind("K2;MAX MUSTERMANN;DE02120300000000202051;BYLADEM1001;VM-2;", 0), 0u)
        << list[1];
    auto forms = inst.lines("Mandate.txt");
    EXPECT_TRUE(containsLine(forms, "Mandatsreferenz:" + std::string(19, ' ') + "SVK1"));
    EXPECT_TRUE(containsLine(forms, "Mandatsreferenz:" + std::string(19, ' ') + "VM-2"));
    EXPECT_TRUE(containsLine(forms, "Kontoinhaber:       ERIKA MUSTERFRAU"));

    // The next run finds both customers: their stored ids, nothing listed.
    run(file, store);
    EXPECT_EQ(flat(debits()),
              (std::vector<std::string>{"SV9 ERIKA MUSTERFRAU RCUR", "SVK1 ERIKA MUSTERFRAU RCUR",
                                        "SVK1 MAX MUSTERMANN RCUR", "VM-2 MAX MUSTERMANN RCUR"}));
    EXPECT_TRUE(inst.lines("Mandate.csv").empty());
    EXPECT_TRUE(inst.tempFolderEmpty());
}

}  // namespace
}  // namespace ymo::converter
