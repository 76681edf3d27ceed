#pragma once
// One installation of the exchange tests: a real local database from the client's
// schema, a settings file that points the exchange at a YmoCommServer, and the
// exchange controller with its log and notices recorded.

#include <memory>
#include <string>
#include <vector>

#include "client/core/SchemaScript.h"
#include "client/exchange/TdmComm.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::test {

struct Installation {
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    std::vector<std::string> log, notices;
    int lizenzId;

    // lizenz: the identity text "LizenzID;VereinID;GauID;BezirkID".
    Installation(int port, int lizenzId, const std::string& password, const std::string& lizenz,
                 int localTransferId = 0)
        : lizenzId(lizenzId) {
        pointTo(port, password);
        conn().execute(
            "UPDATE EINSTELLUNGEN SET LIZENZ = :L, LASTTRANSFERID = :T "
            "WHERE EINSTELLUNGID = 1",
            {{"L", lizenz}, {"T", localTransferId}});
    }
    // (Re)writes the settings file for a server; extra lines go to ConnectionParams.
    void pointTo(int port, const std::string& password, const std::string& extra = "") {
        ymo::text::writeFileBytes(
            dir / "YmoClient.ini",
            "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" + db.path().string() +
                "\r\nUser_Name=SYSDBA\r\n[ConnectionParams]\r\nHostname=127.0.0.1\r\nPort=" +
                std::to_string(port) + "\r\nDSAuthenticationUser=ymo" + std::to_string(lizenzId) +
                "\r\nDSAuthenticationPassword=" + password + "\r\n" + extra +
                "[Einstellungen]\r\nInternetverbindungTesten=0\r\n");
    }
    // The log and notices as one text, for failure messages.
    std::string journal() const {
        std::string t;
        for (const auto& l : log)
            t += l + "\n";
        for (const auto& n : notices)
            t += "Hinweis: " + n + "\n";
        return t;
    }
    ymo::db::Connection& conn() {
        if (!c_) {
            c_ = std::make_unique<ymo::db::Connection>(db.params());
            c_->open();
        }
        return *c_;
    }
    // Credentials are kept in clear in the tests' settings files.
    std::unique_ptr<ymo::exchange::TdmComm> comm() {
        ymo::exchange::TdmComm::Services s;
        s.exePath = dir / "YmoClient";
        s.decrypt = [](const std::string& v) { return v; };
        s.notice = [this](const std::string& m) { notices.push_back(m); };
        s.now = [] { return ymo::db::Timestamp{{2026, 12, 17}, {}}; };
        auto c = std::make_unique<ymo::exchange::TdmComm>(s);
        c->OnCommLogEvent = [this](const std::string& m) { log.push_back(m); };
        return c;
    }
    long long count(const std::string& sql,
                    std::vector<std::pair<std::string, ymo::db::Value>> p = {}) {
        return conn().scalar(sql, p).asInt64();
    }
    long long transferId() {
        return count("SELECT LASTTRANSFERID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1");
    }
    bool logged(const std::string& prefix) const {
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

  private:
    std::unique_ptr<ymo::db::Connection> c_;
};

}  // namespace ymo::test
