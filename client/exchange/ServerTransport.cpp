/*
 * Carries server calls as HTTP posts and turns whatever goes wrong into a ServerError with a
 * German text. call() and callWithTexts() meet in one path that builds the body, chooses the time
 * limit and the waiting message, and hands over to post(). Calls of one task share a ServerWache,
 * through which a time-out or cancel in one of them stops the later ones. The fake transport
 * answers from registered handlers instead, and the wire functions at the end convert row sets and
 * timestamps.
 */
#include "client/exchange/ServerTransport.h"

#include <algorithm>
#include <cstdlib>

#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/ServerMethods.h"
#include "platform/db/DbError.h"
#include "platform/net/Net.h"

namespace ymo::exchange {

using nlohmann::json;

namespace {

// Parses without exceptions, so a body that is not JSON, such as a proxy's HTML page, falls
// through to the texts made from the status.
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

json HttpTransport::post(const std::string& path, const std::string& body, const std::string& was,
                         std::chrono::milliseconds answerBound) {
    // Without a task's wache every call waits on its own; with one, a call the server
    // left unanswered ends the task's further calls at once.
    ServerWache* wache = options_.wache.get();
    std::string ausfall;
    if (wache && !wache->ausfall.empty())
        throw ServerError(wache->ausfall);
    // Expects ausfall to be filled already. It stores the text in the shared wache, which makes
    // the check above fail the task's next calls, and returns the error to throw.
    auto melde = [&] {
        if (wache)
            wache->ausfall = ausfall;
        return ServerError(ausfall);
    };
    const std::string server = options_.host + ":" + std::to_string(options_.port);
    ymo::net::HttpOptions o;
    o.connectTimeout = options_.connectTimeout;
    o.timeout = options_.transferTimeout;
    // Limits silence, not the whole duration: a transfer that keeps moving bytes may run longer
    // than this.
    o.stallTimeout = answerBound;
    o.user = options_.user;
    o.password = options_.password;
    o.verifyPeer = true;
    o.caFile = options_.caFile;
    if (wache)
        o.cancelled = [wache] { return wache->abbrechen.load(); };
    ymo::net::HttpResponse r;
    // May run on another thread. It writes to r by reference, so warten must not return before it
    // has ended, and the catches below see a network error only if warten passes it on to this
    // thread.
    auto transfer = [&] { r = ymo::net::httpPost(baseUrl() + path, body, "application/json", o); };
    try {
        if (wache && wache->warten)
            wache->warten(was, transfer);
        else
            transfer();
    } catch (const ymo::net::NetCancelled&) {
        ausfall = "Die Verbindung zum ComServer " + server + " wurde " + was + " abgebrochen.";
        throw melde();
    } catch (const ymo::net::NetTimeout& e) {
        // Rounds to whole seconds with a minimum of 1: 1499 ms gives 1, 1500 ms gives 2, and 200
        // ms gives 1 instead of 0.
        const long long s = std::max<long long>(1, (e.waited.count() + 500) / 1000);
        ausfall = "Der ComServer " + server + " hat " + was + " " + std::to_string(s) +
                  (s == 1 ? " Sekunde" : " Sekunden") + " lang nicht geantwortet.";
        throw melde();
    } catch (const ymo::net::NetError& e) {
        // Not stored in the wache, so the task's next call tries the server again; the same holds
        // for an error status below.
        throw ServerError(e.what());
    }
    if (!r.ok())
        throw ServerError(errorText(r));
    return resultOfAnswer(std::move(r.body));
}

void HttpTransport::open() {
    post("/datasnap/connect", "{}", "beim Verbindungsaufbau", options_.answerTimeout);
}

// Goes through callWithTexts so that both kinds of call get the same body format, time limit and
// message.
json HttpTransport::call(std::string_view serverClass, std::string_view method, json parameters) {
    std::vector<CallArgument> arguments;
    for (auto& p : parameters)
        arguments.emplace_back(std::move(p));
    return callWithTexts(serverClass, method, arguments);
}

json HttpTransport::callWithTexts(std::string_view serverClass, std::string_view method,
                                  const std::vector<CallArgument>& arguments) {
    std::string body = requestBody(arguments);
    // Whole division: a body of 250 KiB adds 2 seconds, so 32 with the default of 30, and one
    // below 100 KiB adds none.
    auto bound = options_.answerTimeout + std::chrono::seconds(body.size() / (100 * 1024));
    // Replaces the size-based limit, giving 300 seconds by default.
    if (method == "DirectImportIntoYMO")
        bound = options_.answerTimeout * 10;
    return post("/datasnap/rest/" + std::string(serverClass) + "/" + std::string(method), body,
                ServerTaetigkeit(method, arguments), bound);
}

namespace {

// A missing argument gives an empty text, so a message can be built for any argument list. JSON
// strings are returned without quotes, other values as JSON text, so 7 becomes "7".
std::string argumentText(const std::vector<CallArgument>& arguments, size_t i) {
    if (i >= arguments.size())
        return {};
    if (const auto* text = std::get_if<std::string_view>(&arguments[i]))
        return std::string(*text);
    const json& v = std::get<json>(arguments[i]);
    return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

std::string ServerTaetigkeit(std::string_view method, const std::vector<CallArgument>& arguments) {
    auto arg = [&](size_t i) { return argumentText(arguments, i); };
    if (method == "LoginErlauben")
        return "bei der Anmeldung";
    if (method == "CreateNewPostfachPaketInDB")
        return "beim Anlegen eines Postfachpakets";
    if (method == "SaveTableInPostfachPaketTabellen")
        return "beim Senden der Tabelle " + arg(1) + " in Postfachpaket " + arg(0);
    if (method == "SetPaketEmpfaenger")
        return "beim Abschließen von Postfachpaket " + arg(0);
    if (method == "DirectImportIntoYMO")
        return "beim Import von Postfachpaket " + arg(0) + " in die zentralen Daten";
    if (method == "GetPostfachPaketeIdsForDownload")
        return "beim Abrufen der Liste der Postfachpakete";
    if (method == "SendPostfachHeaderToClient")
        return "beim Abrufen von Postfachpaket " + arg(0);
    if (method == "SendPostfachTabelleToClient")
        return "beim Abrufen der Tabelle " + arg(1) + " aus Postfachpaket " + arg(0);
    if (method == "SetPostfachPaketeAbgeholt")
        return "beim Quittieren von Postfachpaket " + arg(0);
    if (method == "StammdatenDownloadTable") {
        const std::string nr = arg(0);
        // A missing number becomes -1 so that it is not taken for table 0; values outside the
        // enum's range end in the general text at the bottom.
        const int i = nr.empty() ? -1 : std::atoi(nr.c_str());
        if (i >= 0 && i < StammdatenTablesCount)
            return "beim Abrufen der Tabelle " +
                   StammdatenTablesEnumToStr(static_cast<TStammdatenTablesEnum>(i));
    }
    if (method == "GetNewGauPassNr")
        return "beim Abrufen einer Passnummer";
    if (method == "GetCurrentTransferID" || method == "SetLastTransfertID")
        return "beim Abgleich der TransferID";
    if (method == "WriteNachricht")
        return "beim Senden einer Nachricht";
    return "beim Aufruf von " + std::string(method);
}

// Copies the texts into JSON and ends in call(), which is how the fake records such calls too. A
// transport whose call() forwards to callWithTexts, as HttpTransport's does, must override this
// one or the two would call each other endlessly.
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

// Counts before the error is thrown, so failed attempts are included.
void FakeServerTransport::open() {
    ++openCount;
    if (!openError.empty())
        throw ServerError(openError);
}

json FakeServerTransport::call(std::string_view serverClass, std::string_view method,
                               json parameters) {
    std::string name = std::string(serverClass) + "." + std::string(method);
    // Recorded before the handler is looked up, so a call without a handler also appears in the
    // list.
    calls.push_back({name, parameters});
    auto it = handlers_.find(name);
    if (it == handlers_.end())
        throw ServerError("Unbekannte Servermethode: " + name);
    return it->second(parameters);
}

json rowSetToWire(const ymo::db::JsonRows& rows) {
    return json::parse(ymo::db::toJson(rows));
}

// Converts the parser's DbError so that callers have a single exception type to handle for a bad
// answer.
ymo::db::JsonRows rowSetFromWire(const json& value) {
    try {
        return ymo::db::parseJsonRows(value.dump());
    } catch (const ymo::db::DbError& e) {
        throw ServerError(std::string("Ungültige Datenmenge vom ComServer: ") + e.what());
    }
}

// Must stay the counterpart of timestampFromWire, since client and server share both.
std::string timestampToWire(const ymo::db::Timestamp& ts) {
    return ts.toIso();
}

ymo::db::Timestamp timestampFromWire(std::string_view text) {
    return ymo::db::Timestamp::parseIso(text);
}

}  // namespace ymo::exchange
