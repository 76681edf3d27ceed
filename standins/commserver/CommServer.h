#pragma once
// The HTTP side of the stand-in server (cpp-httplib): authentication, the method
// routes, errors as {"error": text}, and the admin routes for tests, which answer
// only when switched on and only to the loopback address.

#include <memory>
#include <string>

#include "standins/commserver/CommStore.h"

namespace httplib {
class Server;
}

namespace ymo::commserver {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 211;  // 0: any free port
    bool admin = false;
    size_t maxBody = 512u * 1024 * 1024;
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
    void routes();
};

}  // namespace ymo::commserver
