// The history-text pattern of the older program, as a table of texts and matches.

#include <gtest/gtest.h>

#include "client/legacyimport/HistoryParser.h"

using namespace ymo::client::importdorv;

namespace {

// One row of the table. unmatched defaults to 0, so a row that leaves it out also demands that no
// piece of its text was left over.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> entries;  // date, field, old, new
    size_t unmatched = 0;
};

TEST(HistoryParser, TableOfEntries) {
    // Longer than the 255 characters used in the cutting test below, to show that the parser
    // itself keeps a value whole.
    const std::string lang(320, 'x');
    // Two blanks must stand before "neu:". In the row with an empty old value there are three
    // after "-alt:": one belongs to the label and two separate, so nothing remains for the value.
    // A value cannot contain a colon either: "Kader: nein" makes its entry unmatched, yet the
    // entry on the next line is still found.
    const Case cases[] = {
        {"zwei Leerzeichen",
         "12.03.2010: Feld Name -alt: Maier  neu: Meier",
         {{"12.03.2010", "Name", "Maier", "Meier"}}},
        {"ein Leerzeichen", "12.03.2010: Feld Name -alt: Weishaupt neu: Weißhaupt", {}, 1},
        // Three blanks: the old value keeps one, the two before "neu:" separate.
        {"drei Leerzeichen",
         "07.07.2007: Feld Name -alt: Grösser   neu: Größer",
         {{"07.07.2007", "Name", "Grösser ", "Größer"}}},
        {"leerer alter Wert",
         "15.09.2014: Feld Geburtsdatum -alt:   neu: 01.12.2008",
         {{"15.09.2014", "Geburtsdatum", "", "01.12.2008"}}},
        {"drei Einträge",
         "05.02.2008: Feld Strasse -alt: Lindenweg 3  neu: Am Kirchberg 12\r\n05.02.2008: Feld "
         "PLZ -alt: 88888  neu: 88889\r\n05.02.2008: Feld Ort -alt: Musterbach  neu: "
         "Beispielstadt",
         {{"05.02.2008", "Strasse", "Lindenweg 3", "Am Kirchberg 12"},
          {"05.02.2008", "PLZ", "88888", "88889"},
          {"05.02.2008", "Ort", "Musterbach", "Beispielstadt"}}},
        // Without a line break the second entry becomes part of the first's new value.
        {"zwei ohne Zeilenumbruch",
         "01.02.2011: Feld Strasse -alt: Hauptstr. 1  neu: Hauptstr. 10 02.02.2011: Feld "
         "Vorname -alt: Diter  neu: Dieter",
         {{"01.02.2011", "Strasse", "Hauptstr. 1", "Hauptstr. 10 02.02.2011"}},
         1},
        {"Wert mit Doppelpunkt",
         "20.05.2015: Feld Bemerkung -alt: Kader: nein  neu: Kader: ja\r\n21.05.2015: Feld Ort "
         "-alt: Musterbach  neu: Beispielstadt",
         {{"21.05.2015", "Ort", "Musterbach", "Beispielstadt"}},
         1},
        {"BTK_Verein",
         "18.06.2016: Feld BTK_Verein -alt: 1  neu: 5",
         {{"18.06.2016", "BTK_Verein", "1", "5"}}},
        {"NAME",
         "03.04.2012: Feld NAME -alt: Voßberg  neu: Vossberg",
         {{"03.04.2012", "NAME", "Voßberg", "Vossberg"}}},
        {"320 Zeichen",
         "05.04.2012: Feld Bemerkung -alt: alt  neu: " + lang,
         {{"05.04.2012", "Bemerkung", "alt", lang}}},
        {"leer", "", {}},
    };
    for (const auto& c : cases) {
        auto p = parseHistory(c.text);
        // Must be an ASSERT, since the loop below indexes p.entries by the expected count. A wrong
        // count ends the whole test, so later rows are not tried.
        ASSERT_EQ(p.entries.size(), c.entries.size()) << c.name;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const auto& e = p.entries[i];
            // The extra parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ((std::vector<std::string>{e.date, e.field, e.oldValue, e.newValue}),
                      c.entries[i])
                << c.name;
        }
        EXPECT_EQ(p.unmatched.size(), c.unmatched) << c.name;
    }
}

TEST(HistoryParser, WholeEntryIsCutToCharactersNotBytes) {
    auto p = parseHistory("05.04.2012: Feld Bemerkung -alt: alt  neu: " + std::string(300, 'x'));
    ASSERT_EQ(p.entries.size(), 1u);
    // The entry is plain ASCII, so size() in bytes equals the number of characters here. The next
    // check uses umlauts of two bytes each in UTF-8: two characters are four bytes, and a cut
    // after two bytes would leave only "Ä".
    EXPECT_EQ(firstChars(p.entries[0].whole, 255).size(), 255u);
    EXPECT_EQ(firstChars("ÄÖÜß", 2), "ÄÖ");
}

TEST(HistoryParser, GermanDates) {
    // Day and month are both below 13, so swapping them would show as 2012-03-04.
    EXPECT_EQ(parseGermanDate("03.04.2012")->toIso(), "2012-04-03");
    // Days missing from the calendar, empty text, single digits without a leading zero and letters
    // all give an empty optional.
    for (const char* bad : {"31.04.2015", "31.02.1971", "", "1.1.2000", "aa.bb.cccc"})
        EXPECT_FALSE(parseGermanDate(bad).has_value()) << bad;
}

}  // namespace
