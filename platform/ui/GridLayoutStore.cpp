#include "platform/ui/GridLayoutStore.h"

#include <QStringList>
#include <algorithm>

#include "platform/ini/IniFile.h"

namespace ymo::ui {

namespace {

std::string s(const QString& q) {
    return q.toStdString();
}
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString columnSection(const QString& grid, const QString& column) {
    return grid + QLatin1Char('/') + column;
}

QString sortText(const std::vector<NamedSortKey>& keys) {
    QStringList parts;
    for (const NamedSortKey& k : keys)
        parts << k.column + (k.order == Qt::AscendingOrder ? QStringLiteral(" ASC")
                                                           : QStringLiteral(" DESC"));
    return parts.join(QLatin1Char(','));
}

std::vector<NamedSortKey> parseSort(const QString& text) {
    std::vector<NamedSortKey> keys;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        NamedSortKey k{words[0], Qt::AscendingOrder};
        if (words.size() > 1 && words[1].compare(QStringLiteral("DESC"), Qt::CaseInsensitive) == 0)
            k.order = Qt::DescendingOrder;
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

bool isGridSection(const QString& section, const QString& gridName) {
    if (gridName.isEmpty())
        return false;
    if (section.compare(gridName, Qt::CaseInsensitive) == 0)
        return true;
    return section.size() > gridName.size() + 1 &&
           section.startsWith(gridName, Qt::CaseInsensitive) &&
           section.at(gridName.size()) == QLatin1Char('/');
}

int resetLayout(IniFile& ini, const QString& gridName) {
    int erased = 0;
    for (const std::string& section : ini.sections()) {
        if (isGridSection(q(section), gridName)) {
            ini.eraseSection(section);
            ++erased;
        }
    }
    return erased;
}

void writeGridLayout(IniFile& ini, const QString& gridName, const GridLayout& layout) {
    resetLayout(ini, gridName);
    const std::string main = s(gridName);
    ini.writeString(main, "SortKeys", s(sortText(layout.sortKeys)));
    ini.writeString(main, "GroupBy", s(layout.groupBy));
    for (const ColumnLayout& c : layout.columns) {
        const std::string sec = s(columnSection(gridName, c.name));
        ini.writeInteger(sec, "Position", c.position);
        ini.writeBool(sec, "Visible", c.visible);
        ini.writeInteger(sec, "Width", c.width);
    }
}

std::optional<GridLayout> readGridLayout(const IniFile& ini, const QString& gridName) {
    const std::string main = s(gridName);
    if (!ini.sectionExists(main))
        return std::nullopt;
    GridLayout layout;
    layout.sortKeys = parseSort(q(ini.readString(main, "SortKeys")));
    layout.groupBy = q(ini.readString(main, "GroupBy"));
    const QString prefix = gridName + QLatin1Char('/');
    for (const std::string& section : ini.sections()) {
        const QString sec = q(section);
        if (!isGridSection(sec, gridName) || sec.compare(gridName, Qt::CaseInsensitive) == 0)
            continue;
        ColumnLayout c;
        c.name = sec.mid(prefix.size());
        c.position = static_cast<int>(ini.readInteger(section, "Position", 0));
        c.visible = ini.readBool(section, "Visible", true);
        c.width = static_cast<int>(ini.readInteger(section, "Width", 0));
        layout.columns.push_back(c);
    }
    std::stable_sort(
        layout.columns.begin(), layout.columns.end(),
        [](const ColumnLayout& a, const ColumnLayout& b) { return a.position < b.position; });
    return layout;
}

}  // namespace ymo::ui
