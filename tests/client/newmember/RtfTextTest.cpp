// The help texts' RTF as the wizard shows it: the subset it needs, the rest skipped,
// broken text no help at all.

#include <gtest/gtest.h>

#include "client/newmember/RtfText.h"

namespace ymo::client::neumitglied {
namespace {

// Feeds RTF strings to RtfNachText and compares the plain text it returns. Font, colour, picture
// and \* groups leave no trace, \par and \tab become line break and tab, and the last \par leaves
// no newline at the end.
TEST(RtfTextTest, ReadsTheSubsetAndSkipsTheRest) {
    struct C {
        const char* rtf;
        const char* text;
    };
    const std::vector<C> faelle = {
        {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Tahoma;}}{\\colortbl ;\\red255\\green0\\blue0;}"
         "\\viewkind4\\uc1\\pard\\f0\\fs16 Bitte den \\b Vornamen\\b0  eingeben.\\par\r\n"
         "Zweite Zeile\\tab mit Tab\\par\r\n}",
         "Bitte den Vornamen eingeben.\nZweite Zeile\tmit Tab"},
        {"{\\rtf1\\ansi Gr\\'fc\\'dfe aus M\\'fcnchen \\'80}", "Grüße aus München €"},
        {"{\\rtf1\\ansi\\uc1 Stra\\u223?e {\\*\\generator Riched20;}und \\{Klammern\\}}",
         "Straße und {Klammern}"},
        {"{\\rtf1 unbekannt \\foobar42 bleibt\\~da}", "unbekannt bleibt\u00a0da"},
        {"{\\rtf1{\\pict\\wmetafile8 0102ABCD}Bild weg}", "Bild weg"},
    };
    for (const auto& f : faelle) {
        const auto t = RtfNachText(f.rtf);
        ASSERT_TRUE(t) << f.rtf;
        EXPECT_EQ(*t, f.text);
    }
    // Each is broken in its own way: empty, no RTF header, a group left open, one closing brace
    // too many, and \'g1, where g is no hex digit.
    for (const char* kaputt : {"", "Kein RTF", "{\\rtf1 offen", "{\\rtf1 a}}", "{\\rtf1 \\'g1}"})
        EXPECT_FALSE(RtfNachText(kaputt)) << kaputt;
}

}  // namespace
}  // namespace ymo::client::neumitglied
