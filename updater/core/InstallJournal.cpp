/*
 * Swaps a set of staged files into an installation in such a way that an interrupted swap can be
 * taken back or completed later. install() checks the targets, writes the journal, moves old files
 * out and new ones in, marks the journal complete and cleans up through finish(). If a move fails,
 * undo() reverses the work at once; after a kill, recover() reads the journal and chooses between
 * undo() and finish() by its status. How far a swap got is not recorded per file: undo() works it
 * out from which of target, staged file and backup exist on disk.
 */
#include "updater/core/InstallJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "platform/text/Text.h"
#include "updater/core/Manifest.h"

namespace ymo::updater {

namespace fs = std::filesystem;

namespace {

// recover() compares these three texts exactly, so changing one makes a journal left by an earlier
// run count as damaged.
constexpr const char* kHeader = "YmoUpdate-Journal 1";
constexpr const char* kInstalling = "installieren";
constexpr const char* kComplete = "fertig";

// Makes a finished rename or write in folder survive a crash of the machine too.
void syncFolder(const fs::path& folder) {
    // A read-only descriptor is enough for fsync() on a folder. If the folder cannot be opened,
    // the sync is skipped without an error.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Used before a rename, so that the new name cannot reach the disk ahead of the contents it stands
// for.
void syncFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Does not follow links: a link whose goal is missing still counts as present, which fits rename()
// and remove(), as they act on the link itself.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Compares component by component, because a plain text prefix would place "/opt/ymo2" inside
// "/opt/ymo". Equal paths count as within. Links and ".." are not resolved here, so callers pass
// canonical paths.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A trailing slash yields an empty last component, which names no folder.
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// Refuses the characters that structure the journal: "a|b.txt" would turn a line of four fields
// into one of five that recover() rejects. install() writes the journal before it moves anything,
// so a refusal leaves the installation untouched.
std::string field(const fs::path& p) {
    std::string s = p.generic_string();
    if (s.empty() || s.find_first_of("|\r\n") != std::string::npos) {
        throw UpdateError("Der Dateiname \"" + s +
                          "\" kann nicht installiert werden. Das Update wurde nicht ausgeführt.");
    }
    return s;
}

// A relative path read back from the journal; anything leaving its folder is refused
// the same way as in a manifest.
fs::path relativeField(const std::string& text, const fs::path& journal) {
    if (auto p = confinedRelativePath(text); p)
        return *p;
    throw UpdateError(
        "Das Installationsprotokoll " + journal.string() +
        " ist beschädigt. Bitte die Installation prüfen und das Protokoll entfernen.");
}

// Keeps empty parts, so n separators give n+1 parts: "a||1" becomes "a", "" and "1". A text that
// ends in a line break therefore yields an empty last line, which recover() skips.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        size_t end = s.find(sep, pos);
        parts.push_back(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return parts;
}

}  // namespace

InstallationLock::InstallationLock(const fs::path& installRoot) {
    // O_CLOEXEC keeps the descriptor out of programs started from here. A client that inherited it
    // would hold the lock for as long as it runs.
    fd_ = ::open(installRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw UpdateError("Der Programmordner " + installRoot.string() +
                          " kann nicht geöffnet werden.");
    }
    // LOCK_NB reports a held lock at once instead of waiting. The descriptor is closed by hand
    // because the destructor does not run when the constructor throws.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw UpdateError(
            "Ein anderes YmoUpdate aktualisiert diese Installation gerade. Bitte warten Sie, "
            "bis es fertig ist.");
    }
}

InstallationLock::~InstallationLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

InstallJournal::InstallJournal(fs::path installRoot, StepHook hook)
    : root_(std::move(installRoot)), hook_(std::move(hook)) {}

bool InstallJournal::pending() const {
    return present(journalFile());
}

// The count belongs to the object, so an install() after a recover() on the same object continues
// the numbering.
void InstallJournal::step() {
    ++steps_;
    if (hook_)
        hook_(steps_);
}

void InstallJournal::write(const std::string& status, const std::vector<fs::path>& folders,
                           const std::vector<Move>& moves) {
    std::string text = std::string(kHeader) + "\nStatus: " + status + "\n";
    for (const auto& f : folders)
        text += "Ordner: " + field(f) + "\n";
    for (const auto& m : moves) {
        text += "Datei: " + field(m.target) + "|" + field(m.staged) + "|" + field(m.backup) + "|" +
                (m.existed ? "1" : "0") + "\n";
    }
    // The text is written under a second name in the same folder, synced, and then renamed over
    // the journal. A reader finds the previous journal or the new one whole, not a half-written
    // mixture. The folder sync afterwards makes the rename itself durable.
    fs::path temp = journalFile();
    temp += ".neu";
    text::writeFileBytes(temp, text);
    syncFile(temp);
    fs::rename(temp, journalFile());
    syncFolder(root_);
}

// Expects the new files to lie in the work folder already. The checks and the plan come first,
// then the journal, and after that the first change to the installation.
void InstallJournal::install(const std::vector<Move>& moves) {
    const fs::path canonicalRoot = fs::canonical(root_);
    // Folders the install creates, parents first, so that undoing can take them away.
    std::vector<fs::path> folders;
    std::set<fs::path> seen;
    for (const auto& m : moves) {
        std::vector<fs::path> missing;
        fs::path folder = m.target.parent_path();
        // Climbs from the target's folder to the nearest one that exists. For "a/b/c.txt" with "a"
        // absent, missing becomes "a/b", "a"; the loop below reverses it to "a", "a/b". For a file
        // directly in the installation the path is empty and the loop does not run.
        while (!folder.empty() && !present(root_ / folder)) {
            missing.push_back(folder);
            folder = folder.parent_path();
        }
        // A folder of the installation that links elsewhere must not carry files out.
        if (!isWithin(fs::canonical(root_ / folder), canonicalRoot)) {
            throw UpdateError("Der Ordner von " + m.target.string() +
                              " liegt außerhalb der Installation. Das Update wurde nicht "
                              "ausgeführt.");
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            // Nothing is created during planning, so a second file for "a/b" finds the same
            // folders missing again; seen keeps them from being listed twice.
            if (seen.insert(*it).second)
                folders.push_back(*it);
        }
    }
    std::vector<Move> plan = moves;
    // Has to be noted before the first move. Later a target may be present because the new file is
    // already there, and undo() could not tell whether an old one had existed.
    for (auto& m : plan)
        m.existed = present(root_ / m.target);

    step();  // everything fetched and checked, nothing written yet
    write(kInstalling, folders, plan);
    step();
    try {
        for (const auto& f : folders) {
            // create_directory() makes a single level, which suffices because parents stand before
            // their children in folders.
            fs::create_directory(root_ / f);
            step();
        }
        for (const auto& m : plan) {
            if (m.existed) {
                // Folders for backups lie in the work folder and are not journalled; finish()
                // removes them together with it.
                fs::create_directories((workFolder() / m.backup).parent_path());
                fs::rename(root_ / m.target, workFolder() / m.backup);
                step();
            }
            // rename() replaces in one step, also the file of a running program.
            fs::rename(workFolder() / m.staged, root_ / m.target);
            step();
        }
    } catch (const std::exception& e) {
        const std::string why = e.what();
        try {
            // finish() deletes the work folder, so it may run only after undo() has brought the
            // backups back. If undo() throws, finish() is skipped and the journal still says
            // "installieren", which lets the next recover() try again.
            undo(folders, plan);
            finish();
        } catch (const std::exception& undoFailure) {
            throw UpdateError("Die geladenen Dateien konnten nicht installiert werden (" + why +
                              "), und das Zurücknehmen ist fehlgeschlagen (" + undoFailure.what() +
                              "). Die alten Dateien liegen in " + workFolder().string() +
                              "; der nächste Start von YmoUpdate stellt sie wieder her.");
        }
        throw UpdateError("Die geladenen Dateien konnten nicht installiert werden (" + why +
                          "). Das Update wurde abgebrochen, die Installation ist unverändert.");
    }
    syncFolder(root_);
    // This is the turning point: a run killed before this write is undone by recover(), one killed
    // after it just has its cleanup repeated. The backups may be deleted from here on, as finish()
    // does.
    write(kComplete, folders, plan);
    step();
    finish();
}

// Can be repeated after being interrupted itself, since it looks at the disk and leaves alone what
// is already back in place.
void InstallJournal::undo(const std::vector<fs::path>& folders, const std::vector<Move>& moves) {
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const fs::path target = root_ / it->target;
        const fs::path backup = workFolder() / it->backup;
        // For a replaced file, a kill right after the old one moved out leaves a backup and no
        // target, and the rename restores it; without a backup the old file has not moved or is
        // already back. A new file (existed is false) is removed only if its staged copy is gone,
        // since a copy still waiting means that the target did not come from this install.
        if (present(backup)) {
            // The old file comes back in one step, over the new one if that is in place.
            fs::rename(backup, target);
            step();
        } else if (!it->existed && present(target) && !present(workFolder() / it->staged)) {
            // A file the old release did not have, already moved in.
            fs::remove(target);
            step();
        }
    }
    // Children go before their parents, so a parent can be empty when its turn comes. A folder
    // that was not created yet, or that holds other files, is passed over.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code ec;
        if (fs::is_directory(root_ / *it, ec) && fs::is_empty(root_ / *it, ec))
            fs::remove(root_ / *it, ec);
    }
    syncFolder(root_);
}

void InstallJournal::finish() {
    // The journal goes last. A kill in between leaves it in place, and the next recover() repeats
    // the cleanup, which works because remove_all() accepts a work folder that is already missing.
    fs::remove_all(workFolder());
    step();
    fs::remove(journalFile());
    syncFolder(root_);
    step();
}

InstallJournal::Recovery InstallJournal::recover() {
    // A journal that was being written when the run ended never took effect.
    std::error_code ec;
    fs::path unfinished = journalFile();
    unfinished += ".neu";
    fs::remove(unfinished, ec);
    if (!pending()) {
        // Without a journal the work folder holds only downloads of a run that never
        // began to install.
        fs::remove_all(workFolder(), ec);
        return Recovery::None;
    }
    const fs::path file = journalFile();
    std::vector<std::string> lines = split(text::readFileBytes(file), '\n');
    auto damaged = [&] {
        return UpdateError("Das Installationsprotokoll " + file.string() +
                           " ist beschädigt. Bitte die Installation prüfen und das Protokoll "
                           "entfernen.");
    };
    // The size is tested first, as the two comparisons read lines[0] and lines[1].
    if (lines.size() < 2 || lines[0] != kHeader || !lines[1].starts_with("Status: "))
        throw damaged();
    // "Status: " has 8 characters, so "Status: fertig" gives "fertig". The prefixes "Ordner: " (8)
    // and "Datei: " (7) are cut off the same way below.
    const std::string status = lines[1].substr(8);
    if (status != kInstalling && status != kComplete)
        throw damaged();
    std::vector<fs::path> folders;
    std::vector<Move> moves;
    // The whole journal is read and checked before a file moves, so a damaged line near the end
    // cannot leave a recovery half done.
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line.starts_with("Ordner: ")) {
            folders.push_back(relativeField(line.substr(8), file));
        } else if (line.starts_with("Datei: ")) {
            auto parts = split(line.substr(7), '|');
            // "Datei: bin/a|n/a|b/a|1" gives four parts, the last being the existed flag. The
            // count is tested first because parts[3] is read next.
            if (parts.size() != 4 || (parts[3] != "0" && parts[3] != "1"))
                throw damaged();
            moves.push_back({relativeField(parts[0], file), relativeField(parts[1], file),
                             relativeField(parts[2], file), parts[3] == "1"});
        } else {
            throw damaged();
        }
    }
    try {
        // Under "installieren" the old files must come back before finish() deletes the work
        // folder; under "fertig" the new ones are in place and the cleanup is enough.
        if (status == kInstalling)
            undo(folders, moves);
        finish();
    } catch (const std::filesystem::filesystem_error& e) {
        throw UpdateError(
            std::string("Ein abgebrochenes Update konnte nicht abgeschlossen werden (") + e.what() +
            "). Die Sicherungen in " + workFolder().string() + " bleiben erhalten.");
    }
    // Tells the caller which release is now in place: Undone means the old one, Finished the new
    // one.
    return status == kInstalling ? Recovery::Undone : Recovery::Finished;
}

}  // namespace ymo::updater
