#pragma once
// The client's settings file (program path with ".ini") and layout file, as far as
// start-up reads them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/YmoDefs.h"
#include "platform/ini/IniFile.h"

namespace ymo::client {

inline constexpr const char* kConnectionSection = "DORV_YmoClient";

// The connection parameters: every name=value line of the connection section, in
// file order, names compared without regard to case.
class ConnectionSection {
public:
    using Pair = std::pair<std::string, std::string>;

    void clear() { params_.clear(); }
    bool empty() const { return params_.empty(); }
    bool has(std::string_view name) const;
    std::string get(std::string_view name, std::string_view def = {}) const;
    void set(std::string_view name, std::string_view value);
    const std::vector<Pair>& pairs() const { return params_; }

private:
    std::vector<Pair> params_;
};

// Program path with its extension replaced by ".ini" ("YmoClient" -> "YmoClient.ini").
std::filesystem::path SettingsFileName(const std::filesystem::path& exePath);

// Program folder + "Layout_" + workstation name + ".ini".
std::filesystem::path LayoutFileName(const std::filesystem::path& exeDir,
                                     std::string_view clientName);

// Reads the connection section. A `Database` value that is no absolute path is
// taken below the program folder; a stored Windows path ("Datenbank\X.FDB") is read
// with "/". A value with characters that no path may hold raises an error.
ConnectionSection ReadConnectionSection(const IniFile& ini, const std::filesystem::path& exeDir);

// True for "/x", "C:\x", "C:/x" and "\\server\x": Windows paths stay absolute when a
// server installation names a path on a Windows Firebird server.
bool IsAbsoluteStoredPath(std::string_view path);

struct ClientSettings {
    std::string skin = "Black";  // empty: the plain style of the platform
    bool showHintGroupBox = true;
    TAbrechnungsMethode abrechnungsMethode = amNurVorschau;
    bool showIDs = false;
};

ClientSettings ReadClientSettings(const IniFile& ini);

}  // namespace ymo::client
