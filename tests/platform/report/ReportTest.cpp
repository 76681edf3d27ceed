// The report engine against real files: PDFs written by the command-line renderer
// and read back with pdftotext under two locales, QR codes decoded from the page
// image, template errors, and the layout rules checked on the display lists.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "platform/report/Report.h"
#include "platform/text/Text.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiApp.h"
#include "tests/support/TempDir.h"

using namespace ymo::report;
using ymo::db::Decimal;
using ymo::db::Value;
namespace fs = std::filesystem;

namespace {

// Root of the source tree; the templates under test are read from here, not from an installed
// copy.
const fs::path kSource = YMO_SOURCE_DIR;
// The renderer is taken from the build tree, so YmoReport must be built before these tests run.
const fs::path kBin = fs::path(YMO_BUILD_DIR) / "bin";

struct ProcResult {
    int code;
    std::string out, err;
};
// Waits up to 300 seconds for the program and only then collects what it wrote. A failing program
// is no test failure here: the caller judges the code, and stderr serves as the message.
ProcResult run(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
               const std::vector<std::string>& env = {}) {
    ymo::test::ChildProcess p(program, args, dir, dir, env);
    int code = p.wait(std::chrono::seconds(300));
    return {code, p.stdoutText(), p.stderrText()};
}

// Reads the "Pages:" line of pdfinfo. When it is missing, the test is marked as failed and -1 is
// returned, a value no real page count can equal.
int pdfPages(const fs::path& pdf, const fs::path& dir) {
    ProcResult r = run("/usr/bin/pdfinfo", {pdf.string()}, dir);
    // The match points into r.out, so the result has to stay alive as long as m is read.
    std::smatch m;
    std::regex re(R"(Pages:\s+(\d+))");
    EXPECT_TRUE(std::regex_search(r.out, m, re)) << r.out << r.err;
    return m.empty() ? -1 : std::stoi(m[1]);
}

// The -layout option keeps what stands side by side on the page on one line, which the search for
// a label and its sum relies on. The "-" sends the text to stdout.
std::string pdfText(const fs::path& pdf, const fs::path& dir) {
    return run("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, dir).out;
}

// The text of every line of a page, in order, as the display list holds it.
std::string pageText(const Document& d, int page) {
    // Items of other kinds, such as QR codes, are skipped. Each text item ends in a line break, so
    // a search can span two neighbouring lines. A page that does not exist throws from at().
    std::string s;
    for (const DisplayItem& it : d.pages.at(page).items)
        if (it.kind == DisplayItem::Text)
            s += it.text.toStdString() + "\n";
    return s;
}

// Creates the GUI application before the report, so tests that use this helper need not do it. The
// file need not exist: it names the template and gives the folder in which relative file names of
// pictures and texts are looked up.
Report reportOf(const std::string& xml, const fs::path& file = "test.xml") {
    ymo::test::guiApp();
    return Report(Template::parse(xml, file));
}

}  // namespace

// 250 members over five regions, two items under every second member: page count,
// group sums, grand total and page numbers read back from the PDF, identical under
// LANG=C and a German locale; the QR code decodes to its input.
TEST(ReportPdf, MasterDetailGroupsUnderTwoLocales) {
    ymo::test::TempDir dir;
    nlohmann::json members = nlohmann::json::array(), items = nlohmann::json::array();
    // Fifty members per region: member 1 and member 50 have index 0 (R1), member 51 has index 1
    // (R2), member 250 has 249 / 50 = 4 (R5).
    std::vector<Decimal> regionSum(5);
    Decimal total, itemTotal;
    for (int i = 1; i <= 250; ++i) {
        // The amounts are whole cents, so the expected sums are exact. Member 1 gets 1.234,56 to
        // have a thousands separator to look for, member 2 gets 2025 cents, 20,25. Region R1 adds
        // up to 13.986,81 and all members to 315.036,81.
        Decimal betrag = i == 1 ? Decimal(123456, 2) : Decimal(i * 1000 + 25, 2);
        regionSum[(i - 1) / 50] = regionSum[(i - 1) / 50] + betrag;
        total = total + betrag;
        members.push_back({{"ID", i},
                           {"NAME", "Schützenausweis Nr. " + std::to_string(i)},
                           {"REGION", "R" + std::to_string((i - 1) / 50 + 1)},
                           {"BETRAG", nlohmann::json::parse(betrag.toString())}});
        // 125 even members with two items each make 250 items; odd members have none, so the
        // detail band also meets empty groups.
        if (i % 2 == 0)
            for (int k = 1; k <= 2; ++k) {
                // The value is written as text, "2.50" for member 2, and parsed as a JSON number;
                // the sum below adds the same amount as 2 * 100 + 50 = 250 cents. All items
                // together come to 31.625,00.
                items.push_back({{"MITGLIED", i},
                                 {"TEXT", "P" + std::to_string(i) + "-" + std::to_string(k)},
                                 {"DATUM", "2024-05-0" + std::to_string(k)},
                                 {"WERT", nlohmann::json::parse(std::to_string(i) + ".50")}});
                itemTotal = itemTotal + Decimal(i * 100 + 50, 2);
            }
    }
    const std::string qrText = "https://example.org/pass?nr=110001-4711";
    // The date is fixed in the data, so the "Stand" line looked for below does not change with the
    // day of the run.
    nlohmann::json data = {{"today", "2024-05-17"},
                           {"variables", {{"QRText", qrText}}},
                           {"datasets", {{"Mitglieder", members}, {"Posten", items}}}};
    ymo::text::writeFileBytes(dir / "daten.json", data.dump());

    // A German locale of our own, so the test does not depend on the machine's.
    ProcResult def =
        run("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()},
            dir.path());
    ASSERT_EQ(def.code, 0) << def.err;
    // LOCPATH makes the C library look for de_DE.UTF-8 in the test's folder, where localedef has
    // just put it.
    const std::vector<std::string> german = {"LOCPATH=" + dir.path().string(), "LC_ALL=de_DE.UTF-8",
                                             "LANG=de_DE.UTF-8"};
    // A locale that cannot be loaded would leave the program in the C locale, and the comparison
    // of both runs would then prove nothing. The decimal comma shows that the German one really
    // applies.
    ProcResult point = run("/usr/bin/locale", {"decimal_point"}, dir.path(), german);
    ASSERT_EQ(point.out, ",\n") << "the German locale is not in effect";

    std::string texts[2];
    int pages[2];
    const std::vector<std::string> envs[2] = {{"LC_ALL=C", "LANG=C"}, german};
    // Same template and same data, only the environment differs. Run 0 is the C locale, and its
    // PDF is the one examined further down.
    for (int k = 0; k < 2; ++k) {
        const fs::path pdf = dir / ("liste" + std::to_string(k) + ".pdf");
        ProcResult r = run(kBin / "YmoReport",
                           {(kSource / "tests/platform/report/data/liste.xml").string(),
                            (dir / "daten.json").string(), pdf.string()},
                           dir.path(), envs[k]);
        ASSERT_EQ(r.code, 0) << r.err;
        // The renderer must not report a name of the template as unknown.
        EXPECT_EQ(r.err.find("Unbekannt"), std::string::npos) << r.err;
        texts[k] = pdfText(pdf, dir.path());
        pages[k] = pdfPages(pdf, dir.path());
    }
    // Compares the whole text, so any number, date or line break that follows the locale shows up.
    // The checks below can then read the first text alone.
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(pages[0], pages[1]);
    const std::string& t = texts[0];
    const int n = pages[0];
    EXPECT_GT(n, 5);
    // The first page already names the total, which is known only once the last page is laid out.
    EXPECT_NE(t.find("Seite 1 von " + std::to_string(n)), std::string::npos);
    EXPECT_NE(t.find("Seite " + std::to_string(n) + " von " + std::to_string(n)),
              std::string::npos);
    // The last member, the last item, the grouped amount and the German date. "ß" and "€" do not
    // occur in the data above, so they come from the template or the formatting.
    for (const char* s : {"Schützenausweis Nr. 250", "ß", "€", "1.234,56", "Stand 17.05.2024",
                          "Posten P250-2 vom 02.05.2024"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    for (int r = 0; r < 5; ++r) {
        // The dots of the amount are escaped, 13.986,81 becoming 13\.986,81, since a bare dot
        // would match any character. The blanks allow for the column gap, and the line break at
        // the end keeps a longer number from matching.
        std::regex line("Summe Region R" + std::to_string(r + 1) + " +" +
                        std::regex_replace(regionSum[r].toGerman(), std::regex(R"(\.)"), "\\.") +
                        "\n");
        EXPECT_TRUE(std::regex_search(t, line))
            << "region " << r + 1 << " " << regionSum[r].toGerman();
    }
    EXPECT_NE(t.find("Gesamtsumme"), std::string::npos);
    EXPECT_NE(t.find(total.toGerman()), std::string::npos) << total.toGerman();
    EXPECT_NE(t.find("Posten gesamt: " + itemTotal.toGerman()), std::string::npos);

    // Every font is embedded (and has its Unicode map, which pdftotext read above).
    const std::string fonts =
        run("/usr/bin/pdffonts", {(dir / "liste0.pdf").string()}, dir.path()).out;
    // A font line has the columns embedded, subset and Unicode map, followed by the two numbers of
    // its object; groups 1 and 3 are the first and the third of them. The heading lines have no
    // such sequence and do not match.
    std::regex fontLine(R"(\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\n)");
    int fontCount = 0;
    for (std::sregex_iterator it(fonts.begin(), fonts.end(), fontLine), end; it != end; ++it) {
        ++fontCount;
        EXPECT_EQ((*it)[1], "yes") << fonts;
        EXPECT_EQ((*it)[3], "yes") << fonts;
    }
    // Without this count, a pattern that matches no line would let the loop pass unnoticed.
    EXPECT_GT(fontCount, 0) << fonts;

    // Only the first page, at 300 dpi, so that the modules of the QR code are many pixels wide.
    ProcResult ppm = run("/usr/bin/pdftoppm",
                         {"-r", "300", "-f", "1", "-l", "1", "-png", (dir / "liste0.pdf").string(),
                          (dir / "seite").string()},
                         dir.path());
    ASSERT_EQ(ppm.code, 0) << ppm.err;
    fs::path png;
    // pdftoppm appends a page number to the name, padded according to the page count, so the image
    // is found by its extension. It is the only PNG in the folder.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".png")
            png = e.path();
    // With --raw the content comes without the symbol type in front, so it can be compared as a
    // whole, line break included.
    ProcResult qr = run("/usr/bin/zbarimg", {"--raw", "-q", png.string()}, dir.path());
    EXPECT_EQ(qr.out, qrText + "\n") << qr.err;
}

// Each template has one mistake. Loading it must throw an error that carries the path, the line of
// the offending element and a word on the cause.
TEST(ReportTemplate, ErrorsNameFileAndLine) {
    ymo::test::TempDir dir;
    struct Case {
        const char* xml;
        int line;
        const char* what;
    } cases[] = {
        {"<report>\n<page>\n<title height=\"x\"/>\n</page>\n</report>", 3, "keine Zahl"},
        {"<report>\n<page>\n<data dataset=\"A\">\n</data>\n</page>\n</report>", 3, "<row>"},
        {"<report>\n<page>\n<title height=\"5\">\n<circle w=\"1\" "
         "h=\"1\"/>\n</title></page>\n</report>",
         4, "unbekanntes Objekt"},
        {"<report>\n<page>\n<title height=\"5\">\n<text w=\"1\" h=\"1\" align=\"mitte\"/>\n</title>"
         "</page>\n</report>",
         4, "align"},
        {"<report>\n<page>\n<title height=\"5\">\n<text w=\"1\"", 4, "kein gültiges XML"},
        {"<report>\n</report>", 1, "keine <page>"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "vorlage.xml";
        // Every case overwrites the same file, so the path in the message is the same each time.
        ymo::text::writeFileBytes(file, c.xml);
        try {
            Template::load(file);
            // Reached only when the faulty template was accepted.
            ADD_FAILURE() << c.xml;
        } catch (const TemplateError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
            // The colon belongs to the search: without it, "Zeile 3" would also be found in "Zeile
            // 30".
            EXPECT_NE(msg.find("Zeile " + std::to_string(c.line) + ":"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.what), std::string::npos) << msg;
        }
    }
    // A file that does not exist raises the same exception type as a faulty one, so a caller needs
    // one handler for both.
    EXPECT_THROW(Template::load(dir / "fehlt.xml"), TemplateError);
}

// Formatting depends on the type of the value and on the format text.
TEST(ReportFormat, GermanWhateverTheLocale) {
    // Decimal takes the digits and the number of decimals: 1234567 with 3 is 1234.567, which "n2"
    // rounds to 1.234,57. Without a format an integer is left ungrouped, and "n0" groups it. "d"
    // drops the time of a timestamp and also reads an ISO date given as text. A null stays empty
    // even with a number format.
    struct Case {
        Value v;
        const char* fmt;
        const char* want;
    } cases[] = {
        {Decimal(123456, 2), "", "1.234,56"},
        {Decimal(-5, 1), "", "-0,5"},
        {Decimal(1234567, 3), "n2", "1.234,57"},
        {Value(1234567), "", "1234567"},
        {Value(1234567), "n0", "1.234.567"},
        {Value(12.5), "money", "12,50 €"},
        {ymo::db::Date{2024, 2, 9}, "", "09.02.2024"},
        {ymo::db::Timestamp{{2024, 2, 9}, {8, 5, 0, 0}}, "d", "09.02.2024"},
        {Value("2024-12-31"), "d", "31.12.2024"},
        {Value(true), "", "Ja"},
        {Value(), "n2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatValue(c.v, c.fmt), c.want) << c.want;
}

TEST(ReportLayout, DataSourcesVariablesVisibilityAndUnknownNames) {
    // The first line writes the source and its fields in other cases than their registration
    // below, so it resolves only if case is ignored. The last line has a plain name, a field of a
    // known source and a field of a source that does not exist.
    Report r = reportOf(R"(<report><page>
      <title height="30">
        <text x="0" y="0" w="100" h="5">[ADR.absenderzeile] / [Adr.ANSCHRIFTNAME]</text>
        <text x="0" y="5" w="100" h="5">Paket [SepaPaketNr]</text>
        <text x="0" y="10" w="100" h="5" visible="false" name="Versteckt">unsichtbar</text>
        <text x="0" y="15" w="100" h="5" printIf="[Zeigen]">bedingt</text>
        <text x="0" y="20" w="100" h="5">[Fehlt] [ADR.NICHTDA] [NIEMAND.X]</text>
      </title></page></report>)");
    // Filled by the callback below, so the test can see which fields the engine really fetches.
    std::vector<std::string> asked;
    // One record; the callback is given the field name in upper case, whatever the template or the
    // list here wrote.
    UserDataSource adr({"Absenderzeile", "AnschriftName"}, 1,
                       [&](std::size_t, const std::string& f) {
                           asked.push_back(f);
                           return Value(f == "ABSENDERZEILE" ? "Absender" : "Empfänger");
                       });
    r.addDataSource("Adr", adr);
    // Asked for variables that were not set; an empty optional means that the provider does not
    // know the name either. The name arrives in upper case as well.
    r.setVariableProvider([](const std::string& name) -> std::optional<Value> {
        if (name == "SEPAPAKETNR")
            return Value(42);
        return std::nullopt;
    });
    // Zero counts as false, so the printIf text is left out.
    r.setVariable("Zeigen", Value(0));
    Document d = r.prepare();
    std::string t = pageText(d, 0);
    EXPECT_NE(t.find("Absender / Empfänger"), std::string::npos) << t;
    EXPECT_NE(t.find("Paket 42"), std::string::npos);
    EXPECT_EQ(t.find("unsichtbar"), std::string::npos);
    EXPECT_EQ(t.find("bedingt"), std::string::npos);
    // Each field is fetched once. ADR.NICHTDA is not in the field list, so the callback is never
    // asked for it.
    EXPECT_EQ(asked, (std::vector<std::string>{"ABSENDERZEILE", "ANSCHRIFTNAME"}));
    // Unknown names are collected in upper case and do not stop the report. Fields keep the name
    // of their source in front.
    EXPECT_EQ(r.unknownNames(), (std::set<std::string>{"FEHLT", "ADR.NICHTDA", "NIEMAND.X"}));

    // The service may switch an object on and give it its text.
    r.tpl().findObject("versteckt")->visible = true;
    // The same report is prepared a second time after the changes. The object is found although
    // its name is written with a capital in the template, and the text "ja" counts as true.
    r.setVariable("Zeigen", Value("ja"));
    t = pageText(r.prepare(), 0);
    EXPECT_NE(t.find("unsichtbar"), std::string::npos);
    EXPECT_NE(t.find("bedingt"), std::string::npos);
}

TEST(ReportLayout, StretchNewPagePerRecordAndMemoFromFile) {
    ymo::test::TempDir dir;
    // Windows text as the direct-debit run writes it.
    ymo::text::writeFileBytes(dir / "protokoll.txt", "Zeile 1 \xe4\xf6\xfc\r\nZeile 2\r\n");
    // A5 paper, and a title whose text comes from a file named without a folder. The row holds the
    // same field twice, once stretching and once fixed, for comparison.
    ymo::text::writeFileBytes(dir / "v.xml", R"(<report><page paper="A5" top="10" bottom="10">
      <title height="10">
        <text x="0" y="0" w="100" h="4" stretch="true" file="protokoll.txt" encoding="cp1252"/>
      </title>
      <data dataset="A" newPage="true">
        <row height="5">
          <text x="0" y="0" w="30" h="5" stretch="true">[A.T]</text>
          <text x="0" y="0" w="30" h="5" frame="a">[A.T]</text>
        </row>
      </data></page></report>)");
    // The template is loaded from disk here instead of going through reportOf, so the application
    // has to be created by hand.
    ymo::test::guiApp();
    Report r(Template::load(dir / "v.xml"));
    // Forty words, Wort0 to Wort39, 270 characters in all: far more than one line of a box 30 mm
    // wide can take.
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "Wort" + std::to_string(i) + " ";
    // One page per record, hence three pages; the title shares the first page with the first
    // record.
    ListSource a({"T"}, {{Value("kurz")}, {Value(longText)}, {Value("drei")}});
    r.addDataSource("A", a);
    Document d = r.prepare();
    EXPECT_EQ(d.setup.paper, "A5");
    // A5 upright is 148 mm wide.
    EXPECT_DOUBLE_EQ(d.setup.width, 148);
    ASSERT_EQ(d.pages.size(), 3u);
    // The three cp1252 bytes must arrive as äöü, and the carriage return must be gone: left in
    // place, it would stand between "äöü" and the line break and the search would fail.
    EXPECT_NE(pageText(d, 0).find("Zeile 1 äöü\nZeile 2"), std::string::npos) << pageText(d, 0);
    // The stretched box shows every word over several lines; the fixed one only
    // what fits in its height.
    const std::string p2 = pageText(d, 1);
    EXPECT_NE(p2.find("Wort39"), std::string::npos);
    // Every text item is one printed line, so this counts the lines of both boxes together.
    int lines = 0;
    for (const DisplayItem& it : d.pages[1].items)
        lines += it.kind == DisplayItem::Text;
    EXPECT_GT(lines, 8);
    EXPECT_NE(pageText(d, 2).find("drei"), std::string::npos);
}

TEST(ReportLayout, HtmlSubsetDropsWhatCouldFetchFiles) {
    // The markup inside <html> is part of the template itself: two tags that may stay and an image
    // that names a local file.
    Report r = reportOf(R"(<report><page><title height="20">
      <html x="0" y="0" w="100" h="10"><b>fett</b> und <img src="/etc/passwd"/><i>kursiv</i></html>
      </title></page></report>)");
    Document d = r.prepare();
    ASSERT_FALSE(d.pages[0].items.empty());
    // An HTML object reaches the display list as one item whose text is the remaining markup, so
    // the filter can be checked before anything is drawn.
    const QString html = d.pages[0].items[0].text;
    EXPECT_TRUE(html.contains("<b>fett</b>"));
    EXPECT_TRUE(html.contains("<i>kursiv</i>"));
    EXPECT_FALSE(html.contains("img"));
}

// A QR symbol of a stated size: drawn exactly that size (larger than the text needs
// is allowed), nothing for a size no symbol has; Latin-1 text takes one byte per
// character, so "ß" x 17 still fits the smallest symbol.
TEST(ReportQr, StatedSizeAndLatin1Bytes) {
    // The attributes are pasted into the <qr> tag as they stand. QR symbols have 21, 25, 29 and so
    // on modules per side, in steps of four, so 22 does not exist. The size may also come from a
    // variable.
    struct Fall {
        const char* text;
        const char* attrs;
        int width;  // 0: no symbol
    } faelle[] = {
        {"ABC", "", 21},
        {"ABC", R"(modules="29")", 29},
        {"ABC", R"(modules="[Module]")", 25},
        {"ABC", R"(modules="0")", 0},
        {"ABC", R"(modules="22")", 0},
        {"ßßßßßßßßßßßßßßßßß", R"(level="L" encoding="latin1" modules="21")", 21},
        // As UTF-8 the same text takes 34 bytes: too many for 21 modules.
        {"ßßßßßßßßßßßßßßßßß", R"(level="L" modules="21")", 0},
    };
    for (const auto& f : faelle) {
        // For the second case this gives a <qr> element with modules="29" and the content ABC.
        Report r = reportOf(
            std::string(R"(<report><page><title height="30"><qr x="0" y="0" w="20" h="20" )") +
            f.attrs + ">" + f.text + "</qr></title></page></report>");
        // Set in every round, though only the case with [Module] reads it; 25 is its expected
        // width.
        r.setVariable("Module", Value(25));
        Document d = r.prepare();
        // Stays 0 when the page holds no QR item, which is what the cases without a symbol expect.
        int width = 0;
        for (const auto& it : d.pages[0].items)
            if (it.kind == DisplayItem::QrCode)
                width = it.qrWidth;
        EXPECT_EQ(width, f.width) << f.text << " " << f.attrs;
    }
}

// A renderer killed at any moment leaves the earlier PDF or the complete new one.
TEST(ReportPdf, KilledWriterLeavesOldOrNewFile) {
    ymo::test::TempDir dir;
    // With 3,000 rows the renderer has enough to do for the delays below to strike at different
    // stages of its work.
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 1; i <= 3000; ++i)
        rows.push_back(
            {{"ID", i}, {"NAME", "Zeile " + std::to_string(i)}, {"REGION", "R"}, {"BETRAG", 1.5}});
    ymo::text::writeFileBytes(dir / "daten.json",
                              nlohmann::json{{"datasets", {{"Mitglieder", rows}}}}.dump());
    const std::vector<std::string> args = {
        (kSource / "tests/platform/report/data/liste.xml").string(), (dir / "daten.json").string(),
        (dir / "out.pdf").string()};
    // An undisturbed run first: it proves that the input is fine and gives the page count that a
    // complete file must have.
    ProcResult full = run(kBin / "YmoReport", args, dir.path());
    ASSERT_EQ(full.code, 0) << full.err;
    const int pages = pdfPages(dir / "out.pdf", dir.path());
    // Not a PDF at all, so neither a half-written file nor a mixture can pass for one of the two
    // permitted states.
    const std::string old = "alte Datei";
    // From a kill right after the start up to 450 ms. On a fast machine the later ones may find
    // the renderer already done, in which case the new file has to be complete.
    for (int delay : {0, 20, 60, 120, 200, 300, 450}) {
        ymo::text::writeFileBytes(dir / "out.pdf", old);
        ymo::test::ChildProcess p(kBin / "YmoReport", args, dir.path(), dir.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        p.kill();
        // The process must be gone before the file is read, or it could still change it.
        p.wait();
        const std::string now = ymo::text::readFileBytes(dir / "out.pdf");
        // An unchanged file is a permitted result and needs no further check. Anything else must
        // be a whole PDF with all its pages.
        if (now != old) {
            EXPECT_EQ(pdfPages(dir / "out.pdf", dir.path()), pages) << "after " << delay << " ms";
            // The last six bytes are the end mark and a line break; the five before the break are
            // compared.
            EXPECT_EQ(now.substr(now.size() - 6, 5), "%%EOF") << "after " << delay << " ms";
        }
    }
}

namespace {

// The checksum PNG puts at the end of each chunk, computed bit by bit without a table. With
// correct sums the image is well-formed up to its size, so a reader is not stopped earlier by a
// damaged chunk.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        // Eight steps per byte, lowest bit first. 0 - 1 has all bits set and lets the polynomial
        // through, 0 - 0 lets nothing through: c = 2 becomes 1, while c = 1 becomes 0xedb88320.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A PNG whose header claims 30000 x 30000 pixels: more than an image may take.
std::string riesenPng() {
    // PNG stores numbers with the highest byte first: 30000 is 0x7530 and becomes the bytes 00 00
    // 75 30.
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length counts the data only, whereas the checksum covers the type and the data.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be(static_cast<std::uint32_t>(data.size())) + type + data + be(crc32(type + data));
    };
    // Thirteen bytes: width, height, 8 bits per channel, colour type 6 (RGBA), then compression,
    // filter and interlace at 0. At four bytes a pixel the claimed size would need 3.6 GB,
    // although the file itself is tiny.
    std::string ihdr = be(30000) + be(30000) + std::string{8, 6, 0, 0, 0};
    // The lengths are given explicitly because the image data contains zero bytes, at which a
    // plain C string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

}  // namespace

// What a printed page must carry, each case read back from its PDF: a stretched text
// of 105,000 characters goes on over the pages with every line; names in Chinese,
// Japanese, Korean and with emoji print as letters from embedded fonts; "fi" and "ff"
// stay two letters in the text layer; an image that cannot be loaded is named in a
// German message; the birthday list's row grows with a long name.
TEST(ReportPdf, LongTextsForeignScriptsLigaturesImagesAndGrowingRows) {
    // Each block below uses file names of its own in this one folder.
    ymo::test::TempDir dir;
    ymo::test::guiApp();
    // Lays the report out and writes the PDF within the test process. The report is taken by
    // reference because the caller reads its warnings afterwards.
    auto pdfOf = [&](Report& r, const std::string& name) {
        const fs::path pdf = dir / name;
        writePdf(r.prepare(), pdf);
        return pdf;
    };

    {  // 3,000 lines of 35 characters in one stretching text object.
        std::string lang;
        for (int i = 1; i <= 3000; ++i) {
            // The four-digit number makes every line unique and 35 characters long, line break
            // included.
            char zeile[64];
            std::snprintf(zeile, sizeof zeile, "Zeile %04d des langen Textes .....\n", i);
            lang += zeile;
        }
        // 3,000 * 35 = 105,000. Stops the test if the line format is changed without the counts
        // that rest on it.
        ASSERT_EQ(lang.size(), 105000u);
        // One record with one text that is far taller than a page: the row cannot simply move to
        // the next page but has to be divided. Title, footer and summary show that the bands
        // around it keep their places.
        Report r = reportOf(R"(<report><page><title height="10">
            <text x="0" y="0" w="100" h="5">Kopf</text></title>
            <pageFooter height="6"><text x="0" y="0" w="100" h="5">Seite [Page]</text></pageFooter>
            <data dataset="T"><row height="5">
              <text x="0" y="0" w="180" h="5" stretch="true">[T.TEXT]</text>
            </row></data>
            <summary height="6"><text x="0" y="0" w="100" h="5">Ende der Liste</text></summary>
            </page></report>)");
        ListSource t({"TEXT"}, {{Value(lang)}});
        r.addDataSource("T", t);
        const fs::path pdf = pdfOf(r, "lang.pdf");
        const std::string text = run("/usr/bin/pdftotext", {pdf.string(), "-"}, dir.path()).out;
        std::regex zeile(R"(Zeile (\d{4}) des langen Textes)");
        // A set, so the size counts different line numbers. Together with the highest number,
        // 3000, it shows that no line was lost at a page break.
        std::set<int> gesehen;
        for (std::sregex_iterator it(text.begin(), text.end(), zeile), end; it != end; ++it)
            gesehen.insert(std::stoi((*it)[1]));
        EXPECT_EQ(gesehen.size(), 3000u);
        EXPECT_EQ(*gesehen.rbegin(), 3000);
        const int seiten = pdfPages(pdf, dir.path());
        EXPECT_GT(seiten, 40);
        // The footer of the last page carries the full page count, so the numbering went on
        // through the divided row.
        EXPECT_NE(text.find("Seite " + std::to_string(seiten)), std::string::npos);
        // The summary still follows after the long text has ended.
        EXPECT_NE(text.find("Ende der Liste"), std::string::npos);

        // The same text read from a file into the title, as the direct-debit protocol
        // prints the converter's result: every line, the page header on the later pages.
        ymo::text::writeFileBytes(dir / "ergebnis.txt", lang);
        // protokoll.xml is never written; its path only tells the engine in which folder to find
        // ergebnis.txt. Here the title band is the one that has to be divided, and there is no
        // data band at all.
        Report p = reportOf(R"(<report><page><title height="20">
            <text x="0" y="0" w="100" h="5">Protokoll</text>
            <text x="0" y="8" w="180" h="5" stretch="true" file="ergebnis.txt"/></title>
            <pageHeader height="6"><text x="0" y="0" w="100" h="5">Kopfzeile</text></pageHeader>
            <pageFooter height="6"><text x="0" y="0" w="100" h="5">Seite [Page]</text></pageFooter>
            </page></report>)",
                            dir / "protokoll.xml");
        const fs::path ppdf = pdfOf(p, "protokoll.pdf");
        const std::string ptext = run("/usr/bin/pdftotext", {ppdf.string(), "-"}, dir.path()).out;
        // The set still holds the numbers of the first PDF; without clearing it, the check below
        // would pass whatever the second one contains.
        gesehen.clear();
        for (std::sregex_iterator it(ptext.begin(), ptext.end(), zeile), end; it != end; ++it)
            gesehen.insert(std::stoi((*it)[1]));
        EXPECT_EQ(gesehen.size(), 3000u);
        const int pseiten = pdfPages(ppdf, dir.path());
        EXPECT_GT(pseiten, 40);
        // Counts every occurrence in the text, starting again one byte after each hit.
        std::size_t koepfe = 0;
        for (std::size_t at = ptext.find("Kopfzeile"); at != std::string::npos;
             at = ptext.find("Kopfzeile", at + 1))
            ++koepfe;
        // One header fewer than pages: the first page starts with the title and has no page
        // header.
        EXPECT_EQ(koepfe, std::size_t(pseiten - 1));
        EXPECT_NE(ptext.find("Seite " + std::to_string(pseiten)), std::string::npos);
    }

    {  // Scripts beyond Latin, ligatures, and an image that cannot be loaded.
        // This file exists and is refused for its claimed size; fehlt.png is never created. Both
        // ways of failing are thus covered.
        ymo::text::writeFileBytes(dir / "riesig.png", riesenPng());
        // Three lines of text for three font questions, then the two pictures side by side.
        Report r = reportOf(R"(<report><page><title height="60">
            <text x="0" y="0" w="180" h="6">王小明 山田太郎 김민준</text>
            <text x="0" y="8" w="180" h="6">Grüße 😀 👍</text>
            <text x="0" y="16" w="180" h="6">Pfisterer Schiffahrt Offizier fließend</text>
            <picture x="0" y="24" w="30" h="30" file="riesig.png"/>
            <picture x="40" y="24" w="30" h="30" file="fehlt.png"/>
            </title></page></report>)",
                            dir / "bild.xml");
        const fs::path pdf = pdfOf(r, "schriften.pdf");
        const std::string text = run("/usr/bin/pdftotext", {pdf.string(), "-"}, dir.path()).out;
        // The emoji are drawn from the embedded Symbola (checked below); the text layer
        // Qt writes maps only characters of the basic plane back, so pdftotext cannot
        // name them.
        for (const char* s : {"王小明", "山田太郎", "김민준", "Grüße", "Pfisterer", "Schiffahrt",
                              "Offizier", "fließend"})
            EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        // Each script needs a font that has it: the Latin text, the East Asian names and the emoji
        // are expected from three different ones.
        const std::string fonts = run("/usr/bin/pdffonts", {pdf.string()}, dir.path()).out;
        for (const char* f : {"DejaVuSans", "WenQuanYiZenHei", "Symbola"})
            EXPECT_NE(fonts.find(f), std::string::npos) << f << "\n" << fonts;
        // The same columns as in the first test; only the first, embedded, is looked at here.
        std::regex fontLine(R"(\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\n)");
        for (std::sregex_iterator it(fonts.begin(), fonts.end(), fontLine), end; it != end; ++it)
            EXPECT_EQ((*it)[1], "yes") << "every font embedded\n" << fonts;
        // One warning per picture, in the order of the template. The count is asserted because the
        // lines below index the list.
        ASSERT_EQ(r.warnings().size(), 2u);
        // The whole sentence is compared, with the full path although the template gives only the
        // bare file name.
        EXPECT_EQ(r.warnings()[0], "Das Bild \"" + (dir / "riesig.png").string() +
                                       "\" konnte nicht geladen werden (fehlt, ist beschädigt "
                                       "oder zu groß); es fehlt im Ausdruck.");
        EXPECT_NE(r.warnings()[1].find((dir / "fehlt.png").string()), std::string::npos);
    }

    {  // The shipped birthday list: a long name wraps and its row grows.
        // The sources must be registered under the names this template uses, frxVerein and
        // frxGeburtstagsListe.
        Report r(Template::load(kSource / "client/frReports/rfGeburtstagsListe.xml"));
        ListSource verein({"VEREINNR", "VEREINNAME"}, {{Value(110001), Value("SG Isartal")}});
        // Sixty rows with the same long double names, told apart by a number at the end of each
        // name.
        std::vector<std::vector<Value>> zeilen;
        for (int i = 0; i < 60; ++i)
            zeilen.push_back({Value(50), Value(""),
                              Value("Brückner-Hofstätter" + std::to_string(10000 + i)),
                              Value("Maximiliane-Theresa" + std::to_string(i)),
                              Value(ymo::db::Date{1974, 3, 1}), Value("Lange Straße 1"), Value("D"),
                              Value("80331"), Value("München"), Value("089 1"), Value("0170 1")});
        // The columns are matched to the values by position, so this list and the rows built above
        // must keep the same order. The rows are moved and not usable afterwards.
        ListSource liste({"ALTER", "TITEL", "NAMEN", "VORNAME", "GEBURTSDATUM", "STRASSE",
                          "LANDESKENNZEICHEN", "PLZ", "ORT", "TELEFON", "MOBIL"},
                         std::move(zeilen));
        r.addDataSource("frxVerein", verein);
        r.addDataSource("frxGeburtstagsListe", liste);
        const fs::path pdf = pdfOf(r, "geburtstage.pdf");
        const std::string text = run("/usr/bin/pdftotext", {pdf.string(), "-"}, dir.path()).out;
        // The number closes the first name, so a name cut off at its end is not found.
        for (int i = 0; i < 60; ++i)
            EXPECT_NE(text.find("Maximiliane-Theresa" + std::to_string(i)), std::string::npos)
                << i << "\n"
                << text;
    }
}

// The wizard's summary through the shipped template: a formatted text of 100,000
// characters in one record goes on over the pages, and pdftotext reads every word back
// once, in order, between the lines before and after it.
TEST(ReportPdf, FormattedTextTallerThanPagesGoesOnWithEveryWord) {
    // The data is rendered by the command-line program first and by the engine within the test
    // afterwards.
    ymo::test::TempDir dir;
    std::string html = "<p>";
    int words = 0;
    // Grows until the markup, not the visible text, reaches 100,000 bytes. The words are numbered
    // from 1 without gaps, which the order check below needs.
    while (html.size() < 100000) {
        char w[16];
        std::snprintf(w, sizeof w, "Wort%05d", ++words);
        // Every 7th word is bold and every 11th italic; the first rule wins, so word 77 is bold.
        // Changes of style in mid-line must not lose or join words.
        html += words % 7 == 0    ? std::string("<b>") + w + "</b> "
                : words % 11 == 0 ? std::string("<i>") + w + "</i> "
                                  : std::string(w) + " ";
        // A new paragraph after 60 words, a line break after 97; word 5820, a multiple of both,
        // gets only the paragraph.
        if (words % 60 == 0)
            html += "</p><p>";
        else if (words % 97 == 0)
            html += "<br>";
    }
    html += "</p>";
    // Three records: a heading, the long text and a closing line, so that both ends of the long
    // one have a neighbour.
    nlohmann::json rows = nlohmann::json::array(
        {{{"RTFText", "<b>Zusammenfassung</b>"}}, {{"RTFText", html}}, {{"RTFText", "Ende"}}});
    ymo::text::writeFileBytes(dir / "daten.json",
                              nlohmann::json{{"datasets", {{"frxRTFPrint", rows}}}}.dump());
    const fs::path pdf = dir / "rtf.pdf";
    ProcResult r = run(kBin / "YmoReport",
                       {(kSource / "client/frReports/rfRTFPrint.xml").string(),
                        (dir / "daten.json").string(), pdf.string()},
                       dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    // Not a single line on stderr, so the template and the data fit together without a warning.
    EXPECT_EQ(r.err, "");

    const std::string text = run("/usr/bin/pdftotext", {pdf.string(), "-"}, dir.path()).out;
    std::regex wort(R"(Wort(\d{5}))");
    // Each word found must carry the next number. Every mismatch is counted, but only the first
    // five are reported, since one lost word shifts all that follow.
    int expected = 0, wrong = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), wort), end; it != end; ++it)
        if (std::stoi((*it)[1]) != ++expected && wrong++ < 5)
            ADD_FAILURE() << "word " << (*it)[0] << " where Wort" << expected << " belongs";
    // By now this is the number of words found. Equal to the number written and without a
    // mismatch, it rules out lost, doubled and swapped words alike.
    EXPECT_EQ(expected, words);
    EXPECT_EQ(wrong, 0);
    // Start of the first and of the last word; the neighbouring records have to lie outside this
    // range.
    const auto first = text.find("Wort00001"), last = text.rfind("Wort");
    EXPECT_LT(text.find("Zusammenfassung"), first);
    EXPECT_GT(text.find("Ende", last), last);
    const int seiten = pdfPages(pdf, dir.path());
    EXPECT_GT(seiten, 10);
    EXPECT_NE(text.find("Seite " + std::to_string(seiten) + " von " + std::to_string(seiten)),
              std::string::npos);

    // The preview draws the pieces too: a later page's image carries ink.
    ymo::test::guiApp();
    // A report of its own with just the long record, built in this process because the page image
    // is drawn from a Document.
    Report r2(Template::load(kSource / "client/frReports/rfRTFPrint.xml"));
    ListSource quelle({"RTFText"}, {{Value(html)}});
    r2.addDataSource("frxRTFPrint", quelle);
    const Document d = r2.prepare();
    ASSERT_GT(d.pages.size(), 4u);
    // Index 3 is the fourth page, well inside the long text, so it can only show a continued
    // piece.
    const QImage bild = renderPageImage(d, 3, 400);
    // Counts pixels darker than middle grey; a blank page would have none.
    int dunkel = 0;
    for (int y = 0; y < bild.height(); ++y)
        for (int x = 0; x < bild.width(); ++x)
            dunkel += qGray(bild.pixel(x, y)) < 128;
    EXPECT_GT(dunkel, 2000);
}

// The command-line renderer names each image it left out, in the client's German
// words, and writes nothing in English beside them.
TEST(ReportTool, ToldInGermanWhatItLeftOut) {
    // The counterpart of the picture check above, this time through the program's stderr.
    ymo::test::TempDir dir;
    ymo::text::writeFileBytes(dir / "riesig.png", riesenPng());
    ymo::text::writeFileBytes(dir / "bild.xml", R"(<report><page><title height="40">
        <text x="0" y="0" w="100" h="6">Mit Bildern</text>
        <picture x="0" y="8" w="30" h="30" file="riesig.png"/>
        <picture x="40" y="8" w="30" h="30" file="fehlt.png"/>
        </title></page></report>)");
    // The template has no data band, so an empty object is enough as input.
    ymo::text::writeFileBytes(dir / "leer.json", "{}");
    ProcResult r = run(
        kBin / "YmoReport",
        {(dir / "bild.xml").string(), (dir / "leer.json").string(), (dir / "bild.pdf").string()},
        dir.path());
    // Pictures that were left out do not make the run fail; the exit code stays 0.
    ASSERT_EQ(r.code, 0) << r.err;
    auto gesagt = [&](const char* datei) {
        return "Das Bild \"" + (dir / datei).string() +
               "\" konnte nicht geladen werden (fehlt, ist beschädigt oder zu groß); es fehlt "
               "im Ausdruck.\n";
    };
    // Compared as a whole: one line per picture in the order of the template, and nothing before,
    // between or after them, such as a message of the image library.
    EXPECT_EQ(r.err, gesagt("riesig.png") + gesagt("fehlt.png"));
    // The rest of the page is printed all the same.
    EXPECT_NE(pdfText(dir / "bild.pdf", dir.path()).find("Mit Bildern"), std::string::npos);
}
