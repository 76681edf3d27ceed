#pragma once
// The converter's program settings. On Windows they came from the registry; here
// the same keys and value names live in a settings file (ini, Windows-1252),
// "Klarzahl.ini" in the converter's data folder below its program folder
// ("<program folder>/Daten/Klarzahl.ini"), one section per registry key:
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\Klarzahl.exe]
//   DataPath=   ProgPath=   Netz=0
//   [HKEY_CURRENT_USER\Software\Klarzahl]
//   DataPath=   DateiNummer=0   UpdateSeite=...
//
// A missing file or value takes the default, as a missing registry value did.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ymo::converter {

inline constexpr const char* kSettingsFileName = "Klarzahl.ini";
inline constexpr const char* kMachineSection =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Klarzahl.exe";
inline constexpr const char* kUserSection = "HKEY_CURRENT_USER\\Software\\Klarzahl";
// Where the hint after a data-version mismatch sends the user when nothing is set.
inline constexpr const char* kDefaultUpdateSite = "https://www.dorv.de/zahllauf";

struct ProgSettings {
    std::string programFolder;  // ANSI, without trailing separator
    std::string dataFolder;     // ANSI, without trailing separator
    std::string tempFolder;     // ANSI, with trailing separator once the run set it
    uint8_t DatenFilePresent = 0;
    uint8_t ZvFilePresent = 0;
    int64_t fileNumber = 0;  // first part of the data-file names
    std::string updateSite;  // address named in the hint after error 23

    // A file of that name in the temporary folder (ANSI).
    std::string tempFile(const char* name) const;
};

// The four data-file names (folder + number + "_" + base, without extension;
// the record store adds "spa").
struct DataFileNames {
    std::string datenDat, datenIdx, zvDat, zvIdx;
};

// The settings file that belongs to a program folder.
std::filesystem::path SettingsFilePath(const std::filesystem::path& executableFolder);

// Fills the settings from the settings file; networkMode := value "Netz" non-zero.
// executableFolder is the folder of the running program.
void LoadProgramSettings(ProgSettings& settings, bool& networkMode,
                         const std::filesystem::path& executableFolder);
DataFileNames SetDataFileNames(const ProgSettings& settings);

}  // namespace ymo::converter
