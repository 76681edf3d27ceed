#include "client/exchange/ServerTransport.h"

#include "client/exchange/ServerMethods.h"
#include "platform/db/DbError.h"
#include "platform/net/Net.h"

namespace ymo::exchange {

using nlohmann::json;

namespace {

std::string errorText(const ymo::net::HttpResponse& r) {
    auto body = json::parse(r.body, nullptr, false);
    if (!body.is_discarded() && body.is_object() && body.contains("error") &&
        body["error"].is_string())
        return body["error"].get<std::string>();
    if (r.status == 401)
        return "Die Anmeldung am ComServer wurde abgelehnt.";
    return "Der ComServer antwortete mit dem Status " + std::to_string(r.status) + ".";
}

}  // namespace

HttpTransport::HttpTransport(HttpTransportOptions options) : options_(std::move(options)) {}

std::string HttpTransport::baseUrl() const {
    // Account, personal and bank data never cross a network in clear: only the
    // loopback address may be spoken to without TLS.
    if (options_.host == "127.0.0.1")
        return "http://127.0.0.1:" + std::to_string(options_.port);
    return "https://" + options_.host + ":" + std::to_string(options_.port);
}

json HttpTransport::post(const std::string& path, const std::string& body) {
    ymo::net::HttpOptions o;
    o.connectTimeout = options_.connectTimeout;
    o.timeout = options_.transferTimeout;
    o.user = options_.user;
    o.password = options_.password;
    o.verifyPeer = true;
    o.caFile = options_.caFile;
    ymo::net::HttpResponse r;
    try {
        r = ymo::net::httpPost(baseUrl() + path, body, "application/json", o);
    } catch (const ymo::net::NetError& e) {
        throw ServerError(e.what());
    }
    if (!r.ok())
        throw ServerError(errorText(r));
    return resultOfAnswer(std::move(r.body));
}

void HttpTransport::open() {
    post("/datasnap/connect", "{}");
}

json HttpTransport::call(std::string_view serverClass, std::string_view method, json parameters) {
    std::vector<CallArgument> arguments;
    for (auto& p : parameters)
        arguments.emplace_back(std::move(p));
    return callWithTexts(serverClass, method, arguments);
}

json HttpTransport::callWithTexts(std::string_view serverClass, std::string_view method,
                                  const std::vector<CallArgument>& arguments) {
    return post("/datasnap/rest/" + std::string(serverClass) + "/" + std::string(method),
                requestBody(arguments));
}

json ServerTransport::callWithTexts(std::string_view serverClass, std::string_view method,
                                    const std::vector<CallArgument>& arguments) {
    json parameters = json::array();
    for (const auto& a : arguments) {
        if (const auto* text = std::get_if<std::string_view>(&a))
            parameters.push_back(std::string(*text));
        else
            parameters.push_back(std::get<json>(a));
    }
    return call(serverClass, method, std::move(parameters));
}

void FakeServerTransport::open() {
    ++openCount;
    if (!openError.empty())
        throw ServerError(openError);
}

json FakeServerTransport::call(std::string_view serverClass, std::string_view method,
                               json parameters) {
    std::string name = std::string(serverClass) + "." + std::string(method);
    calls.push_back({name, parameters});
    auto it = handlers_.find(name);
    if (it == handlers_.end())
        throw ServerError("Unbekannte Servermethode: " + name);
    return it->second(parameters);
}

json rowSetToWire(const ymo::db::JsonRows& rows) {
    return json::parse(ymo::db::toJson(rows));
}

ymo::db::JsonRows rowSetFromWire(const json& value) {
    try {
        return ymo::db::parseJsonRows(value.dump());
    } catch (const ymo::db::DbError& e) {
        throw ServerError(std::string("Ungültige Datenmenge vom ComServer: ") + e.what());
    }
}

std::string timestampToWire(const ymo::db::Timestamp& ts) {
    return ts.toIso();
}

ymo::db::Timestamp timestampFromWire(std::string_view text) {
    return ymo::db::Timestamp::parseIso(text);
}

}  // namespace ymo::exchange
