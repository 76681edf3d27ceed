// Grid layouts in the per-workstation layout file: saved, read back into a new grid
// (also before its dataset is open), and reset for exactly one grid.

#include "platform/ui/GridLayoutStore.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeView>
#include <fstream>
#include <sstream>

#include "platform/db/Dataset.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

const char* const kSql =
    "SELECT ID, NAMEN, VORNAME, GEBURTSDATUM, BEITRAG, VEREINID, AKTIV FROM MITGLIEDER "
    "ORDER BY ID";

// One grid with its own dataset on the test database.
struct GridOnData {
    GridOnData(db::Connection& c, const QString& name, const char* sql = kSql)
        : ds(c), source(ds), grid(name) {
        ds.setSql(sql);
        grid.setDataSource(&source);
        grid.resize(900, 300);
        grid.show();
    }
    db::Dataset ds;
    DataSource source;
    Grid grid;
};

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UiGridLayout : public MemberDatabaseTest {
  protected:
    std::filesystem::path layoutFile() { return database().folder() / "Layout_PC1.ini"; }

    // Arranges a grid the way a user would leave it.
    static void arrange(Grid& g) {
        g.moveColumn("VORNAME", 0);
        g.setColumnVisible("ID", false);
        g.setColumnVisible("VEREINID", false);
        g.setColumnWidth("NAMEN", 180);
        g.setSortKeys({{"GEBURTSDATUM", Qt::DescendingOrder}});
    }
};

TEST_F(UiGridLayout, SavedLayoutComesBackInANewGrid) {
    std::vector<int> shown;
    {
        GridOnData a(conn(), "TfrMitglieder.grMitglieder");
        a.source.open();
        arrange(a.grid);
        // The user drags the birth date column behind the surname.
        QHeaderView* h = a.grid.view()->header();
        h->moveSection(h->visualIndex(a.grid.datasetModel()->columnOf("GEBURTSDATUM")),
                       h->visualIndex(a.grid.datasetModel()->columnOf("NAMEN")) + 1);
        EXPECT_EQ(a.grid.visibleColumns(),
                  (QStringList{"VORNAME", "NAMEN", "GEBURTSDATUM", "BEITRAG", "AKTIV"}));
        shown = a.grid.shownRows();
        a.grid.saveLayout(layoutFile());
    }
    const std::string text = fileText(layoutFile());
    EXPECT_NE(text.find("[TfrMitglieder.grMitglieder]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SortKeys=GEBURTSDATUM DESC\r\n"), std::string::npos);
    EXPECT_NE(text.find("[TfrMitglieder.grMitglieder/NAMEN]\r\n"), std::string::npos);
    EXPECT_NE(text.find("Width=180\r\n"), std::string::npos);

    // Restored in the form's constructor, before the query runs.
    GridOnData b(conn(), "TfrMitglieder.grMitglieder");
    EXPECT_TRUE(b.grid.restoreLayout(layoutFile()));
    b.source.open();
    EXPECT_EQ(b.grid.visibleColumns(),
              (QStringList{"VORNAME", "NAMEN", "GEBURTSDATUM", "BEITRAG", "AKTIV"}));
    EXPECT_FALSE(b.grid.isColumnVisible("ID"));
    EXPECT_EQ(b.grid.columnWidth("NAMEN"), 180);
    EXPECT_EQ(b.grid.sortKeys(),
              (std::vector<NamedSortKey>{{"GEBURTSDATUM", Qt::DescendingOrder}}));
    EXPECT_EQ(b.grid.shownRows(), shown);

    // A grid without a stored layout keeps its own.
    GridOnData c(conn(), "TfrVereine.grVereine");
    EXPECT_FALSE(c.grid.restoreLayout(layoutFile()));
    c.source.open();
    EXPECT_EQ(c.grid.visibleColumns().size(), 7);
}

TEST_F(UiGridLayout, ColumnsTheLayoutDoesNotKnowComeLastAndUnknownOnesAreKept) {
    {
        GridOnData narrow(conn(), "grListe", "SELECT ID, NAMEN FROM MITGLIEDER");
        narrow.source.open();
        narrow.grid.moveColumn("NAMEN", 0);
        narrow.grid.setColumnWidth("ID", 55);
        narrow.grid.saveLayout(layoutFile());
    }
    {
        GridOnData wide(conn(), "grListe", "SELECT VORNAME, ID, NAMEN FROM MITGLIEDER");
        ASSERT_TRUE(wide.grid.restoreLayout(layoutFile()));
        wide.source.open();
        EXPECT_EQ(wide.grid.visibleColumns(), (QStringList{"NAMEN", "ID", "VORNAME"}));
        EXPECT_EQ(wide.grid.columnWidth("ID"), 55);
    }
    {
        // Saved again by a grid whose query lacks ID: ID's settings survive.
        GridOnData other(conn(), "grListe", "SELECT NAMEN FROM MITGLIEDER");
        ASSERT_TRUE(other.grid.restoreLayout(layoutFile()));
        other.source.open();
        other.grid.saveLayout(layoutFile());
    }
    IniFile ini(layoutFile());
    EXPECT_EQ(ini.readInteger("grListe/ID", "Width", 0), 55);
}

TEST_F(UiGridLayout, ResetErasesExactlyTheGridsSections) {
    {
        GridOnData a(conn(), "grMitglieder");
        GridOnData b(conn(), "grMitgliederAlt");
        a.source.open();
        b.source.open();
        arrange(a.grid);
        arrange(b.grid);
        a.grid.saveLayout(layoutFile());
        b.grid.saveLayout(layoutFile());
    }
    {
        IniFile ini(layoutFile());
        ini.writeString("Einstellungen", "HilfeBox", "1");
        // Section names in another spelling are the same sections to the ini file.
        ini.writeString("GRMITGLIEDER/EXTRA", "Width", "10");
    }
    IniFile ini(layoutFile());
    const size_t before = ini.sections().size();
    EXPECT_EQ(resetLayout(ini, "grMitglieder"), 9);  // main section, 7 columns, EXTRA

    IniFile reread(layoutFile());
    EXPECT_EQ(reread.sections().size(), before - 9);
    EXPECT_FALSE(readGridLayout(reread, "grMitglieder").has_value());
    auto alt = readGridLayout(reread, "grMitgliederAlt");
    ASSERT_TRUE(alt.has_value());
    EXPECT_EQ(alt->columns.size(), 7u);
    EXPECT_EQ(reread.readString("Einstellungen", "HilfeBox"), "1");

    GridOnData again(conn(), "grMitglieder");
    EXPECT_FALSE(again.grid.restoreLayout(layoutFile()));
    EXPECT_EQ(resetLayout(reread, "grMitglieder"), 0);
}

TEST(UiGridSection, BelongsOnlyToItsOwnGrid) {
    struct Case {
        const char* section;
        bool belongs;
    };
    const Case cases[] = {
        {"TfrMitglieder.grMitglieder", true},           {"TfrMitglieder.grMitglieder/NAMEN", true},
        {"tfrmitglieder.GRMITGLIEDER/Namen", true},     {"TfrMitglieder.grMitgliederAlt", false},
        {"TfrMitglieder.grMitgliederAlt/NAMEN", false}, {"TfrMitglieder.grMitglieder.Sub", false},
        {"TfrMitglieder.grMitglieder/", false},         {"TfrMitglieder", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isGridSection(c.section, "TfrMitglieder.grMitglieder"), c.belongs) << c.section;
    EXPECT_FALSE(isGridSection("Einstellungen", ""));
}

}  // namespace
}  // namespace ymo::ui::test
