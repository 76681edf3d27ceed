#include "converter/core/ConverterSettings.h"

#include <cstdio>
#include <memory>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "platform/ini/IniFile.h"

namespace ymo::converter {

std::string ProgSettings::tempFile(const char* name) const {
    return IncludeBackslash(tempFolder) + name;
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& executableFolder) {
    return executableFolder / "Daten" / kSettingsFileName;
}

void LoadProgramSettings(ProgSettings& settings, bool& networkMode,
                         const std::filesystem::path& executableFolder) {
    std::unique_ptr<IniFile> ini;
    try {
        ini = std::make_unique<IniFile>(SettingsFilePath(executableFolder));
    } catch (...) {
        ini.reset();  // an unreadable file counts as no values at all
    }
    const IniFile* store = ini.get();
    std::string exeFolder = ExcludeBackslash(pathToAnsi(executableFolder));

    std::string machineData = TrimText(ReadRegIniString(store, kMachineSection, "DataPath", ""));
    std::string progPath =
        TrimText(ReadRegIniString(store, kMachineSection, "ProgPath", exeFolder));
    std::string netz = TrimText(ReadRegIniString(store, kMachineSection, "Netz", "0"));
    std::string userData = TrimText(ReadRegIniString(store, kUserSection, "DataPath", ""));
    std::string fileNumber = TrimText(ReadRegIniString(store, kUserSection, "DateiNummer", "0"));
    std::string updateSite =
        TrimText(ReadRegIniString(store, kUserSection, "UpdateSeite", kDefaultUpdateSite));

    settings = ProgSettings{};
    settings.programFolder = ExcludeBackslash(progPath.empty() ? exeFolder : progPath);
    if (!userData.empty()) {
        settings.dataFolder = ExcludeBackslash(userData);
    } else {
        std::string base = machineData.empty() ? settings.programFolder : machineData;
        settings.dataFolder = IncludeBackslash(base) + "Daten";
    }
    settings.DatenFilePresent = 1;
    settings.fileNumber = StrToInt64Def0(fileNumber);
    if (settings.fileNumber < 0)
        settings.fileNumber = 0;
    settings.updateSite = updateSite.empty() ? std::string(kDefaultUpdateSite) : updateSite;
    networkMode = StrToInt64Def0(netz) != 0;
}

DataFileNames SetDataFileNames(const ProgSettings& settings) {
    char number[32];
    std::snprintf(number, sizeof number, "%010lld", static_cast<long long>(settings.fileNumber));
    std::string prefix = IncludeBackslash(settings.dataFolder) + number + "_";
    return DataFileNames{prefix + "DatenDat", prefix + "DatenIdx", prefix + "ZVDat",
                         prefix + "ZVIdx"};
}

}  // namespace ymo::converter
