#include "standins/commserver/CommServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/db/DbError.h"
#include "platform/db/JsonRows.h"
#include "standins/commserver/DemoSeed.h"
#include "standins/commserver/RequestGate.h"

namespace ymo::commserver {

using nlohmann::json;

namespace {

const char* kThrottled =
    "Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es in einer Minute erneut.";

// Bytes per second below which a large upload is cut off (its whole body must arrive
// within the read time-out plus its size at this rate).
constexpr size_t kSlowestUpload = 64 * 1024;

void answerError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(ErrorBody(text), "application/json");
}

// Basic authentication: "Basic base64(user:password)".
bool credentials(const httplib::Request& req, std::string& user, std::string& password) {
    auto h = req.get_header_value("Authorization");
    if (h.rfind("Basic ", 0) != 0)
        return false;
    std::string plain;
    try {
        plain = ymo::db::base64Decode(h.substr(6));
    } catch (...) {
        return false;
    }
    auto colon = plain.find(':');
    if (colon == std::string::npos)
        return false;
    user = plain.substr(0, colon);
    password = plain.substr(colon + 1);
    return true;
}

// A text for the answer: bounded, whatever a client sent that it quotes.
std::string bounded(const std::string& text) {
    constexpr size_t most = 300;
    if (text.size() <= most)
        return text;
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "…";
}

using Peer = std::pair<std::string, int>;

// The peer of a connected socket of ours (local port `port`); false for every other
// descriptor (files, the database, the listening socket).
bool peerOf(int fd, int port, Peer& peer) {
    sockaddr_storage local{}, remote{};
    socklen_t n = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0)
        return false;
    auto portOf = [](const sockaddr_storage& a) {
        if (a.ss_family == AF_INET)
            return int(ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port));
        if (a.ss_family == AF_INET6)
            return int(ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port));
        return -1;
    };
    if (portOf(local) != port)
        return false;
    n = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &n) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (remote.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(remote).sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(remote).sin6_addr, text,
                    sizeof text);
    peer = {text, portOf(remote)};
    return true;
}

// Every open descriptor of the process.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                fds.push_back(std::atoi(e->d_name));
        ::closedir(d);
    }
    return fds;
}

// One request of a connection the door has read: first the bytes it holds, then the
// socket, never past the deadline for the whole request.
class GateStream : public httplib::Stream {
  public:
    GateStream(GateConnection& c, std::chrono::steady_clock::time_point deadline,
               std::chrono::seconds writeTimeout, const std::atomic<bool>& stopping)
        : c_(c), deadline_(deadline), writeTimeout_(writeTimeout), stopping_(stopping) {}

    bool is_readable() const override { return c_.consumed < c_.pending.size() || wait(POLLIN, 0); }
    bool is_writable() const override {
        return wait(POLLOUT, static_cast<int>(writeTimeout_.count() * 1000));
    }
    ssize_t read(char* ptr, size_t size) override {
        if (c_.consumed < c_.pending.size()) {
            size_t n = std::min(size, c_.pending.size() - c_.consumed);
            std::memcpy(ptr, c_.pending.data() + c_.consumed, n);
            c_.consumed += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t n = ::recv(c_.fd, ptr, size, 0);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline_ - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || stopping_)
                return -1;
            wait(POLLIN, static_cast<int>(std::min<long long>(left, 500)));
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                wait(POLLOUT, static_cast<int>(writeTimeout_.count() * 1000)))
                continue;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(false, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

  private:
    GateConnection& c_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::seconds writeTimeout_;
    const std::atomic<bool>& stopping_;

    bool wait(short events, int ms) const {
        pollfd p{c_.fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        int r = remote ? ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &n)
                       : ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &n);
        if (r != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }
};

// Runs every task at once on the listening thread: the only task the library gives
// is "serve this accepted socket", which the server below hands to the door.
class InlineQueue : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// A request refused before its body was read closes its connection: the rest of the
// body is never taken.
thread_local bool t_closeAfter = false;

}  // namespace

// The plain-HTTP server: the library parses and routes a request the door has read;
// the accepted sockets go to the door instead of the library's own workers.
class CommServer::GatedServer : public httplib::Server {
  public:
    std::function<void(int)> accepted;

    // Serves one request of `c`; true keeps the connection.
    bool serve(GateConnection& c, std::chrono::steady_clock::time_point deadline,
               std::chrono::seconds writeTimeout, const std::atomic<bool>& stopping) {
        GateStream stream(c, deadline, writeTimeout, stopping);
        bool closed = false;
        t_closeAfter = false;
        bool ok = process_request(stream, false, closed, [](httplib::Request&) {});
        return ok && !closed && !t_closeAfter;
    }

  private:
    bool process_and_close_socket(socket_t sock) override {
        accepted(sock);
        return true;
    }
};

// Guards the workers against clients that hold a connection without sending a
// request: the HTTP library times out single reads only, so a client that sends
// its header a byte at a time would keep a worker for ever. A connection whose
// header is not complete within the deadline (counted from its start or from the
// previous answer) is cut. A request under way (its header read) is not judged:
// an upload over a slow line may take long.
class CommServer::Guard {
  public:
    explicit Guard(std::chrono::seconds deadline) : deadline_(deadline) {}
    ~Guard() { stop(); }

    void start(int port) {
        port_ = port;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void requestBegins(const Peer& peer) {
        std::lock_guard lock(mutex_);
        conns_[peer] = {std::chrono::steady_clock::now(), true};
    }
    void requestEnds(const Peer& peer) {
        std::lock_guard lock(mutex_);
        conns_[peer] = {std::chrono::steady_clock::now(), false};
    }
    // Reads nothing more from this peer's connection: the rest of a refused request
    // is never taken into memory.
    void stopReading(const Peer& peer) {
        for (int fd : openDescriptors()) {
            Peer p;
            if (peerOf(fd, port_, p) && p == peer) {
                ::shutdown(fd, SHUT_RD);
                return;
            }
        }
    }

  private:
    struct Conn {
        std::chrono::steady_clock::time_point since;
        bool inRequest = false;
    };
    std::chrono::seconds deadline_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<Peer, Conn> conns_;
    std::thread thread_;

    void run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; })) {
            lock.unlock();
            std::vector<std::pair<int, Peer>> open;
            for (int fd : openDescriptors()) {
                Peer p;
                if (peerOf(fd, port_, p))
                    open.push_back({fd, p});
            }
            lock.lock();
            auto now = std::chrono::steady_clock::now();
            std::set<Peer> seen;
            for (const auto& [fd, peer] : open) {
                seen.insert(peer);
                auto [it, fresh] = conns_.try_emplace(peer, Conn{now, false});
                if (!fresh && !it->second.inRequest && now - it->second.since > deadline_) {
                    // Checked again right before: the descriptor is still this peer's.
                    Peer again;
                    if (peerOf(fd, port_, again) && again == peer)
                        ::shutdown(fd, SHUT_RDWR);
                    conns_.erase(it);
                }
            }
            for (auto it = conns_.begin(); it != conns_.end();)
                it = seen.count(it->first) ? std::next(it) : conns_.erase(it);
        }
    }
};

CommServer::CommServer(CommStore& store, ServerOptions options)
    : store_(store), options_(std::move(options)) {
    if (!options_.certFile.empty()) {
        http_ = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(),
                                                     options_.keyFile.c_str());
        int workers = std::max(1, options_.workers);
        http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        guard_ = std::make_unique<Guard>(options_.headerDeadline);
    } else {
        auto gated = std::make_unique<GatedServer>();
        gated_ = gated.get();
        http_ = std::move(gated);
        http_->new_task_queue = [] { return new InlineQueue; };
        GateLimits limits;
        limits.headerDeadline = options_.headerDeadline;
        limits.smallBodyDeadline = options_.headerDeadline;
        limits.largeWorkers = std::max(1, options_.largeBodies);
        gate_ = std::make_unique<RequestGate>(limits, [this](GateConnection& c) {
            // A small request is all in memory already; a large one may take its time
            // over a slow line, but not for ever.
            auto deadline = std::chrono::steady_clock::now() + options_.readTimeout +
                            std::chrono::seconds(c.contentLength / kSlowestUpload);
            return gated_->serve(c, deadline, options_.readTimeout, stopping_);
        });
        gated_->accepted = [this](int fd) { gate_->add(fd); };
    }
    http_->set_payload_max_length(options_.maxBody);
    http_->set_read_timeout(options_.readTimeout);
    http_->set_write_timeout(options_.readTimeout);
    http_->set_keep_alive_timeout(5);
    routes();
}

CommServer::~CommServer() {
    if (guard_)
        guard_->stop();
    if (gate_)
        gate_->stop();
}

void CommServer::routes() {
    auto authenticated = [this](const httplib::Request& req,
                                httplib::Response& res) -> std::optional<Installation> {
        std::string user, password;
        if (!credentials(req, user, password)) {
            answerError(res, 401, "Anmeldung am ComServer erforderlich.");
            return std::nullopt;
        }
        auto login = store_.authenticate(user, password, req.remote_addr);
        if (login.throttled)
            answerError(res, 429, kThrottled);
        else if (!login.installation)
            answerError(res, 401, "Benutzername oder Passwort für den ComServer ist falsch.");
        return login.installation;
    };

    // The account is checked as soon as the header is read, before any of the body:
    // a request without a valid account never gets its body into memory.
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Peer peer{req.remote_addr, req.remote_port};
        if (guard_)
            guard_->requestBegins(peer);
        if (req.path.rfind("/admin/", 0) == 0)
            return httplib::Server::HandlerResponse::Unhandled;  // tests only, loopback
        // A small body is read and the account checked by the route, which answers a
        // refusal in full. A connection refused before its body is cut (the client sees
        // the refusal or a reset), so that is kept for bodies that matter.
        constexpr size_t kSmallBody = 64 * 1024;
        if (req.has_header("Content-Length") && !req.has_header("Transfer-Encoding") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) <=
                kSmallBody)
            return httplib::Server::HandlerResponse::Unhandled;
        std::string user, password;
        bool known = credentials(req, user, password);
        CommStore::Login login;
        if (known) {
            login = store_.authenticate(user, password, req.remote_addr);
            if (login.installation)
                return httplib::Server::HandlerResponse::Unhandled;
        }
        if (login.throttled)
            answerError(res, 429, kThrottled);
        else
            answerError(res, 401,
                        known ? "Benutzername oder Passwort für den ComServer ist falsch."
                              : "Anmeldung am ComServer erforderlich.");
        res.set_header("Connection", "close");
        t_closeAfter = true;
        if (guard_)
            guard_->stopReading(peer);
        return httplib::Server::HandlerResponse::Handled;
    });
    http_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (guard_)
            guard_->requestEnds({req.remote_addr, req.remote_port});
    });

    http_->Post("/datasnap/connect", [=](const httplib::Request& req, httplib::Response& res) {
        if (authenticated(req, res))
            res.set_content(R"({"result":[true]})", "application/json");
    });

    http_->Post(R"(/datasnap/rest/([^/]+)/([^/]+))", [=, this](const httplib::Request& req,
                                                               httplib::Response& res) {
        auto inst = authenticated(req, res);
        if (!inst)
            return;
        try {
            ParsedCall call = ParseCall(req.matches[1].str(), req.matches[2].str(), req.body);
            json result = store_.call(*inst, call);
            res.set_content(json{{"result", std::move(result)}}.dump(
                                -1, ' ', false, json::error_handler_t::replace),
                            "application/json");
        } catch (const ProtocolError& e) {
            answerError(res, e.status(), bounded(e.what()));
        } catch (const CallRefused& e) {
            answerError(res, e.status(), bounded(e.what()));
        } catch (const std::exception& e) {
            // The engine's own text (with paths and internals) goes to the log only.
            std::cerr << "YmoCommServer: " << bounded(req.path) << " für Lizenz " << inst->lizenzId
                      << ": " << bounded(e.what()) << std::endl;
            answerError(res, 500,
                        "Der ComServer konnte die Anfrage nicht ausführen. Bitte versuchen "
                        "Sie es später erneut.");
        }
    });

    // Whatever escapes a handler (the account check's database, say): its text goes
    // to the log, never into the answer.
    http_->set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            try {
                if (ep)
                    std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                std::cerr << "YmoCommServer: " << bounded(req.path) << ": " << bounded(e.what())
                          << std::endl;
            } catch (...) {
            }
            answerError(res, 500,
                        "Der ComServer konnte die Anfrage nicht ausführen. Bitte versuchen "
                        "Sie es später erneut.");
        });
    http_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) -> httplib::Server::HandlerResponse {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 413)
                answerError(res, 413, "Die Anfrage ist zu groß.");
            else if (res.status == 404)
                answerError(res, 404, "Unbekannte Adresse.");
            else
                answerError(res, res.status, "Die Anfrage wurde abgelehnt.");
            return httplib::Server::HandlerResponse::Handled;
        }));

    if (!options_.admin)
        return;
    // Tests only: the admin routes answer the loopback address alone.
    auto admin = [this](const std::string& path, std::function<json(const json&)> work) {
        http_->Post(path, [this, work](const httplib::Request& req, httplib::Response& res) {
            if (req.remote_addr != "127.0.0.1")
                return answerError(res, 403, "Nur über 127.0.0.1 erlaubt.");
            json body =
                json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object())
                return answerError(res, 400, "Kein gültiges JSON.");
            try {
                res.set_content(work(body).dump(-1, ' ', false, json::error_handler_t::replace),
                                "application/json");
            } catch (const std::exception& e) {
                answerError(res, 400, e.what());
            }
        });
    };
    admin("/admin/seed", [this](const json&) {
        json out = json::array();
        for (const auto& a : SeedDemoFederation(store_))
            out.push_back({{"lizenzId", a.installation.lizenzId},
                           {"user", a.user},
                           {"password", a.password}});
        return out;
    });
    admin("/admin/demo-bankdaten", [this](const json& b) {
        return json(DemoBankdatenCsv(store_, b.at("vereinId").get<int>()));
    });
    admin("/admin/account", [this](const json& b) {
        Installation i{b.at("lizenzId").get<int>(), b.value("vereinId", 0),
                       b.value("gauId", 0),         b.value("bezirkId", 0),
                       b.value("orgNr", 0),         b.value("name", std::string())};
        store_.setAccount(i, b.at("user").get<std::string>(), b.at("password").get<std::string>());
        return json{{"ok", true}};
    });
    admin("/admin/fault", [this](const json& b) {
        Faults f;
        f.failTable = b.value("failTable", std::string());
        f.wrongChecksum = b.value("wrongChecksum", false);
        f.headerFalse = b.value("headerFalse", false);
        f.noPassNr = b.value("noPassNr", false);
        f.packageIdZero = b.value("packageIdZero", false);
        f.delayMs = b.value("delayMs", 0);
        if (b.contains("headerTables"))
            f.headerTables = b.at("headerTables").get<std::string>();
        store_.setFaults(f);
        store_.setMaintenance(b.value("maintenance", false));
        return json{{"ok", true}};
    });
    admin("/admin/passcounter", [this](const json& b) {
        store_.setPassCounter(b.at("gauId").get<int>(), b.at("counter").get<int>());
        return json{{"ok", true}};
    });
    admin("/admin/transferid", [this](const json& b) {
        store_.setCurrentTransferId(b.at("transferId").get<int>());
        return json{{"ok", true}};
    });
    admin("/admin/inspect", [this](const json&) { return store_.inspect(); });
    admin("/admin/cleanup", [this](const json& b) {
        int removed =
            store_.removeStalePackages(std::chrono::seconds(b.value("olderThanSeconds", 86400)));
        return json{{"removed", removed}};
    });
}

int CommServer::bind() {
    if (options_.port == 0) {
        int port = http_->bind_to_any_port(options_.host);
        if (port <= 0)
            throw std::runtime_error("Der ComServer kann an " + options_.host + " nicht lauschen.");
        return port_ = port;
    }
    if (!http_->bind_to_port(options_.host, options_.port))
        throw std::runtime_error("Der ComServer kann an " + options_.host + ":" +
                                 std::to_string(options_.port) + " nicht lauschen.");
    return port_ = options_.port;
}

void CommServer::listen() {
    if (guard_)
        guard_->start(port_);
    if (gate_)
        gate_->start();
    http_->listen_after_bind();
    // Ended by stop(), perhaps from a signal handler: the door is closed here.
    if (gate_)
        gate_->stop();
}

void CommServer::stop() {
    stopping_ = true;
    http_->stop();
}

}  // namespace ymo::commserver
