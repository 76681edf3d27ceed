// Job KONVERT on the run context: detection of the input kind, CSV and
// fixed-column lines converted against the real bank-code file, the output
// file, the conversion protocol and the conversion file read back.

#include <gtest/gtest.h>

#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/jobs/ControlFile.h"
#include "converter/jobs/JobKonvert.h"
#include "converter/jobs/RunContext.h"
#include "tests/converter/konvert/KonvertTestSupport.h"

namespace ymo::converter {
namespace {

using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kCommerzIban = "DE89370400440532013000";

class KonvertJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setCurrentClock(&clock);
        SetCountryMode(0);
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(testing::InstalledBankData::folder()));
        ASSERT_TRUE(ctx.bank.OpenBlzDat());
        ASSERT_TRUE(ctx.bank.OpenSepaDat());
        ctx.log.createLog(dir / "Lauf.log");
    }
    void TearDown() override {
        ctx.konvertFile.close();
        ctx.log.konvertProtocolFile().close();
        ctx.log.logFile().close();
        setCurrentClock(nullptr);
    }

    // The control file's lines through the real parser, then the job on the
    // input lines; returns the output file's lines.
    std::vector<std::string> convert(const std::vector<std::string>& input,
                                     std::vector<std::string> control) {
        ResetControlSettings(ctx.control, todayDayNumber(), 0);
        control.push_back("AUFTRAG=KONVERT");
        control.push_back("INPUT-FILE=" + pathToAnsi(dir / "Konvert.csv"));
        control.push_back("KONVERT-PROT=" + pathToAnsi(dir / "Protokoll.txt"));
        for (const auto& l : control)
            ApplyControlLine(ctx.control, ansi(l));
        ApplyDefaults(ctx.control, todayDayNumber());
        testing::writeAnsiLines(dir / "Konvert.csv", input);
        ctx.konvertFile.open(dir / "Converted.csv");
        ctx.konvertFile.setBankNames(&ctx.bank);
        EXPECT_TRUE(ctx.log.WriteKonvertProtocol());
        kind = DetectKonvertFileKind(ctx);
        ok = RunKonvertConversion(ctx, kind + 1, ctx.params().INPUT_FILE,
                                  pathToAnsi(dir / "Ergebnis.txt"));
        ctx.konvertFile.close();
        ctx.log.konvertProtocolFile().close();
        return fs::exists(dir / "Ergebnis.txt") ? readAnsiLines(dir / "Ergebnis.txt")
                                                : std::vector<std::string>{};
    }
    std::vector<std::string> protocolAccounts() {
        auto lines = readAnsiLines(dir / "Protokoll.txt");
        return std::vector<std::string>(lines.begin() + 6, lines.end());
    }

    PinnedClock clock{{2025, 4, 17, 36000}};
    TempDir dir;
    RunContext ctx;
    int kind = -1;
    bool ok = false;
};

const std::vector<std::string> kClientLayout = {"BLZ-POS=1", "KONTO-POS=2", "BIC-POS=3",
                                                "IBAN-POS=4", "CODE-POS=5"};

TEST_F(KonvertJobTest, ClientLinesComeBackWithBicIbanAndTheDerivationsCode) {
    const std::string successorIban = GermanIban("13061078", "0001156071");
    const std::string markedIban = GermanIban("10090300", "0001234567");
    // As the client writes them: four fields, each followed by ";". Values in
    // the BIC and IBAN columns are always replaced.
    auto out = convert(
        {
            "37040044;532013000;;;",
            "13061088;1156071;;;",              // successor bank code
            "10090300;1234567;;;",              // marked for deletion, no successor
            "13061028;1156071;XXXXDEXX;DE00;",  // deleted, no successor
            "10050006;1234567890;;;",           // the bank allows no derivation
            "37040044;532013100;COBADEFFXXX;" + kCommerzIban + ";",  // invalid account
            "12345679;1234567;;;",                                   // unknown bank code
        },
        kClientLayout);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kind, kKonvertKindCsv);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "37040044;532013000;COBADEFFXXX;" + kCommerzIban + ";00",
                       "13061088;1156071;GENODEF1HWI;" + successorIban + ";13",
                       "10090300;1234567;GENODEF1BSB;" + markedIban + ";14",
                       "13061028;1156071;;;16",
                       "10050006;1234567890;;;12",
                       "37040044;532013100;;;11",
                       "12345679;1234567;;;23",
                   }));

    // The protocol names the bank code and the account the derivation used;
    // the conversion file carries the same code as the output.
    auto prot = protocolAccounts();
    ASSERT_EQ(prot.size(), 7u);
    EXPECT_EQ(prot[0], "37040044    0532013000    COBADEFFXXX   " + kCommerzIban + "      00");
    EXPECT_EQ(prot[1].substr(0, 26), "13061078    0001156071    ");
    EXPECT_EQ(prot[6], std::string(12, ' ') + "0001234567" + std::string(46, ' ') + "23");
    auto conv = readAnsiLines(dir / "Converted.csv");
    ASSERT_EQ(conv.size(), 7u);
    EXPECT_EQ(conv[0],
              "DE;;Commerzbank Köln;;;37040044;0532013000;;COBADEFFXXX;" + kCommerzIban + ";;00");
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(conv[i].substr(conv[i].size() - 2), out[i].substr(out[i].size() - 2)) << i;
    EXPECT_EQ(readAnsiLines(dir / "Lauf.log").back(), "Es handelt sich um eine  CSV-Datei.");
}

TEST_F(KonvertJobTest, DetectionFollowsTheConfiguredSeparatorInTheFirstTwentyLines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string separator;
        int kind;
    };
    std::vector<std::string> late(20, "37040044 532013000");
    late.push_back("37040044;532013000");
    std::vector<std::string> afterBlanks(25, "   ");
    afterBlanks.push_back("37040044;532013000");
    const Case cases[] = {
        {"semicolons", {"37040044;532013000"}, "", kKonvertKindCsv},
        {"tabs, default separator", {"37040044\t532013000"}, "", kKonvertKindFixed},
        {"tabs, tab separator", {"37040044\t532013000"}, "TAB", kKonvertKindCsv},
        {"commas, comma separator", {"37040044,532013000"}, ",", kKonvertKindCsv},
        {"semicolons, comma separator", {"37040044;532013000"}, ",", kKonvertKindFixed},
        {"separator only in line 21", late, "", kKonvertKindFixed},
        {"blank lines do not count", afterBlanks, "", kKonvertKindCsv},
        {"empty file", {}, "", kKonvertKindFixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> control = kClientLayout;
        if (!c.separator.empty())
            control.push_back("TRENNZEICHEN=" + c.separator);
        convert(c.lines, control);
        EXPECT_EQ(kind, c.kind);
    }
    // An input that cannot be opened counts as fixed columns and converts nothing.
    ResetControlSettings(ctx.control, todayDayNumber(), 0);
    ctx.params().INPUT_FILE = pathToAnsi(dir / "fehlt.csv");
    EXPECT_EQ(DetectKonvertFileKind(ctx), kKonvertKindFixed);
    EXPECT_EQ(readAnsiLines(dir / "Lauf.log").back(),
              "Es handelt sich um eine Datei mit festen Feldlängen.");
}

TEST_F(KonvertJobTest, CsvLinesKeepEveryFieldAndGetTheLayoutsColumns) {
    auto out = convert(
        {
            "a;b;37040044;532013000;e;f;g",
            "a;b;37040044;532013100;e;f;g;h;OLDBIC;OLDIBAN;k;99",
            // longer than every line the layout was derived from
            "a;b;37040044;532013000;e;f;g;h;i;j;k;l;m;n",
            // a line ending in separators keeps its empty fields
            "a;b;37040044;532013000;;;;;;;;;;;;",
        },
        {"BLZ-POS=3", "KONTO-POS=4", "BIC-POS=9", "IBAN-POS=10", "CODE-POS=12"});
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "a;b;37040044;532013000;e;f;g;;COBADEFFXXX;" + kCommerzIban + ";;00",
                       "a;b;37040044;532013100;e;f;g;h;;;k;11",
                       "a;b;37040044;532013000;e;f;g;h;COBADEFFXXX;" + kCommerzIban + ";k;00;m;n",
                       "a;b;37040044;532013000;;;;;COBADEFFXXX;" + kCommerzIban + ";;00;;;;",
                   }));
}

TEST_F(KonvertJobTest, QuotedCsvFieldsAreReadAndWrittenQuoted) {
    auto out = convert(
        {"\"37040044\";\"532013000\"", "\"Konto; privat\";\"37040044\";\"532013000\""},
        {"BEGRENZUNG=\"", "BLZ-POS=1", "KONTO-POS=2", "BIC-POS=3", "IBAN-POS=4", "CODE-POS=5"});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "\"37040044\";\"532013000\";\"COBADEFFXXX\";\"" + kCommerzIban + "\";\"00\"");
    // The separator inside quotes belongs to the field; this line's bank-code
    // column holds text, an unknown bank code.
    EXPECT_EQ(out[1], "\"Konto; privat\";\"37040044\";\"\";\"\";\"23\"");
}

TEST_F(KonvertJobTest, WholeLinesConvertAsTheirFieldTable) {
    // A line converts to what its field table gives (split, converted, joined),
    // with or without quotes, result columns inside or behind the line or on
    // one column, short and long lines one after another.
    const std::vector<std::string> lines = {
        "37040044;532013000;;;",
        "a;b;37040044;532013000;e;f;g;h;i;j;k;l;m;n;o",
        "37040044",
        ";;;;;;;;;;;;;;;;;;;;",
        "\"37040044\";\"532013000\";x",
        " 37040044 ; 532013100 ;" + std::string(200, 'z') + ";",
        "36273;1234567",
        "",
        "37040044;532013000; ; ;  ",
        "37040044;532013000;\t;\t",
        [] {
            std::string many;  // more fields than the table holds
            for (int i = 0; i < 150; ++i)
                many += "37040044;";
            return many;
        }(),
    };
    for (char separator : {';', '\t'})
        for (char quote : {'\0', '"'}) {
            for (std::array<uint8_t, 5> pos :
                 {std::array<uint8_t, 5>{1, 2, 3, 4, 5}, std::array<uint8_t, 5>{3, 4, 9, 10, 12},
                  std::array<uint8_t, 5>{1, 2, 3, 3, 3}, std::array<uint8_t, 5>{2, 1, 7, 120, 2}}) {
                KonvertLayout layout;
                layout.separator = separator;
                layout.quote = quote;
                layout.blzPos = pos[0];
                layout.kontoPos = pos[1];
                layout.bicPos = pos[2];
                layout.ibanPos = pos[3];
                layout.codePos = pos[4];
                layout.fieldCount =
                    static_cast<uint8_t>(std::max<int>({1, pos[2] <= kCsvFieldCount ? pos[2] : 0,
                                                        pos[3] <= kCsvFieldCount ? pos[3] : 0,
                                                        pos[4] <= kCsvFieldCount ? pos[4] : 0}));
                KonvertConverter converter(ctx, layout);
                for (std::string line : lines) {
                    std::replace(line.begin(), line.end(), ';', separator);
                    SCOPED_TRACE(line + " quote " + std::to_string(quote) + " bic " +
                                 std::to_string(pos[2]));
                    CsvFieldTable fields;
                    int inLine = 0;
                    converter.SplitCsvLine(line, fields, inLine);
                    int n = converter.ConvertCsvFields(inLine, fields);
                    std::string expected;
                    for (int i = 1; i <= n; ++i) {
                        if (i > 1)
                            expected += separator;
                        std::string q = quote != 0 ? std::string(1, quote) : std::string();
                        expected += q + fields[static_cast<size_t>(i)] + q;
                    }
                    EXPECT_EQ(converter.ConvertCsvLine(line), expected);
                }
            }
        }
    SetCountryMode(0);
}

TEST_F(KonvertJobTest, FiveDigitBankCodesTakeElevenDigitAccounts) {
    auto out = convert({"36273;1234567;;;"}, kClientLayout);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "36273;1234567;RZTIAT22273;" + AustrianIban("36273", "00001234567") + ";00");
    EXPECT_EQ(protocolAccounts()[0].substr(0, 26), "36273       00001234567   ");
    SetCountryMode(0);
}

TEST_F(KonvertJobTest, BlankLinesAreDroppedAndUnprintableCharactersRemoved) {
    auto out = convert({"", "37040044;532013000;;;Caf\xC3\xA9 M\xC3\xBCller", "   ", "\t",
                        "37040044;532013100;;;"},
                       kClientLayout);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "37040044;532013000;COBADEFFXXX;" + kCommerzIban + ";00",
                       "37040044;532013100;;;11",
                   }));
    // A tab-separated line whose first field is empty is a line, not a blank.
    out = convert({"\t37040044\t532013000"},
                  {"TRENNZEICHEN=TAB", "BLZ-POS=2", "KONTO-POS=3", "CODE-POS=4"});
    EXPECT_EQ(out, std::vector<std::string>{"\t37040044\t532013000\t00"});
    // Characters outside the printable set are gone from the output line.
    out = convert({"37040044;532013000;Caf\xC3\xA9 M\xC3\xBCller"},
                  {"BLZ-POS=1", "KONTO-POS=2", "CODE-POS=4"});
    EXPECT_EQ(out, std::vector<std::string>{"37040044;532013000;Caf M\xC3\xBCller;00"});
}

TEST_F(KonvertJobTest, FixedColumnsAreOverwrittenInPlace) {
    const std::vector<std::string> layout = {
        "BLZ-POS=1",  "BLZ-LEN=10",  "KONTO-POS=11", "KONTO-LEN=10", "BIC-POS=22",
        "BIC-LEN=11", "IBAN-POS=34", "IBAN-LEN=20",  "CODE-POS=55",  "CODE-LEN=2"};
    auto out = convert(
        {
            "0037040044 532013000 Kunde A",  // shorter than the furthest column
            "0037040044 532013100 OLDBICXXXXX DE000000000000000000 99 Rest",
        },
        layout);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kind, kKonvertKindFixed);
    ASSERT_EQ(out.size(), 2u);
    // The bank-code column loses its leading zeros; the IBAN is cut to 20.
    EXPECT_EQ(out[0], "37040044   532013000 COBADEFFXXX " + kCommerzIban.substr(0, 20) + " 00");
    EXPECT_EQ(out[1], "37040044   532013100 " + std::string(11, ' ') + " " + std::string(20, ' ') +
                          " 11 Rest");
    auto prot = protocolAccounts();
    EXPECT_EQ(prot[0], "37040044    0532013000    COBADEFFXXX   " + kCommerzIban + "      00");
}

TEST_F(KonvertJobTest, WithoutBankCodeOrAccountColumnsNothingIsConverted) {
    auto out = convert({"37040044;532013000"}, {"KONTO-POS=2", "CODE-POS=3"});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(readAnsiLines(dir / "Lauf.log").back().find("BLZ-POS"), std::string::npos);

    // An input without non-empty lines converts nothing either.
    out = convert({"", "  "}, kClientLayout);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.empty());

    // An output that cannot be created: false, the input stays unread.
    testing::writeAnsiLines(dir / "Konvert.csv", {"37040044;532013000"});
    EXPECT_FALSE(RunKonvertConversion(ctx, 1, pathToAnsi(dir / "Konvert.csv"),
                                      pathToAnsi(dir / "fehlt" / "Ergebnis.txt")));
}

TEST(KonvertJobResultCode, CodeIsTheDerivationsAndDecidesWhatIsHandedOut) {
    using namespace iban;
    struct Case {
        uint64_t flags;
        const char* code;
        bool take;
        bool accountReplaced;
    };
    const Case cases[] = {
        {0, "00", true, true},
        {kBankUnknown | kNoBic, "23", false, false},
        {kBankDeleted, "16", false, false},
        {kBankDeleted | kMarkedForDeletion, "14", false, false},
        {kNoIbanAllowed, "12", false, false},
        {kInvalidAccount, "11", false, true},
        {kAmbiguous, "50", false, true},
        {kSuccessorUsed | kEmpiricalCompletion, "49", true, true},
        {kSuccessorUsed | kCompletedAccount, "13", true, true},
        {kAmbiguousAsGiven, "51", true, true},
        {kReplacementAccount, "01", true, true},
        {kNoBic, "23", true, true},
    };
    for (const Case& c : cases) {
        TIbanResult r;
        r.Flags = c.flags;
        r.ResultCode = ResultCodeOfFlags(c.flags);
        r.Account = "0000000042";
        std::string account = "0000000001";
        bool take = !c.take;
        EXPECT_EQ(JobResultCode(r, account, take), c.code) << std::hex << c.flags;
        EXPECT_EQ(take, c.take) << std::hex << c.flags;
        EXPECT_EQ(account, c.accountReplaced ? "0000000042" : "0000000001") << std::hex << c.flags;
    }
}

}  // namespace
}  // namespace ymo::converter
