// F_SOUNDEX and F_GSOUNDEX: the client's twins against the schema's PSQL functions,
// and the codes themselves on names whose codes are known.

#include "client/core/Phonetics.h"

#include <gtest/gtest.h>

#include "client/core/NameFolding.h"
#include "tests/client/core/schema/SchemaTestSupport.h"

namespace ymo::client::test {
namespace {

struct Known {
    const char* name;
    const char* soundex;
    const char* gsoundex;
};

TEST(Phonetics, KnownCodes) {
    const Known cases[] = {
        {"Meier", "M6000", "MAYR"},
        {"Meyer", "M6000", "MAYR"},
        {"Maier", "M6000", "MAYR"},
        {"Mayer", "M6000", "MAYR"},
        {"Schmidt", "S2530", "CMYD"},
        {"Schmitt", "S2530", "CMYD"},
        {"Mueller", "M4600", "MYLR"},
        {"Müller", "M4600", "MYLR"},
        // The first letter is kept as it is and compared like a digit would be.
        {"Pfister", "P1236", "VYSDR"},
        // Vowels do not separate equal digits: "Tymczak" has one 2 for c, z, k.
        {"Tymczak", "T5200", "DYMCAC"},
        {"oeZTueRK", "O2362", "ÖCDYRC"},
        // Nothing but the first character.
        {"A", "A0000", "A"},
        {"", " 0000", ""},
        // A character outside Latin-1 first: kept; elsewhere: skipped.
        {"Łukasz", "Ł2000", "UCAC"},
        {"Şahin", "Ş5000", "AYN"},
        // Digits and signs count as nothing, but a first one is kept (and a digit equal to
        // it is dropped).
        {"1abc", "12000", "ABC"},
        {"-Meier", "-5600", "MAYR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fSoundex(c.name), c.soundex) << c.name;
        EXPECT_EQ(fGSoundex(c.name), c.gsoundex) << c.name;
    }
}

using PhoneticsDatabaseTest = SchemaDatabaseTest;

// Surnames and first names as they occur, plus the awkward ones: umlauts of both
// cases, ß, hyphens and blanks, characters beyond Latin-1, text that is not a name.
const char* const kNames[] = {
    "Müller",
    "Schmidt",
    "Schneider",
    "Fischer",
    "Weber",
    "Meyer",
    "Wagner",
    "Becker",
    "Schulz",
    "Hoffmann",
    "Schäfer",
    "Koch",
    "Bauer",
    "Richter",
    "Klein",
    "Wolf",
    "Schröder",
    "Neumann",
    "Schwarz",
    "Zimmermann",
    "Braun",
    "Krüger",
    "Hofmann",
    "Hartmann",
    "Lange",
    "Schmitt",
    "Werner",
    "Schmitz",
    "Krause",
    "Meier",
    "Lehmann",
    "Schmid",
    "Schulze",
    "Maier",
    "Köhler",
    "Herrmann",
    "König",
    "Walter",
    "Mayer",
    "Huber",
    "Kaiser",
    "Fuchs",
    "Peters",
    "Lang",
    "Scholz",
    "Möller",
    "Weiß",
    "Jung",
    "Hahn",
    "Schubert",
    "Vogel",
    "Friedrich",
    "Keller",
    "Günther",
    "Frank",
    "Berger",
    "Winkler",
    "Roth",
    "Beck",
    "Lorenz",
    "Baumann",
    "Franke",
    "Albrecht",
    "Schuster",
    "Simon",
    "Ludwig",
    "Böhm",
    "Winter",
    "Kraus",
    "Martin",
    "Schumacher",
    "Krämer",
    "Vogt",
    "Stein",
    "Jäger",
    "Otto",
    "Sommer",
    "Groß",
    "Seidel",
    "Heinrich",
    "Brandt",
    "Haas",
    "Schreiber",
    "Graf",
    "Dietrich",
    "Ziegler",
    "Kuhn",
    "Kühn",
    "Pohl",
    "Engel",
    "Horn",
    "Busch",
    "Bergmann",
    "Voigt",
    "Sauer",
    "Arnold",
    "Pfeiffer",
    "Quandt",
    "Xaver",
    "Yilmaz",
    "Öztürk",
    "ÖZTÜRK",
    "Ärmel",
    "Übel",
    "Jörg",
    "Jürgen",
    "Hans-Peter Georg",
    "Anna-Lena",
    "Maria Anna-Lena",
    " Anna",
    "Müller-Weiß",
    "van der Straße",
    "O'Neill",
    "Łukasz",
    "Şahin",
    "Ærø",
    "Zoë",
    "Straße",
    "STRASSE",
    "ẞ",
    "Quelle-Pfaff Ausoue",
    "Dsoi Tsai Ksenia",
    "eu ey ei au ou",
    "a",
    "1abc",
    "",
};

TEST_F(PhoneticsDatabaseTest, TwinsGiveTheCodesOfTheDatabaseFunctions) {
    ymo::db::Statement st(conn(), "SELECT F_SOUNDEX(:S), F_GSOUNDEX(:S) FROM RDB$DATABASE");
    for (const char* raw : kNames) {
        // The callers pass folded names; the functions must agree on both forms.
        for (const std::string& name : {std::string(raw), foldName(raw)}) {
            st.set("S", name);
            st.execute();
            ASSERT_TRUE(st.fetch());
            EXPECT_EQ(fSoundex(name), st.value(0).asString()) << "F_SOUNDEX '" << name << "'";
            EXPECT_EQ(fGSoundex(name), st.value(1).asString()) << "F_GSOUNDEX '" << name << "'";
            st.close();
        }
    }
}

TEST_F(PhoneticsDatabaseTest, NullGivesNull) {
    auto rows = queryRows(conn(), "SELECT F_SOUNDEX(NULL), F_GSOUNDEX(NULL) FROM RDB$DATABASE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0].isNull());
    EXPECT_TRUE(rows[0][1].isNull());
}

}  // namespace
}  // namespace ymo::client::test
