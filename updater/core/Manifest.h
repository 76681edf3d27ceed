#pragma once
// The update manifest "Update.inf": one CR LF line per file, Windows-1252,
// "\relative\path;MD5;size". The same format lies on the update server and, as the
// copy of the last installed update, in the installation folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ymo::updater {

class UpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The updater's install journal and its work folder in the installation folder.
inline constexpr const char* kJournalName = ".YmoUpdate-Journal";
inline constexpr const char* kStagingName = ".YmoUpdate-Staging";

// The bound of a file whose manifest line names no size (the size field may be
// missing): its archive and its unpacked bytes may not exceed it.
inline constexpr std::uint64_t kMaxUnsizedFileBytes = std::uint64_t{1} << 30;

struct ManifestLine {
    std::string path;  // as listed: "\" + relative path with "\" separators (UTF-8 here)
    std::string md5;
    std::optional<std::uint64_t> size;  // the third field, when present and numeric
};

// Parses manifest bytes. Empty lines are skipped; a line without ";" makes the whole
// manifest unusable (UpdateError), because its files could not be checked.
std::vector<ManifestLine> parseManifest(std::string_view bytes);

// Manifest bytes for the lines (Windows-1252, every line ended with CR LF).
std::string formatManifest(const std::vector<ManifestLine>& lines);

// The path relative to the installation folder that a manifest path stands for, or
// nothing when it would leave that folder ("..", an absolute or drive path, empty).
std::optional<std::filesystem::path> confinedRelativePath(std::string_view manifestPath);

// Files that belong to each installation itself and never to a release: its databases
// (everything in "Datenbank", any "*.fdb"), the client's settings "YmoClient.ini", its
// cipher key "YmoClient.key" and users "YmoClient.benutzer", the updater's settings
// "YmoUpdate.ini" and password file "YmoUpdate.pwd", the updater's journal and work
// folder, logs ("*.log") and the archive folder "Archiv". Publishing one would hand
// it to every installation (a key to anybody who downloads it); installing one would
// overwrite what that installation alone holds. Compared without regard to case, as
// the installations' file systems do.
bool isInstallationOwnFile(const std::filesystem::path& relative);

// Why a file name cannot travel through the manifest and the install journal
// unchanged, in German, or the empty text when it can: the separators ";" (fields),
// "\" (folders) and "|" (journal), control characters (lines), and characters
// that Windows-1252, the manifest's code page, has no byte for.
std::string manifestNameProblem(const std::filesystem::path& relative);

// Today's date as the settings files keep it ("dd.MM.yyyy"), and back; a text that
// is no date gives nothing. A time after the date is accepted and ignored.
std::string formatDate(std::chrono::year_month_day day);
std::optional<std::chrono::year_month_day> parseDate(std::string_view text);

}  // namespace ymo::updater
