#pragma once
// The update run: takes the manifest only with a valid signature of the publisher,
// compares it with the installation, fetches the changed files (each bounded by its
// announced size) into a staging folder, checks each against the manifest, and only
// then moves them and the new manifest into place under an install journal (undone
// completely when a step fails or the run is killed), writes the date, and starts the
// client again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/core/InstallJournal.h"
#include "updater/core/Manifest.h"
#include "updater/core/TdmTools.h"
#include "updater/core/UpdateSettings.h"

namespace ymo::updater {

using TUpdateEvent = std::function<void(const std::string& msgText, int fileNo, int fileCount)>;

// Notices to the user; the window shows message boxes, tests record them.
class UpdateNotices {
  public:
    virtual ~UpdateNotices() = default;
    virtual void information(const std::string& text) = 0;
};

// Starts a program without waiting; throws (with a German text) when it did not start.
class ProgramStarter {
  public:
    virtual ~ProgramStarter() = default;
    virtual void start(const std::filesystem::path& program,
                       const std::filesystem::path& workingFolder) = 0;
};

using TodayFunction = std::function<std::chrono::year_month_day()>;
// Today by the local clock.
std::chrono::year_month_day localToday();

class TdmUpdate {
  public:
    // installRoot is the folder of the updater's program file.
    TdmUpdate(TdmTools& tools, std::filesystem::path installRoot, UpdateNotices& notices,
              ProgramStarter& starter, TodayFunction today = localToday);

    TUpdateEvent OnUpdateEvent;
    // Called after every change on disk while installing (see InstallJournal).
    std::function<void(int step)> OnInstallStep;

    void GetUpdateUrlPart();
    // Finishes or undoes an install that was interrupted (the run calls it before it
    // looks for a release); true when there was one.
    bool RecoverUnfinishedInstall();
    // The start after an interrupted install, which the client promised to complete
    // without a question: the install is finished or undone, the release installed
    // (the closing notice goes to the progress line instead of a box), and the client
    // started whenever the installation is whole again. False, doing nothing, when no
    // install was interrupted. A failed run is thrown after the client was started;
    // an install that cannot be recovered is thrown without starting it.
    bool CompleteInterruptedInstall();
    const std::string& UpdateUrlPart() const { return FUpdateUrlPart; }

    enum class Result { NothingChanged, Updated };
    // The run started by "Download". Failures throw with a German text and leave the
    // installation as it was.
    Result StartUpdateProces();
    // Fetches, checks and installs the changed lines; true only when there were none.
    bool UpdateFiles(const std::vector<ManifestLine>& changed, const std::filesystem::path& root,
                     const std::string& manifestBytes);
    void StartMainProgramm();
    // The updater's own daily test; the run does not use it.
    bool ExistUpdate();

    void UpdateEvent(const std::string& msgText, int fileNo, int fileCount);

    // Set after a completed update: the program ends now.
    bool QuitRequested() const { return quitRequested_; }
    const std::filesystem::path& InstallRoot() const { return root_; }

  private:
    TdmTools& tools_;
    std::filesystem::path root_;
    UpdateNotices& notices_;
    ProgramStarter& starter_;
    TodayFunction today_;
    std::string FUpdateUrlPart;
    bool quitRequested_ = false;
    // While completing an interrupted install: the text of what was done so far,
    // which the closing notice carries on.
    std::string completing_;

    InstallJournal::Recovery recoverLocked();
};

}  // namespace ymo::updater
