#pragma once
// How a server-method call travels: JSON over HTTP.
//
//   POST /datasnap/rest/<Class>/<Method>   {"_parameters": [inputs in declaration order]}
//   200 {"result": [out parameters..., return value]}
//   4xx/5xx {"error": "the server's text"}
//
// 64-bit integers are JSON integers, date-times "yyyy-mm-ddThh:mm:ss.ffff", a row set
// is a table text object (GlobalProjectTools.h) and "no row set" is null. The account
// travels as HTTP basic authentication, so the transport refuses plain HTTP to any
// host but 127.0.0.1: to every other host it speaks HTTPS with the server's
// certificate checked.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "client/exchange/CallBody.h"
#include "platform/db/JsonRows.h"
#include "platform/db/Value.h"

namespace ymo::exchange {

// What one exchange task shares with the window that runs it: the user's cancel, how
// a call waits for the server, and the first call the server left unanswered. After
// such a call every further call of the task fails at once with the same text, so a
// silent server costs one wait, not one per table.
struct ServerWache {
    // Set from the window; the transfer asks for it at least once a second.
    std::atomic<bool> abbrechen{false};
    // Runs the blocking transfer `work` and returns when it ended; `was` says in
    // German what is waited for ("beim Senden der Tabelle KONTAKTE"). A window runs
    // it on another thread and keeps answering meanwhile. Empty: runs it right here.
    std::function<void(const std::string& was, const std::function<void()>& work)> warten;
    // The German text of the call that timed out or was cancelled; empty while none.
    std::string ausfall;
};

// What a call is doing, in German, for the messages about a server that does not
// answer ("beim Abrufen der Tabelle PERSONEN aus Postfachpaket 7").
std::string ServerTaetigkeit(std::string_view method, const std::vector<CallArgument>& arguments);

class ServerTransport {
  public:
    virtual ~ServerTransport() = default;
    // Checks that the server answers and accepts the account; throws ServerError.
    virtual void open() = 0;
    virtual void close() = 0;
    // The "result" array of one call; throws ServerError with the server's text.
    virtual nlohmann::json call(std::string_view serverClass, std::string_view method,
                                nlohmann::json parameters) = 0;
    // As call(), for inputs among which are long texts (table texts): the HTTP transport
    // escapes them straight into the request body. Here they are packed into json.
    virtual nlohmann::json callWithTexts(std::string_view serverClass, std::string_view method,
                                         const std::vector<CallArgument>& arguments);
};

struct HttpTransportOptions {
    std::string host;
    int port = 211;
    std::string user;
    std::string password;
    // A server that takes longer to accept the connection is not there.
    std::chrono::milliseconds connectTimeout{10000};
    // Whole call; zero: no limit, so a large table whose bytes keep moving is never
    // cut off. The bound against a silent server is answerTimeout.
    std::chrono::milliseconds transferTimeout{0};
    // Longest time without any byte moving, waiting for the answer included. A call
    // gets one second more per 100 KiB of request (the server stores a table before it
    // answers), and the server's import of a whole package ten times as much.
    std::chrono::milliseconds answerTimeout{30000};
    // The task's cancel, wait and failure; none: calls wait right here.
    std::shared_ptr<ServerWache> wache;
    // Certificate authority of the server's certificate; empty = the system's store.
    std::string caFile;
};

class HttpTransport : public ServerTransport {
  public:
    explicit HttpTransport(HttpTransportOptions options);
    void open() override;
    void close() override {}
    nlohmann::json call(std::string_view serverClass, std::string_view method,
                        nlohmann::json parameters) override;
    nlohmann::json callWithTexts(std::string_view serverClass, std::string_view method,
                                 const std::vector<CallArgument>& arguments) override;
    // "http://127.0.0.1:<port>" for the loopback address, "https://<host>:<port>" else.
    std::string baseUrl() const;

  private:
    HttpTransportOptions options_;
    nlohmann::json post(const std::string& path, const std::string& body, const std::string& was,
                        std::chrono::milliseconds answerBound);
};

// In-process stand-in for unit tests: handlers by "Class.Method", every call recorded.
class FakeServerTransport : public ServerTransport {
  public:
    using Handler = std::function<nlohmann::json(const nlohmann::json& parameters)>;
    struct Call {
        std::string method;  // "Class.Method"
        nlohmann::json parameters;
    };

    void on(const std::string& classDotMethod, Handler handler) {
        handlers_[classDotMethod] = std::move(handler);
    }
    // open() throws ServerError with this text while it is not empty.
    std::string openError;
    int openCount = 0;
    int closeCount = 0;
    std::vector<Call> calls;

    void open() override;
    void close() override { ++closeCount; }
    nlohmann::json call(std::string_view serverClass, std::string_view method,
                        nlohmann::json parameters) override;

  private:
    std::map<std::string, Handler> handlers_;
};

// ---- wire values, shared with the server ----------------------------------------------
nlohmann::json rowSetToWire(const ymo::db::JsonRows& rows);
ymo::db::JsonRows rowSetFromWire(const nlohmann::json& value);
std::string timestampToWire(const ymo::db::Timestamp& ts);
ymo::db::Timestamp timestampFromWire(std::string_view text);

}  // namespace ymo::exchange
