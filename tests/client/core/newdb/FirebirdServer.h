#pragma once
// Debian's Firebird server, run by a test as its own child process: its own engine
// root (firebird.conf, security database with the SYSDBA password the test sets,
// lock folder), listening on 127.0.0.1 on a free port only, stopped at the end.
//
// The server program is not installed as a package (the package would start and
// enable the system service); scripts/install-deps unpacks the binary of the
// package matching the installed engine to /opt/ymo/firebird-server/firebird.
// YMO_FIREBIRD_SERVER names another binary; /usr/sbin/firebird is taken as well.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/db/Environment.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::test {

class FirebirdServer {
  public:
    static std::filesystem::path serverProgram() {
        namespace fs = std::filesystem;
        if (const char* p = std::getenv("YMO_FIREBIRD_SERVER"); p && *p)
            return p;
        for (const char* p : {"/opt/ymo/firebird-server/firebird", "/usr/sbin/firebird"})
            if (fs::exists(p))
                return p;
        throw std::runtime_error(
            "Firebird server program not found (run scripts/install-deps, or set "
            "YMO_FIREBIRD_SERVER)");
    }

    FirebirdServer(const std::filesystem::path& folder, const std::string& sysdbaPassword)
        : folder_(folder), root_(folder / "root"), lock_(folder / "lock") {
        namespace fs = std::filesystem;
        const fs::path program = serverProgram();
        const fs::path install = db::firebirdInstallDir();
        fs::create_directories(root_ / "intl");
        fs::create_directories(lock_);
        fs::create_symlink(install / "plugins", root_ / "plugins");
        fs::create_symlink(install / "firebird.msg", root_ / "firebird.msg");
        if (fs::exists(install / "plugins.conf"))
            fs::create_symlink(install / "plugins.conf", root_ / "plugins.conf");
        // The engine loads the charsets module only from a real file.
        fs::copy_file(install / "intl/libfbintl.so", root_ / "intl/libfbintl.so");
        if (fs::exists(install / "intl/fbintl.conf"))
            fs::create_symlink(install / "intl/fbintl.conf", root_ / "intl/fbintl.conf");

        // The security database: created embedded, with SYSDBA under the test's
        // password (the Srp plugin builds its user table on first use).
        writeConf(0);
        const fs::path sql = folder_ / "security.sql";
        std::ofstream(sql) << "CREATE DATABASE '" << (root_ / "security3.fdb").string() << "';\n"
                           << "CREATE USER SYSDBA PASSWORD '" << sysdbaPassword
                           << "' USING PLUGIN Srp;\nCOMMIT;\n";
        ymo::test::ChildProcess isql("/usr/bin/isql-fb",
                                     {"-q", "-user", "SYSDBA", "-i", sql.string()}, folder_,
                                     folder_, environment());
        const int rc = isql.wait(std::chrono::seconds(60));
        if (rc != 0 || !isql.stderrText().empty()) {
            isql.kill();
            throw std::runtime_error("security database not created: " + isql.stderrText());
        }

        // A free port may be taken between asking and listening: try a few.
        for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
            port_ = freePort();
            writeConf(port_);
            auto p = std::make_unique<ymo::test::ChildProcess>(program, std::vector<std::string>{},
                                                               folder_, folder_, environment());
            if (waitListening(*p))
                process_ = std::move(p);
        }
        if (!process_)
            throw std::runtime_error("Firebird server did not start");
    }

    ~FirebirdServer() {
        if (process_) {
            ::kill(process_->pid(), SIGTERM);
            if (process_->wait(std::chrono::seconds(15)) == -1)
                process_->kill();
        }
    }
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    int port() const { return port_; }
    bool running() const { return process_ && process_->running(); }
    std::string log() const {
        std::ifstream in(root_ / "firebird.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::vector<std::string> environment() const {
        return {"FIREBIRD=" + root_.string(), "FIREBIRD_LOCK=" + lock_.string()};
    }

    void writeConf(int port) const {
        std::ofstream out(root_ / "firebird.conf", std::ios::trunc);
        out << "ServerMode = Super\n"
            << "RemoteBindAddress = 127.0.0.1\n"
            << "RemoteServicePort = " << port << "\n"
            << "SecurityDatabase = " << (root_ / "security3.fdb").string() << "\n"
            << "AuthServer = Srp\n"
            << "UdfAccess = None\n";
    }

    static int freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(a.sin_port);
    }

    bool waitListening(ymo::test::ChildProcess& p) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (!p.running())
                return false;
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port_));
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        p.kill();
        return false;
    }

    std::filesystem::path folder_, root_, lock_;
    int port_ = 0;
    std::unique_ptr<ymo::test::ChildProcess> process_;
};

}  // namespace ymo::client::test
