#include "platform/ui/Grid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>
#include <numeric>

#include "platform/ini/IniFile.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/GroupProxyModel.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::ui {

namespace {
// Counts nested applications of settings so header signals caused by them are not
// taken for the user's changes.
struct Applying {
    explicit Applying(int& n) : n_(n) { ++n_; }
    ~Applying() { --n_; }
    int& n_;
};
}  // namespace

Grid::Grid(const QString& name, QWidget* parent) : QWidget(parent), name_(name) {
    setObjectName(name);
    model_ = new DatasetModel(this);
    proxy_ = new GridProxyModel(this);
    proxy_->setDatasetModel(model_);
    group_ = new GroupProxyModel(this);
    group_->setGridProxy(proxy_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filterBar_ = new QWidget(this);
    filterBar_->setFixedHeight(QLineEdit().sizeHint().height());
    filterBar_->hide();
    layout->addWidget(filterBar_);
    view_ = new QTreeView(this);
    view_->setModel(group_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSortingEnabled(false);  // sorting is ours (several columns)
    layout->addWidget(view_, 1);

    QHeaderView* header = view_->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);

    // After the proxies (connected when they were given their models) have caught up.
    connect(model_, &QAbstractItemModel::modelReset, this, &Grid::modelWasReset);
    connect(group_, &QAbstractItemModel::modelReset, this, &Grid::groupsWereReset);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!applying_)
            captureHeader();
        placeFilterEditors();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!applying_)
            captureHeader();
        placeFilterEditors();
    });
    connect(header, &QHeaderView::geometriesChanged, this, &Grid::placeFilterEditors);
    connect(header, &QHeaderView::sectionClicked, this, &Grid::headerClicked);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &Grid::placeFilterEditors);
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { viewRowChanged(current); });
    connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        int row = datasetRowOf(index);
        if (row >= 0)
            emit rowActivated(row);
    });
}

Grid::~Grid() {
    // The view and its header signal while they are torn down (hiding, selection
    // cleared); by then this grid's members are gone, so nothing may reach us.
    disconnect(view_->header(), nullptr, this, nullptr);
    disconnect(view_->horizontalScrollBar(), nullptr, this, nullptr);
    disconnect(view_->selectionModel(), nullptr, this, nullptr);
    disconnect(view_, nullptr, this, nullptr);
    disconnect(group_, nullptr, this, nullptr);
    disconnect(model_, nullptr, this, nullptr);
    if (DataSource* src = model_->dataSource())
        disconnect(src, nullptr, this, nullptr);
}

void Grid::setDataSource(DataSource* source) {
    if (DataSource* old = model_->dataSource())
        disconnect(old, nullptr, this, nullptr);
    model_->setDataSource(source);
    if (source)
        connect(source, &DataSource::currentChanged, this, &Grid::selectDatasetRow);
}

DataSource* Grid::dataSource() const {
    return model_->dataSource();
}

// ---- columns ------------------------------------------------------------------------

void Grid::setColumns(std::vector<GridColumn> columns) {
    model_->setColumns(std::move(columns));
}

void Grid::addCalculatedColumn(const QString& name, const QString& caption,
                               std::function<db::Value(const RowView&)> calculate) {
    model_->addCalculatedColumn(name, caption, std::move(calculate));
}

void Grid::setColumnCaption(const QString& name, const QString& caption) {
    model_->setCaption(name, caption);
}

void Grid::setCheckMark(const QString& name, bool on) {
    model_->setCheckMark(name, on);
}

Grid::ColumnState Grid::state(const QString& name) const {
    auto it = states_.find(key(name));
    if (it != states_.end())
        return it->second;
    ColumnState s;
    s.name = name;
    return s;
}

void Grid::setColumnVisible(const QString& name, bool visible) {
    ColumnState& s = states_[key(name)];
    s.name = name;
    s.visible = visible;
    if (int c = model_->columnOf(name); c >= 0) {
        Applying a(applying_);
        view_->header()->setSectionHidden(c, !visible);
        if (visible && s.width > 0)
            view_->header()->resizeSection(c, s.width);
    }
    placeFilterEditors();
}

bool Grid::isColumnVisible(const QString& name) const {
    return state(name).visible;
}

void Grid::setColumnWidth(const QString& name, int width) {
    ColumnState& s = states_[key(name)];
    s.name = name;
    s.width = width;
    if (int c = model_->columnOf(name); c >= 0 && s.visible) {
        Applying a(applying_);
        view_->header()->resizeSection(c, width);
    }
    placeFilterEditors();
}

int Grid::columnWidth(const QString& name) const {
    const int c = model_->columnOf(name);
    if (c >= 0 && !view_->header()->isSectionHidden(c))
        return view_->header()->sectionSize(c);
    return state(name).width;
}

void Grid::moveColumn(const QString& name, int position) {
    const int c = model_->columnOf(name);
    if (c < 0) {
        ColumnState& s = states_[key(name)];
        s.name = name;
        s.position = position;
        return;
    }
    QHeaderView* header = view_->header();
    position = std::clamp(position, 0, header->count() - 1);
    {
        Applying a(applying_);
        header->moveSection(header->visualIndex(c), position);
    }
    captureHeader();
    placeFilterEditors();
}

QStringList Grid::visibleColumns() const {
    QStringList out;
    QHeaderView* header = view_->header();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            out << model_->columnName(logical);
    }
    return out;
}

void Grid::modelWasReset() {
    Applying a(applying_);
    rebuildFilterEditors();
    applyColumns();
    applySortAndFilters();
}

void Grid::applyColumns() {
    Applying a(applying_);
    QHeaderView* header = view_->header();
    const int n = model_->columnCount();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int x, int y) {
        const int px = state(model_->columnName(x)).position;
        const int py = state(model_->columnName(y)).position;
        return (px < 0 ? INT_MAX : px) < (py < 0 ? INT_MAX : py);
    });
    for (int v = 0; v < n; ++v) {
        const int from = header->visualIndex(order[static_cast<size_t>(v)]);
        if (from != v)
            header->moveSection(from, v);
    }
    for (int c = 0; c < n; ++c) {
        const ColumnState s = state(model_->columnName(c));
        header->setSectionHidden(c, !s.visible);
        if (s.visible && s.width > 0)
            header->resizeSection(c, s.width);
    }
    placeFilterEditors();
}

void Grid::applySortAndFilters() {
    Applying a(applying_);
    std::vector<SortKey> keys;
    for (const NamedSortKey& k : sort_)
        if (int c = model_->columnOf(k.column); c >= 0)
            keys.push_back(SortKey{c, k.order});
    if (keys != proxy_->sortKeys())
        proxy_->setSortKeys(keys);
    if (keys.empty())
        view_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    else
        view_->header()->setSortIndicator(keys.front().column, keys.front().order);

    proxy_->clearFilters();
    for (const auto& [k, mode] : filterModes_)
        if (int c = model_->columnOf(k); c >= 0)
            proxy_->setFilterMode(c, mode);
    for (const auto& [k, text] : filters_)
        if (int c = model_->columnOf(k); c >= 0)
            proxy_->setColumnFilter(c, text);

    const int g = groupBy_.isEmpty() ? -1 : model_->columnOf(groupBy_);
    group_->setGroupColumn(g);
    view_->setRootIsDecorated(g >= 0);
}

void Grid::captureHeader() {
    QHeaderView* header = view_->header();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString name = model_->columnName(c);
        ColumnState& s = states_[key(name)];
        s.name = name;
        s.visible = !header->isSectionHidden(c);
        if (s.visible)
            s.width = header->sectionSize(c);
        s.position = header->visualIndex(c);
    }
}

// ---- filter row -----------------------------------------------------------------------

void Grid::setFilterRowVisible(bool visible) {
    filterBar_->setVisible(visible);
    placeFilterEditors();
}

bool Grid::isFilterRowVisible() const {
    return !filterBar_->isHidden();
}

void Grid::setFilterMode(const QString& column, FilterMode mode) {
    filterModes_[key(column)] = mode;
    if (int c = model_->columnOf(column); c >= 0)
        proxy_->setFilterMode(c, mode);
    if (QLineEdit* e = filterEditor(column))
        e->setToolTip(mode == FilterMode::Equals ? QStringLiteral("gleich")
                                                 : QStringLiteral("enthält"));
}

void Grid::setFilterText(const QString& column, const QString& text) {
    if (QLineEdit* e = filterEditor(column)) {
        e->setText(text);  // applies through textChanged
        return;
    }
    if (text.isEmpty())
        filters_.erase(key(column));
    else
        filters_[key(column)] = text;
}

QString Grid::filterText(const QString& column) const {
    auto it = filters_.find(key(column));
    return it == filters_.end() ? QString() : it->second;
}

void Grid::clearFilters() {
    filters_.clear();
    for (auto& [k, e] : filterEditors_) {
        QSignalBlocker block(e);
        e->clear();
    }
    proxy_->clearFilters();
}

QLineEdit* Grid::filterEditor(const QString& column) const {
    auto it = filterEditors_.find(key(column));
    return it == filterEditors_.end() ? nullptr : it->second;
}

void Grid::rebuildFilterEditors() {
    for (auto& [k, e] : filterEditors_)
        delete e;
    filterEditors_.clear();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString name = model_->columnName(c);
        auto* e = new QLineEdit(filterBar_);
        e->setObjectName(QStringLiteral("filter_") + name);
        e->setClearButtonEnabled(true);
        auto mode = filterModes_.find(key(name));
        e->setToolTip(mode != filterModes_.end() && mode->second == FilterMode::Equals
                          ? QStringLiteral("gleich")
                          : QStringLiteral("enthält"));
        e->setText(filterText(name));
        connect(e, &QLineEdit::textChanged, this, [this, name](const QString& text) {
            if (text.isEmpty())
                filters_.erase(key(name));
            else
                filters_[key(name)] = text;
            if (int col = model_->columnOf(name); col >= 0)
                proxy_->setColumnFilter(col, text);
        });
        filterEditors_[key(name)] = e;
    }
    placeFilterEditors();
}

void Grid::placeFilterEditors() {
    QHeaderView* header = view_->header();
    const int offset = view_->frameWidth();
    for (auto& [k, e] : filterEditors_) {
        const int c = model_->columnOf(k);
        if (c < 0 || header->isSectionHidden(c)) {
            e->hide();
            continue;
        }
        e->setGeometry(header->sectionViewportPosition(c) + offset, 0, header->sectionSize(c),
                       filterBar_->height());
        e->show();
    }
}

void Grid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFilterEditors();
}

// ---- sorting and grouping -----------------------------------------------------------------

void Grid::setSortKeys(std::vector<NamedSortKey> keys) {
    sort_ = std::move(keys);
    applySortAndFilters();
}

void Grid::headerClicked(int logical) {
    const QString name = model_->columnName(logical);
    if (name.isEmpty())
        return;
    const bool add = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    auto it = std::find_if(sort_.begin(), sort_.end(), [&](const NamedSortKey& k) {
        return k.column.compare(name, Qt::CaseInsensitive) == 0;
    });
    auto flip = [](Qt::SortOrder o) {
        return o == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    };
    if (add) {
        if (it != sort_.end())
            it->order = flip(it->order);
        else
            sort_.push_back(NamedSortKey{name, Qt::AscendingOrder});
    } else if (sort_.size() == 1 && it != sort_.end()) {
        it->order = flip(it->order);
    } else {
        sort_ = {NamedSortKey{name, Qt::AscendingOrder}};
    }
    applySortAndFilters();
    emit sortingChanged();
}

void Grid::setGroupColumn(const QString& column) {
    groupBy_ = column;
    applySortAndFilters();
}

// ---- rows -------------------------------------------------------------------------------

int Grid::datasetRowOf(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid() || group_->isGroupRow(viewIndex))
        return -1;
    const QModelIndex p = group_->mapToSource(viewIndex);
    const QModelIndex s = proxy_->mapToSource(p);
    return s.isValid() ? s.row() : -1;
}

std::vector<int> Grid::shownRows() const {
    std::vector<int> rows;
    for (int r = 0; r < group_->rowCount(); ++r) {
        const QModelIndex top = group_->index(r, 0);
        if (group_->isGroupRow(top)) {
            for (int c = 0; c < group_->rowCount(top); ++c)
                rows.push_back(datasetRowOf(group_->index(c, 0, top)));
        } else {
            rows.push_back(datasetRowOf(top));
        }
    }
    return rows;
}

int Grid::currentRow() const {
    return datasetRowOf(view_->currentIndex());
}

void Grid::viewRowChanged(const QModelIndex& current) {
    if (syncing_)
        return;
    const int row = datasetRowOf(current);
    DataSource* src = dataSource();
    if (row < 0 || !src)
        return;
    syncing_ = true;
    try {
        src->moveTo(row);
    } catch (const std::exception& e) {
        // Leaving a row posts its changes; a refused post keeps the user on it.
        syncing_ = false;
        showError(QString::fromUtf8(e.what()), this);
        selectDatasetRow(src->dataset().recNo());
        return;
    }
    syncing_ = false;
}

void Grid::selectDatasetRow(int row) {
    if (syncing_)
        return;
    syncing_ = true;
    QModelIndex target;
    if (row >= 0 && row < model_->rowCount())
        target = group_->mapFromSource(proxy_->mapFromSource(model_->index(row, 0)));
    if (target.isValid()) {
        view_->selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(target);
    } else {
        view_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void Grid::groupsWereReset() {
    if (group_->groupColumn() >= 0) {
        view_->expandAll();
        for (int r = 0; r < group_->rowCount(); ++r)
            view_->setFirstColumnSpanned(r, QModelIndex(), true);
    }
    if (DataSource* src = dataSource())
        selectDatasetRow(src->dataset().recNo());
}

// ---- layout -------------------------------------------------------------------------------

GridLayout Grid::currentLayout() const {
    GridLayout l;
    QHeaderView* header = view_->header();
    std::map<QString, bool> present;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString name = model_->columnName(c);
        present[key(name)] = true;
        const bool hidden = header->isSectionHidden(c);
        l.columns.push_back(ColumnLayout{name, header->visualIndex(c), !hidden,
                                         hidden ? state(name).width : header->sectionSize(c)});
    }
    // Settings of columns the dataset does not have right now are kept.
    for (const auto& [k, s] : states_)
        if (!present.count(k))
            l.columns.push_back(ColumnLayout{s.name, s.position, s.visible, s.width});
    l.sortKeys = sort_;
    l.groupBy = groupBy_;
    return l;
}

void Grid::applyLayout(const GridLayout& layout) {
    states_.clear();
    for (const ColumnLayout& c : layout.columns) {
        ColumnState s;
        s.name = c.name;
        s.visible = c.visible;
        s.width = c.width;
        s.position = c.position;
        states_[key(c.name)] = s;
    }
    sort_ = layout.sortKeys;
    groupBy_ = layout.groupBy;
    applyColumns();
    applySortAndFilters();
}

void Grid::saveLayout(IniFile& ini) const {
    writeGridLayout(ini, name_, currentLayout());
}

bool Grid::restoreLayout(const IniFile& ini) {
    auto layout = readGridLayout(ini, name_);
    if (!layout)
        return false;
    applyLayout(*layout);
    return true;
}

void Grid::saveLayout(const std::filesystem::path& iniFile) const {
    IniFile ini(iniFile);
    ini.setAutoSave(false);  // one write for the whole layout
    saveLayout(ini);
    ini.save();
}

bool Grid::restoreLayout(const std::filesystem::path& iniFile) {
    IniFile ini(iniFile);
    return restoreLayout(ini);
}

}  // namespace ymo::ui
