#pragma once
// The HTTP side of the stand-in server (cpp-httplib): authentication, the method
// routes, errors as {"error": text}, and the admin routes for tests, which answer
// only when switched on and only to the loopback address.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "standins/commserver/CommStore.h"

namespace httplib {
class Server;
}

namespace ymo::commserver {

class RequestGate;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 211;  // 0: any free port
    bool admin = false;
    // The largest request body an authenticated installation may send: one table text
    // of a package (see README for the size).
    size_t maxBody = 128u * 1024 * 1024;
    // With TLS: connections served at once; more wait for a free worker. Plain HTTP
    // reads requests in its door and serves only complete ones (see RequestGate).
    int workers = 128;
    // Requests with a large body read and served at once (their bodies are the large
    // ones in memory); small calls have workers of their own meanwhile.
    int largeBodies = 2;
    // A request's header must be complete within this time of the connection's
    // start or of the previous answer; a connection that sends it slower is cut.
    std::chrono::seconds headerDeadline{10};
    // An idle connection between two reads is cut after this time.
    std::chrono::seconds readTimeout{30};
    std::string certFile;  // with keyFile: HTTPS
    std::string keyFile;
};

class CommServer {
  public:
    CommServer(CommStore& store, ServerOptions options);
    ~CommServer();
    // Binds; returns the port (the chosen one when options.port is 0). Throws when the
    // address cannot be bound.
    int bind();
    // Serves until stop().
    void listen();
    void stop();

  private:
    CommStore& store_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    class Guard;
    std::unique_ptr<Guard> guard_;  // TLS
    class GatedServer;
    GatedServer* gated_ = nullptr;  // plain HTTP: http_ itself
    std::unique_ptr<RequestGate> gate_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    void routes();
};

}  // namespace ymo::commserver
