#pragma once
// A read-only table model over the rows of a dataset, for grids. Columns are the
// dataset's fields (all of them, or the ones a form lists) and calculated columns
// computed per row; values are shown in German (DisplayFormat). The row being edited
// shows its new values; a row being inserted appears once it is posted.

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "platform/db/Value.h"

#include "platform/ui/DataSource.h"

namespace ymo::db {
class Dataset;
}

namespace ymo::ui {

// One row of the dataset as calculated columns see it.
class RowView {
  public:
    RowView(const db::Dataset& ds, size_t row) : ds_(ds), row_(row) {}
    // NULL for a field the dataset does not have.
    db::Value operator[](std::string_view field) const;
    size_t row() const { return row_; }

  private:
    const db::Dataset& ds_;
    size_t row_;
};

struct GridColumn {
    QString name;     // field of the dataset, or the name of a calculated column
    QString caption;  // empty: the name
    std::function<db::Value(const RowView&)> calculate;  // set for calculated columns
    bool checkMark = false;  // Boolean or 0/1 shown as a check mark instead of text
};

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit DatasetModel(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }

    // Without a list every field of the dataset is a column, in select order,
    // followed by the calculated columns added.
    void setColumns(std::vector<GridColumn> columns);
    void addCalculatedColumn(const QString& name, const QString& caption,
                             std::function<db::Value(const RowView&)> calculate);
    void setCaption(const QString& name, const QString& caption);
    void setCheckMark(const QString& name, bool on);

    int columnOf(const QString& name) const;  // -1 when missing (case-insensitive)
    QString columnName(int column) const;
    QString columnCaption(int column) const;
    db::Value valueAt(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void rebuildColumns();
    void resetAll();
    void rowChanged(int row);
    const db::Dataset* dataset() const;

    QPointer<DataSource> source_;
    std::vector<GridColumn> declared_;    // columns the form listed
    std::vector<GridColumn> calculated_;  // added calculated columns
    std::vector<GridColumn> columns_;     // in effect
    std::vector<int> fieldOf_;            // per column: dataset field index or -1
    std::vector<std::pair<QString, QString>> captions_;
    std::vector<QString> checkMarks_;
};

}  // namespace ymo::ui
