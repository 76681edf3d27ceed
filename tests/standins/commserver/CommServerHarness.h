#pragma once
// A real YmoCommServer for tests: its database copied from a template built once per
// test run, the demo federation seeded through the admin interface, listening on
// 127.0.0.1 on a free port, ended by its process id.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/exchange/RemoteServerMethods.h"
#include "platform/net/Net.h"
#include "standins/commserver/CommSchema.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::test {

// A server a test stops (SIGSTOP) runs again when the guard's scope ends, however the
// test ends, so that its own shutdown is not left waiting.
struct WeiterLaufen {
    pid_t pid;
    ~WeiterLaufen() { ::kill(pid, SIGCONT); }
};

class CommServerProcess {
  public:
    explicit CommServerProcess(std::vector<std::string> extraArgs = {}, bool seed = true) {
        namespace fs = std::filesystem;
        fs::path data = dir_ / "server";
        fs::create_directories(data);
        fs::copy_file(ymo::testsupport::templateDatabase(ymo::commserver::CommSchemaScript()),
                      data / "YmoCommServer.fdb");
        std::vector<std::string> args{"--data", data.string(), "--port", "0", "--admin"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<ChildProcess>(
            std::filesystem::path(YMO_BUILD_DIR) / "bin/YmoCommServer", args, dir_.path(),
            dir_.path());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (port_ == 0 && std::chrono::steady_clock::now() < until && process_->running()) {
            auto out = process_->stdoutText();
            if (auto p = out.find("Port ");
                p != std::string::npos && out.find('\n', p) != std::string::npos)
                port_ = std::stoi(out.substr(p + 5));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port_ == 0)
            throw std::runtime_error("YmoCommServer startet nicht: " + process_->stderrText());
        if (seed) {
            for (const auto& a : admin("/admin/seed"))
                passwords_[a["lizenzId"].get<int>()] = a["password"].get<std::string>();
            // The demo's own postbox packages (its regions' upward packages to the
            // federation office) are part of the seed, not of what a test does.
            const nlohmann::json seeded = admin("/admin/inspect");  // named: walked inside
            for (const auto& r : seeded["packages"]["rows"])
                seededPackages_.insert(r[0].get<long long>());
        }
    }
    ~CommServerProcess() {
        if (process_ && process_->running()) {
            ::kill(process_->pid(), SIGTERM);
            if (process_->wait(std::chrono::seconds(30)) < 0)
                process_->kill();
        }
    }

    int port() const { return port_; }
    ChildProcess& process() { return *process_; }
    const TempDir& dir() const { return dir_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string password(int lizenzId) const { return passwords_.at(lizenzId); }

    nlohmann::json admin(const std::string& path,
                         const nlohmann::json& body = nlohmann::json::object()) {
        auto r = ymo::net::httpPost(url(path), body.dump(), "application/json");
        if (!r.ok())
            throw std::runtime_error(path + ": " + r.body);
        return nlohmann::json::parse(r.body);
    }
    // The server's state without the packages the demo seed brought.
    nlohmann::json inspect() {
        nlohmann::json state = admin("/admin/inspect");
        for (const char* part : {"packages", "tables", "receivers"}) {
            nlohmann::json kept = nlohmann::json::array();
            for (const auto& r : state[part]["rows"])
                if (!seededPackages_.count(r[0].get<long long>()))
                    kept.push_back(r);
            state[part]["rows"] = std::move(kept);
        }
        return state;
    }
    const std::set<long long>& seededPackages() const { return seededPackages_; }

    ymo::exchange::HttpTransportOptions options(int lizenzId) const {
        ymo::exchange::HttpTransportOptions o;
        o.host = "127.0.0.1";
        o.port = port_;
        o.user = "ymo" + std::to_string(lizenzId);
        o.password = passwords_.at(lizenzId);
        o.connectTimeout = std::chrono::seconds(30);
        o.transferTimeout = std::chrono::seconds(300);
        return o;
    }

  private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::map<int, std::string> passwords_;
    std::set<long long> seededPackages_;
};

// One installation's view of the server.
struct ServerClient {
    ymo::exchange::HttpTransport transport;
    ymo::exchange::RemoteServerMethods server{transport};
    ServerClient(CommServerProcess& p, int lizenzId) : transport(p.options(lizenzId)) {}
};

// One call as the wire carries it, with the account of `lizenzId`: the status and the
// parsed body, so that tests can judge refusals as well as answers.
struct WireAnswer {
    long status = 0;
    nlohmann::json body;
    std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

inline WireAnswer wireCall(CommServerProcess& p, int lizenzId, const std::string& cls,
                           const std::string& method, const nlohmann::json& params) {
    ymo::net::HttpOptions auth;
    auth.user = "ymo" + std::to_string(lizenzId);
    auth.password = p.password(lizenzId);
    auto r = ymo::net::httpPost(p.url("/datasnap/rest/" + cls + "/" + method),
                                nlohmann::json{{"_parameters", params}}.dump(), "application/json",
                                auth);
    return {r.status, nlohmann::json::parse(r.body, nullptr, false)};
}

// A bare socket to the server on loopback, for requests no well-behaved client sends;
// `timeoutOption` (SO_RCVTIMEO or SO_SNDTIMEO) bounds the test's own waits. -1 when the
// connection is refused.
inline int rawConnection(int port, int timeoutOption, int seconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, timeoutOption, &tv, sizeof tv);
    return fd;
}

}  // namespace ymo::test
