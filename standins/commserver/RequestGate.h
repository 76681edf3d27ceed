#pragma once
// The door of the plain-HTTP server: one thread reads every connection's request header
// (and a small body) as far as it arrives, within deadlines and size bounds, and only a
// request that is there in full goes to a worker. A client that sends slowly, or a
// header without end, holds a few bytes of this thread's memory, never a worker.
//
// Requests with a large body go to workers of their own, few of them: those bodies are
// read by the worker (after the account is checked) and are the only large ones in
// memory at once, while small calls keep their own workers.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ymo::commserver {

struct GateLimits {
    size_t maxHeaderBytes = 16 * 1024;  // request line and all header lines
    size_t maxHeaderLines = 64;
    size_t smallBody = 64 * 1024;             // up to this the door reads the body itself
    size_t maxConnections = 1024;             // open connections; more are closed at once
    size_t maxWaitingLarge = 64;              // large requests waiting for their worker
    std::chrono::seconds headerDeadline{10};  // from the start or the previous answer
    std::chrono::seconds smallBodyDeadline{10};
    std::chrono::seconds idleKeepAlive{5};  // no byte of a next request: closed
    int smallWorkers = 16;
    int largeWorkers = 2;
};

// One connection as a worker gets it: the bytes read so far (header, perhaps body)
// and the socket for the rest.
struct GateConnection {
    int fd = -1;
    std::string pending;
    size_t consumed = 0;  // of pending, taken by the worker
    bool large = false;
    size_t contentLength = 0;
    std::chrono::steady_clock::time_point opened;
};

class RequestGate {
  public:
    // Serves one request; true keeps the connection for the next one (the door then
    // waits for it), false closes it.
    using Serve = std::function<bool(GateConnection&)>;

    RequestGate(GateLimits limits, Serve serve);
    ~RequestGate();
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    void start();
    void stop();
    // Takes a freshly accepted socket (owned from now on).
    void add(int fd);

  private:
    struct Waiting {
        GateConnection conn;
        std::chrono::steady_clock::time_point deadline;
        bool headerDone = false;
    };
    struct Pool {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<GateConnection> queue;
        std::vector<std::thread> threads;
    };

    GateLimits limits_;
    Serve serve_;
    int epoll_ = -1;
    int wakeFd_ = -1;
    std::thread door_;
    bool stopping_ = false;
    std::mutex mutex_;  // guards conns_, incoming_, stopping_
    std::map<int, Waiting> conns_;
    std::vector<std::pair<GateConnection, bool>> incoming_;  // new or returned
    size_t open_ = 0;
    Pool small_, large_;

    void run();
    void readFrom(Waiting& w);
    // Answers a refusal in the door and closes.
    void refuse(int fd, int status, const char* reason, const std::string& text);
    void closeConnection(int fd);
    void work(Pool& pool);
    void handOver(GateConnection conn);
};

}  // namespace ymo::commserver
