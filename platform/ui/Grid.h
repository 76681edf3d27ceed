#pragma once
// A grid over a dataset: columns with captions, visibility, width and order; a filter
// row ("enthält" or "gleich" per column); sorting by header clicks (Ctrl+click adds
// a further sort column); a simple grouping by one column; the current row follows
// the dataset's current row both ways. The grid does not edit: forms edit through
// record-bound editors.
//
// The grid's name is the name of its layout in the layout file (GridLayoutStore):
// column order, visibility, widths, sort columns and group column. Column settings
// made before the dataset is open are kept and applied once the columns exist.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/ui/DatasetModel.h"
#include "platform/ui/GridLayoutStore.h"
#include "platform/ui/GridProxyModel.h"

class QLineEdit;
class QTreeView;

namespace ymo {
class IniFile;
}

namespace ymo::ui {

class DataSource;
class GroupProxyModel;

class Grid : public QWidget {
    Q_OBJECT
  public:
    explicit Grid(const QString& name, QWidget* parent = nullptr);
    ~Grid() override;

    const QString& name() const { return name_; }
    void setDataSource(DataSource* source);
    DataSource* dataSource() const;

    DatasetModel* datasetModel() const { return model_; }
    GridProxyModel* proxyModel() const { return proxy_; }
    GroupProxyModel* groupModel() const { return group_; }
    QTreeView* view() const { return view_; }

    // ---- columns --------------------------------------------------------------------
    void setColumns(std::vector<GridColumn> columns);
    void addCalculatedColumn(const QString& name, const QString& caption,
                             std::function<db::Value(const RowView&)> calculate);
    void setColumnCaption(const QString& name, const QString& caption);
    void setCheckMark(const QString& name, bool on = true);
    void setColumnVisible(const QString& name, bool visible);
    bool isColumnVisible(const QString& name) const;
    void setColumnWidth(const QString& name, int width);
    int columnWidth(const QString& name) const;
    // Moves the column to that visual position among all columns.
    void moveColumn(const QString& name, int position);
    // Names of the shown columns, left to right.
    QStringList visibleColumns() const;

    // ---- filter row -------------------------------------------------------------------
    void setFilterRowVisible(bool visible);
    bool isFilterRowVisible() const;
    void setFilterMode(const QString& column, FilterMode mode);
    void setFilterText(const QString& column, const QString& text);
    QString filterText(const QString& column) const;
    void clearFilters();
    // The filter row's editor of that column (null before the columns exist).
    QLineEdit* filterEditor(const QString& column) const;

    // ---- sorting and grouping -----------------------------------------------------------
    void setSortKeys(std::vector<NamedSortKey> keys);
    std::vector<NamedSortKey> sortKeys() const { return sort_; }
    void setGroupColumn(const QString& column);  // empty: no grouping
    QString groupColumn() const { return groupBy_; }

    // ---- rows ------------------------------------------------------------------------
    // Dataset rows in the order shown (filtered, sorted; group by group).
    std::vector<int> shownRows() const;
    // The dataset row of the view's current row; -1 on a group row or none.
    int currentRow() const;

    // ---- layout ----------------------------------------------------------------------
    GridLayout currentLayout() const;
    void applyLayout(const GridLayout& layout);
    void saveLayout(IniFile& ini) const;
    // False (and nothing changed) when the file holds no layout of this grid.
    bool restoreLayout(const IniFile& ini);
    void saveLayout(const std::filesystem::path& iniFile) const;
    bool restoreLayout(const std::filesystem::path& iniFile);

  signals:
    void sortingChanged();
    // Enter or double-click on a data row.
    void rowActivated(int datasetRow);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct ColumnState {
        QString name;
        bool visible = true;
        int width = 0;      // 0: the view's default
        int position = -1;  // -1: after the placed columns, in model order
    };
    static QString key(const QString& name) { return name.toUpper(); }
    ColumnState state(const QString& name) const;
    void modelWasReset();
    void applyColumns();
    void applySortAndFilters();
    void captureHeader();
    void rebuildFilterEditors();
    void placeFilterEditors();
    void headerClicked(int logical);
    void viewRowChanged(const QModelIndex& current);
    void selectDatasetRow(int row);
    void groupsWereReset();
    int datasetRowOf(const QModelIndex& viewIndex) const;

    QString name_;
    DatasetModel* model_;
    GridProxyModel* proxy_;
    GroupProxyModel* group_;
    QTreeView* view_;
    QWidget* filterBar_;
    std::map<QString, QLineEdit*> filterEditors_;  // by key(name)
    std::map<QString, ColumnState> states_;        // by key(name)
    std::map<QString, QString> filters_;           // by key(name)
    std::map<QString, FilterMode> filterModes_;    // by key(name)
    std::vector<NamedSortKey> sort_;
    QString groupBy_;
    int applying_ = 0;
    bool syncing_ = false;
};

}  // namespace ymo::ui
