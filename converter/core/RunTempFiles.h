#pragma once
// The temporary files of one run: a folder of its own in the temporary folder
// ("Zahllauf-XXXXXX"), locked for as long as the run lives, and the list of the
// files the run writes beside its outputs under temporary names. A run killed
// at a moment it cannot react to leaves both behind; the next run in the same
// temporary folder finds them by the lock that no process holds any longer and
// removes them. The folders of runs still working are never touched.

#include <filesystem>

namespace ymo::converter {

class RunTempFolder {
  public:
    RunTempFolder() = default;
    ~RunTempFolder();
    RunTempFolder(const RunTempFolder&) = delete;
    RunTempFolder& operator=(const RunTempFolder&) = delete;

    // Makes and locks the run's folder inside base; false when that fails.
    // From then on every file made beside an output is noted in the folder.
    bool create(const std::filesystem::path& base);
    const std::filesystem::path& path() const { return path_; }
    // Removes the noted files that still lie beside the outputs (never
    // completed) and the folder with everything in it, and gives up the lock.
    void remove();

  private:
    std::filesystem::path path_;
    int lockFd_ = -1;
};

// Removes the folders in base of runs that no longer live, and the files they
// noted beside their outputs. Returns how many folders were removed.
int RemoveTempFilesOfDeadRuns(const std::filesystem::path& base);

// Called with the path of a file just made beside an output (AnsiText).
void NoteTempFileBeside(const std::filesystem::path& temp);

// The run's own temporary files, removed at once: for a run ended by a signal.
void RemoveOwnTempFilesNow();

}  // namespace ymo::converter
