#include "updater/core/TdmUpdate.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/ini/IniFile.h"
#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "platform/text/Text.h"

namespace ymo::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingName = ".YmoUpdate-Staging";

bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// Removes the staging folder whatever way the run ends.
class StagingFolder {
  public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {
        std::error_code ec;
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
    }
    ~StagingFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void writeAtomically(const fs::path& target, const std::string& bytes) {
    fs::path temp = target;
    temp += ".neu";
    text::writeFileBytes(temp, bytes);
    fs::rename(temp, target);
}

}  // namespace

std::chrono::year_month_day localToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

TdmUpdate::TdmUpdate(TdmTools& tools, fs::path installRoot, UpdateNotices& notices,
                     ProgramStarter& starter, TodayFunction today)
    : tools_(tools),
      root_(std::move(installRoot)),
      notices_(notices),
      starter_(starter),
      today_(std::move(today)) {
    GetUpdateUrlPart();
}

void TdmUpdate::GetUpdateUrlPart() {
    IniFile ini(root_ / "YmoUpdate.ini");
    FUpdateUrlPart = ini.readString(kSection, "UpdateUrlPart", "YmoClient");
}

void TdmUpdate::UpdateEvent(const std::string& msgText, int fileNo, int fileCount) {
    if (OnUpdateEvent)
        OnUpdateEvent(msgText, fileNo, fileCount);
}

TdmUpdate::Result TdmUpdate::StartUpdateProces() {
    UpdateSettings settings = readUpdateSettings(root_);
    settings.urlPart = FUpdateUrlPart;
    if (settings.host.empty()) {
        throw UpdateError(
            "Es ist kein Update-Server eingestellt (YmoUpdate.ini, Abschnitt ProgramUpdate, "
            "Schlüssel UpdateHost).");
    }
    const std::string manifestBytes =
        net::httpGetText(settings.httpBase() + settings.updateFolder() + "Update/Update.inf");
    std::vector<ManifestLine> lines = parseManifest(manifestBytes);
    // Every path is checked before anything is compared or fetched.
    for (const auto& line : lines) {
        if (!confinedRelativePath(line.path)) {
            throw UpdateError("Die Update-Liste enthält den unzulässigen Pfad \"" + line.path +
                              "\". Das Update wurde nicht ausgeführt.");
        }
    }

    std::vector<ManifestLine> changed;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const ManifestLine& line = lines[static_cast<size_t>(i)];
        UpdateEvent(
            "Prüfe " + std::to_string(i + 1) + " von " + std::to_string(n) + "  " + line.path + " ",
            i, n);
        fs::path local = root_ / *confinedRelativePath(line.path);
        if (!fs::exists(local) || TdmTools::GetMD5HashFromFile(local) != line.md5) {
            changed.push_back(line);
        }
    }
    if (UpdateFiles(changed, root_, manifestBytes)) {
        // Every file is current; an outdated local manifest would make the client ask
        // again every day, so it is brought in line without further ado.
        fs::path localManifest = root_ / kManifestName;
        std::string current;
        if (fs::exists(localManifest))
            current = text::readFileBytes(localManifest);
        if (current != manifestBytes)
            writeAtomically(localManifest, manifestBytes);
        return Result::NothingChanged;
    }
    return Result::Updated;
}

bool TdmUpdate::UpdateFiles(const std::vector<ManifestLine>& changed, const fs::path& root,
                            const std::string& manifestBytes) {
    if (changed.empty())
        return true;
    UpdateSettings settings = readUpdateSettings(root);
    settings.urlPart = FUpdateUrlPart;
    const std::string ftpFolder = settings.updateFolder() + "Update/";

    StagingFolder staging(root / kStagingName);
    const fs::path incoming = staging.path() / "neu";
    std::vector<std::pair<fs::path, fs::path>> moves;  // staged file -> installed file
    std::vector<const ManifestLine*> fetched;

    tools_.FTPConnect(settings.host, std::to_string(settings.ftpPort), settings.ftpUser,
                      settings.ftpPassword);
    try {
        const int m = static_cast<int>(changed.size());
        for (int j = 0; j < m; ++j) {
            const ManifestLine& line = changed[static_cast<size_t>(j)];
            // An installation keeps its own settings; only a missing file is fetched.
            if (text::iequals(line.path, std::string("\\") + kClientSettings) &&
                fs::exists(root / kClientSettings)) {
                continue;
            }
            UpdateEvent("Download und Update " + std::to_string(j + 1) + " von " +
                            std::to_string(m) + "  " + line.path + " ",
                        j, m);
            fs::path relative = *confinedRelativePath(line.path);
            if (!tools_.DownloadFileViaFTP(incoming, ftpFolder, line.path, "")) {
                throw UpdateError("Die Datei " + line.path +
                                  " fehlt im geladenen Archiv. Das Update wurde abgebrochen, die "
                                  "Installation ist unverändert.");
            }
            moves.emplace_back(incoming / relative, root / relative);
            fetched.push_back(&line);
        }
    } catch (...) {
        tools_.FTPDisConnect();
        throw;
    }
    tools_.FTPDisConnect();

    // Checked only when all are here: one archive could otherwise overwrite a file
    // that an earlier archive brought and that was checked already.
    for (size_t k = 0; k < moves.size(); ++k) {
        const fs::path& staged = moves[k].first;
        const ManifestLine& line = *fetched[k];
        bool sizeOk = !line.size || fs::file_size(staged) == *line.size;
        if (!fs::is_regular_file(fs::symlink_status(staged)) || !sizeOk ||
            !text::iequals(TdmTools::GetMD5HashFromFile(staged), line.md5)) {
            throw UpdateError("Die geladene Datei " + line.path +
                              " stimmt nicht mit der Update-Liste überein. Das Update wurde "
                              "abgebrochen, die Installation ist unverändert.");
        }
    }
    fs::path stagedManifest = staging.path() / kManifestName;
    text::writeFileBytes(stagedManifest, manifestBytes);
    moves.emplace_back(stagedManifest, root / kManifestName);

    install(moves, staging.path() / "alt");

    IniFile prgIni(root / kClientSettings);
    prgIni.writeString(kSection, "LastUpdateTest", formatDate(today_()));
    notices_.information("Das Update ist beendet.");
    StartMainProgramm();
    quitRequested_ = true;
    return false;
}

void TdmUpdate::install(const std::vector<std::pair<fs::path, fs::path>>& moves,
                        const fs::path& backupFolder) {
    struct Done {
        fs::path target;
        fs::path backup;  // empty when the target did not exist
    };
    std::vector<Done> done;
    const fs::path canonicalRoot = fs::canonical(root_);
    try {
        for (const auto& [staged, target] : moves) {
            fs::create_directories(target.parent_path());
            // A folder of the installation that links elsewhere must not carry files out.
            if (!isWithin(fs::canonical(target.parent_path()), canonicalRoot)) {
                throw UpdateError("Der Ordner von " + target.string() +
                                  " liegt außerhalb der Installation.");
            }
            Done step{target, {}};
            auto status = fs::symlink_status(target);
            if (fs::exists(status)) {
                // A program stays a program: its execute bits carry over to the new file.
                auto exec = status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                                    fs::perms::others_exec);
                if (fs::is_regular_file(status) && exec != fs::perms::none) {
                    fs::permissions(staged, exec, fs::perm_options::add);
                }
                step.backup = backupFolder / target.lexically_relative(root_);
                fs::create_directories(step.backup.parent_path());
                fs::rename(target, step.backup);
            }
            done.push_back(step);
            // rename() replaces in one step, also the file of a running program.
            fs::rename(staged, target);
        }
    } catch (const std::exception& e) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ec;
            fs::remove(it->target, ec);
            if (!it->backup.empty())
                fs::rename(it->backup, it->target, ec);
        }
        throw UpdateError("Die geladenen Dateien konnten nicht installiert werden (" +
                          std::string(e.what()) +
                          "). Das Update wurde abgebrochen, die Installation ist unverändert.");
    }
}

void TdmUpdate::StartMainProgramm() {
    starter_.start(root_ / kClientProgram, root_);
}

bool TdmUpdate::ExistUpdate() {
    UpdateSettings settings = readUpdateSettings(root_);
    settings.urlPart = FUpdateUrlPart;
    if (!TdmTools::CheckInternet(settings.probeHost, settings.probePort))
        return false;
    IniFile ini(root_ / "YmoUpdate.ini");
    const auto today = today_();
    if (auto last = parseDate(ini.readString(kSection, "LastUpdateTest", "")); last) {
        if (!(std::chrono::sys_days(today) > std::chrono::sys_days(*last)))
            return false;
    }
    ini.writeString(kSection, "LastUpdateTest", formatDate(today));
    std::string url = ini.readString(kSection, "UpdateURL", "");
    if (url.empty()) {
        url = settings.httpBase() + settings.updateFolder() + "TestForUpdate.php";
        ini.writeString(kSection, "UpdateURL", url);
    }
    const std::string answer = text::trim(net::httpGetText(url));
    // An error page or an empty answer says nothing about an update.
    if (!net::looksLikeMd5(answer))
        return false;
    fs::path localManifest = root_ / kManifestName;
    std::string local =
        fs::exists(localManifest) ? TdmTools::GetMD5HashFromFile(localManifest) : "";
    return answer != local;
}

}  // namespace ymo::updater
