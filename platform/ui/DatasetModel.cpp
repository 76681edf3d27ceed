#include "platform/ui/DatasetModel.h"

#include <QFont>

#include "platform/db/Dataset.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DisplayFormat.h"

namespace ymo::ui {

namespace {
const db::Value kNull;

bool isNumeric(const db::Value& v) {
    return v.isInt() || v.isDecimal() || v.isDouble();
}

bool truthy(const db::Value& v) {
    if (v.isNull())
        return false;
    if (v.isBool())
        return v.asBool();
    if (v.isInt())
        return v.asInt64() != 0;
    return !displayText(v).isEmpty();
}
}  // namespace

db::Value RowView::operator[](std::string_view field) const {
    int i = ds_.fieldIndex(field);
    if (i < 0 || row_ >= ds_.recordCount())
        return kNull;
    if (ds_.state() == db::DatasetState::Edit && static_cast<int>(row_) == ds_.recNo())
        return ds_.value(static_cast<size_t>(i));
    return ds_.rows().at(row_, static_cast<size_t>(i));
}

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::setDataSource(DataSource* source) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::reset, this, &DatasetModel::resetAll);
        connect(source_, &DataSource::rowChanged, this, &DatasetModel::rowChanged);
        // Cancel and post of an edit come as row changes, a state change may also
        // end the display of edited values.
        connect(source_, &DataSource::stateChanged, this,
                [this] { rowChanged(dataset() ? dataset()->recNo() : -1); });
    }
    resetAll();
}

const db::Dataset* DatasetModel::dataset() const {
    return source_ ? &source_->dataset() : nullptr;
}

void DatasetModel::setColumns(std::vector<GridColumn> columns) {
    declared_ = std::move(columns);
    resetAll();
}

void DatasetModel::addCalculatedColumn(const QString& name, const QString& caption,
                                       std::function<db::Value(const RowView&)> calculate) {
    calculated_.push_back(GridColumn{name, caption, std::move(calculate), false});
    resetAll();
}

void DatasetModel::setCaption(const QString& name, const QString& caption) {
    captions_.emplace_back(name, caption);
    rebuildColumns();
    if (int c = columnOf(name); c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

void DatasetModel::setCheckMark(const QString& name, bool on) {
    std::erase_if(checkMarks_,
                  [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
    if (on)
        checkMarks_.push_back(name);
    rebuildColumns();
    if (int c = columnOf(name); c >= 0)
        emit dataChanged(index(0, c), index(rowCount() - 1, c));
}

void DatasetModel::rebuildColumns() {
    columns_.clear();
    fieldOf_.clear();
    const db::Dataset* ds = dataset();
    if (!declared_.empty()) {
        columns_ = declared_;
    } else if (ds) {
        for (const db::FieldDef& f : ds->fields())
            columns_.push_back(GridColumn{QString::fromStdString(f.name), {}, {}, false});
    }
    for (const GridColumn& c : calculated_)
        columns_.push_back(c);
    for (GridColumn& c : columns_) {
        for (const auto& [name, caption] : captions_)
            if (name.compare(c.name, Qt::CaseInsensitive) == 0)
                c.caption = caption;
        for (const QString& n : checkMarks_)
            if (n.compare(c.name, Qt::CaseInsensitive) == 0)
                c.checkMark = true;
        fieldOf_.push_back(!c.calculate && ds ? ds->fieldIndex(c.name.toStdString()) : -1);
    }
}

void DatasetModel::resetAll() {
    beginResetModel();
    rebuildColumns();
    endResetModel();
}

void DatasetModel::rowChanged(int row) {
    if (row < 0 || row >= rowCount() || columns_.empty())
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int DatasetModel::columnOf(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString DatasetModel::columnName(int column) const {
    return column >= 0 && column < columnCount() ? columns_[column].name : QString();
}

QString DatasetModel::columnCaption(int column) const {
    if (column < 0 || column >= columnCount())
        return {};
    const GridColumn& c = columns_[column];
    return c.caption.isEmpty() ? c.name : c.caption;
}

db::Value DatasetModel::valueAt(int row, int column) const {
    const db::Dataset* ds = dataset();
    if (!ds || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    const GridColumn& c = columns_[column];
    if (c.calculate)
        return c.calculate(RowView(*ds, static_cast<size_t>(row)));
    const int f = fieldOf_[column];
    if (f < 0)
        return {};
    if (ds->state() == db::DatasetState::Edit && row == ds->recNo())
        return ds->value(static_cast<size_t>(f));
    return ds->rows().at(static_cast<size_t>(row), static_cast<size_t>(f));
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    const db::Dataset* ds = dataset();
    if (parent.isValid() || !ds || !ds->isOpen())
        return 0;
    return static_cast<int>(ds->recordCount());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const GridColumn& c = columns_[index.column()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            if (c.checkMark)
                return {};
            return displayText(valueAt(index.row(), index.column()));
        case Qt::CheckStateRole:
            if (!c.checkMark)
                return {};
            return truthy(valueAt(index.row(), index.column())) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (isNumeric(valueAt(index.row(), index.column())))
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace ymo::ui
