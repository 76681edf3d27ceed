#include "platform/ui/GroupProxyModel.h"

#include <QFont>
#include <algorithm>

#include "platform/ui/DatasetModel.h"
#include "platform/ui/DisplayFormat.h"
#include "platform/ui/GridProxyModel.h"

namespace ymo::ui {

namespace {
// internalId 0: a top-level row (a group header, or any row when flat);
// n > 0: a row inside group n - 1.
constexpr quintptr kTop = 0;
}  // namespace

GroupProxyModel::GroupProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

void GroupProxyModel::setGridProxy(GridProxyModel* proxy) {
    beginResetModel();
    if (proxy_)
        disconnect(proxy_, nullptr, this, nullptr);
    proxy_ = proxy;
    setSourceModel(proxy);
    // Whatever changes the rows below changes the grouping: rebuild it. Sorting
    // and filtering arrive here as layout changes and row insertions/removals.
    connect(proxy_, &QAbstractItemModel::modelReset, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::rowsMoved, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::columnsInserted, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::columnsRemoved, this, &GroupProxyModel::resetAll);
    connect(proxy_, &QAbstractItemModel::dataChanged, this, &GroupProxyModel::sourceDataChanged);
    connect(proxy_, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
    rebuild();
    endResetModel();
}

void GroupProxyModel::setGroupColumn(int column) {
    if (column == groupColumn_)
        return;
    beginResetModel();
    groupColumn_ = column;
    rebuild();
    endResetModel();
}

db::Value GroupProxyModel::keyOfProxyRow(int proxyRow) const {
    const QModelIndex src = proxy_->mapToSource(proxy_->index(proxyRow, 0));
    return proxy_->datasetModel()->valueAt(src.row(), groupColumn_);
}

void GroupProxyModel::rebuild() {
    groups_.clear();
    place_.clear();
    if (!proxy_ || !grouped())
        return;
    if (groupColumn_ >= proxy_->columnCount()) {
        groupColumn_ = -1;
        return;
    }
    const int n = proxy_->rowCount();
    std::vector<std::pair<db::Value, int>> keyed;
    keyed.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        keyed.emplace_back(keyOfProxyRow(r), r);
    // Stable: rows keep the order of the model below inside their group.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return compareValues(a.first, b.first) < 0;
    });
    place_.assign(static_cast<size_t>(n), {-1, -1});
    for (const auto& [key, row] : keyed) {
        if (groups_.empty() || compareValues(groups_.back().key, key) != 0)
            groups_.push_back(Group{key, {}});
        Group& g = groups_.back();
        place_[static_cast<size_t>(row)] = {static_cast<int>(groups_.size()) - 1,
                                            static_cast<int>(g.rows.size())};
        g.rows.push_back(row);
    }
}

void GroupProxyModel::resetAll() {
    beginResetModel();
    rebuild();
    endResetModel();
}

void GroupProxyModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QList<int>& roles) {
    if (!grouped()) {
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
        return;
    }
    // A row that changed its group moves: rebuild; otherwise repaint in place.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const auto [g, pos] = place_.at(static_cast<size_t>(r));
        if (compareValues(groups_[static_cast<size_t>(g)].key, keyOfProxyRow(r)) != 0) {
            resetAll();
            return;
        }
    }
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex first = mapFromSource(proxy_->index(r, 0));
        const QModelIndex last = mapFromSource(proxy_->index(r, columnCount() - 1));
        emit dataChanged(first, last, roles);
    }
}

bool GroupProxyModel::isGroupRow(const QModelIndex& index) const {
    return grouped() && index.isValid() && index.internalId() == kTop;
}

QModelIndex GroupProxyModel::index(int row, int column, const QModelIndex& parent) const {
    if (!proxy_ || row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        if (row >= rowCount())
            return {};
        return createIndex(row, column, kTop);
    }
    if (!isGroupRow(parent) || parent.column() != 0)
        return {};
    const Group& g = groups_[static_cast<size_t>(parent.row())];
    if (row >= static_cast<int>(g.rows.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex GroupProxyModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTop)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTop);
}

int GroupProxyModel::rowCount(const QModelIndex& parent) const {
    if (!proxy_)
        return 0;
    if (!parent.isValid())
        return grouped() ? static_cast<int>(groups_.size()) : proxy_->rowCount();
    if (isGroupRow(parent) && parent.column() == 0)
        return static_cast<int>(groups_[static_cast<size_t>(parent.row())].rows.size());
    return 0;
}

int GroupProxyModel::columnCount(const QModelIndex&) const {
    return proxy_ ? proxy_->columnCount() : 0;
}

bool GroupProxyModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QModelIndex GroupProxyModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxy_ || !proxyIndex.isValid())
        return {};
    if (!grouped())
        return proxy_->index(proxyIndex.row(), proxyIndex.column());
    if (proxyIndex.internalId() == kTop)
        return {};
    const Group& g = groups_[static_cast<size_t>(proxyIndex.internalId() - 1)];
    return proxy_->index(g.rows[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex GroupProxyModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!proxy_ || !sourceIndex.isValid())
        return {};
    if (!grouped())
        return createIndex(sourceIndex.row(), sourceIndex.column(), kTop);
    if (sourceIndex.row() >= static_cast<int>(place_.size()))
        return {};
    const auto [g, pos] = place_[static_cast<size_t>(sourceIndex.row())];
    return createIndex(pos, sourceIndex.column(), static_cast<quintptr>(g) + 1);
}

QVariant GroupProxyModel::data(const QModelIndex& index, int role) const {
    if (!isGroupRow(index))
        return QAbstractProxyModel::data(index, role);
    if (index.column() != 0)
        return {};
    const Group& g = groups_[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        const QString caption = proxy_->datasetModel()->columnCaption(groupColumn_);
        return QStringLiteral("%1: %2 (%3)")
            .arg(caption, displayText(g.key))
            .arg(static_cast<qulonglong>(g.rows.size()));
    }
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

QVariant GroupProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return proxy_ ? proxy_->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags GroupProxyModel::flags(const QModelIndex& index) const {
    if (isGroupRow(index))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QAbstractProxyModel::flags(index);
}

}  // namespace ymo::ui
