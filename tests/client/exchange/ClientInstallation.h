/*
 * Sets up one client on disk and in a database so that tests can run its exchange against a server
 * on a given port. The constructor writes the settings file and puts the licence text and last
 * transfer number into the settings row; comm() then builds a controller that finds that file
 * through its program path. What the controller logs or announces collects in two vectors, and the
 * query helpers read the same local database over a separate connection.
 */
#pragma once
// A client installation for the exchange tests: its settings file pointing at a real
// YmoCommServer on 127.0.0.1, its own local database built from the schema, and the
// log lines and notices of its exchange controller.

#include <memory>
#include <string>
#include <vector>

#include "client/core/SchemaScript.h"
#include "client/exchange/TdmComm.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::test {

struct ClientInstallation {
    TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    std::vector<std::string> log, notices;

    // `lizenz` is the settings row's installation text "<LizenzID>;<VereinID>;<GauID>;
    // <BezirkID>"; the server account is "ymo<LizenzID>".
    ClientInstallation(int port, int lizenzId, const std::string& lizenz,
                       const std::string& password, int localTransferId = 0) {
        // The file has to exist before comm() is called, and it shares the base name YmoClient
        // with the path given there. The password goes in as plain text, matching the decrypt
        // function below, which returns its input.
        ymo::text::writeFileBytes(
            dir / "YmoClient.ini",
            "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" + db.path().string() +
                "\r\nUser_Name=SYSDBA\r\n[ConnectionParams]\r\nHostname=127.0.0.1\r\nPort=" +
                std::to_string(port) + "\r\nDSAuthenticationUser=ymo" + std::to_string(lizenzId) +
                "\r\nDSAuthenticationPassword=" + password +
                "\r\n[Einstellungen]\r\nInternetverbindungTesten=0\r\n");
        conn().execute(
            "UPDATE EINSTELLUNGEN SET LIZENZ = :L, LASTTRANSFERID = :T WHERE EINSTELLUNGID = 1",
            {{"L", lizenz}, {"T", localTransferId}});
    }
    // Opened on first use and then kept. The constructor's update already triggers this.
    ymo::db::Connection& conn() {
        if (!c_) {
            c_ = std::make_unique<ymo::db::Connection>(db.params());
            c_->open();
        }
        return *c_;
    }
    // Each call builds a new controller. Its callbacks capture this object, so the controller must
    // not outlive it.
    std::unique_ptr<ymo::exchange::TdmComm> comm() {
        ymo::exchange::TdmComm::Services s;
        s.exePath = dir / "YmoClient";
        s.decrypt = [](const std::string& v) { return v; };
        s.notice = [this](const std::string& m) { notices.push_back(m); };
        // A fixed time keeps results independent of the clock.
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
        // A match counts only at the start of a line, so callers can leave out a variable ending.
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

  private:
    std::unique_ptr<ymo::db::Connection> c_;
};

}  // namespace ymo::test
