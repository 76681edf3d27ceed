// The folded search forms of names: the trigger PERSONEN_BIU1 (and PASSDATEN_BIU0)
// against the client's twin, on the cases the folding rule must get right.

#include "client/core/NameFolding.h"

#include <gtest/gtest.h>

#include "tests/client/core/schema/SchemaTestSupport.h"

namespace ymo::client::test {
namespace {

struct FoldCase {
    const char* namen;
    const char* vorname;
    const char* namenEx;
    const char* vornameEx;
    const char* vornameEx2;
};

const FoldCase kCases[] = {
    {"Meier", "Anna-Maria", "Meier", "Anna-Maria", "Anna"},
    {"Müller-Weiß", "Jörg Peter", "Mueller-Weiss", "Joerg Peter", "Joerg"},
    // Capitals become the lower-case pair; other letters keep their case.
    {"ÖZTÜRK", "Hans-Peter Georg", "oeZTueRK", "Hans-Peter Georg", "Hans"},
    {"Gärtner", "Maria Anna-Lena", "Gaertner", "Maria Anna-Lena", "Maria"},
    {"Äbischer", "Jürgen", "aebischer", "Juergen", "Juergen"},
    // A leading blank leaves no first first-name; nothing is trimmed.
    {"Weiß ", " Anna", "Weiss ", " Anna", ""},
    {"Schmidt", "-Uwe", "Schmidt", "-Uwe", ""},
    // No other accents and nothing beyond the four letters; the capital sharp s is
    // not the small one for the engine either.
    {"Citroën", "Zoë", "Citroën", "Zoë", "Zoë"},
    {"Łukasz", "Şahin Ömer", "Łukasz", "Şahin oemer", "Şahin"},
    {"STRAẞE", "ẞ", "STRAẞE", "ẞ", "ẞ"},
    // A decomposed ü (u + combining diaeresis) is no ü to the engine.
    {"Mu\xcc\x88ller", "Ute", "Mu\xcc\x88ller", "Ute", "Ute"},
};

TEST(NameFolding, Twin) {
    for (const auto& c : kCases) {
        const auto f = foldPersonNames(c.namen, c.vorname);
        EXPECT_EQ(f.namenEx, c.namenEx) << c.namen;
        EXPECT_EQ(f.vornameEx, c.vornameEx) << c.vorname;
        EXPECT_EQ(f.vornameEx2, c.vornameEx2) << c.vorname;
    }
}

using NameFoldingTriggerTest = SchemaDatabaseTest;

TEST_F(NameFoldingTriggerTest, PersonAndPassTriggersFoldLikeTheTwin) {
    insertOrganisation();
    for (const auto& c : kCases) {
        const std::int64_t id = insertPerson(c.namen, c.vorname);
        auto rows = queryRows(conn(),
                              "SELECT NAMENEX, VORNAMEEX, VORNAMEEX2 FROM PERSONEN "
                              "WHERE PERSONID = :ID",
                              {{"ID", id}});
        ASSERT_EQ(rows.size(), 1u);
        const auto twin = foldPersonNames(c.namen, c.vorname);
        EXPECT_EQ(rows[0][0].asString(), twin.namenEx) << c.namen;
        EXPECT_EQ(rows[0][1].asString(), twin.vornameEx) << c.vorname;
        EXPECT_EQ(rows[0][2].asString(), twin.vornameEx2) << c.vorname;
        EXPECT_EQ(rows[0][0].asString(), c.namenEx) << c.namen;

        conn().execute(
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSSTATUS) VALUES (:ID, 1, :N, :V, '1970-02-01', 1)",
            {{"ID", id}, {"N", c.namen}, {"V", c.vorname}});
        auto pass =
            queryRows(conn(), "SELECT NAMENEX FROM PASSDATEN WHERE PERSONID = :ID", {{"ID", id}});
        ASSERT_EQ(pass.size(), 1u);
        EXPECT_EQ(pass[0][0].asString(), foldName(c.namen)) << c.namen;
    }
}

// The folded columns follow every update, and a writer cannot set them.
TEST_F(NameFoldingTriggerTest, UpdatesRefoldAndWrittenValuesAreReplaced) {
    insertOrganisation();
    const std::int64_t id = insertPerson("Meier", "Hans");
    conn().execute(
        "UPDATE PERSONEN SET VORNAME = 'Jörg-Uwe', NAMENEX = 'x', VORNAMEEX2 = 'y' "
        "WHERE PERSONID = :ID",
        {{"ID", id}});
    auto rows = queryRows(conn(), "SELECT NAMENEX, VORNAMEEX, VORNAMEEX2 FROM PERSONEN", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].asString(), "Meier");
    EXPECT_EQ(rows[0][1].asString(), "Joerg-Uwe");
    EXPECT_EQ(rows[0][2].asString(), "Joerg");

    conn().execute("UPDATE PERSONEN SET NAMEN = 'Kühn' WHERE PERSONID = :ID", {{"ID", id}});
    rows = queryRows(conn(), "SELECT NAMENEX, VORNAMEEX2 FROM PERSONEN");
    EXPECT_EQ(rows[0][0].asString(), "Kuehn");
    EXPECT_EQ(rows[0][1].asString(), "Joerg");
}

}  // namespace
}  // namespace ymo::client::test
