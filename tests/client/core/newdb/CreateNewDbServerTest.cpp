// Creating the database of an installation through a Firebird server: a real
// server process on 127.0.0.1 with an administrator password the test sets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "tests/client/core/newdb/FirebirdServer.h"
#include "tests/client/core/newdb/NewDbTestSupport.h"

namespace ymo::client::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class NewDbServerTest : public NewDbTest {
  protected:
    void SetUp() override {
        NewDbTest::SetUp();
        std::random_device rd;
        password_ = "Fb-" + std::to_string(rd() % 1000000) + "-Test";
        server_ = std::make_unique<FirebirdServer>(serverDir_.path(), password_);
    }
    void TearDown() override {
        NewDbTest::TearDown();
        server_.reset();
    }
    std::string port() const { return std::to_string(server_->port()); }

    ymo::test::TempDir serverDir_;
    std::string password_;
    std::unique_ptr<FirebirdServer> server_;
};

TEST_F(NewDbServerTest, DatabaseThroughTheServer) {
    writeSettings(password_);

    ASSERT_TRUE(makeModule().CreateNewDB(databasePath().string(), "127.0.0.1", port()))
        << testing::PrintToString(ui_.messages) << server_->log();
    EXPECT_TRUE(ui_.messages.empty());

    const Section s = connectionSection();
    EXPECT_EQ(keysOf(s),
              std::vector<std::string>(std::begin(kSettingsKeys), std::end(kSettingsKeys)));
    // The path on the server stays whole, even below the program folder.
    const Section plain{{"Protocol", "TCPIP"},
                        {"Server", "127.0.0.1"},
                        {"Port", port()},
                        {"DriverID", "FB"},
                        {"Database", databasePath().string()},
                        {"CharacterSet", "UTF8"},
                        {"Pooled", "False"},
                        {"ExtendedMetadata", "True"},
                        {"PageSize", "16384"}};
    for (const auto& [key, value] : plain)
        EXPECT_EQ(valueOf(s, key), value) << key;
    EXPECT_EQ(dec(valueOf(s, "User_Name")), "SYSDBA");
    EXPECT_EQ(dec(valueOf(s, "Password")), password_);
    EXPECT_FALSE(shared_.isOpen());
    EXPECT_FALSE(shared_.params().isEmbedded());

    // The settings open the database through the server, not in-process.
    db::Connection c(paramsFromSection());
    EXPECT_EQ(c.scalar("SELECT TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
                       "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                  .asString(),
              "TCPv4");
    EXPECT_EQ(c.scalar("SELECT TRIM(CURRENT_USER) FROM RDB$DATABASE").asString(), "SYSDBA");
    EXPECT_EQ(c.databasePageSize(), 16384);
    expectSeedRows(c);
    c.close();
    EXPECT_TRUE(server_->running());
}

TEST_F(NewDbServerTest, WrongAdministratorPasswordChangesNothing) {
    writeSettings(std::string("falsch"));
    const std::string settingsBefore = readFile(settingsFile());

    EXPECT_FALSE(makeModule().CreateNewDB(databasePath().string(), "127.0.0.1", port()));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_THAT(ui_.messages[0], StartsWith(TdmDALNewDB::kCreateFailed));
    EXPECT_THAT(ui_.messages[0], HasSubstr("password"));
    EXPECT_FALSE(fs::exists(databasePath()));
    EXPECT_EQ(readFile(settingsFile()), settingsBefore);
}

}  // namespace
}  // namespace ymo::client::test
