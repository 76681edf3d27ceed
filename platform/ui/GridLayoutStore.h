#pragma once
// The column layouts of grids in the per-workstation layout file. A grid's layout
// lies in the section named exactly like the grid and in one section per column,
// "<grid>/<column>":
//
//   [TfrMitglieder.grMitglieder]
//   SortKeys=NAMEN ASC,VORNAME ASC
//   GroupBy=
//   [TfrMitglieder.grMitglieder/NAMEN]
//   Position=2
//   Visible=1
//   Width=140
//
// A grid's sections are therefore the section of its name and those that begin with
// its name followed by "/"; a grid whose name merely starts the same way
// ("grMitgliederAlt") is another grid. Section names compare without regard to case,
// as everywhere in ini files.

#include <QString>
#include <optional>
#include <vector>

#include <QtGlobal>

namespace ymo {
class IniFile;
}

namespace ymo::ui {

struct ColumnLayout {
    QString name;
    int position = 0;  // visual position among all columns
    bool visible = true;
    int width = 0;  // pixels; 0 = not stored
};

struct NamedSortKey {
    QString column;
    Qt::SortOrder order = Qt::AscendingOrder;
    friend bool operator==(const NamedSortKey&, const NamedSortKey&) = default;
};

struct GridLayout {
    std::vector<ColumnLayout> columns;
    std::vector<NamedSortKey> sortKeys;
    QString groupBy;
};

// Whether `section` belongs to the grid `gridName`.
bool isGridSection(const QString& section, const QString& gridName);

// Replaces the stored layout of the grid (its old sections go first, so columns
// that no longer exist leave no traces).
void writeGridLayout(IniFile& ini, const QString& gridName, const GridLayout& layout);
// The stored layout; nothing when the grid has no main section.
std::optional<GridLayout> readGridLayout(const IniFile& ini, const QString& gridName);

// Erases every section of the grid and no other; returns how many were erased.
int resetLayout(IniFile& ini, const QString& gridName);

}  // namespace ymo::ui
