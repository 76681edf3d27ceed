#include "standins/commserver/CommServer.h"

#include <httplib.h>

#include <iostream>

#include "platform/db/DbError.h"
#include "platform/db/JsonRows.h"
#include "standins/commserver/DemoSeed.h"

namespace ymo::commserver {

using nlohmann::json;

namespace {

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

}  // namespace

CommServer::CommServer(CommStore& store, ServerOptions options)
    : store_(store), options_(std::move(options)) {
    if (!options_.certFile.empty())
        http_ = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(),
                                                     options_.keyFile.c_str());
    else
        http_ = std::make_unique<httplib::Server>();
    http_->set_payload_max_length(options_.maxBody);
    routes();
}

CommServer::~CommServer() = default;

void CommServer::routes() {
    auto authenticated = [this](const httplib::Request& req,
                                httplib::Response& res) -> std::optional<Installation> {
        std::string user, password;
        if (!credentials(req, user, password)) {
            answerError(res, 401, "Anmeldung am ComServer erforderlich.");
            return std::nullopt;
        }
        auto inst = store_.authenticate(user, password);
        if (!inst)
            answerError(res, 401, "Benutzername oder Passwort für den ComServer ist falsch.");
        return inst;
    };

    http_->Post("/datasnap/connect", [=](const httplib::Request& req, httplib::Response& res) {
        if (authenticated(req, res))
            res.set_content(R"({"result":[true]})", "application/json");
    });

    http_->Post(R"(/datasnap/rest/([^/]+)/([^/]+))", [=](const httplib::Request& req,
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
            answerError(res, e.status(), e.what());
        } catch (const CallRefused& e) {
            answerError(res, e.status(), e.what());
        } catch (const std::exception& e) {
            answerError(res, 500, e.what());
        }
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
}

int CommServer::bind() {
    if (options_.port == 0) {
        int port = http_->bind_to_any_port(options_.host);
        if (port <= 0)
            throw std::runtime_error("Der ComServer kann an " + options_.host + " nicht lauschen.");
        return port;
    }
    if (!http_->bind_to_port(options_.host, options_.port))
        throw std::runtime_error("Der ComServer kann an " + options_.host + ":" +
                                 std::to_string(options_.port) + " nicht lauschen.");
    return options_.port;
}

void CommServer::listen() {
    http_->listen_after_bind();
}

void CommServer::stop() {
    http_->stop();
}

}  // namespace ymo::commserver
