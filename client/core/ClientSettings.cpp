#include "client/core/ClientSettings.h"

#include <cctype>
#include <stdexcept>

#include "platform/text/Text.h"

namespace ymo::client {

using ymo::text::iequals;

bool ConnectionSection::has(std::string_view name) const {
    for (const auto& [k, v] : params_)
        if (iequals(k, name)) return true;
    return false;
}

std::string ConnectionSection::get(std::string_view name, std::string_view def) const {
    for (const auto& [k, v] : params_)
        if (iequals(k, name)) return v;
    return std::string(def);
}

void ConnectionSection::set(std::string_view name, std::string_view value) {
    for (auto& [k, v] : params_)
        if (iequals(k, name)) {
            v = std::string(value);
            return;
        }
    params_.emplace_back(std::string(name), std::string(value));
}

std::filesystem::path SettingsFileName(const std::filesystem::path& exePath) {
    auto p = exePath;
    p.replace_extension(".ini");
    return p;
}

std::filesystem::path LayoutFileName(const std::filesystem::path& exeDir,
                                     std::string_view clientName) {
    return exeDir / ("Layout_" + std::string(clientName) + ".ini");
}

bool IsAbsoluteStoredPath(std::string_view path) {
    if (path.empty()) return false;
    if (path[0] == '/') return true;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

namespace {
void checkPathCharacters(const std::string& path) {
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            throw std::runtime_error("Ungültige Zeichen im Pfad der Datenbank: \"" + path + "\"");
    }
}
}  // namespace

ConnectionSection ReadConnectionSection(const IniFile& ini, const std::filesystem::path& exeDir) {
    ConnectionSection section;
    for (const auto& [k, v] : ini.sectionValues(kConnectionSection)) section.set(k, v);
    if (section.has("Database")) {
        std::string db = section.get("Database");
        checkPathCharacters(db);
        bool embedded = iequals(section.get("DriverID"), "FB_EMBED");
        if (!IsAbsoluteStoredPath(db)) {
            section.set("Database", (exeDir / ymo::text::fromWindowsPath(db)).string());
        } else if (embedded && db[0] != '/') {
            // A Windows drive path of an embedded database cannot exist here; keep
            // it as it stands so the first-start check reports it as missing.
            section.set("Database", db);
        }
    }
    return section;
}

ClientSettings ReadClientSettings(const IniFile& ini) {
    ClientSettings s;
    s.skin = ini.readString("Skin", "Skin", "Black");
    s.showHintGroupBox = ini.readBool("Einstellungen", "HilfeBox", true);
    s.abrechnungsMethode =
        AbrechnungsMethodeFromInt(ini.readInteger("Einstellungen", "AbrechnungsMethode", 1));
    s.showIDs = ini.readBool("Einstellungen", "IDsAnzeigen", false);
    return s;
}

}  // namespace ymo::client
