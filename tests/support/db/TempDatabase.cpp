#include "tests/support/db/TempDatabase.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/db/Environment.h"
#include "platform/db/ScriptRunner.h"

namespace fs = std::filesystem;

namespace ymo::testsupport {

namespace {

std::string hashOf(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 12; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

fs::path templateFolder() {
    if (const char* build = std::getenv("YMO_BUILD_DIR"); build && *build)
        return fs::path(build) / "test-db-templates";
    return fs::temp_directory_path() / ("ymo-db-templates-" + std::to_string(::getuid()));
}

// flock on a file next to the template: the first process builds, the others wait.
class FileLock {
  public:
    explicit FileLock(const fs::path& p)
        : fd_(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw std::runtime_error("Sperrdatei " + p.string() + " nicht nutzbar");
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }

  private:
    int fd_;
};

}  // namespace

fs::path templateDatabase(std::string_view script) {
    ymo::db::prepareEmbeddedEnvironment();
    fs::path dir = templateFolder();
    fs::create_directories(dir);
    std::string key = hashOf(script);
    fs::path target = dir / (key + ".fdb");
    FileLock lock(dir / (key + ".lock"));
    if (fs::exists(target))
        return target;

    fs::path building = dir / (key + ".building-" + std::to_string(::getpid()) + ".fdb");
    fs::remove(building);
    {
        ymo::db::Connection c(ymo::db::ConnectionParams::embedded(building.string()));
        c.createDatabase();
        ymo::db::ScriptRunner(c).run(script);
        c.close();
    }
    fs::rename(building, target);
    return target;
}

TempDatabase::TempDatabase(std::string_view script) {
    fs::path tmpl = templateDatabase(script);
    std::string pattern = (fs::temp_directory_path() / "ymo-dbtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Kein temporärer Ordner für die Testdatenbank");
    folder_ = pattern;
    path_ = folder_ / "TEST.FDB";
    fs::copy_file(tmpl, path_);
}

TempDatabase::~TempDatabase() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

ymo::db::ConnectionParams TempDatabase::params() const {
    return ymo::db::ConnectionParams::embedded(path_.string());
}

void DatabaseTest::SetUp() {
    db_ = std::make_unique<TempDatabase>(script());
    conn_ = std::make_unique<ymo::db::Connection>(db_->params());
    conn_->open();
}

void DatabaseTest::TearDown() {
    conn_.reset();
    db_.reset();
}

}  // namespace ymo::testsupport
