// The road of one change through the real stand-in server: a club installation and its
// district's installation are provisioned from the demo federation; a member's name
// changed at the club goes up with the club's upload, the district fetches the package
// into its import pool, its receive protocol names the person, and the server records
// the package as fetched.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "tests/client/exchange/ProvisioningFixture.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiApp.h"
#include "tests/support/TempDir.h"

namespace db = ymo::db;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A provisioned installation at its daily work: the controller reads the settings file
// that provisioning left and keeps credentials enciphered, as the client does.
struct Working {
    ymo::test::TempDir dir;
    std::unique_ptr<ymo::test::ProvisioningFolder> folder;
    std::vector<std::string> log, notices;

    Working(ymo::test::CommServerProcess& p, int lizenzId) {
        folder = std::make_unique<ymo::test::ProvisioningFolder>(dir.path(), p.port(), lizenzId,
                                                                 p.password(lizenzId));
        auto provisioning = folder->comm(log, notices);
        EXPECT_TRUE(provisioning->CreateErstausstattung(lizenzId, "", 0, [] { return true; }))
            << testing::PrintToString(log);
        fs::create_directories(dir.path() / "frReports");
        for (const char* t : {"prSendePaketProtokoll.xml", "prEmpfangPaketProtokoll.xml"})
            fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports" / t,
                          dir.path() / "frReports" / t);
        ymo::test::guiApp();
    }
    std::unique_ptr<ymo::exchange::TdmComm> comm() {
        auto s = ymo::test::ProvisioningServices(
            dir.path(), [this](const std::string& m) { notices.push_back(m); });
        s.provisioning = false;
        auto c = std::make_unique<ymo::exchange::TdmComm>(s);
        c->OnCommLogEvent = [this](const std::string& m) { log.push_back(m); };
        return c;
    }
    db::Connection& conn(int lizenzId) {
        if (!c_) {
            c_ = std::make_unique<db::Connection>(
                db::ConnectionParams::embedded(folder->database(lizenzId).string()));
            c_->open();
        }
        return *c_;
    }
    // The one file of that name below the folder, empty when there is none.
    fs::path find(const std::string& name) const {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename() == name)
                return e.path();
        return {};
    }

  private:
    std::unique_ptr<db::Connection> c_;
};

}  // namespace

TEST(RoadOfOneChange, ClubNameChangeReachesItsDistrictsPool) {
    ymo::test::CommServerProcess p;
    Working club(p, 2051);
    Working district(p, 205);
    ASSERT_TRUE(club.notices.empty()) << testing::PrintToString(club.notices);
    ASSERT_TRUE(district.notices.empty()) << testing::PrintToString(district.notices);

    // A member of the club with a current first-club membership changes her name, as the
    // member editor marks it for upload.
    db::Connection& c = club.conn(2051);
    const long long personId =
        c.scalar(
             "SELECT FIRST 1 P.PERSONID FROM PERSONEN P JOIN MITGLIEDSCHAFTEN M "
             "ON M.PERSONID = P.PERSONID AND M.MITGLIEDSTYPID = 0 AND M.VEREINID = 2051 "
             "AND M.AUSTRITTVEREIN IS NULL ORDER BY P.PERSONID")
            .asInt64();
    const std::string vorname =
        c.scalar("SELECT VORNAME FROM PERSONEN WHERE PERSONID = :P", {{"P", personId}}).asString();
    c.execute(
        "UPDATE PERSONEN SET NAMEN = 'Überall-Neumaier', UEBERTRAGEN = 1 "
        "WHERE PERSONID = :P",
        {{"P", personId}});

    int paket0 = 0, paket1 = 0, paket2 = 0;
    ASSERT_TRUE(club.comm()->SendAllData(paket0, paket1, paket2))
        << testing::PrintToString(club.log);
    ASSERT_GT(paket0, 0);
    EXPECT_EQ(c.scalar("SELECT UEBERTRAGEN FROM PERSONEN WHERE PERSONID = :P", {{"P", personId}})
                  .asInt64(),
              0);
    EXPECT_FALSE(club.find("Sendepaket_" + std::to_string(paket0) + "_2051.pdf").empty());

    int count = 0;
    ASSERT_TRUE(district.comm()->DownloadAllData(count, true))
        << testing::PrintToString(district.log);
    EXPECT_GE(count, 1);
    db::Connection& d = district.conn(205);
    EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM IPPERSONEN I JOIN POOLPAKETE K "
                       "ON K.POOLPAKETID = I.POOLPAKETID WHERE K.POSTFACHPAKETID = :K "
                       "AND I.PERSONID = :P AND I.NAMEN = 'Überall-Neumaier'",
                       {{"K", paket0}, {"P", personId}})
                  .asInt64(),
              1);

    const fs::path pdf = district.find("Empfangspaket_" + std::to_string(paket0) + "_2051.pdf");
    ASSERT_FALSE(pdf.empty());
    ymo::test::ChildProcess text("/usr/bin/pdftotext", {pdf.string(), "-"}, district.dir.path(),
                                 district.dir.path());
    text.wait(std::chrono::seconds(120));
    EXPECT_NE(text.stdoutText().find("Überall-Neumaier, " + vorname), std::string::npos)
        << text.stdoutText();

    bool fetched = false;
    const json all = p.inspect();
    for (const auto& row : all["receivers"]["rows"])
        if (row[0] == paket0 && row[1] == 205)
            fetched = !row[2].is_null();
    EXPECT_TRUE(fetched) << "SetPostfachPaketeAbgeholt recorded for the district";
}
