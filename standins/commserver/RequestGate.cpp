/*
 * Lets one epoll thread, the door, collect requests from many connections and passes them to two
 * worker pools, so that slow clients do not occupy workers with small requests. A connection goes
 * from incoming_ to conns_ to a pool's queue, is served, and then closes or returns through
 * incoming_. Small requests are read completely at the door, large ones handed over after their
 * header. conns_ belongs to the door thread while it runs; mutex_ guards incoming_, open_ and
 * stopping_ and may be taken while holding a pool's mutex, never the reverse.
 */
#include "standins/commserver/RequestGate.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text/Text.h"
#include "standins/commserver/CommProtocol.h"

namespace ymo::commserver {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

RequestGate::RequestGate(GateLimits limits, Serve serve)
    : limits_(limits), serve_(std::move(serve)) {}

// The threads have to be joined before their objects are destroyed; if stop() already ran, it
// returns early here.
RequestGate::~RequestGate() {
    stop();
}

void RequestGate::start() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Sits in the same epoll set as the sockets, so a write from another thread rouses the door
    // from epoll_wait.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev);
    door_ = std::thread([this] { run(); });
    // max keeps at least one worker per pool even if the limit is 0, since a queue without workers
    // would never empty.
    for (int i = 0; i < std::max(1, limits_.smallWorkers); ++i)
        small_.threads.emplace_back([this] { work(small_); });
    for (int i = 0; i < std::max(1, limits_.largeWorkers); ++i)
        large_.threads.emplace_back([this] { work(large_); });
}

// The order matters. The door is joined first, so nothing more enters the queues; each queue is
// emptied once its own workers are gone, and conns_ and incoming_ once no thread is left, which is
// why they need no lock there.
void RequestGate::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || epoll_ < 0)
            return;
        stopping_ = true;
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    if (door_.joinable())
        door_.join();
    // Taking and releasing the pool's mutex waits out a worker that has tested stopping_ but is
    // not asleep yet. Without it the notification could come too early and the join would hang.
    for (Pool* pool : {&small_, &large_}) {
        { std::lock_guard lock(pool->mutex); }
        pool->wake.notify_all();
        for (auto& t : pool->threads)
            t.join();
        for (auto& c : pool->queue)
            ::close(c.fd);
        pool->queue.clear();
    }
    for (auto& [fd, w] : conns_)
        ::close(fd);
    conns_.clear();
    for (auto& [c, returned] : incoming_)
        ::close(c.fd);
    incoming_.clear();
    ::close(epoll_);
    ::close(wakeFd_);
}

// Takes over fd; at the limit or while stopping it is closed without an answer. open_ counts a
// connection from here until it is closed, also while it is queued or served.
void RequestGate::add(int fd) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || open_ >= limits_.maxConnections) {
            ::close(fd);
            return;
        }
        ++open_;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        GateConnection c;
        c.fd = fd;
        c.opened = Clock::now();
        incoming_.push_back({std::move(c), false});
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void RequestGate::closeConnection(int fd) {
    ::close(fd);
    std::lock_guard lock(mutex_);
    --open_;
}

// Runs on the door thread, so the answer gets a single send that neither blocks nor raises
// SIGPIPE. The erase destroys the Waiting entry, so callers return at once and leave their
// reference alone.
void RequestGate::refuse(int fd, int status, const char* reason, const std::string& text) {
    std::string body = ErrorBody(text);
    std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    conns_.erase(fd);
    closeConnection(fd);
}

// conn comes by value because the erase below destroys the entry it was taken from. Only the large
// queue has a limit of its own.
void RequestGate::handOver(GateConnection conn) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, conn.fd, nullptr);
    conns_.erase(conn.fd);
    Pool& pool = conn.large ? large_ : small_;
    {
        std::lock_guard lock(pool.mutex);
        if (!conn.large || pool.queue.size() < limits_.maxWaitingLarge) {
            pool.queue.push_back(std::move(conn));
            pool.wake.notify_one();
            return;
        }
    }
    conns_[conn.fd] = Waiting{conn, Clock::now(), true};
    refuse(conn.fd, 503, "Service Unavailable",
           "Der ComServer ist ausgelastet. Bitte versuchen Sie es später erneut.");
}

void RequestGate::readFrom(Waiting& w) {
    GateConnection& c = w.conn;
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.pending.append(buf, static_cast<size_t>(n));
            // Never more than one request's worth: a small body and its header.
            if (c.pending.size() > limits_.maxHeaderBytes + limits_.smallBody + sizeof buf)
                break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // The client went away.
        int fd = c.fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        conns_.erase(fd);
        closeConnection(fd);
        return;
    }
    if (!w.headerDone) {
        auto end = c.pending.find("\r\n\r\n");
        size_t headerBytes = end == std::string::npos ? c.pending.size() : end + 4;
        if (headerBytes > limits_.maxHeaderBytes)
            return refuse(c.fd, 431, "Request Header Fields Too Large",
                          "Der Kopf der Anfrage ist zu groß.");
        if (end == std::string::npos) {
            if (std::count(c.pending.begin(), c.pending.end(), '\n') >
                static_cast<long>(limits_.maxHeaderLines))
                return refuse(c.fd, 431, "Request Header Fields Too Large",
                              "Die Anfrage hat zu viele Kopfzeilen.");
            return;
        }
        std::string_view head(c.pending.data(), end);
        size_t lines = 0;
        bool lengthSeen = false;
        size_t length = 0;
        size_t pos = head.find("\r\n");
        // pos stands on the line break before the next header line. In "GET / HTTP/1.1", "Host: x"
        // and further lines, pos is 14 and next 23, so the line starts at 16 and has 7 characters.
        while (pos != std::string_view::npos) {
            size_t next = head.find("\r\n", pos + 2);
            std::string_view line = head.substr(
                pos + 2, (next == std::string_view::npos ? head.size() : next) - pos - 2);
            pos = next;
            if (++lines > limits_.maxHeaderLines)
                return refuse(c.fd, 431, "Request Header Fields Too Large",
                              "Die Anfrage hat zu viele Kopfzeilen.");
            auto colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string name = text::trim(line.substr(0, colon));
            const std::string value = text::trim(line.substr(colon + 1));
            if (text::iequals(name, "Transfer-Encoding"))
                return refuse(c.fd, 411, "Length Required",
                              "Die Anfrage muss die Länge ihres Inhalts angeben.");
            if (text::iequals(name, "Content-Length")) {
                // A second length is refused even if it is equal, because the end of the request
                // must be unambiguous. Up to 18 digits fit into 64 bits, so stoull cannot
                // overflow.
                if (lengthSeen || value.empty() || value.size() > 18 ||
                    !std::all_of(value.begin(), value.end(),
                                 [](char ch) { return ch >= '0' && ch <= '9'; }))
                    return refuse(c.fd, 400, "Bad Request",
                                  "Die Länge des Inhalts der Anfrage ist ungültig.");
                lengthSeen = true;
                length = std::stoull(value);
            }
        }
        w.headerDone = true;
        c.contentLength = length;
        c.large = length > limits_.smallBody;
        if (c.large)
            return handOver(std::move(c));
        // From here the time for the body counts instead of the header deadline. A body of exactly
        // smallBody bytes still belongs here.
        w.deadline = Clock::now() + limits_.smallBodyDeadline;
    }
    auto end = c.pending.find("\r\n\r\n");
    if (c.pending.size() >= end + 4 + c.contentLength)
        handOver(std::move(c));
}

void RequestGate::run() {
    epoll_event events[64];
    for (;;) {
        // The timeout lets the deadlines below be checked about every 200 ms even when no socket
        // stirs.
        int n = ::epoll_wait(epoll_, events, 64, 200);
        std::vector<std::pair<GateConnection, bool>> fresh;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            fresh.swap(incoming_);
        }
        auto now = Clock::now();
        for (auto& [conn, returned] : fresh) {
            int fd = conn.fd;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
            // A kept connection waits for its next request a short while; a new one
            // must bring its header within the deadline.
            Waiting w{std::move(conn),
                      now + (returned ? limits_.idleKeepAlive : limits_.headerDeadline), false};
            conns_[fd] = std::move(w);
            // Bytes left over from the previous request have already been taken from the socket,
            // so epoll would not report them; they are examined right away.
            if (!conns_[fd].conn.pending.empty())
                readFrom(conns_[fd]);
        }
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == wakeFd_) {
                std::uint64_t v;
                (void)!::read(wakeFd_, &v, sizeof v);
                continue;
            }
            auto it = conns_.find(fd);
            if (it != conns_.end())
                readFrom(it->second);
        }
        now = Clock::now();
        // Collected first, because closing a connection erases it from conns_ and would invalidate
        // the running iteration.
        std::vector<int> late;
        for (auto& [fd, w] : conns_)
            if (now > w.deadline)
                late.push_back(fd);
        for (int fd : late) {
            auto& w = conns_[fd];
            if (w.conn.pending.empty() && !w.headerDone) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                conns_.erase(fd);
                closeConnection(fd);  // an idle connection: closed without a word
            } else {
                refuse(fd, 408, "Request Timeout",
                       "Die Anfrage kam nicht rechtzeitig vollständig an.");
            }
        }
    }
}

void RequestGate::work(Pool& pool) {
    for (;;) {
        GateConnection conn;
        {
            std::unique_lock lock(pool.mutex);
            pool.wake.wait(lock, [&] {
                std::lock_guard stop(mutex_);
                return stopping_ || !pool.queue.empty();
            });
            // Stopping wins over queued work: connections still waiting are left for stop() to
            // close.
            std::lock_guard stop(mutex_);
            if (stopping_)
                return;
            conn = std::move(pool.queue.front());
            pool.queue.pop_front();
        }
        bool keep = false;
        // An exception from serve_ costs just this connection; if it left the thread, the whole
        // process would end.
        try {
            keep = serve_(conn);
        } catch (...) {
            keep = false;
        }
        if (!keep) {
            closeConnection(conn.fd);
            continue;
        }
        // Removes the served request and keeps what the client has already sent of the next one.
        conn.pending.erase(0, conn.consumed);
        conn.consumed = 0;
        conn.large = false;
        conn.contentLength = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(conn.fd);
                --open_;
                continue;
            }
            incoming_.push_back({std::move(conn), true});
        }
        std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
}

}  // namespace ymo::commserver
