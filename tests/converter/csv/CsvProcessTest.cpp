// The client's direct-debit run end to end: the real Zahllauf in an
// installation's SEPA folder, started with the installed Lastschrift.ini whose
// two keys the client sets, on a CSV of 26-field lines as the client writes
// them; the pain.008 checked against its schema, the log line the client looks
// for and the result protocol heading the client rewrites.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <map>

#include "platform/ini/IniFile.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/konvert/KonvertTestSupport.h"
#include "tests/converter/pain/PaymentTestSupport.h"

namespace ymo::converter {
namespace {

using testing::ClientDebit;
using testing::ClientDebitLine;
using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CsvProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sepa = dir / "Vereinsverwaltung Müller" / "SEPA";
        temp = dir / "tmp";
        fs::create_directories(sepa);
        fs::create_directories(temp);
        fs::copy_file(testing::buildBinDir() / "Zahllauf", sepa / "Zahllauf");
        fs::copy_file(testing::sourceDir() / "converter" / "install" / "Lastschrift.ini",
                      sepa / "Lastschrift.ini");
        testing::InstalledBankData::copyTo(sepa);
    }

    // What the client does: the CSV, the two keys of Lastschrift.ini, the
    // converter started in the SEPA folder with the bare control-file name.
    testing::ProcessResult runDebits(const std::vector<std::string>& lines) {
        const fs::path csv = sepa / "Lastschrift17.csv";
        testing::writeAnsiLines(csv, lines);
        IniFile ini(sepa / "Lastschrift.ini");
        ini.writeString("SEPA", "Input-File", csv.string());
        ini.writeString("SEPA", "XML-Datei-Last", (sepa / "Lastschrift17.xml").string());
        return testing::runProcess(
            sepa / "Zahllauf", {"Lastschrift.ini"}, sepa,
            {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30", "TMPDIR=" + temp.string()});
    }

    TempDir dir;
    fs::path sepa, temp;
};

TEST_F(CsvProcessTest, ThreeMembersGiveAValidPain008AndOneFaultyDebit) {
    ClientDebit first;
    first.name = "Jörg Müller";
    first.sequence = "FRST";
    first.mandate = "VM-1002";
    first.mandateDate = "01042025";
    first.executionDate = "24042025";
    ClientDebit recurring;
    recurring.name = "Erika Mustermann";
    recurring.iban = testing::kOtherDebtorIban;
    recurring.bic = "INGDDEFFXXX";
    recurring.amount = "48";
    ClientDebit badIban;
    badIban.name = "Otto Tippfehler";
    badIban.iban = testing::kBadDebtorIban;

    auto r =
        runDebits({ClientDebitLine(first), ClientDebitLine(recurring), ClientDebitLine(badIban)});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;

    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    EXPECT_TRUE(hasLine(log, "ERGEBNIS FÜR LASTSCHRIFTEN"));
    EXPECT_TRUE(hasLine(log, "Es wurden insgesamt 3 Lastschriften angeliefert."));
    EXPECT_TRUE(hasLine(log, "2 Lastschriften wurde(n) erfolgreich umgesetzt."));
    EXPECT_TRUE(hasLine(log, "1 Lastschrift war(en) fehlerhaft."));
    EXPECT_FALSE(hasLine(log, "0 Lastschriften war(en) fehlerhaft."));

    // The heading the client finds by its first 41 characters and rewrites.
    auto result = readAnsiLines(sepa / "ErgebnisLast.txt");
    ASSERT_GE(result.size(), 2u);
    EXPECT_EQ(result[0], std::string(105, '-'));
    EXPECT_EQ(result[1],
              "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - LASTSCHRIFTEN - PER 17.04.2025");
    EXPECT_EQ(std::count_if(result.begin(), result.end(),
                            [](const std::string& l) {
                                return l.rfind("Joerg Mueller", 0) == 0 ||
                                       l.rfind("Erika Mustermann", 0) == 0;
                            }),
              2);
    auto errors = readAnsiLines(sepa / "LastschriftFehler.txt");
    EXPECT_TRUE(
        hasLine(errors, "Die Empfänger-IBAN ist ungültig (IBAN=" + testing::kBadDebtorIban + ")."));

    const fs::path xml = sepa / "Lastschrift17.xml";
    ASSERT_TRUE(fs::exists(xml));
    EXPECT_EQ(testing::schemaErrors(xml, "pain.008.003.02.xsd"), "");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml.c_str()));
    pugi::xml_node msg = doc.child("Document").child("CstmrDrctDbtInitn");
    EXPECT_EQ(testing::textAt(msg, "GrpHdr/NbOfTxs"), "2");
    EXPECT_EQ(testing::textAt(msg, "GrpHdr/CtrlSum"), "60.50");
    EXPECT_EQ(testing::textAt(msg, "GrpHdr/InitgPty/Nm"), "Schuetzenverein Musterdorf 1850 e.V");
    // One block per sequence type, each with its collection date.
    std::map<std::string, std::string> dates;
    for (pugi::xml_node block : msg.children("PmtInf")) {
        dates[testing::textAt(block, "PmtTpInf/SeqTp")] = testing::textAt(block, "ReqdColltnDt");
        EXPECT_EQ(testing::textAt(block, "CdtrSchmeId/Id/PrvtId/Othr/Id"), testing::kCreditorId);
        EXPECT_EQ(testing::textAt(block, "CdtrAcct/Id/IBAN"), testing::kCreditorIban);
    }
    EXPECT_EQ(dates,
              (std::map<std::string, std::string>{{"FRST", "2025-04-29"}, {"RCUR", "2025-04-24"}}));
    std::string text = testing::readBytes(xml);
    EXPECT_NE(text.find("<MndtId>VM-1002</MndtId>"), std::string::npos);
    EXPECT_NE(text.find("<DtOfSgntr>2025-04-01</DtOfSgntr>"), std::string::npos);
    EXPECT_EQ(text.find("Tippfehler"), std::string::npos);
    EXPECT_EQ(text.find(testing::kBadDebtorIban), std::string::npos);

    // The run's temporary payment file is gone.
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(CsvProcessTest, AFaultlessRunWritesTheLineTheClientLooksFor) {
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        ClientDebit d;
        d.name = "Mitglied " + std::to_string(i);
        d.mandate = "VM-" + std::to_string(2000 + i);
        lines.push_back(ClientDebitLine(d));
    }
    auto r = runDebits(lines);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()),
              (std::vector<std::string>{"ERGEBNIS FÜR LASTSCHRIFTEN", std::string(26, '='),
                                        "Es wurden insgesamt 5 Lastschriften angeliefert.",
                                        "5 Lastschriften wurde(n) erfolgreich umgesetzt.",
                                        "0 Lastschriften war(en) fehlerhaft."}));
    EXPECT_EQ(testing::schemaErrors(sepa / "Lastschrift17.xml", "pain.008.003.02.xsd"), "");
}

TEST_F(CsvProcessTest, DebitsWithoutMandateGetReferencesFromThePrefixAndTheCounter) {
    ClientDebit noMandate;
    noMandate.mandate = "";
    auto r = runDebits({ClientDebitLine(noMandate), ClientDebitLine(ClientDebit{}),
                        ClientDebitLine(noMandate)});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
    EXPECT_TRUE(hasLine(log, "0 Lastschriften war(en) fehlerhaft."));
    std::string xml = testing::readBytes(sepa / "Lastschrift17.xml");
    EXPECT_NE(xml.find("<MndtId>Mandat1</MndtId>"), std::string::npos);
    EXPECT_NE(xml.find("<MndtId>Mandat2</MndtId>"), std::string::npos);
    EXPECT_NE(xml.find("<MndtId>VM-1001</MndtId>"), std::string::npos);
    EXPECT_NE(xml.find("<NbOfTxs>3</NbOfTxs>"), std::string::npos);
    EXPECT_EQ(testing::schemaErrors(sepa / "Lastschrift17.xml", "pain.008.003.02.xsd"), "");
}

TEST_F(CsvProcessTest, AFileWithTheUtf8MarkIsReadAsUtf8) {
    ClientDebit first;
    first.name = "Jörg Müller";
    ClientDebit second;
    second.iban = testing::kOtherDebtorIban;
    second.bic = "INGDDEFFXXX";
    const std::string body = ClientDebitLine(first) + "\r\n" + ClientDebitLine(second) + "\r\n";
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string bytes;  // UTF-8
    };
    const Case cases[] = {{"mark before the first line", mark + body},
                          {"mark alone on the first line", mark + "\r\n" + body},
                          {"mark and a file without line end", mark + ClientDebitLine(first)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path csv = sepa / "Lastschrift17.csv";
        testing::writeBytes(csv, c.bytes);
        IniFile ini(sepa / "Lastschrift.ini");
        ini.writeString("SEPA", "Input-File", csv.string());
        ini.writeString("SEPA", "XML-Datei-Last", (sepa / "Lastschrift17.xml").string());
        auto r = testing::runProcess(
            sepa / "Zahllauf", {"Lastschrift.ini"}, sepa,
            {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30", "TMPDIR=" + temp.string()});
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_TRUE(hasLine(readAnsiLines(sepa / "LastschriftLogFile.log"),
                            "0 Lastschriften war(en) fehlerhaft."));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((sepa / "Lastschrift17.xml").c_str()));
        auto root = doc.child("Document").child("CstmrDrctDbtInitn");
        // One creditor, one payment block, its name as written.
        std::vector<pugi::xml_node> blocks;
        for (auto b : root.children("PmtInf"))
            blocks.push_back(b);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_STREQ(blocks[0].child("Cdtr").child_value("Nm"),
                     "Schuetzenverein Musterdorf 1850 e.V");  // 35 characters
        EXPECT_STREQ(blocks[0].child("DrctDbtTxInf").child("Dbtr").child_value("Nm"),
                     "Joerg Mueller");
    }
}

TEST_F(CsvProcessTest, AnOutputNamedLikeAnInputIsRefusedAndTheInputKept) {
    const fs::path csv = sepa / "Lastschrift17.csv";
    testing::writeAnsiLines(csv, {ClientDebitLine(ClientDebit{})});
    const std::string input = testing::readBytes(csv);
    struct Case {
        const char* key;
        fs::path value;  // the input it names
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"XML-Datei-Last", csv, 0},
        {"ERGEBNIS-LAST", sepa / "Lastschrift.ini", 0},
        {"FEHLER-LAST", sepa / "BLZ.DAT", 0},
        {"LOGFILE", csv, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fs::copy_file(testing::sourceDir() / "converter" / "install" / "Lastschrift.ini",
                      sepa / "Lastschrift.ini", fs::copy_options::overwrite_existing);
        IniFile ini(sepa / "Lastschrift.ini");
        ini.writeString("SEPA", "Input-File", csv.string());
        ini.writeString("SEPA", "XML-Datei-Last", (sepa / "Lastschrift17.xml").string());
        ini.writeString("SEPA", c.key, c.value.string());
        const std::string control = testing::readBytes(sepa / "Lastschrift.ini");
        const std::string blz = testing::readBytes(sepa / "BLZ.DAT");
        auto r = testing::runProcess(
            sepa / "Zahllauf", {"Lastschrift.ini"}, sepa,
            {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30", "TMPDIR=" + temp.string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
        EXPECT_EQ(testing::readBytes(csv), input);
        EXPECT_EQ(testing::readBytes(sepa / "Lastschrift.ini"), control);
        EXPECT_EQ(testing::readBytes(sepa / "BLZ.DAT"), blz);
        EXPECT_FALSE(fs::exists(sepa / "Lastschrift17.xml"));
        EXPECT_NE(r.stderrText.find("ist zugleich die Eingabedatei"), std::string::npos);
        if (c.exitCode == 0) {
            auto log = readAnsiLines(sepa / "LastschriftLogFile.log");
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [](const std::string& l) { return l.rfind(" 34 ", 0) == 0; }));
        }
    }
}

}  // namespace
}  // namespace ymo::converter
