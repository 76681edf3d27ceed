#pragma once
// The journal of an install. Before the first file of the installation moves, the
// run writes down every file it will replace, where the new file waits and where
// the old one goes; only then does it move files, and it marks the journal complete
// when the last one is in place. Backups are removed only after that mark. A run
// that finds a journal first finishes it (complete: remove the backups) or undoes it
// (not complete: every old file back from its backup, every new file out), so a
// kill at any moment leaves, after the next start, the old or the new release.
//
// The journal ".YmoUpdate-Journal" lies in the installation folder, UTF-8 text:
//   YmoUpdate-Journal 1
//   Status: installieren | fertig
//   Ordner: <folder created by the install, relative to the installation>
//   Datei: <target>|<new file, relative to the work folder>|<backup, relative to it>|<0/1: target
//   existed>
// The work folder is ".YmoUpdate-Staging" beside it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/core/Manifest.h"

namespace ymo::updater {

// One run at a time per installation: a second YmoUpdate would clear the work folder
// that holds the first one's backups. The lock is an flock() on the installation
// folder itself, so no file is left behind and the kernel drops it with the process.
class InstallationLock {
  public:
    // Throws UpdateError (German) when another run holds the installation.
    explicit InstallationLock(const std::filesystem::path& installRoot);
    ~InstallationLock();
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

  private:
    int fd_ = -1;
};

class InstallJournal {
  public:
    struct Move {
        std::filesystem::path target;  // relative to the installation
        std::filesystem::path staged;  // relative to the work folder
        std::filesystem::path backup;  // relative to the work folder
        bool existed = false;
    };

    // step is called after every change on disk of an install or recovery, counted
    // from 1 over the run; a test can stop the process there.
    using StepHook = std::function<void(int step)>;

    InstallJournal(std::filesystem::path installRoot, StepHook hook = {});

    std::filesystem::path journalFile() const { return root_ / kJournalName; }
    std::filesystem::path workFolder() const { return root_ / kStagingName; }
    bool pending() const;

    enum class Recovery { None, Finished, Undone };
    // Finishes (the journal says complete) or undoes the install a journal describes.
    // Throws UpdateError (the journal and backups then stay for the next attempt).
    Recovery recover();

    // Moves every staged file into place under the journal. When a move fails, the
    // install is undone at once and an UpdateError is thrown.
    void install(const std::vector<Move>& moves);

  private:
    std::filesystem::path root_;
    StepHook hook_;
    int steps_ = 0;

    void step();
    void write(const std::string& status, const std::vector<std::filesystem::path>& folders,
               const std::vector<Move>& moves);
    void undo(const std::vector<std::filesystem::path>& folders, const std::vector<Move>& moves);
    void finish();
};

}  // namespace ymo::updater
