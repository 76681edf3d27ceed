/*
 * Keeps a checked copy of a database file around one schema step, and a lock file that coordinates
 * the sessions on that database. UpdateStepCopy holds only the database path; its state lies on
 * disk as the copy and a text record beside it. take() creates both before the step, check() later
 * judges them against the live version, and restore(), remove() or setAside() clears the copy's
 * name again. New content is written to a temporary name, flushed and then renamed, so an
 * interruption leaves no half-written file under a final name. DatabaseSessionLock is independent
 * of this and is not taken by the copy methods.
 */
#include "client/core/UpdateStepCopy.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace ymo::client {

namespace {

// Reads errno, so it has to run before any other system call can change it.
std::string sysError() {
    return std::strerror(errno);
}

// Sole owner of a descriptor. A negative value is allowed, so the result of open() can be wrapped
// first and tested afterwards; copying is barred because two owners would close the same number.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_;
};

// A rename is only sure to survive a power loss once the folder itself is flushed. This is best
// effort: a folder that cannot be opened is skipped.
void syncFolder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// Good for one digest: hex() finalises the context, so call it once and add nothing afterwards.
struct Sha256 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha256() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    void add(const char* data, size_t n) { EVP_DigestUpdate(ctx, data, n); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Each byte gives two digits, high half first: 0xA7 becomes "a7", and the 32 bytes of a
        // SHA-256 become 64 characters.
        for (unsigned int i = 0; i < len; ++i) {
            out.push_back(digits[digest[i] >> 4]);
            out.push_back(digits[digest[i] & 15]);
        }
        return out;
    }
};

// Copies `source` to `target` (created new, flushed); returns size and digest.
std::pair<std::uint64_t, std::string> copyDurably(const fs::path& source, const fs::path& target) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw std::runtime_error("Die Datei \"" + source.string() +
                                 "\" kann nicht gelesen werden: " + sysError());
    struct stat st {};
    ::fstat(in.get(), &st);
    // The copy takes over the source's permission bits, less the umask: 0664 under umask 022 gives
    // 0644. If no bits are known, only the owner gets access. O_TRUNC lets a leftover of an
    // interrupted attempt be overwritten.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  st.st_mode & 0777 ? st.st_mode & 0777 : 0600));
    if (out.get() < 0)
        throw std::runtime_error("Die Datei \"" + target.string() +
                                 "\" kann nicht angelegt werden: " + sysError());
    Sha256 sha;
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Die Datei \"" + source.string() +
                                     "\" kann nicht gelesen werden: " + sysError());
        }
        if (n == 0)
            break;
        // The digest covers the bytes as read from the source, so a later FileSha256 of the target
        // also reveals a copy that differs on disk.
        sha.add(buf.data(), static_cast<size_t>(n));
        // write() may accept less than offered: if 1000000 of 1048576 bytes are taken, the next
        // pass offers the remaining 48576.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("Die Datei \"" + target.string() +
                                         "\" kann nicht geschrieben werden: " + sysError());
            }
            done += w;
        }
        total += static_cast<std::uint64_t>(n);
    }
    // A failed flush must stop the caller, which would otherwise rename the file into place.
    if (::fsync(out.get()) != 0)
        throw std::runtime_error("Die Datei \"" + target.string() +
                                 "\" kann nicht gesichert werden: " + sysError());
    return {total, sha.hex()};
}

// The identity of a database, for the record and for the lock table: links and relative spellings
// of the same file give the same text. The path need not exist.
std::string canonicalText(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? fs::absolute(p) : c).string();
}

// readInfo() looks these keys up by name, so a renamed key must change in both places, while the
// order of the lines is free.
std::string infoText(const StepCopyInfo& i) {
    std::ostringstream s;
    s << "Datenbank=" << i.database << "\n"
      << "VonVersion=" << i.fromVersion << "\n"
      << "NachVersion=" << i.toVersion << "\n"
      << "Zeitpunkt=" << i.taken << "\n"
      << "Groesse=" << i.size << "\n"
      << "SHA256=" << i.sha256 << "\n";
    return s.str();
}

}  // namespace

void WriteFileDurably(const fs::path& target, const std::string& content) {
    fs::path tmp = target;
    // The process ID keeps two processes from writing the same temporary file. It lies in the
    // target's folder, as rename() cannot cross file systems.
    tmp += ".tmp" + std::to_string(::getpid());
    {
        Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.get() < 0)
            throw std::runtime_error("Die Datei \"" + target.string() +
                                     "\" kann nicht geschrieben werden: " + sysError());
        size_t done = 0;
        while (done < content.size()) {
            ssize_t w = ::write(out.get(), content.data() + done, content.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                // The reason is saved first because unlink() may overwrite errno.
                std::string why = sysError();
                ::unlink(tmp.c_str());
                throw std::runtime_error("Die Datei \"" + target.string() +
                                         "\" kann nicht geschrieben werden: " + why);
            }
            done += static_cast<size_t>(w);
        }
        ::fsync(out.get());
    }
    // rename() replaces the target in one step, so a reader finds either the old content or the
    // new.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string why = sysError();
        ::unlink(tmp.c_str());
        throw std::runtime_error("Die Datei \"" + target.string() +
                                 "\" kann nicht geschrieben werden: " + why);
    }
    syncFolder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

// Reads in blocks, so the size of the file does not matter for memory, and gives the same digest
// text as copyDurably.
std::string FileSha256(const fs::path& file) {
    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw std::runtime_error("Die Datei \"" + file.string() +
                                 "\" kann nicht gelesen werden: " + sysError());
    Sha256 sha;
    std::vector<char> buf(1 << 20);
    while (true) {
        ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Die Datei \"" + file.string() +
                                     "\" kann nicht gelesen werden: " + sysError());
        if (n == 0)
            break;
        sha.add(buf.data(), static_cast<size_t>(n));
    }
    return sha.hex();
}

bool LooksLikeFirebirdDatabase(const fs::path& file) {
    // Header page: page type 1, then (after the 16-byte page head) the page size and
    // the on-disk structure version with the Firebird flag.
    unsigned char head[20] = {};
    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 || ::read(in.get(), head, sizeof head) != static_cast<ssize_t>(sizeof head))
        return false;
    // Both values are little-endian: the bytes 00 20 give 0x2000, a page size of 8192, and 0C 80
    // give 0x800C, the flag plus structure version 12.
    const unsigned pageSize = head[16] | (head[17] << 8);
    const unsigned ods = head[18] | (head[19] << 8);
    const bool sizeOk =
        pageSize == 4096 || pageSize == 8192 || pageSize == 16384 || pageSize == 32768;
    return head[0] == 1 && sizeOk && (ods & 0x8000) != 0 && (ods & 0x7FFF) >= 12;
}

UpdateStepCopy::UpdateStepCopy(fs::path database) : database_(std::move(database)) {}

// Beside the database, so that the renames in take() and restore() stay within one file system.
fs::path UpdateStepCopy::copyPath() const {
    return fs::path(database_.string() + ".vor_Schritt");
}

fs::path UpdateStepCopy::infoPath() const {
    return fs::path(database_.string() + ".vor_Schritt.info");
}

// The sequence is temporary copy, record, rename. An interruption before the rename leaves at most
// a temporary file, which the next take() overwrites, and a record, which check() drops. The file
// is copied byte by byte without a lock, so the caller must make sure that nobody writes to the
// database meanwhile.
void UpdateStepCopy::take(int fromVersion, int toVersion, const std::string& now) {
    const fs::path copy = copyPath();
    fs::path tmp = copy;
    tmp += ".unvollstaendig";
    try {
        auto [size, sha] = copyDurably(database_, tmp);
        StepCopyInfo info{canonicalText(database_), fromVersion, toVersion, now, size, sha};
        // The record first: a copy under its final name always has one.
        WriteFileDurably(infoPath(), infoText(info));
        if (::rename(tmp.c_str(), copy.c_str()) != 0)
            throw std::runtime_error("Die Sicherungskopie \"" + copy.string() +
                                     "\" kann nicht angelegt werden: " + sysError());
        syncFolder(copy.parent_path());
    } catch (...) {
        // The error code variants keep a failing cleanup from replacing the original exception.
        // The record goes only if there is no copy that still needs it.
        std::error_code ec;
        fs::remove(tmp, ec);
        if (!fs::exists(copy, ec))
            fs::remove(infoPath(), ec);
        throw;
    }
}

std::optional<StepCopyInfo> UpdateStepCopy::readInfo() const {
    std::ifstream in(infoPath(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> v;
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first "=", so a path such as "/d/a=b.fdb" stays whole; lines without one
        // are ignored.
        auto eq = line.find('=');
        if (eq != std::string::npos)
            v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A missing key or a value that is not a number throws and makes the whole record unreadable;
    // no partly filled one is returned.
    try {
        StepCopyInfo i;
        i.database = v.at("Datenbank");
        i.fromVersion = std::stoi(v.at("VonVersion"));
        i.toVersion = std::stoi(v.at("NachVersion"));
        i.taken = v.at("Zeitpunkt");
        i.size = std::stoull(v.at("Groesse"));
        i.sha256 = v.at("SHA256");
        return i;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Not a pure query, since it deletes a record that has no copy. The tests run from cheap to
// costly, and the digest, which reads the whole copy, comes last.
UpdateStepCopy::Check UpdateStepCopy::check(const std::optional<int>& liveVersion) const {
    Check c;
    std::error_code ec;
    const bool copyThere = fs::exists(copyPath(), ec);
    if (!copyThere) {
        // A record without its copy: the copy was never completed, so the step
        // never began. Nothing to put back.
        fs::remove(infoPath(), ec);
        return c;
    }
    // Set in advance, so every early return below rejects the copy and only the version comparison
    // at the end can change the finding.
    c.finding = Finding::Foreign;
    auto info = readInfo();
    if (!info) {
        c.why = "Zur Kopie gibt es keine lesbare Beschreibung.";
        return c;
    }
    c.info = *info;
    if (info->database != canonicalText(database_)) {
        c.why = "Die Kopie wurde von der Datenbank \"" + info->database + "\" angelegt.";
        return c;
    }
    // The size is read before ec is tested, as || evaluates from left to right, so a failed query
    // also counts as incomplete.
    if (fs::file_size(copyPath(), ec) != info->size || ec) {
        c.why = "Die Kopie ist unvollständig.";
        return c;
    }
    if (!LooksLikeFirebirdDatabase(copyPath())) {
        c.why = "Die Kopie ist keine Firebird-Datenbank.";
        return c;
    }
    try {
        if (FileSha256(copyPath()) != info->sha256) {
            c.why = "Die Kopie ist beschädigt.";
            return c;
        }
    } catch (const std::exception& e) {
        c.why = e.what();
        return c;
    }
    // For a step from 41 to 42, a live version of 42 means Finished, and 41 or no version at all
    // means Interrupted. With 43 the finding stays Foreign and the reason names all three numbers.
    if (liveVersion && *liveVersion == info->toVersion) {
        c.finding = Finding::Finished;
    } else if (!liveVersion || *liveVersion == info->fromVersion) {
        c.finding = Finding::Interrupted;
    } else {
        c.why = "Die Kopie gehört zum Schritt von Version " + std::to_string(info->fromVersion) +
                " auf " + std::to_string(info->toVersion) + ", die Datenbank hat die Version " +
                std::to_string(*liveVersion) + ".";
    }
    return c;
}

// Works on a second copy instead of moving the first, so an interruption leaves both the database
// and the copy in place for another try. The digest is not compared here; that is the job of
// check(), which belongs before this call.
void UpdateStepCopy::restore() {
    fs::path tmp = database_;
    tmp += ".wiederherstellung";
    try {
        copyDurably(copyPath(), tmp);
        // A process that still has the old file open keeps working on that old file after the
        // rename, so sessions must be closed beforehand.
        if (::rename(tmp.c_str(), database_.c_str()) != 0)
            throw std::runtime_error("Die Datenbank \"" + database_.string() +
                                     "\" kann nicht ersetzt werden: " + sysError());
        syncFolder(database_.parent_path());
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
    std::string why;
    // An exception from here comes after the database has been replaced, so it does not mean that
    // the database is unchanged.
    if (!remove(&why))
        throw std::runtime_error(why);
}

// Files that are already gone are no error, so a repeated call returns true.
bool UpdateStepCopy::remove(std::string* why) {
    std::error_code ec;
    // The copy before its record: a copy is never left without one.
    fs::remove(copyPath(), ec);
    if (!ec)
        fs::remove(infoPath(), ec);
    if (ec && why)
        *why = "Die Sicherungskopie \"" + copyPath().string() +
               "\" konnte nicht entfernt werden: " + ec.message();
    return !ec;
}

// Frees the copy's name while keeping the file. Failing to move the copy throws, but the record
// follows only as far as possible. The stamp should differ between calls, since rename replaces an
// existing file of that name.
fs::path UpdateStepCopy::setAside(const std::string& stamp) {
    fs::path moved = copyPath();
    moved += ".abgelehnt-" + stamp;
    fs::rename(copyPath(), moved);
    std::error_code ec;
    if (fs::exists(infoPath(), ec)) {
        fs::path info = infoPath();
        info += ".abgelehnt-" + stamp;
        fs::rename(infoPath(), info, ec);
    }
    return moved;
}

// ---- session lock

fs::path DatabaseSessionLock::lockPath(const fs::path& database) {
    // A file of its own, because restore() replaces the database file and a lock on that would
    // stay with the replaced one.
    return fs::path(database.string() + ".sitzungen");
}

// Gives one object per database and process. flock() locks belong to the opened file, so two
// separate opens within one process would block each other. The objects stay in the static map,
// which keeps the returned reference valid.
DatabaseSessionLock& DatabaseSessionLock::forDatabase(const fs::path& database) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DatabaseSessionLock>> locks;
    std::lock_guard guard(mutex);
    auto& slot = locks[canonicalText(database)];
    if (!slot)
        slot.reset(new DatabaseSessionLock(lockPath(fs::path(canonicalText(database)))));
    return *slot;
}

DatabaseSessionLock::DatabaseSessionLock(fs::path lockFile) : file_(std::move(lockFile)) {}

// Closing the descriptor also gives up the lock.
DatabaseSessionLock::~DatabaseSessionLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

void DatabaseSessionLock::open() {
    if (fd_ >= 0)
        return;
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding the
    // lock after this process has ended.
    Fd fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throw std::runtime_error("Die Sperrdatei \"" + file_.string() +
                                 "\" der Datenbank kann nicht geöffnet werden: " + sysError());
    // Sessions of other users must be able to take it as well, whatever the umask.
    ::fchmod(fd.get(), 0666);
    fd_ = fd.release();
}

namespace {
// Polls without blocking, so that the wait can end, and tries at least once even with a wait of 0.
// With 120 ms it tries at about 0, 50, 100 and 150 ms and then returns false, so it may overrun by
// one pause. The steady clock makes it immune to changes of the system time.
bool flockFor(int fd, int how, std::chrono::milliseconds wait, const fs::path& file) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
        if (::flock(fd, how | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw std::runtime_error("Die Sperrdatei \"" + file.string() +
                                     "\" der Datenbank kann nicht gesperrt werden: " + sysError());
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
}  // namespace

// Converts a shared lock this object already holds. flock() may drop the old lock while doing so,
// so after false the caller must not count on still having it.
bool DatabaseSessionLock::exclusive(std::chrono::milliseconds wait) {
    open();
    return flockFor(fd_, LOCK_EX, wait, file_);
}

// Any number of sessions can hold this together, but not beside an exclusive lock. Called while
// holding the exclusive one, it turns that into a shared lock and lets others in.
bool DatabaseSessionLock::shared(std::chrono::milliseconds wait) {
    open();
    return flockFor(fd_, LOCK_SH, wait, file_);
}

}  // namespace ymo::client
