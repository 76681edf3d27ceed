#pragma once
// Connection parameters as the settings file keeps them (section "DORV_YmoClient"):
// name=value pairs such as DriverID, Database, Server, Port, User_Name, Password,
// CharacterSet, Protocol, PageSize, ForcedWrites (True/False: the database's write
// mode, changed by the attachment that names it). Names are matched without regard to case; values
// are taken verbatim (User_Name and Password already deciphered by the caller).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ymo::db {

class ConnectionParams {
  public:
    ConnectionParams() = default;
    // ("DriverID", "FB_EMBED"), ("Database", "/srv/x.fdb") ... as an ini section gives them.
    explicit ConnectionParams(const std::vector<std::pair<std::string, std::string>>& pairs);
    // "DriverID=FB_EMBED" lines; lines without "=" are ignored.
    static ConnectionParams fromLines(const std::vector<std::string>& lines);
    // An embedded database file opened as SYSDBA with UTF8.
    static ConnectionParams embedded(const std::string& databasePath);

    std::optional<std::string> get(std::string_view name) const;
    std::string value(std::string_view name, std::string_view def = {}) const;
    // Replaces or appends; an empty value is kept as empty (not removed).
    void set(std::string_view name, std::string_view value);
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

    // "FB_EMBED" (also when DriverID is missing and no Server is given) or "FB".
    bool isEmbedded() const;
    std::string database() const { return value("Database"); }
    std::string server() const { return value("Server"); }
    std::string port() const { return value("Port"); }
    // User_Name, "SYSDBA" when empty: an embedded attach checks no password but the
    // SQL privileges of the name, and the database owner is SYSDBA.
    std::string userName() const;
    std::string password() const { return value("Password"); }
    std::string characterSet() const;  // default "UTF8"
    int pageSize() const;              // default 16384

    // What the client library gets: the path for embedded, "host/port:path" for a server.
    std::string connectString() const;

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace ymo::db
