// Job ZKA on the Bundesbank's bank-code file of 2019: detection of the IBAN-hin
// file, the three output flavours, and whole runs of the converter.

#include <gtest/gtest.h>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/jobs/JobZka.h"
#include "converter/jobs/ZahllaufRun.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
using testing::testData;
namespace fs = std::filesystem;

std::string fixedLine(const std::string& bank, const std::string& account,
                      const std::string& bic = "", const std::string& iban = "",
                      const std::string& name = "Verein") {
    std::string l = "DE" + AlignText("00001", 5, 'L') + AlignText(name, 30, 'L') +
                    AlignText("KUNDE", 11, 'L') + "0001" + AlignText(bank, 8, 'L') +
                    AlignText(account, 10, 'R') + AlignText("REF", 20, 'L');
    l += AlignText(bic, 11, 'L');
    l += AlignText(iban.substr(0, std::min<size_t>(4, iban.size())), 4, 'L');
    l += AlignText(iban.size() > 4 ? iban.substr(4, 8) : "", 8, 'L');
    l += AlignText(iban.size() > 12 ? iban.substr(12, 10) : "", 10, 'L');
    l += std::string(22, ' ');
    return l;
}

class JobZkaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bankDir = new TempDir;
        auto entries = LoadBundesbankFile(testData("bundesbank_blz_2019.txt"));
        WriteBlzDat(bankDir->path(), entries);
        WriteSepaDat(bankDir->path(), SepaBanksFromBlz(entries, 3), {}, {}, 3);
    }
    static void TearDownTestSuite() {
        delete bankDir;
        bankDir = nullptr;
    }
    void SetUp() override {
        SetCountryMode(0);
        ASSERT_TRUE(store.start(false, 100));
        files = std::make_unique<BankDataFiles>(store);
        files->setDataFolder(pathToAnsi(bankDir->path()));
        ASSERT_TRUE(files->OpenBlzDat());
        ASSERT_TRUE(files->OpenSepaDat());
        source = std::make_unique<BankDataFilesSource>(*files);
    }

    std::string convert(const ZkaSettings& s, int kind, const std::string& line) {
        ZkaConverter c(*source, s,
                       [this](std::string_view b, std::string_view a, std::string_view bic,
                              std::string_view iban, std::string_view code) {
                           protocol.push_back(std::string(b) + "|" + std::string(a) + "|" +
                                              std::string(bic) + "|" + std::string(iban) + "|" +
                                              std::string(code));
                       });
        return c.ConvertLine(kind, line);
    }

    static TempDir* bankDir;
    RecordStore store;
    std::unique_ptr<BankDataFiles> files;
    std::unique_ptr<BankDataFilesSource> source;
    std::vector<std::string> protocol;
};
TempDir* JobZkaTest::bankDir = nullptr;

TEST_F(JobZkaTest, DetectionClassifiesTheFirstTwentyLines) {
    std::string fixed = fixedLine("37040044", "532013000");
    std::string csv = "DE;00001;Verein;KUNDE;0001;37040044;532013000;REF";
    struct Case {
        std::vector<std::string> lines;
        uint8_t sap;
        int kind;
        std::vector<std::string> log;
    } cases[] = {
        {{fixed, "", fixed},
         0,
         kZkaFixed,
         {"Es handelt sich um eine Datei mit festen Feldlängen."}},
        {{csv, "   ", csv}, 0, kZkaCsv, {"Es handelt sich um eine  CSV-Datei."}},
        {{fixed}, 1, kZkaCsv, {"Es handelt sich um eine  CSV-Datei."}},
        // "DE" at the third place of the first line: nothing is classified.
        {{"  " + fixed, fixed},
         0,
         kZkaUnusable,
         {"Beim Einlesen der IBAN-hin-Datei sind Fehler aufgetreten.",
          "Es handelt sich nicht um eine gültige CSV-Datei.",
          "Es handelt sich nicht um eine gültige Datei mit festen Feldlängen.",
          "Das Länderkennzeichen DE wurde nicht, oder an einer falschen Position gefunden "
          "(Zeile 1)"}},
        // The same fault on line 5 of a classified file is only logged.
        {{fixed, fixed, "", fixed, fixed, "XX" + fixed},
         0,
         kZkaFixed,
         {"Es handelt sich um eine Datei mit festen Feldlängen.",
          "Beim Einlesen der IBAN-hin-Datei sind Fehler aufgetreten.",
          "Das Länderkennzeichen DE wurde nicht, oder an einer falschen Position gefunden "
          "(Zeile 5)"}},
        {{"DE;1;2;3"},
         0,
         kZkaCsv,
         {"Es handelt sich um eine  CSV-Datei.",
          "Beim Einlesen der IBAN-hin-Datei sind Fehler aufgetreten.",
          "Die Bankleitzahl in der CSV-Datei steht an einer falschen Position (Zeile 1)"}},
        {{fixed, "DE;1;2;3;4;1234;5"},
         0,
         kZkaFixed,
         {"Es handelt sich um eine  CSV-Datei.",
          "Es handelt sich um eine Datei mit festen Feldlängen.",
          "Beim Einlesen der IBAN-hin-Datei sind Fehler aufgetreten.",
          "Die Bankleitzahl ist ungültig (Zeile 2)"}},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        std::vector<std::string> log;
        int kind = DetectZkaLines(
            [&](std::string& line) {
                if (next >= c.lines.size())
                    return false;
                line = c.lines[next++];
                return true;
            },
            c.sap, [&](const std::string& l) { log.push_back(utf8(l)); });
        EXPECT_EQ(kind, c.kind) << c.lines[0];
        EXPECT_EQ(log, c.log) << c.lines[0];
    }
    // Lines after the twentieth are not examined.
    std::vector<std::string> many(20, fixed);
    many.push_back("garbage");
    size_t next = 0;
    int kind = DetectZkaLines(
        [&](std::string& line) { return next < many.size() ? (line = many[next++], true) : false; },
        0, [](const std::string&) {});
    EXPECT_EQ(kind, kZkaFixed);
}

TEST_F(JobZkaTest, FixedColumnsComeBackWith145Characters) {
    ZkaSettings s;
    std::string out = convert(s, kZkaConvertFixed, fixedLine("37040044", "532013000"));
    EXPECT_EQ(out.size(), 145u);
    EXPECT_EQ(out.substr(0, 90), fixedLine("37040044", "532013000").substr(0, 90));
    EXPECT_EQ(out.substr(90), "COBADEFFXXXDE89370400440532013000" + std::string(20, ' ') + "00");
    EXPECT_EQ(protocol.back(), "37040044|0532013000|COBADEFFXXX|DE89370400440532013000|00");

    // With the bank's name in field 3 the line keeps its length.
    s.bankNames = true;
    out = convert(s, kZkaConvertFixed, fixedLine("37040044", "532013000"));
    EXPECT_EQ(out.size(), 145u);
    std::string bankName = TrimText(files->GetBankName("37040044"));
    ASSERT_FALSE(bankName.empty());
    EXPECT_EQ(out.substr(7, 30), AlignText(bankName, 30, 'L'));

    // An account that cannot be converted keeps the input's BIC and IBAN fields.
    out = convert(s, kZkaConvertFixed,
                  fixedLine("99999999", "1234", "OLDBICXXXXX", "DE00999999990000001234"));
    EXPECT_EQ(out.size(), 145u);
    EXPECT_EQ(out.substr(90, 33), "OLDBICXXXXXDE00999999990000001234");
    EXPECT_NE(out.substr(143), "00");
    EXPECT_EQ(out.substr(7, 30), AlignText("Verein", 30, 'L'));
}

TEST_F(JobZkaTest, CsvOutputHasTwelveFieldsAndQuotesOutsideText) {
    ZkaSettings s;
    s.quote = '"';
    std::string out =
        convert(s, kZkaConvertCsv,
                "DE;\"00001\";\" Verein; e.V.\";KUNDE;0001;37040044;532013000;REF;X;X;X;X;X;X;X;X");
    EXPECT_EQ(out,
              "\"DE\";\"00001\";\" Verein; e.V.\";\"KUNDE\";\"0001\";37040044;532013000;;"
              "\"COBADEFFXXX\";\"DE89370400440532013000\";;00");
    // Without a quote character a field is enclosed only where it has to be, and a
    // name that starts like a formula is defused.
    s.quote = 0;
    out = convert(s, kZkaConvertCsv, "DE;00001;=HYPERLINK(\"x\");KUNDE;0001;37040044;532013000");
    EXPECT_EQ(out,
              "DE;00001;\"'=HYPERLINK(\"\"x\"\")\";KUNDE;0001;37040044;532013000;;COBADEFFXXX;"
              "DE89370400440532013000;;00");
}

TEST_F(JobZkaTest, SapFlavourHasFixedWidths) {
    for (uint8_t sap : {1, 2}) {
        ZkaSettings s;
        s.sap = sap;
        std::string out =
            convert(s, kZkaConvertCsv, "DE;1;Verein;KUNDE;0001;37040044;532013000;REF");
        std::string nameField = AlignText("Verein", sap == 2 ? 32 : 30, 'R');
        std::string numberField = AlignText("1", sap == 2 ? 7 : 5, 'L');
        EXPECT_EQ(out, "DE;" + numberField + ";" + nameField + ";;;37040044;0532013000;" +
                           std::string(20, ' ') + ";COBADEFFXXX;DE89370400440532013000;" +
                           std::string(20, ' ') + ";00")
            << int(sap);
    }
}

// Whole runs of the converter with job ZKA.
class ZkaRunTest : public JobZkaTest {
  protected:
    void SetUp() override {
        JobZkaTest::SetUp();
        setCurrentClock(&clock);
        fs::create_directories(dir / "Temp");
    }
    void TearDown() override { setCurrentClock(nullptr); }
    void run(const std::vector<std::string>& extra) {
        std::vector<std::string> lines = {"AUFTRAG=ZKA",
                                          "DATAPFAD=" + bankDir->path().string(),
                                          "TEMPPFAD=" + (dir / "Temp").string(),
                                          "LOGFILE=" + (dir / "Lauf.log").string(),
                                          "KONVERT-PROT=" + (dir / "Prot.txt").string(),
                                          "INPUT-FILE=" + (dir / "hin.txt").string()};
        lines.insert(lines.end(), extra.begin(), extra.end());
        testing::writeAnsiLines(dir / "Steuer.ini", lines);
        JobRoutines jobs;
        RegisterBuiltInJobs(jobs);
        ZahllaufRun zahllauf({"Zahllauf", (dir / "Steuer.ini").string()}, dir / "Programm", jobs);
        zahllauf.context().log.setMessageSink([](const std::string&) {});
        zahllauf.run();
    }
    std::vector<std::string> log() {
        auto l = readAnsiLines(dir / "Lauf.log");
        return std::vector<std::string>(l.begin() + 1, l.end());
    }
    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
};

TEST_F(ZkaRunTest, FixedFileIsConvertedIntoTheOutputAndProtocol) {
    testing::writeAnsiLines(dir / "hin.txt", {fixedLine("37040044", "532013000"), "",
                                              fixedLine("37040044", "532013000")});
    run({"OUTPUT-FILE=" + (dir / "rueck.txt").string()});
    auto out = readAnsiLines(dir / "rueck.txt");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 145u);
    EXPECT_EQ(out[0].substr(143), "00");
    auto l = log();
    EXPECT_NE(std::find(l.begin(), l.end(), "Es handelt sich um eine Datei mit festen Feldlängen."),
              l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "Die Umsetzung wurde erfolgreich durchgeführt."),
              l.end());
    auto prot = readAnsiLines(dir / "Prot.txt");
    EXPECT_EQ(std::count_if(prot.begin(), prot.end(),
                            [](const std::string& p) {
                                return p.find("DE89370400440532013000") != std::string::npos;
                            }),
              2);
}

TEST_F(ZkaRunTest, UnusableInputCreatesNoOutput) {
    testing::writeAnsiLines(dir / "hin.txt", {"   XX" + fixedLine("37040044", "532013000")});
    run({"OUTPUT-FILE=" + (dir / "rueck.txt").string()});
    EXPECT_FALSE(fs::exists(dir / "rueck.txt"));
    auto l = log();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "Die Umsetzung wurde nicht erfolgreich durchgeführt.");
}

}  // namespace
}  // namespace ymo::converter
