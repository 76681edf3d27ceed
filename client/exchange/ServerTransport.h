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
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds transferTimeout{300000};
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
    nlohmann::json post(const std::string& path, const std::string& body);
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
