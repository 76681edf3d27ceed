#include "platform/ini/IniFile.h"

#include <charconv>
#include <stdexcept>

#include "platform/text/Text.h"

namespace ymo {

using text::iequals;
using text::trim;

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) { reload(); }

IniFile::Line IniFile::parse(const std::string& raw) {
    Line line;
    line.raw = raw;
    std::string t = trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') return line;
    if (t[0] == '[') {
        auto close = t.find(']');
        if (close != std::string::npos) {
            line.kind = Line::Section;
            line.section = trim(std::string_view(t).substr(1, close - 1));
        }
        return line;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.kind = Line::Key;
    line.key = trim(std::string_view(t).substr(0, eq));
    line.value = trim(std::string_view(t).substr(eq + 1));
    return line;
}

void IniFile::reload() {
    lines_.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    for (const auto& raw : text::readLines(path_, text::Encoding::Cp1252))
        lines_.push_back(parse(raw));
}

std::optional<std::pair<size_t, size_t>> IniFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section && iequals(lines_[i].section, section)) {
            size_t end = i + 1;
            while (end < lines_.size() && lines_[end].kind != Line::Section) ++end;
            return std::make_pair(i + 1, end);
        }
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::findKey(std::string_view section, std::string_view key) const {
    auto range = findSection(section);
    if (!range) return std::nullopt;
    for (size_t i = range->first; i < range->second; ++i)
        if (lines_[i].kind == Line::Key && iequals(lines_[i].key, key)) return i;
    return std::nullopt;
}

bool IniFile::sectionExists(std::string_view section) const {
    return findSection(section).has_value();
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return findKey(section, key).has_value();
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    auto i = findKey(section, key);
    if (!i) return std::nullopt;
    return lines_[*i].value;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto v = value(section, key);
    return v ? *v : std::string(def);
}

namespace {
std::optional<long long> parseInteger(std::string_view s) {
    std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    bool neg = false;
    std::string_view v = t;
    if (v[0] == '-' || v[0] == '+') {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (!v.empty() && v[0] == '$') {
        base = 16;
        v.remove_prefix(1);
    } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return std::nullopt;
    unsigned long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    if (n > static_cast<unsigned long long>(INT64_MAX) + (neg ? 1 : 0)) return std::nullopt;
    return neg ? static_cast<long long>(0 - n) : static_cast<long long>(n);
}
}  // namespace

long long IniFile::readInteger(std::string_view section, std::string_view key,
                               long long def) const {
    auto v = value(section, key);
    if (!v) return def;
    return parseInteger(*v).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // Another program may have written the file since we read it; like the
    // Windows profile functions, every write starts from what is on disk.
    if (autoSave_) reload();
    std::string v = trim(value);
    if (auto i = findKey(section, key)) {
        Line& l = lines_[*i];
        l.value = v;
        l.raw = l.key + "=" + v;
    } else {
        Line kl;
        kl.kind = Line::Key;
        kl.key = std::string(key);
        kl.value = v;
        kl.raw = kl.key + "=" + v;
        auto range = findSection(section);
        if (!range) {
            Line sl;
            sl.kind = Line::Section;
            sl.section = std::string(section);
            sl.raw = "[" + sl.section + "]";
            lines_.push_back(sl);
            lines_.push_back(kl);
        } else {
            // After the last non-blank line of the section, so a blank line that
            // separates it from the next section stays where it is.
            size_t pos = range->second;
            while (pos > range->first && trim(lines_[pos - 1].raw).empty()) --pos;
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), kl);
        }
    }
    changed();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, long long value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
    // Another program may have written the file since we read it; like the
    // Windows profile functions, every write starts from what is on disk.
    if (autoSave_) reload();
    if (auto i = findKey(section, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
        changed();
    }
}

void IniFile::eraseSection(std::string_view section) {
    // Another program may have written the file since we read it; like the
    // Windows profile functions, every write starts from what is on disk.
    if (autoSave_) reload();
    bool any = false;
    while (auto range = findSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
        any = true;
    }
    if (any) changed();
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> r;
    for (const auto& l : lines_)
        if (l.kind == Line::Section) r.push_back(l.section);
    return r;
}

std::vector<std::string> IniFile::sectionKeys(std::string_view section) const {
    std::vector<std::string> r;
    for (const auto& [k, v] : sectionValues(section)) r.push_back(k);
    return r;
}

std::vector<std::pair<std::string, std::string>> IniFile::sectionValues(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> r;
    auto range = findSection(section);
    if (!range) return r;
    for (size_t i = range->first; i < range->second; ++i)
        if (lines_[i].kind == Line::Key) r.emplace_back(lines_[i].key, lines_[i].value);
    return r;
}

void IniFile::save() const {
    std::vector<std::string> raw;
    raw.reserve(lines_.size());
    for (const auto& l : lines_) raw.push_back(l.raw);
    try {
        // Write beside and rename, so a reader never sees half a file.
        auto tmp = path_;
        tmp += ".tmp";
        text::writeLines(tmp, raw, text::Encoding::Cp1252);
        std::filesystem::rename(tmp, path_);
    } catch (const std::exception& e) {
        throw std::runtime_error("Die Einstellungsdatei \"" + path_.string() +
                                 "\" kann nicht geschrieben werden: " + e.what());
    }
}

void IniFile::changed() {
    if (autoSave_) save();
}

}  // namespace ymo
