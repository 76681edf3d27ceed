#pragma once
// Finding the older program's database: through its running process, else by
// asking the user for the file; a district's zipped data set is unpacked beside it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "client/legacyimport/ProcessList.h"

namespace ymo::client::importdorv {

struct LocateServices {
    // A fresh list of the running processes.
    std::function<TProcesses()> snapshot;
    // Shows a notice and waits until it is confirmed.
    std::function<void(const std::string&)> notice;
    // The file dialog with the given filter; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& filter)> askFile;
    std::function<std::chrono::system_clock::time_point()> now;
};

inline constexpr const char* kStartPrompt =
    "Bitte starten sie jetzt ihre DORV-Win Version und drücken sie sobald diese gestartet ist "
    "ok.";
inline constexpr const char* kFilter = "Access Datenbank|dorvvd.mdb;tragvd.mdb;tragvd.zip";
inline constexpr const char* kNotFound = "Datenbank konnte nicht gefunden werden.";

// The database to import, or nothing (cancelled, or not found: then the notice
// kNotFound was shown).
std::optional<std::string> locateDatabase(const LocateServices& s);

// The entry of a folder whose name equals `name` without regard to case.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                const std::string& name);

}  // namespace ymo::client::importdorv
