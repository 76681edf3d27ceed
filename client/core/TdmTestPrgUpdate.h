#pragma once
// The client's update test: asks the update server whether the manifest of this
// installation has changed (at start-up at most once per calendar day), and when the
// user agrees starts the updater and ends the client.
//
// Nothing here opens a window: the question and notices go through UpdateTestDialogs,
// the updater is started through UpdaterStarter, and today's date comes from a
// function the caller may pin.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace ymo::client {

class Application;

class UpdateTestDialogs {
  public:
    virtual ~UpdateTestDialogs() = default;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& question) = 0;
    // A plain notice (errors of the test, an updater that would not start).
    virtual void notice(const std::string& text) = 0;
};

// Starts a program without waiting; throws (German text) when it did not start.
class UpdaterStarter {
  public:
    virtual ~UpdaterStarter() = default;
    virtual void start(const std::filesystem::path& program,
                       const std::filesystem::path& workingFolder) = 0;
};

// Starts through the platform's process layer, which reports a program that could
// not be executed as an error instead of a process that dies at once.
class ProcUpdaterStarter : public UpdaterStarter {
  public:
    void start(const std::filesystem::path& program,
               const std::filesystem::path& workingFolder) override;
};

using TodayFunction = std::function<std::chrono::year_month_day()>;
std::chrono::year_month_day localToday();

class TdmTestPrgUpdate {
  public:
    struct Options {
        // Holds YmoUpdate (the updater), YmoUpdate.ini and Update.inf.
        std::filesystem::path programFolder;
        // The client's settings file (program path with ".ini"), for "LastUpdateTest".
        std::filesystem::path settingsFile;
    };

    // app, when given, receives the request to terminate after the updater started.
    TdmTestPrgUpdate(Options options, UpdateTestDialogs& dialogs, UpdaterStarter& starter,
                     TodayFunction today = localToday, Application* app = nullptr);

    // The creation step of the module: the daily start-up test.
    void DataModuleCreate() { ExistAndReadyForUpdate(); }

    // True when the server's manifest differs from the installed one and carries a
    // valid signature by the installation's key (YmoUpdate.ini, UpdatePublicKey,
    // default the shipped key). Without CheckAlways the server is asked at most once
    // per calendar day. A network that cannot be reached gives false; an error of the
    // request itself and an unsigned or wrongly signed release are thrown.
    bool ExistUpdate(bool CheckAlways);
    // The start-up test: ExistUpdate without CheckAlways, the question, the start of
    // the updater. Returns true when the client must now end.
    bool ExistAndReadyForUpdate();
    // Starts the program folder's updater; false (after a notice) when it did not start.
    bool StartUpdateProgramm();

    bool TerminationRequested() const { return terminationRequested_; }

  private:
    Options options_;
    UpdateTestDialogs& dialogs_;
    UpdaterStarter& starter_;
    TodayFunction today_;
    Application* app_;
    bool terminationRequested_ = false;
};

// The module instance of the running client; the transfer dialogs test through it.
extern TdmTestPrgUpdate* dmTestPrgUpdate;

// An install of YmoUpdate that has not ended leaves its journal in the program
// folder; until YmoUpdate has finished or undone it, the folder may hold old and new
// files side by side, and the client must not run on them.
enum class UnfinishedInstall { None, UpdaterAtWork, Interrupted };
UnfinishedInstall CheckUnfinishedInstall(const std::filesystem::path& programFolder);

// The start-up's guard against such a mix: when an install is unfinished, tells the
// user and (unless a YmoUpdate is still at work on it) starts YmoUpdate, which
// finishes the install and then the update. True when the client must end now.
bool FinishUnfinishedInstall(const std::filesystem::path& programFolder, UpdateTestDialogs& dialogs,
                             UpdaterStarter& starter);

}  // namespace ymo::client
