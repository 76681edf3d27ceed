#pragma once
// Grouping of a grid: with a group column the rows hang below one header row per
// distinct value of that column ("Caption: value (count)"), groups in ascending
// order of the value, rows inside a group in the order of the model below. Without a
// group column the rows are passed through flat.

#include <QAbstractProxyModel>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::ui {

class GridProxyModel;

class GroupProxyModel : public QAbstractProxyModel {
    Q_OBJECT
  public:
    explicit GroupProxyModel(QObject* parent = nullptr);

    void setGridProxy(GridProxyModel* proxy);
    // Column of the DatasetModel to group by; -1 for none.
    void setGroupColumn(int column);
    int groupColumn() const { return groupColumn_; }

    bool isGroupRow(const QModelIndex& index) const;
    int groupCount() const { return static_cast<int>(groups_.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Group {
        db::Value key;
        std::vector<int> rows;  // rows of the GridProxyModel
    };
    bool grouped() const { return groupColumn_ >= 0; }
    db::Value keyOfProxyRow(int proxyRow) const;
    void rebuild();
    void resetAll();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles);

    GridProxyModel* proxy_ = nullptr;
    int groupColumn_ = -1;
    std::vector<Group> groups_;
    std::vector<std::pair<int, int>> place_;  // per proxy row: (group, position)
};

}  // namespace ymo::ui
