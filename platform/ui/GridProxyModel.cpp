#include "platform/ui/GridProxyModel.h"

#include "platform/ui/DatasetModel.h"
#include "platform/ui/DisplayFormat.h"

namespace ymo::ui {

GridProxyModel::GridProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void GridProxyModel::setDatasetModel(DatasetModel* model) {
    model_ = model;
    setSourceModel(model);
    // Columns of another model mean something else.
    filters_.clear();
    keys_.clear();
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // The column set may have changed; drop what refers to columns that are gone.
        const int n = model_->columnCount();
        std::erase_if(filters_, [n](const auto& f) { return f.first >= n; });
        std::erase_if(keys_, [n](const SortKey& k) { return k.column >= n; });
    });
}

void GridProxyModel::setFilterMode(int column, FilterMode mode) {
    modes_[column] = mode;
    invalidateRowsFilter();
}

FilterMode GridProxyModel::filterModeOf(int column) const {
    auto it = modes_.find(column);
    return it == modes_.end() ? FilterMode::Contains : it->second;
}

void GridProxyModel::setColumnFilter(int column, const QString& text) {
    if (text.isEmpty())
        filters_.erase(column);
    else
        filters_[column] = text;
    invalidateRowsFilter();
}

QString GridProxyModel::columnFilter(int column) const {
    auto it = filters_.find(column);
    return it == filters_.end() ? QString() : it->second;
}

void GridProxyModel::clearFilters() {
    filters_.clear();
    invalidateRowsFilter();
}

void GridProxyModel::setSortKeys(std::vector<SortKey> keys) {
    keys_ = std::move(keys);
    if (keys_.empty()) {
        sort(-1);  // back to the dataset's own order
        return;
    }
    // lessThan applies every key with its own order; the proxy itself sorts
    // ascending by the first key's column.
    sort(keys_.front().column, Qt::AscendingOrder);
    invalidate();
}

bool GridProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!model_)
        return true;
    for (const auto& [column, text] : filters_) {
        const QString shown = displayText(model_->valueAt(sourceRow, column));
        const bool ok = filterModeOf(column) == FilterMode::Equals
                            ? shown.compare(text, Qt::CaseInsensitive) == 0
                            : shown.contains(text, Qt::CaseInsensitive);
        if (!ok)
            return false;
    }
    return true;
}

bool GridProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!model_)
        return left.row() < right.row();
    for (const SortKey& k : keys_) {
        int c = compareValues(model_->valueAt(left.row(), k.column),
                              model_->valueAt(right.row(), k.column));
        if (c != 0)
            return k.order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    return left.row() < right.row();
}

}  // namespace ymo::ui
