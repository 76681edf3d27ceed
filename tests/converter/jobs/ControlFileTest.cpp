#include "converter/jobs/ControlFile.h"

#include <gtest/gtest.h>

#include <set>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;

const int kToday = DateTextToDay("17042025");

// The parser's pure steps in their order, without the files of a run.
ControlSettings parse(const std::vector<std::string>& utf8Lines,
                      const std::vector<std::string>& args = {}, std::string* shown = nullptr) {
    ControlSettings s;
    ResetControlSettings(s, kToday, 3600);
    for (const auto& l : utf8Lines)
        ApplyControlLine(s, ansi(l));
    std::string recognised = ReadCommandLine(args, s.params.commandLine);
    ApplyCommandLine(s, recognised, [shown](const std::string& t) {
        if (shown)
            *shown = t;
    });
    ApplyColumnPresets(s);
    ApplyDefaultJob(s);
    NormaliseDates(s, kToday);
    ApplyDefaults(s, kToday);
    return s;
}

TEST(ControlFileTest, EveryKeyOnceAndMatchedByEquality) {
    auto names = ControlKeyNames();
    EXPECT_EQ(names.size(), static_cast<size_t>(kControlKeyCount));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    std::string v;
    EXPECT_TRUE(MatchControlKey("Input-File", "  INPUT-FILE = a=b.csv ", v));
    EXPECT_EQ(v, "a=b.csv");
    EXPECT_FALSE(MatchControlKey("CI", "CSVPOS-CI=5", v));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(MatchControlKey("AUFTRAG", "AUFTRAG", v));
    // A line naming a longer key sets only that key.
    auto s = parse({"AUFTRAG=CSV", "AUFTRAG-NAME=Schützenverein", "CSVPOS-CI=13", "CSVPOS-B2B=3"});
    EXPECT_EQ(s.params.JobWord, "CSV");
    EXPECT_EQ(utf8(s.params.AUFTRAG_NAME), "Schützenverein");
    EXPECT_EQ(s.params.CI, "");
    EXPECT_EQ(s.params.B2B, 0);
    EXPECT_EQ(s.params.columns[13], 13);
}

TEST(ControlFileTest, ValuesAreNormalisedAsTheKeysSay) {
    struct Case {
        std::vector<std::string> lines;
        std::function<void(const ControlSettings&)> check;
        const char* what;
    } cases[] = {
        {{"AUFTRAG=csv", "LASTSCHRIFT=1"},
         [](auto& s) {
             EXPECT_EQ(s.params.job, kJobCsv);
             EXPECT_EQ(s.params.JobWord, "CSV");
             EXPECT_EQ(s.params.LASTSCHRIFT, 1);
         },
         "job word in any case"},
        {{"AUFTRAG=CSV", "AUFTRAG=KONVERT", "AUFTRAG=unbekannt", "AUFTRAG="},
         [](auto& s) {
             EXPECT_EQ(s.params.job, kJobKonvert);  // an unknown word keeps the job
             EXPECT_EQ(s.params.JobWord, "KONVERT");
         },
         "later line wins"},
        {{}, [](auto& s) { EXPECT_EQ(s.params.JobWord, "DTA"); }, "no job: DTA"},
        {{"TRENNZEICHEN=tab"}, [](auto& s) { EXPECT_EQ(s.params.TRENNZEICHEN, "\t"); }, "tab"},
        {{"TRENNZEICHEN=|"}, [](auto& s) { EXPECT_EQ(s.params.TRENNZEICHEN, ";"); }, "bar"},
        {{"TRENNZEICHEN=,"}, [](auto& s) { EXPECT_EQ(s.params.TRENNZEICHEN, ","); }, "comma"},
        {{"TAUSEND=,", "KOMMA=,"},
         [](auto& s) {
             EXPECT_EQ(s.params.TAUSEND, "K");
             EXPECT_EQ(s.params.KOMMA, ",");
         },
         "same separators"},
        {{"TAUSEND=x", "KOMMA=;"},
         [](auto& s) {
             EXPECT_EQ(s.params.TAUSEND, "K");
             EXPECT_EQ(s.params.KOMMA, ",");
         },
         "unknown separators"},
        {{"BEGRENZUNG=\"", "TAUSEND=."},
         [](auto& s) {
             EXPECT_EQ(s.params.BEGRENZUNG, "\"");
             EXPECT_EQ(s.params.TAUSEND, ".");
         },
         "quote"},
        {{"BEGRENZUNG=#"}, [](auto& s) { EXPECT_EQ(s.params.BEGRENZUNG, ""); }, "bad quote"},
        {{"MANDAT-RAND=25", "MANDAT-Nr=0"},
         [](auto& s) {
             EXPECT_EQ(s.params.MANDAT_RAND, 0);
             EXPECT_EQ(s.params.MANDAT_Nr, 1);
             EXPECT_EQ(s.params.MANDAT_ID, "Mandat");
             EXPECT_EQ(s.params.MANDAT_DATUM, kToday);
         },
         "mandates"},
        {{"VERSION-ID=7"}, [](auto& s) { EXPECT_EQ(s.params.VERSION_ID, 3); }, "version"},
        {{"VERSION-ID=2", "B2B=2", "LAND-ID=5"},
         [](auto& s) {
             EXPECT_EQ(s.params.B2B, 0);
             EXPECT_EQ(s.pain.versionId, 2);
             EXPECT_EQ(s.pain.landId, 0);
         },
         "b2b needs version 3"},
        {{"NETZ=256"},
         [](auto& s) {
             EXPECT_EQ(s.params.NETZ, 0);
             EXPECT_FALSE(s.networkMode);
         },
         "byte width"},
        {{"NETZ=1"}, [](auto& s) { EXPECT_TRUE(s.networkMode); }, "network"},
        {{"PARAMETER=-1", "SAP=abc"},
         [](auto& s) {
             EXPECT_EQ(s.params.PARAMETER, 255);
             EXPECT_EQ(s.params.SAP, 0);
         },
         "numbers"},
        {{"CSVPOS-ABLZ=30", "CSVPOS-EBLZ=7", "CAMTPOS-DEBT-BANK=100", "CAMTPOS-ART=101"},
         [](auto& s) {
             EXPECT_EQ(s.params.columns[2], 0);
             EXPECT_EQ(s.params.columns[7], 7);
             EXPECT_EQ(s.params.columns[100], 100);
             EXPECT_EQ(s.params.columns[30], 0);
         },
         "columns"},
        {{"CSVPOS-ABLZ=5", "CSVPOS-ID=1", "CSV-STANDARD=2"},
         [](auto& s) {
             for (size_t i = 1; i <= 29; ++i) {
                 bool cleared = i == 2 || i == 3 || i == 7 || i == 8 || i == 17;
                 EXPECT_EQ(s.params.columns[i], cleared ? 0 : i) << i;
             }
         },
         "standard 2"},
        {{"CSV-STANDARD=1", "CSVPOS-ZV-ART=3"},
         [](auto& s) {
             EXPECT_EQ(s.params.columns[27], 27);
             EXPECT_EQ(s.params.columns[29], 3);
         },
         "standard 1"},
        {{"AUS-DATUM-LAST=16042025"},
         [](auto& s) {
             EXPECT_EQ(s.params.AUS_DATUM_LAST, kToday + 3);
             EXPECT_EQ(s.params.AUS_DATUM_UEBW, kToday + 1);
         },
         "dates move"},
        {{"AUS-DATUM-LAST=16042025", "AUTO-DATUM-LAST=-2"},
         [](auto& s) { EXPECT_EQ(s.params.AUS_DATUM_LAST, kToday - 1); },
         "dates stay"},
        {{"AUS-DATUM-UEBW=30022025"},
         [](auto& s) { EXPECT_EQ(s.params.AUS_DATUM_UEBW, kToday + 1); },
         "impossible date"},
        {{"AUS-DATUM-UEBW=01052025"},
         [](auto& s) { EXPECT_EQ(DayToDateText(s.params.AUS_DATUM_UEBW), "01052025"); },
         "future"},
        {{"AUFTRAG=DTA"},
         [](auto& s) {
             EXPECT_EQ(s.params.KENNUNG_UEBW, "DTABatch");
             EXPECT_EQ(s.params.KENNUNG_LAST, "DTABatch");
             EXPECT_EQ(utf8(s.params.XML_DATEI_UEBW), "Überweisung.xml");
             EXPECT_EQ(s.params.LOGFILE, "KlarzahlBatch.log");
             EXPECT_EQ(s.params.CHECK_DTA_INHALT, 255);
             EXPECT_EQ(s.params.MANDATE_CSV, "Mandate.csv");
         },
         "defaults"},
        {{"AUFTRAG=AZV"},
         [](auto& s) {
             EXPECT_EQ(s.params.KENNUNG_UEBW, "AZVBatch");
             EXPECT_EQ(s.params.KENNUNG_LAST, "");
         },
         "azv prefix"},
        {{"DATENBANK=/srv/mandate/Mandate", "DATAPFAD= /srv/bank "},
         [](auto& s) {
             EXPECT_EQ(s.params.MANDATE_TXT, "/srv/mandate/Mandate.txt");
             EXPECT_EQ(s.bankDataFolder, "/srv/bank");
         },
         "mandate files beside the store"},
        {{"LIBPFAD=/u", "EINREICHER=Gau Süd", "EINREICH-ID=X1", "KONVERT-BANK-NAME=1"},
         [](auto& s) {
             EXPECT_EQ(s.unzipLibFolder, "");
             EXPECT_EQ(utf8(s.pain.initiatingPartyName), "Gau Süd");
             EXPECT_EQ(s.pain.initiatingPartyId, "X1");
             EXPECT_EQ(s.konvertBankName, 1);
         },
         "handed on"},
        {{"[SEPA]", "Input-File=Lastschrift17.csv", "XML-Datei-Last=Lastschrift17.xml"},
         [](auto& s) {
             EXPECT_EQ(s.params.INPUT_FILE, "Lastschrift17.csv");
             EXPECT_EQ(s.params.XML_DATEI_LAST, "Lastschrift17.xml");
         },
         "the client's ini writer"},
        {{"KENNUNG-UEBW=0123456789ABC", "TEMPPFAD=/tmp/x"},
         [](auto& s) {
             EXPECT_EQ(s.params.KENNUNG_UEBW, "0123456789");
             EXPECT_TRUE(s.tempFolderGiven);
         },
         "widths"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(parse(c.lines));
    }
}

TEST(ControlFileTest, LinesAreCutAndSplitLikeTheFileReader) {
    std::string longValue(300, 'x');
    auto lines = SplitControlLines("A=1\r\nB=2\nC=3\rLOGFILE=" + longValue + "\r\n\r\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].size(), 255u);
    auto s = parse({"LOGFILE=" + longValue});
    EXPECT_EQ(s.params.LOGFILE.size(), 255u - 8u);
}

TEST(ControlFileTest, CommandLineReplacesFilesByParameter) {
    TempDir out;
    std::string outFolder = pathToAnsi(out.path());
    std::vector<std::string> args{"/INPUT=\"/in/Zahlungen.csv\"", "/OUTPUT=" + outFolder + "/"};
    std::string shown;

    auto one = parse({"PARAMETER=1", "INPUT-FILE=alt.csv", "LOGFILE=alt.log"}, args, &shown);
    EXPECT_EQ(one.params.INPUT_FILE, "/in/Zahlungen.csv");
    EXPECT_EQ(one.params.XML_DATEI_LAST, outFolder + "/XML_LAST_Zahlungen.xml");
    EXPECT_EQ(one.params.XML_DATEI_UEBW, outFolder + "/XML_UEBW_Zahlungen.xml");
    EXPECT_EQ(one.params.LOGFILE, outFolder + "/LOG_Zahlungen.log");
    EXPECT_EQ(one.params.OUTPUT_FILE, outFolder + "/OUT_Zahlungen.txt");
    EXPECT_EQ(one.params.FEHLER_UEBW, outFolder + "/FAIL_UEBW_Zahlungen.txt");
    EXPECT_EQ(one.params.AZV_DATEI_UEBW, outFolder + "/AZV_Zahlungen.dat");
    EXPECT_EQ(shown, "");  // only PARAMETER 3 and 4 show the switches

    // 2: the control file's input stays, the names follow its file name; set
    // fields keep their values.
    auto two = parse({"PARAMETER=2", "INPUT-FILE=/data/Beitrag.csv", "LOGFILE=mein.log"}, args);
    EXPECT_EQ(two.params.INPUT_FILE, "/data/Beitrag.csv");
    EXPECT_EQ(two.params.LOGFILE, "mein.log");
    EXPECT_EQ(two.params.ERGEBNIS_LAST, outFolder + "/PROT_LAST_Beitrag.txt");

    // 0 ignores the command line.
    auto zero = parse({"INPUT-FILE=x.csv"}, args);
    EXPECT_EQ(zero.params.INPUT_FILE, "x.csv");
    EXPECT_EQ(zero.params.LOGFILE, "KlarzahlBatch.log");

    // 4 shows what it recognised and goes on.
    auto four = parse({"PARAMETER=4"}, args, &shown);
    EXPECT_EQ(shown, "/INPUT=\"/in/Zahlungen.csv\"\r\n/OUTPUT=" + outFolder + "/");
    EXPECT_EQ(four.params.INPUT_FILE, "/in/Zahlungen.csv");

    // An output that is no folder is the output file itself.
    auto file = parse({"PARAMETER=1"}, {"/INPUT=a.csv", "/output=/res/Ergebnis.xml"});
    EXPECT_EQ(file.params.XML_DATEI_UEBW, "/res/Ergebnis.xml");
    EXPECT_EQ(file.params.OUTPUT_FILE, "/res/Ergebnis.xml");
    EXPECT_EQ(file.params.LOGFILE, "/res/LOG_a.log");

    // A switch that does not start its argument is listed but sets nothing.
    CommandLineFiles files;
    std::string text = ReadCommandLine({"x/INPUT=y", "plain"}, files);
    EXPECT_EQ(text, "x/INPUT=y\r\n");
    EXPECT_EQ(files.input, "");
}

TEST(ControlFileTest, PathChecksReportEveryFailure) {
    TempDir dir;
    ControlSettings s = parse({"DATAPFAD=/gibt/es/nicht", "TEMPPFAD=" + std::string(201, 'x'),
                               "DATENBANK=Mandate", "INPUT-FILE=fehlt.csv"});
    auto failures = CheckFolders(s, "/tmp");
    std::vector<int> numbers;
    for (const auto& f : failures)
        numbers.push_back(f.number);
    EXPECT_EQ(numbers, (std::vector<int>{3, 1, 3, 24}));
    EXPECT_EQ(utf8(failures[0].text), "Verzeichnis für Datenpfad existiert nicht");
    EXPECT_EQ(utf8(failures[1].text), "Temppfad größer als 200 Zeichen");
    EXPECT_EQ(utf8(failures[3].text), "Der Pfad für die Datenbank existiert nicht");
    auto input = CheckInputFile(s);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].number, 4);
    EXPECT_EQ(input[0].text, "InputFile wurde nicht gefunden");

    testing::writeBytes(dir / "in.csv", "x");
    ControlSettings ok =
        parse({"DATAPFAD=" + dir.path().string(), "DATENBANK=" + dir.path().string() + "/Mandate",
               "INPUT-FILE=" + dir.path().string() + "/IN.CSV"});
    EXPECT_TRUE(CheckFolders(ok, "/tmp").empty());
    EXPECT_EQ(ok.params.TEMPPFAD, "/tmp/");   // an empty TEMPPFAD is the system's
    EXPECT_TRUE(CheckInputFile(ok).empty());  // found whatever its case
}

}  // namespace
}  // namespace ymo::converter
