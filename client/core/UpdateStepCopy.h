#pragma once
// The copy of an embedded database taken before one step of the schema update, and
// the lock that keeps sessions from working on a database while a step runs or a
// copy is put back.
//
// Beside the database <db> lie
//   <db>.vor_Schritt        the database as it was before the step
//   <db>.vor_Schritt.info   what that copy belongs to (database, versions, time,
//                           size and SHA-256 of the copy)
//   <db>.sitzungen          the lock file every session of every user takes
//
// The copy is written under a temporary name, flushed and renamed only when it is
// complete, so a kill while copying never leaves a half copy under the final name.
// A copy is put back only when its record says it was taken of this database
// before the step the database is stuck in; anything else found under that name is
// moved aside and reported, never copied over the database.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ymo::client {

struct StepCopyInfo {
    std::string database;  // canonical path of the database the copy was taken of
    int fromVersion = -1;  // version before the step
    int toVersion = -1;    // version the step leads to
    std::string taken;     // dd.MM.yyyy hh:mm:ss
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex of the copy's bytes
};

class UpdateStepCopy {
  public:
    explicit UpdateStepCopy(std::filesystem::path database);

    const std::filesystem::path& database() const { return database_; }
    std::filesystem::path copyPath() const;
    std::filesystem::path infoPath() const;

    // Takes the copy (the database must be closed). Throws std::runtime_error with
    // a German text; nothing is left under the final names then.
    void take(int fromVersion, int toVersion, const std::string& now);

    enum class Finding {
        None,         // no copy
        Interrupted,  // a step of this database was stopped in the middle: put it back
        Finished,     // the step was complete, only the copy was left: remove it
        Foreign,      // not a complete copy of this database before its current step
    };
    struct Check {
        Finding finding = Finding::None;
        StepCopyInfo info;
        std::string why;  // for Foreign: what is wrong with it
    };
    // `liveVersion` reads the database's version; nothing when it cannot be read
    // (a step stopped in the middle may leave a database that does not open).
    Check check(const std::optional<int>& liveVersion) const;

    // Puts the copy back in place of the database (temporary name, flush, rename)
    // and removes it. Throws std::runtime_error with a German text.
    void restore();
    // Removes copy and record; false with the reason when that fails.
    bool remove(std::string* why = nullptr);
    // Moves whatever lies under the copy's names aside to "<name>.abgelehnt-<stamp>";
    // returns the new path of the copy.
    std::filesystem::path setAside(const std::string& stamp);

    // The record beside the copy; nothing when it is missing or unreadable.
    std::optional<StepCopyInfo> readInfo() const;

  private:
    std::filesystem::path database_;
};

// Whether the file starts with the header page of a Firebird 3 database.
bool LooksLikeFirebirdDatabase(const std::filesystem::path& file);

// SHA-256 of a file as lower-case hex; throws std::runtime_error when unreadable.
std::string FileSha256(const std::filesystem::path& file);

// Writes `content` to `target` through a temporary file in the same folder that is
// flushed and renamed into place; the folder is flushed as well.
void WriteFileDurably(const std::filesystem::path& target, const std::string& content);

// The lock of all sessions on one embedded database: every session holds it shared
// while it works; the schema update needs it alone. An flock on a file beside the
// database that every user may open, so sessions of different operating-system
// users see each other; the kernel drops it when a process ends in any way.
class DatabaseSessionLock {
  public:
    // The one lock of this process for the database (flock locks belong to the open
    // file, so one process must not open it twice).
    static DatabaseSessionLock& forDatabase(const std::filesystem::path& database);

    static std::filesystem::path lockPath(const std::filesystem::path& database);

    // Waits up to `wait` to hold the lock alone; false when other sessions keep it.
    bool exclusive(std::chrono::milliseconds wait);
    // Waits up to `wait` to hold it shared (an exclusive hold of this process
    // becomes shared at once); false while another session holds it alone.
    bool shared(std::chrono::milliseconds wait);

    ~DatabaseSessionLock();
    DatabaseSessionLock(const DatabaseSessionLock&) = delete;
    DatabaseSessionLock& operator=(const DatabaseSessionLock&) = delete;

  private:
    explicit DatabaseSessionLock(std::filesystem::path lockFile);
    void open();
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace ymo::client
