#pragma once
// Filter row and sorting of a grid over a DatasetModel. Each column may carry a
// filter text, compared with the shown text without regard to case: "enthält"
// (contains) or "gleich" (equals). Sorting goes by one or more columns, each
// ascending or descending, comparing the values themselves (numbers as numbers,
// dates in time order, text by German collation); equal rows keep dataset order.

#include <QSortFilterProxyModel>
#include <QString>
#include <map>
#include <vector>

namespace ymo::ui {

class DatasetModel;

enum class FilterMode { Contains, Equals };

struct SortKey {
    int column = -1;  // column of the DatasetModel
    Qt::SortOrder order = Qt::AscendingOrder;
    friend bool operator==(const SortKey&, const SortKey&) = default;
};

class GridProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit GridProxyModel(QObject* parent = nullptr);

    void setDatasetModel(DatasetModel* model);
    DatasetModel* datasetModel() const { return model_; }

    void setFilterMode(int column, FilterMode mode);
    FilterMode filterModeOf(int column) const;
    // An empty text removes the column's filter.
    void setColumnFilter(int column, const QString& text);
    QString columnFilter(int column) const;
    void clearFilters();

    void setSortKeys(std::vector<SortKey> keys);
    const std::vector<SortKey>& sortKeys() const { return keys_; }

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    DatasetModel* model_ = nullptr;
    std::map<int, QString> filters_;
    std::map<int, FilterMode> modes_;
    std::vector<SortKey> keys_;
};

}  // namespace ymo::ui
