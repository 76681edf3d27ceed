// The grid over a dataset of a real database: German display, filter row, sorting
// by header clicks, grouping, and the current row kept in step with the dataset.

#include "platform/ui/Grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeView>

#include "platform/db/Dataset.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/GroupProxyModel.h"
#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

class UiGrid : public MemberDatabaseTest {
  protected:
    void SetUp() override {
        MemberDatabaseTest::SetUp();
        ds = std::make_unique<db::Dataset>(conn());
        ds->setSql(
            "SELECT ID, NAMEN, VORNAME, GEBURTSDATUM, BEITRAG, VEREINID, AKTIV "
            "FROM MITGLIEDER ORDER BY ID");
        source = std::make_unique<DataSource>(*ds);
        grid = std::make_unique<Grid>("TfrMitglieder.grMitglieder");
        grid->setDataSource(source.get());
        source->open();
        grid->resize(900, 400);
        grid->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        grid.reset();
        source.reset();
        ds.reset();
        MemberDatabaseTest::TearDown();
    }

    // Surnames in the order the grid shows them.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> out;
        for (int r : grid->shownRows())
            out.push_back(ds->rows()[static_cast<size_t>(r)][1].text());
        return out;
    }
    QString cell(int row, const QString& column) const {
        DatasetModel* m = grid->datasetModel();
        return m->data(m->index(row, m->columnOf(column)), Qt::DisplayRole).toString();
    }
    void clickHeader(const QString& column, Qt::KeyboardModifiers mods = {}) {
        QHeaderView* h = grid->view()->header();
        const int c = grid->datasetModel()->columnOf(column);
        const QPoint p(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, p);
    }

    std::unique_ptr<db::Dataset> ds;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<Grid> grid;
};

TEST_F(UiGrid, ShowsValuesTheGermanWay) {
    grid->setColumnCaption("NAMEN", "Nachname");
    grid->addCalculatedColumn("NAME", "Name", [](const RowView& r) {
        return db::Value(r["VORNAME"].asString() + " " + r["NAMEN"].asString());
    });
    grid->setCheckMark("AKTIV");
    DatasetModel* m = grid->datasetModel();
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->headerData(m->columnOf("NAMEN"), Qt::Horizontal, Qt::DisplayRole).toString(),
              "Nachname");
    EXPECT_EQ(cell(0, "NAMEN"), "Müller");
    EXPECT_EQ(cell(0, "GEBURTSDATUM"), "17.05.1980");
    EXPECT_EQ(cell(0, "BEITRAG"), "120,50");
    EXPECT_EQ(cell(2, "BEITRAG"), "1.234,50");
    EXPECT_EQ(cell(2, "GEBURTSDATUM"), "");
    EXPECT_EQ(cell(4, "BEITRAG"), "");
    EXPECT_EQ(cell(3, "NAME"), "Dieter Zeller");
    EXPECT_EQ(m->data(m->index(2, m->columnOf("AKTIV")), Qt::CheckStateRole).toInt(),
              Qt::Unchecked);
    EXPECT_EQ(m->data(m->index(0, m->columnOf("AKTIV")), Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(UiGrid, FilterRowNarrowsTheRows) {
    grid->setFilterRowVisible(true);
    grid->setFilterMode("VEREINID", FilterMode::Equals);
    grid->setFilterMode("BEITRAG", FilterMode::Equals);
    struct Case {
        std::vector<std::pair<QString, QString>> typed;  // column, text typed
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"NAMEN", "mül"}}, {"Müller", "Müllerschön"}},
        {{{"NAMEN", "ER"}}, {"Müller", "Maier", "Zeller", "Müllerschön", "Becker"}},
        {{{"VORNAME", "anna"}, {"NAMEN", "b"}}, {"Becker"}},
        {{{"GEBURTSDATUM", ".1980"}}, {"Müller"}},
        {{{"BEITRAG", "9,00"}}, {"Maier"}},
        {{{"BEITRAG", "9"}}, {}},  // equals: "9" is not "9,00"
        {{{"VEREINID", "1"}}, {"Müller", "Ärmel", "Becker"}},
    };
    for (const Case& c : cases) {
        for (const auto& [column, text] : c.typed) {
            QLineEdit* e = grid->filterEditor(column);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->isVisible());
            typeText(e, text);
        }
        EXPECT_EQ(shownNames(), c.expected) << c.typed.front().second.toStdString();
        for (const auto& [column, text] : c.typed)
            grid->filterEditor(column)->clear();
        EXPECT_EQ(shownNames().size(), 6u);
    }
}

TEST_F(UiGrid, HeaderClicksSortByValue) {
    QSignalSpy changed(grid.get(), &Grid::sortingChanged);
    struct Case {
        QString column;
        Qt::KeyboardModifiers mods;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // German collation: Ä beside A.
        {"NAMEN", {}, {"Ärmel", "Becker", "Maier", "Müller", "Müllerschön", "Zeller"}},
        {"NAMEN", {}, {"Zeller", "Müllerschön", "Müller", "Maier", "Becker", "Ärmel"}},
        // Amounts as numbers (9 < 10 < 60 < 120,50 < 1.234,50), empty first.
        {"BEITRAG", {}, {"Müllerschön", "Maier", "Zeller", "Becker", "Müller", "Ärmel"}},
        // Dates in time order, not as text.
        {"GEBURTSDATUM", {}, {"Ärmel", "Becker", "Maier", "Müller", "Müllerschön", "Zeller"}},
        // Equal first names keep the dataset's order ...
        {"VORNAME", {}, {"Müller", "Becker", "Maier", "Ärmel", "Zeller", "Müllerschön"}},
        // ... until Ctrl+click adds the surname as second sort column.
        {"NAMEN",
         Qt::ControlModifier,
         {"Becker", "Müller", "Maier", "Ärmel", "Zeller", "Müllerschön"}},
        {"NAMEN",
         Qt::ControlModifier,
         {"Müller", "Becker", "Maier", "Ärmel", "Zeller", "Müllerschön"}},
    };
    for (const Case& c : cases) {
        clickHeader(c.column, c.mods);
        EXPECT_EQ(shownNames(), c.expected) << c.column.toStdString();
    }
    EXPECT_EQ(changed.count(), 7);
    EXPECT_EQ(grid->sortKeys(), (std::vector<NamedSortKey>{{"VORNAME", Qt::AscendingOrder},
                                                           {"NAMEN", Qt::DescendingOrder}}));
    EXPECT_EQ(grid->view()->header()->sortIndicatorSection(),
              grid->datasetModel()->columnOf("VORNAME"));

    // Sorting stays when the dataset is read again.
    source->refresh();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Müller", "Becker", "Maier", "Ärmel",
                                                      "Zeller", "Müllerschön"}));
}

TEST_F(UiGrid, GroupsByAColumn) {
    grid->setColumnCaption("VEREINID", "Verein");
    grid->setSortKeys({{"NAMEN", Qt::AscendingOrder}});
    grid->setGroupColumn("VEREINID");
    GroupProxyModel* g = grid->groupModel();
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(g->data(g->index(0, 0), Qt::DisplayRole).toString(), "Verein: 1 (3)");
    EXPECT_EQ(g->data(g->index(1, 0), Qt::DisplayRole).toString(), "Verein: 2 (2)");
    EXPECT_EQ(g->data(g->index(2, 0), Qt::DisplayRole).toString(), "Verein: 3 (1)");
    EXPECT_TRUE(grid->view()->isExpanded(g->index(1, 0)));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ärmel", "Becker", "Müller", "Maier",
                                                      "Müllerschön", "Zeller"}));

    // The filter row works inside groups; empty groups vanish.
    grid->setFilterText("NAMEN", "ü");
    EXPECT_EQ(g->rowCount(), 2);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Müller", "Müllerschön"}));
    grid->setFilterText("NAMEN", "");

    // A row that changes its group moves to the other group at once.
    ASSERT_TRUE(source->locate({{"NAMEN", db::Value("Zeller")}}));
    source->setFieldValue("VEREINID", db::Value(1));
    EXPECT_EQ(g->rowCount(), 2);
    EXPECT_EQ(g->data(g->index(0, 0), Qt::DisplayRole).toString(), "Verein: 1 (4)");
    source->cancel();
    EXPECT_EQ(g->rowCount(), 3);

    grid->setGroupColumn("");
    EXPECT_EQ(g->rowCount(), 6);
    EXPECT_FALSE(g->isGroupRow(g->index(0, 0)));
}

TEST_F(UiGrid, CurrentRowFollowsTheDatasetBothWays) {
    grid->setSortKeys({{"NAMEN", Qt::AscendingOrder}});
    QTreeView* v = grid->view();
    // Click the second shown row (Becker, dataset row 5).
    const QModelIndex second = v->model()->index(1, 1);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(second).center());
    EXPECT_EQ(ds->recNo(), 5);
    EXPECT_EQ(ds->value("NAMEN").text(), "Becker");

    QTest::keyClick(v, Qt::Key_Down);  // Maier
    EXPECT_EQ(ds->value("NAMEN").text(), "Maier");

    ASSERT_TRUE(source->locate({{"NAMEN", db::Value("Zeller")}}));
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_EQ(v->currentIndex().row(), 5);  // last in surname order

    // Enter on a row announces it (the member list opens the editor).
    QSignalSpy activated(grid.get(), &Grid::rowActivated);
    QTest::keyClick(v, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.front().front().toInt(), 3);
}

TEST_F(UiGrid, ShowsEditsAndNewRows) {
    ASSERT_TRUE(source->locate({{"NAMEN", db::Value("Maier")}}));
    source->setFieldValue("NAMEN", db::Value("Mayer"));
    EXPECT_EQ(cell(1, "NAMEN"), "Mayer");
    source->cancel();
    EXPECT_EQ(cell(1, "NAMEN"), "Maier");

    // Rows written elsewhere appear when the dataset is read again; the current
    // row stays current.
    db::Connection other(database().params());
    other.execute("INSERT INTO MITGLIEDER (NAMEN, VORNAME) VALUES ('Neu', 'Nina')");
    source->refresh();
    EXPECT_EQ(grid->datasetModel()->rowCount(), 7);
    EXPECT_EQ(ds->value("NAMEN").text(), "Maier");
    EXPECT_EQ(grid->currentRow(), 1);

    // A dataset moved by code that bypasses the DataSource is followed as well.
    ds->last();
    EXPECT_EQ(grid->currentRow(), 6);
}

}  // namespace
}  // namespace ymo::ui::test
