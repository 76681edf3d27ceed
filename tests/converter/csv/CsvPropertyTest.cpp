// Thousands of generated payment lines through the real Zahllauf: whatever a
// line holds (umlauts, lower-case codes, control characters, over-long fields,
// odd amounts), the document validates against its schema, every line ends up
// either in the document or in the error protocol, and the counts of the log,
// both protocols and the document agree.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <random>
#include <regex>

#include "platform/ini/IniFile.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/konvert/KonvertTestSupport.h"
#include "tests/converter/pain/PaymentTestSupport.h"

namespace ymo::converter {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Each line carries its number as "ZQX" and five digits at the start of its
// remittance text; the generated texts never contain the letters Z, Q or X.
std::string token(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ZQX%05d", n);
    return buf;
}

class LineGenerator {
  public:
    explicit LineGenerator(uint32_t seed) : rng_(seed) {}

    // UTF-8; the test writes it as Windows-1252.
    std::string line(int n) {
        std::vector<std::string> f(27);
        // Each column mostly holds what a document can take once normalised
        // (umlauts, lower-case codes, control characters, over-long texts),
        // now and then something to refuse.
        f[0] = pick({testing::kCreditorName, "Verein für Leibesübungen", text(80)}, {"", "\x01"});
        f[1] = pick({"", "37040044"}, {"1234"});
        f[2] = pick({"", "532013000"}, {});
        f[3] = pick({"COBADEFFXXX", "cobadeffxxx", ""}, {"XXXX"});
        f[4] = pick({testing::kCreditorIban}, {"de89370400440532013000", "DE00370400440532013000"});
        f[5] = pick({"Jörg Müller", "Ærøskøbing Ølsen", text(90), "", text(20), "\x01\x02"}, {});
        f[6] = pick({"", "12030000"}, {"99999999"});
        f[7] = pick({"", "202051"}, {"abc"});
        f[8] = pick({"BYLADEM1001", "byladem1001", ""}, {"B?LADEM1001", "INGDDEFFXXX"});
        f[9] = pick(
            {testing::kDebtorIban, testing::kOtherDebtorIban},
            {testing::kBadDebtorIban, "de02120300000000202051", "", "DE02 1203 0000 0000 2020 51"});
        f[10] = pick({"12,50", "1.234,56", "999999999,99", "0,005", "12,345", "7", "0,01"},
                     {"0", "-5", "1000000000,00", "99999999999,99", "abc", "0,001", ""});
        f[11] = token(n) + " " + text(200);
        f[12] = pick({testing::kCreditorId, "de98zzz09999999999"}, {"", "X"});
        f[13] = pick({"FRST", "RCUR", "OOFF", "FNAL", "frst", "rcur", "", " RCUR"},
                     {"ABCD", "RCU", "RCURX"});
        f[14] = pick({"VM-1001", "vm/1001?+", text(50), "M\x01X"}, {"", "&&&"});
        f[15] = pick({"15012020", "01.04.2025"}, {"", "31022020", "unbekannt"});
        f[16] = "";
        f[17] = pick({"", "", "ALT-1", text(40)}, {"VM-1001", "&"});
        f[18] = pick({"", "", text(80)}, {testing::kCreditorName, "&"});
        f[19] = pick({"", "", "DE26ZZZ00000000001", "de26zzz00000000001"},
                     {"kaputt", "DE98ZZZ09999999999"});
        f[20] = pick({"", "", testing::kOtherDebtorIban}, {"DE00"});
        f[21] = pick({"", "", "SMNDA", "smnda"}, {});
        f[22] = pick({"", "", text(80)}, {});
        f[23] = pick({"", "", text(80)}, {});
        f[24] = pick({"", "GDDS", "gdds", "0123"}, {"TOOLONG", "a!b", "12"});
        f[25] = pick({"24042025", "", "01011999", "garbage"}, {});
        f[26] = pick(
            {"", "E2E-" + std::to_string(n), "e2e/ü&<>" + std::to_string(n), text(60), "\x02\x03"},
            {});
        std::string line;
        for (size_t i = 0; i < f.size(); ++i)
            line += (i == 0 ? "" : ";") + f[i];
        return line;
    }

  private:
    // One of the good values; one of the bad ones in one case of 40.
    std::string pick(std::initializer_list<std::string> good,
                     std::initializer_list<std::string> bad) {
        std::uniform_int_distribution<int> odds(0, 39);
        const auto& from = bad.size() > 0 && odds(rng_) == 0 ? bad : good;
        std::uniform_int_distribution<size_t> d(0, from.size() - 1);
        return *(from.begin() + static_cast<std::ptrdiff_t>(d(rng_)));
    }

    // A text of up to max characters: letters (no Z, Q, X), digits, umlauts,
    // signs the SEPA character set lacks and control characters, never the
    // separator or a line break.
    std::string text(size_t max) {
        static const std::vector<std::string> pieces = {
            "a", "b", "K",  "m", "Y",    "7",    "0",  " ",    " ",    "ä", "Ö", "ß", "é", "€", "&",
            "<", ">", "\"", "'", "!",    "$",    "%",  "(",    ")",    "/", "+", "-", ".", ",", ":",
            "?", "*", "#",  "@", "\x01", "\x07", "\t", "\x1b", "\x7f", "|", "~", "_", "{"};
        std::uniform_int_distribution<size_t> len(0, max);
        std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
        std::string s;
        for (size_t i = len(rng_); i > 0; --i)
            s += pieces[piece(rng_)];
        return s;
    }

    std::mt19937 rng_;
};

// The count of each token in the text.
std::map<std::string, int> tokenCounts(const std::string& text) {
    static const std::regex re("ZQX[0-9]{5}");
    std::map<std::string, int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        ++found[it->str()];
    return found;
}

std::string logValue(const std::vector<std::string>& log, const std::string& prefix,
                     const std::string& suffix) {
    for (const auto& l : log) {
        if (l.rfind(prefix, 0) == 0 && l.size() > prefix.size() + suffix.size() &&
            l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            return l.substr(prefix.size(), l.size() - prefix.size() - suffix.size());
    }
    return "<missing>";
}

std::string number(const std::string& formatted) {
    std::string r;
    for (char c : formatted)
        if (c != '.')
            r += c;
    return r;
}

struct Direction {
    bool debit;
    const char* lineEnd;
    uint32_t seed;
};
void PrintTo(const Direction& d, std::ostream* os) {
    *os << (d.debit ? "debits" : "transfers") << ", seed " << d.seed;
}

class CsvPropertyTest : public ::testing::TestWithParam<Direction> {};

TEST_P(CsvPropertyTest, EveryLineIsInTheDocumentOrInTheErrorProtocolAndTheCountsAgree) {
    const Direction dir = GetParam();
    TempDir root;
    const fs::path sepa = root.path() / "SEPA";
    const fs::path temp = root.path() / "tmp";
    fs::create_directories(sepa);
    fs::create_directories(temp);
    fs::copy_file(testing::buildBinDir() / "Zahllauf", sepa / "Zahllauf");
    fs::copy_file(testing::sourceDir() / "converter" / "install" / "Lastschrift.ini",
                  sepa / "Lastschrift.ini");
    testing::InstalledBankData::copyTo(sepa);

    constexpr int kLines = 2500;
    LineGenerator gen(dir.seed);
    std::string bytes;
    std::vector<std::string> lines;
    for (int n = 0; n < kLines; ++n) {
        lines.push_back(gen.line(n));
        bytes += ansi(lines.back()) + dir.lineEnd;
    }
    const fs::path csv = sepa / "Zahlungen.csv";
    testing::writeBytes(csv, bytes);

    const fs::path xml = sepa / "Zahlungen.xml";
    IniFile ini(sepa / "Lastschrift.ini");
    ini.writeString("SEPA", "Input-File", csv.string());
    ini.writeString("SEPA", dir.debit ? "XML-Datei-Last" : "XML-Datei-Uebw", xml.string());
    ini.writeString("SEPA", "LASTSCHRIFT", dir.debit ? "1" : "0");
    ini.writeString("SEPA", "ERGEBNIS-UEBW", "ErgebnisUebw.txt");
    ini.writeString("SEPA", "FEHLER-UEBW", "UeberweisungFehler.txt");
    auto r =
        testing::runProcess(sepa / "Zahllauf", {"Lastschrift.ini"}, sepa,
                            {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30", "TMPDIR=" + temp.string()});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;

    const fs::path resultFile = sepa / (dir.debit ? "ErgebnisLast.txt" : "ErgebnisUebw.txt");
    const fs::path errorFile =
        sepa / (dir.debit ? "LastschriftFehler.txt" : "UeberweisungFehler.txt");
    ASSERT_TRUE(fs::exists(xml));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml.c_str()));
    pugi::xml_node document = doc.child("Document");
    std::string ns = document.attribute("xmlns").value();
    std::string schema = ns.substr(ns.rfind(':') + 1) + ".xsd";
    EXPECT_EQ(testing::schemaErrors(xml, schema), "") << schema;

    // Tokens of the document, one per transaction.
    std::map<std::string, int> inDocument;
    int transactions = 0;
    pugi::xml_node msg = document.first_child();
    for (pugi::xml_node block : msg.children("PmtInf")) {
        for (pugi::xml_node tx : block.children(dir.debit ? "DrctDbtTxInf" : "CdtTrfTxInf")) {
            ++transactions;
            for (const auto& [t, n] : tokenCounts(tx.child("RmtInf").child_value("Ustrd")))
                inDocument[t] += n;
        }
    }
    EXPECT_EQ(std::to_string(transactions), testing::textAt(msg, "GrpHdr/NbOfTxs"));

    std::string resultText, errorText;
    for (const auto& l : testing::readAnsiLines(resultFile))
        resultText += l + "\n";
    for (const auto& l : testing::readAnsiLines(errorFile))
        errorText += l + "\n";
    auto inResult = tokenCounts(resultText);
    auto inErrors = tokenCounts(errorText);

    int neither = 0, both = 0, twice = 0;
    for (int n = 0; n < kLines; ++n) {
        std::string t = token(n);
        bool d = inDocument.count(t) > 0, e = inErrors.count(t) > 0;
        neither += !d && !e;
        if (!d && !e && neither < 3)
            ADD_FAILURE() << "lost: " << lines[static_cast<size_t>(n)];
        both += d && e;
        twice += (d && inDocument[t] != 1) || (e && inErrors[t] != 1);
        EXPECT_EQ(d, inResult.count(t) > 0) << t << ": result protocol and document disagree";
    }
    EXPECT_EQ(neither, 0);
    EXPECT_EQ(both, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(static_cast<int>(inDocument.size()), transactions);

    // The log's summary and both protocols' totals tell the same numbers.
    const std::string noun = dir.debit ? "Lastschrift" : "Überweisung";
    auto log = testing::readAnsiLines(sepa / "LastschriftLogFile.log");
    const int faulty = static_cast<int>(inErrors.size());
    auto plural = [&](int n) { return n == 1 ? noun : noun + "en"; };
    auto fmt = [](int n) {
        std::string digits = std::to_string(n), s;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0)
                s += '.';
            s += digits[i];
        }
        return s;
    };
    auto has = [&](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(has("Es wurden insgesamt " + fmt(kLines) + " " + plural(kLines) + " angeliefert."))
        << logValue(log, "Es wurden insgesamt ", " angeliefert.");
    EXPECT_TRUE(
        has(fmt(transactions) + " " + plural(transactions) + " wurde(n) erfolgreich umgesetzt."));
    EXPECT_TRUE(has(fmt(faulty) + " " + plural(faulty) + " war(en) fehlerhaft."));
    auto totalsCount = [](const fs::path& file) {
        for (const auto& l : testing::readAnsiLines(file))
            if (l.rfind("ANZAHL DATENSÄTZE: ", 0) == 0) {
                std::string rest = l.substr(std::string("ANZAHL DATENSÄTZE: ").size());
                return number(rest.substr(0, rest.find(' ')));
            }
        return std::string("<missing>");
    };
    EXPECT_EQ(totalsCount(resultFile), std::to_string(transactions));
    EXPECT_EQ(totalsCount(errorFile), std::to_string(faulty));
    // Both outcomes are well represented, so the document holds every kind of value.
    EXPECT_GT(transactions, kLines / 8);
    EXPECT_GT(faulty, kLines / 20);
}

INSTANTIATE_TEST_SUITE_P(Lines, CsvPropertyTest,
                         ::testing::Values(Direction{true, "\r\n", 1}, Direction{false, "\r\n", 2},
                                           Direction{true, "\r", 3}, Direction{false, "\n", 4},
                                           Direction{true, "\n", 5}),
                         [](const auto& info) {
                             std::string name = info.param.debit ? "Debits" : "Transfers";
                             std::string end = info.param.lineEnd;
                             name += end == "\r\n" ? "CrLf" : end == "\r" ? "CrOnly" : "Lf";
                             return name + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace ymo::converter
