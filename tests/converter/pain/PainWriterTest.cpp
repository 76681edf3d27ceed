// The pain writer's elements: namespaces, versions, parties, agents, amounts,
// amendments and the saved file.

#include <gtest/gtest.h>

#include "converter/core/Clock.h"
#include "converter/core/PainWriter.h"
#include "tests/converter/pain/PaymentTestSupport.h"

using namespace ymo::converter;
using namespace ymo::converter::testing;

namespace {

// Writes the records as one block with the writer's own routines, saves and loads
// the file; the message element is returned.
class PainWriterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_unique<PinnedClock>(ClockReading{2025, 4, 17, 37800});
        setCurrentClock(clock_.get());
    }
    void TearDown() override { setCurrentClock(nullptr); }

    pugi::xml_node write(PainWriterSettings settings, std::vector<PaymentRecord> records) {
        PainWriter w(std::move(settings));
        pugi::xml_node block;
        EXPECT_TRUE(w.BeginSepaDocument(records[0], block));
        int64_t sum = 0;
        for (auto& r : records) {
            EXPECT_TRUE(w.WriteSepaTransaction(block, r, records[0].Kind));
            sum += r.Amount;
        }
        w.UpdateDocumentTotals(w.messageElement(), true, sum, static_cast<int64_t>(records.size()));
        file_ = dir_ / "out.xml";
        EXPECT_TRUE(w.SaveXmlFile(file_));
        w.FreeXmlDocument();
        EXPECT_TRUE(doc_.load_file(file_.c_str()));
        written_ = records;
        return doc_.child("Document").first_child();
    }

    TempDir dir_;
    fs::path file_;
    pugi::xml_document doc_;
    std::vector<PaymentRecord> written_;
    std::unique_ptr<PinnedClock> clock_;
};

PainWriterSettings version(int v, int land = 0) {
    PainWriterSettings s;
    s.versionId = v;
    s.landId = land;
    return s;
}

}  // namespace

TEST(PainTables, NamespacesTagsAndAmounts) {
    std::string ns, file;
    ASSERT_TRUE(SepaNamespace(2, 0, 3, ns, file));
    EXPECT_EQ(ns, "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02");
    EXPECT_EQ(file, "pain.008.003.02.xsd");
    ASSERT_TRUE(SepaNamespace(1, 1, 2, ns, file));
    EXPECT_EQ(ns, "ISO:pain.001.001.03:APC:STUZZA:payments:002");
    EXPECT_FALSE(SepaNamespace(3, 0, 3, ns, file));
    EXPECT_FALSE(SepaNamespace(1, 0, 4, ns, file));

    EXPECT_EQ(SepaTagName(1, 1), "ReqdExctnDt");
    EXPECT_EQ(SepaTagName(2, 6), "DbtrAgt");
    EXPECT_EQ(SepaTagName(2, 11), "UltmtDbtr");
    EXPECT_EQ(SepaTagName(1, 12), "");
    EXPECT_EQ(SepaTagName(0, 1), "");

    struct Case {
        int64_t cents;
        int width;
        const char* text;
    } amounts[] = {
        {1, 15, "0.01"},
        {123456, 15, "1234.56"},
        {100, 15, "1.00"},
        {99999999999, 15, "999999999.99"},
        {99999999999999, 15, "999999999999.99"},
        {100000000000000, 15, "$$$$$$$$$$$$$$$"},
        {0, 30, "0.00"},
        {9223372036854775807, 30, "92233720368547758.07"},
    };
    for (const auto& a : amounts)
        EXPECT_EQ(SepaAmountText(a.cents, a.width), a.text) << a.cents;
}

TEST_F(PainWriterFixture, DirectDebitVersion3) {
    PaymentRecord r = debit(ansi("Schützenverein Tell"), "DE98ZZZ09999999999", 123456, 1, "FRST");
    r.CounterName = "  ";
    r.CounterBicMissing = 1;
    r.UltimateName = "Abteilung Bogen";
    r.UltimateCounterName = "Erika Musterfrau";
    r.PurposeCode = "MBSH";
    r.LocalInstrument = 2;
    r.OrgnlMandateId = "ALT-1";
    r.OrgnlDebtorAgentSmnda = 1;
    pugi::xml_node msg = write(version(3), {r});

    EXPECT_STREQ(msg.name(), "CstmrDrctDbtInitn");
    EXPECT_EQ(std::string(doc_.child("Document").attribute("xmlns").value()),
              "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02");
    EXPECT_FALSE(doc_.child("Document").attribute("xsi:schemaLocation"));
    EXPECT_EQ(textAt(msg, "GrpHdr/CreDtTm").substr(0, 19), "2025-04-17T10:30:00");
    EXPECT_EQ(textAt(msg, "GrpHdr/NbOfTxs"), "1");
    EXPECT_EQ(textAt(msg, "GrpHdr/CtrlSum"), "1234.56");
    EXPECT_EQ(textAt(msg, "GrpHdr/InitgPty/Nm"), "Schützenverein 1850 e.V.");
    pugi::xml_node pmt = msg.child("PmtInf");
    EXPECT_EQ(textAt(pmt, "NbOfTxs"), "1");
    EXPECT_EQ(textAt(pmt, "PmtTpInf/LclInstrm/Cd"), "COR1");
    EXPECT_EQ(textAt(pmt, "PmtTpInf/SeqTp"), "FRST");
    EXPECT_EQ(textAt(pmt, "ReqdColltnDt"), "2025-04-24");
    EXPECT_EQ(textAt(pmt, "Cdtr/Nm"), "Schützenverein Tell");
    EXPECT_EQ(textAt(pmt, "CdtrAgt/FinInstnId/BIC"), "COBADEFFXXX");
    EXPECT_EQ(textAt(pmt, "UltmtCdtr/Nm"), "Abteilung Bogen");
    EXPECT_EQ(textAt(pmt, "CdtrSchmeId/Id/PrvtId/Othr/Id"), "DE98ZZZ09999999999");
    EXPECT_EQ(textAt(pmt, "CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"), "SEPA");
    pugi::xml_node tx = pmt.child("DrctDbtTxInf");
    EXPECT_EQ(textAt(tx, "InstdAmt"), "1234.56");
    EXPECT_STREQ(tx.child("InstdAmt").attribute("Ccy").value(), "EUR");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/MndtRltdInf/MndtId"), "M-1");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/MndtRltdInf/DtOfSgntr"), "2020-01-15");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/MndtRltdInf/AmdmntInd"), "true");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlMndtId"), "ALT-1");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlDbtrAgt/FinInstnId/Othr/Id"),
              "SMNDA");
    EXPECT_EQ(textAt(tx, "DbtrAgt/FinInstnId/Othr/Id"), "NOTPROVIDED");
    EXPECT_EQ(textAt(tx, "Dbtr/Nm"), "NOTPROVIDED");
    EXPECT_EQ(written_[0].CounterName, "NOTPROVIDED");
    EXPECT_EQ(textAt(tx, "UltmtDbtr/Nm"), "Erika Musterfrau");
    EXPECT_EQ(textAt(tx, "Purp/Cd"), "MBSH");
    EXPECT_EQ(textAt(tx, "RmtInf/Ustrd"), "Beitrag 2025");
    EXPECT_EQ(schemaErrors(file_, "pain.008.003.02.xsd"), "");
}

TEST_F(PainWriterFixture, CreditTransferAgentsByVersion) {
    PaymentRecord r = transfer("Verein", 1, 1);
    r.CounterBicMissing = 1;
    r.Urgent = 1;
    pugi::xml_node v3 = write(version(3), {r});
    pugi::xml_node tx = v3.child("PmtInf").child("CdtTrfTxInf");
    EXPECT_FALSE(tx.child("CdtrAgt"));
    EXPECT_EQ(textAt(tx, "Amt/InstdAmt"), "0.01");
    EXPECT_EQ(textAt(v3, "PmtInf/PmtTpInf/SvcLvl/Cd"), "URGP");
    EXPECT_EQ(textAt(v3, "PmtInf/PmtMtd"), "TRF");
    EXPECT_EQ(schemaErrors(file_, "pain.001.003.03.xsd"), "");

    pugi::xml_node at = write(version(3, 1), {r});
    EXPECT_EQ(textAt(at, "PmtInf/PmtTpInf/SvcLvl/Cd"), "SDVA");

    r.CounterBicMissing = 0;
    r.OrderingBicMissing = 1;
    pugi::xml_node v2 = write(version(2), {r});
    EXPECT_EQ(textAt(v2, "PmtInf/PmtTpInf/SvcLvl/Cd"), "SEPA");
    EXPECT_EQ(textAt(v2, "PmtInf/CdtTrfTxInf/CdtrAgt/FinInstnId/BIC"), "BYLADEM1001");
    EXPECT_TRUE(v2.child("PmtInf").child("DbtrAgt").child("FinInstnId"));
    EXPECT_FALSE(v2.child("PmtInf").child("DbtrAgt").child("FinInstnId").first_child());
}

TEST_F(PainWriterFixture, Version1) {
    PaymentRecord r = debit("Verein", "DE98ZZZ09999999999", 500, 1, "OOFF");
    r.UltimateName = "wird verworfen";
    r.UltimateCounterName = "auch verworfen";
    PainWriterSettings s = version(1);
    s.fullNameSpace = true;
    pugi::xml_node msg = write(s, {r});
    EXPECT_STREQ(msg.name(), "pain.008.001.01");
    EXPECT_EQ(std::string(doc_.child("Document").attribute("xsi:schemaLocation").value()),
              "urn:swift:xsd:$pain.008.002.01 pain.008.002.01.xsd");
    EXPECT_EQ(textAt(msg, "GrpHdr/Grpg"), "MIXD");
    pugi::xml_node pmt = msg.child("PmtInf");
    EXPECT_FALSE(pmt.child("NbOfTxs"));
    EXPECT_FALSE(pmt.child("CtrlSum"));
    EXPECT_FALSE(pmt.child("CdtrSchmeId"));
    EXPECT_FALSE(pmt.child("UltmtCdtr"));
    pugi::xml_node tx = pmt.child("DrctDbtTxInf");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id"), "DE98ZZZ09999999999");
    EXPECT_EQ(textAt(tx, "DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/IdTp"), "SEPA");
    EXPECT_FALSE(tx.child("UltmtDbtr"));
    EXPECT_TRUE(written_[0].UltimateCounterName.empty());
    EXPECT_EQ(schemaErrors(file_, "pain.008.002.01.xsd"), "");
}

TEST_F(PainWriterFixture, GermanVersion4IsWrittenAsVersion3) {
    pugi::xml_node msg = write(version(4, 0), {debit("Verein", "DE98ZZZ09999999999", 1, 1)});
    EXPECT_STREQ(msg.name(), "CstmrDrctDbtInitn");
    EXPECT_EQ(std::string(doc_.child("Document").attribute("xmlns").value()),
              "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02");
    pugi::xml_node at = write(version(4, 1), {debit("Verein", "DE98ZZZ09999999999", 1, 1)});
    EXPECT_EQ(std::string(doc_.child("Document").attribute("xmlns").value()),
              "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02");
    EXPECT_STREQ(at.name(), "CstmrDrctDbtInitn");
}

TEST_F(PainWriterFixture, PartyIdentifications) {
    PaymentRecord r = transfer("Verein", 100, 1);
    // Initiating party from the settings: an organisation with other identification.
    PainWriterSettings s = version(3);
    s.initiatingPartyId = ansi("Einreicher-Nr. 4711 ä");
    s.schemeProprietary = "BANK";
    s.issuer = "Sparkasse";
    // Ordering party: BIC and other identification, the scheme code wins.
    r.OrderingId.IsOrganisation = 1;
    r.OrderingId.BicOrBei = "COBADEFF";
    r.OrderingId.OthrId = "K-99";
    r.OrderingId.SchemeCode = "CUST";
    r.OrderingId.SchemeProprietary = "wird geloescht";
    // Counterparty: a private person known by birth data.
    r.CounterId.BirthDate = DayNumberOf(1970, 2, 1);
    r.CounterId.CityOfBirth = ansi("Köln");
    r.CounterId.CountryOfBirth = "DE";
    pugi::xml_node msg = write(s, {r});

    EXPECT_EQ(textAt(msg, "GrpHdr/InitgPty/Id/OrgId/Othr/Id"), "Einreicher-Nr. 4711 ae");
    EXPECT_EQ(textAt(msg, "GrpHdr/InitgPty/Id/OrgId/Othr/SchmeNm/Prtry"), "BANK");
    EXPECT_EQ(textAt(msg, "GrpHdr/InitgPty/Id/OrgId/Othr/Issr"), "Sparkasse");
    pugi::xml_node dbtr = msg.child("PmtInf").child("Dbtr");
    EXPECT_FALSE(dbtr.child("Id").child("OrgId").child("BICOrBEI"));
    EXPECT_EQ(textAt(dbtr, "Id/OrgId/Othr/Id"), "K-99");
    EXPECT_EQ(textAt(dbtr, "Id/OrgId/Othr/SchmeNm/Cd"), "CUST");
    EXPECT_FALSE(dbtr.child("Id").child("OrgId").child("Othr").child("SchmeNm").child("Prtry"));
    EXPECT_TRUE(written_[0].OrderingId.SchemeProprietary.empty());
    pugi::xml_node cdtr = msg.child("PmtInf").child("CdtTrfTxInf").child("Cdtr");
    EXPECT_EQ(textAt(cdtr, "Id/PrvtId/DtAndPlcOfBirth/BirthDt"), "1970-02-01");
    EXPECT_EQ(textAt(cdtr, "Id/PrvtId/DtAndPlcOfBirth/CityOfBirth"), "Koeln");
    EXPECT_FALSE(cdtr.child("Id").child("PrvtId").child("DtAndPlcOfBirth").child("PrvcOfBirth"));

    // Nothing to identify: no Id at all.
    PaymentRecord plain = transfer("Verein", 100, 1);
    plain.OrderingId.IsOrganisation = 1;
    plain.OrderingId.BicOrBei = "COBADEF";  // 7 characters do not count
    pugi::xml_node none = write(version(3), {plain});
    EXPECT_FALSE(none.child("PmtInf").child("Dbtr").child("Id"));
    EXPECT_FALSE(none.child("GrpHdr").child("InitgPty").child("Id"));
    plain.OrderingId.BicOrBei = "COBADEFF";
    pugi::xml_node bic = write(version(3), {plain});
    EXPECT_EQ(textAt(bic, "PmtInf/Dbtr/Id/OrgId/BICOrBEI"), "COBADEFF");
}

TEST_F(PainWriterFixture, SavedFileIsIndentedUtf8WithCrLf) {
    PaymentRecord r = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    r.CounterName = ansi("Jürgen Weiß\x01");
    write(version(3), {r});
    std::string bytes = readBytes(file_);
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Document", 0), 0u)
        << bytes.substr(0, 80);
    EXPECT_NE(bytes.find("\r\n  <CstmrDrctDbtInitn>\r\n    <GrpHdr>\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("\n", 0) - 1, bytes.find("\r\n", 0));
    for (size_t p = bytes.find('\n'); p != std::string::npos; p = bytes.find('\n', p + 1))
        ASSERT_EQ(bytes[p - 1], '\r') << p;
    EXPECT_NE(bytes.find("<Nm>J\xC3\xBCrgen Wei\xC3\x9F</Nm>"), std::string::npos);
}

TEST_F(PainWriterFixture, FailedSaveLeavesNoFile) {
    PainWriter w(version(3));
    PaymentRecord r = debit("Verein", "DE98ZZZ09999999999", 100, 1);
    pugi::xml_node block;
    ASSERT_TRUE(w.BeginSepaDocument(r, block));
    EXPECT_FALSE(w.SaveXmlFile(dir_ / "fehlt" / "out.xml"));
    EXPECT_FALSE(w.SaveXmlFile(""));
    EXPECT_TRUE(w.SaveXmlFile(dir_ / "out.xml"));
    w.FreeXmlDocument();
    EXPECT_FALSE(w.SaveXmlFile(dir_ / "out2.xml"));

    PainWriter other(version(3));
    PaymentRecord bad = r;
    bad.Kind = 3;
    EXPECT_FALSE(other.BeginSepaDocument(bad, block));
    EXPECT_FALSE(block);
}
