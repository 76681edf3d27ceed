#include "updater/core/TdmUpdate.h"

#include <sys/stat.h>

#include <ctime>
#include <set>

#include "platform/ini/IniFile.h"
#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "platform/text/Text.h"
#include "updater/core/InstallJournal.h"
#include "updater/core/ReleaseSignature.h"

namespace ymo::updater {

namespace fs = std::filesystem;

namespace {

// The download folder of a run. Whatever the run leaves there goes with it, except
// while a journal names it: then it holds the backups of an unfinished install.
class StagingFolder {
  public:
    explicit StagingFolder(const InstallJournal& journal) : journal_(journal) {
        std::error_code ec;
        fs::remove_all(journal_.workFolder(), ec);
        fs::create_directories(journal_.workFolder());
    }
    ~StagingFolder() {
        if (journal_.pending())
            return;
        std::error_code ec;
        fs::remove_all(journal_.workFolder(), ec);
    }
    fs::path path() const { return journal_.workFolder(); }

  private:
    const InstallJournal& journal_;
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

bool TdmUpdate::RecoverUnfinishedInstall() {
    InstallationLock lock(root_);
    return recoverLocked() != InstallJournal::Recovery::None;
}

InstallJournal::Recovery TdmUpdate::recoverLocked() {
    InstallJournal journal(root_, OnInstallStep);
    const auto recovery = journal.recover();
    if (recovery != InstallJournal::Recovery::None)
        UpdateEvent("Ein unterbrochenes Update wurde bereinigt.", 0, 0);
    return recovery;
}

bool TdmUpdate::CompleteInterruptedInstall() {
    InstallJournal::Recovery recovery;
    {
        InstallationLock lock(root_);
        recovery = recoverLocked();
    }
    if (recovery == InstallJournal::Recovery::None)
        return false;
    const std::string done = recovery == InstallJournal::Recovery::Finished
                                 ? "Das unterbrochene Update wurde abgeschlossen."
                                 : "Das unterbrochene Update wurde zurückgenommen.";
    UpdateEvent(done + " Das Update wird jetzt installiert.", 0, 0);
    completing_ = done;
    Result result;
    try {
        result = StartUpdateProces();
    } catch (const std::exception& e) {
        completing_.clear();
        // The installation is whole again (the old or the new release), so the client
        // starts as promised; the user still learns why there is no newer one.
        std::string started;
        if (!InstallJournal(root_).pending()) {
            started = " YMO-Client wurde gestartet.";
            try {
                StartMainProgramm();
            } catch (const std::exception& notStarted) {
                started = std::string(" ") + notStarted.what();
            }
        }
        throw UpdateError(done + " Das Update konnte nicht installiert werden: " + e.what() +
                          started);
    }
    completing_.clear();
    if (result == Result::NothingChanged) {
        UpdateEvent(done +
                        " Die Installation ist auf dem neuesten Stand. YMO-Client wird "
                        "gestartet.",
                    -1, 0);
        StartMainProgramm();
        quitRequested_ = true;
    }
    return true;
}

TdmUpdate::Result TdmUpdate::StartUpdateProces() {
    InstallationLock lock(root_);
    // An install that a kill interrupted is finished or undone before anything else,
    // even when the server cannot be reached.
    recoverLocked();

    UpdateSettings settings = readUpdateSettings(root_);
    settings.urlPart = FUpdateUrlPart;
    if (settings.host.empty()) {
        throw UpdateError(
            "Es ist kein Update-Server eingestellt (YmoUpdate.ini, Abschnitt ProgramUpdate, "
            "Schlüssel UpdateHost).");
    }
    const std::string manifestBytes =
        fetchSignedManifest(settings.manifestFolderUrl(), settings.publicKey);
    std::vector<ManifestLine> lines = parseManifest(manifestBytes);
    // Every path and size is checked before anything is compared or fetched.
    std::set<fs::path> paths;
    for (const auto& line : lines) {
        auto relative = confinedRelativePath(line.path);
        if (!relative) {
            throw UpdateError("Die Update-Liste enthält den unzulässigen Pfad \"" + line.path +
                              "\". Das Update wurde nicht ausgeführt.");
        }
        if (!paths.insert(*relative).second) {
            throw UpdateError("Die Update-Liste nennt \"" + line.path +
                              "\" mehrfach. Das Update wurde nicht ausgeführt.");
        }
    }

    std::vector<ManifestLine> changed;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const ManifestLine& line = lines[static_cast<size_t>(i)];
        UpdateEvent(
            "Prüfe " + std::to_string(i + 1) + " von " + std::to_string(n) + "  " + line.path + " ",
            i, n);
        const fs::path relative = *confinedRelativePath(line.path);
        // What an installation holds of its own is never replaced, whatever the list
        // says; the client's settings follow their own rule below.
        if (isInstallationOwnFile(relative) &&
            !text::iequals(relative.generic_string(), kClientSettings))
            continue;
        fs::path local = root_ / relative;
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

    InstallJournal journal(root, OnInstallStep);
    StagingFolder staging(journal);
    const fs::path incoming = staging.path() / "neu";
    std::vector<InstallJournal::Move> moves;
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
            fs::path relative = *confinedRelativePath(line.path);
            // The manifest is installed from the checked bytes below, never from an archive.
            if (text::iequals(relative.generic_string(), kManifestName))
                continue;
            UpdateEvent("Download und Update " + std::to_string(j + 1) + " von " +
                            std::to_string(m) + "  " + line.path + " ",
                        j, m);
            // The announced size bounds the download and the unpacking; a line
            // without one gets a fixed bound, so no archive can fill the disk.
            if (!tools_.DownloadFileViaFTP(incoming, ftpFolder, line.path, "",
                                           line.size.value_or(kMaxUnsizedFileBytes))) {
                throw UpdateError("Die Datei " + line.path +
                                  " fehlt im geladenen Archiv. Das Update wurde abgebrochen, die "
                                  "Installation ist unverändert.");
            }
            moves.push_back({relative, fs::path("neu") / relative, fs::path("alt") / relative});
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
        const fs::path staged = staging.path() / moves[k].staged;
        const ManifestLine& line = *fetched[k];
        bool sizeOk = !line.size || fs::file_size(staged) == *line.size;
        if (!fs::is_regular_file(fs::symlink_status(staged)) || !sizeOk ||
            !text::iequals(TdmTools::GetMD5HashFromFile(staged), line.md5)) {
            throw UpdateError("Die geladene Datei " + line.path +
                              " stimmt nicht mit der Update-Liste überein. Das Update wurde "
                              "abgebrochen, die Installation ist unverändert.");
        }
        // The installation's own modes: a program stays a program, and nothing becomes
        // writable for others, whatever the archive said.
        const auto installed = fs::symlink_status(root / moves[k].target);
        const auto exec = fs::perms::owner_exec;
        bool executable =
            (fs::status(staged).permissions() & exec) != fs::perms::none ||
            (fs::is_regular_file(installed) && (installed.permissions() & exec) != fs::perms::none);
        fs::permissions(staged, static_cast<fs::perms>(executable ? 0755 : 0644),
                        fs::perm_options::replace);
    }
    text::writeFileBytes(staging.path() / kManifestName, manifestBytes);
    fs::permissions(staging.path() / kManifestName, static_cast<fs::perms>(0644),
                    fs::perm_options::replace);
    moves.push_back({kManifestName, kManifestName, fs::path("alt") / kManifestName});

    journal.install(moves);

    IniFile prgIni(root / kClientSettings);
    prgIni.writeString(kSection, "LastUpdateTest", formatDate(today_()));
    if (completing_.empty()) {
        notices_.information("Das Update ist beendet.");
    } else {
        UpdateEvent(completing_ + " Das Update ist beendet. YMO-Client wird gestartet.", -1, 0);
    }
    StartMainProgramm();
    quitRequested_ = true;
    return false;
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
    fs::path localManifest = root_ / kManifestName;
    std::string local =
        fs::exists(localManifest) ? TdmTools::GetMD5HashFromFile(localManifest) : "";
    // Compared exactly: whatever else the server answers means an update.
    if (answer == local)
        return false;
    // Only a release with a valid signature counts as an update; any other throws.
    signedManifestMd5(settings.manifestFolderUrl(), settings.publicKey);
    return true;
}

}  // namespace ymo::updater
