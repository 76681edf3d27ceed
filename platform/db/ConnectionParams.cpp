#include "platform/db/ConnectionParams.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DbError.h"

namespace ymo::db {

namespace {

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

ConnectionParams::ConnectionParams(const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [k, v] : pairs)
        set(trim(k), v);
}

ConnectionParams ConnectionParams::fromLines(const std::vector<std::string>& lines) {
    ConnectionParams p;
    for (const auto& line : lines) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        p.set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return p;
}

ConnectionParams ConnectionParams::embedded(const std::string& databasePath) {
    return ConnectionParams({{"DriverID", "FB_EMBED"},
                             {"Database", databasePath},
                             {"Protocol", "local"},
                             {"User_Name", "SYSDBA"},
                             {"CharacterSet", "UTF8"},
                             {"PageSize", "16384"}});
}

std::optional<std::string> ConnectionParams::get(std::string_view name) const {
    for (const auto& [k, v] : pairs_)
        if (iequal(k, name))
            return v;
    return std::nullopt;
}

std::string ConnectionParams::value(std::string_view name, std::string_view def) const {
    auto v = get(name);
    return v ? *v : std::string(def);
}

void ConnectionParams::set(std::string_view name, std::string_view value) {
    for (auto& [k, v] : pairs_)
        if (iequal(k, name)) {
            v = std::string(value);
            return;
        }
    pairs_.emplace_back(std::string(name), std::string(value));
}

bool ConnectionParams::isEmbedded() const {
    std::string driver = value("DriverID");
    if (iequal(driver, "FB_EMBED"))
        return true;
    if (iequal(driver, "FB"))
        return false;
    if (!driver.empty())
        throw DbError("Unbekannter Datenbanktreiber \"" + driver +
                      "\" (erwartet FB_EMBED oder FB)");
    return server().empty();
}

std::string ConnectionParams::userName() const {
    std::string u = value("User_Name");
    return u.empty() ? "SYSDBA" : u;
}

std::string ConnectionParams::characterSet() const {
    std::string c = value("CharacterSet");
    return c.empty() ? "UTF8" : c;
}

int ConnectionParams::pageSize() const {
    std::string p = trim(value("PageSize"));
    if (p.empty())
        return 16384;
    try {
        size_t used = 0;
        int v = std::stoi(p, &used);
        if (used == p.size())
            return v;
    } catch (const std::exception&) {
    }
    throw DbError("Ungültige Seitengröße \"" + p + "\" in den Verbindungsparametern");
}

std::string ConnectionParams::connectString() const {
    std::string db = database();
    if (db.empty())
        throw DbError("In den Verbindungsparametern ist keine Datenbank angegeben");
    if (isEmbedded())
        return db;
    std::string host = server();
    if (host.empty())
        throw DbError("Für DriverID=FB ist kein Server angegeben");
    std::string p = trim(port());
    return p.empty() ? host + ":" + db : host + "/" + p + ":" + db;
}

}  // namespace ymo::db
