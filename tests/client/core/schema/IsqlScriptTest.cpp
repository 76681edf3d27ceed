// The built-in schema script through Firebird's own isql-fb, as a real process: it
// must run on a new database without a single error, and leave the schema behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "client/core/SchemaScript.h"
#include "platform/db/Environment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace ymo::client::test {
namespace {

namespace fs = std::filesystem;

class IsqlScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Lock folder and engine settings shared with this process's own attachments.
        ymo::db::prepareEmbeddedEnvironment();
    }

    // Runs isql-fb on `db` with `input`; returns the exit code (-1: it hung and was
    // killed) and keeps both outputs.
    int isql(const fs::path& db, const std::string& input, bool onDatabase = true) {
        const fs::path file = dir_ / ("input-" + std::to_string(++runs_) + ".sql");
        std::ofstream(file, std::ios::binary) << input;
        std::vector<std::string> args{"-q", "-ch", "UTF8", "-bail", "-user", "SYSDBA"};
        if (onDatabase)
            args.push_back(db.string());
        args.insert(args.end(), {"-i", file.string()});
        ymo::test::ChildProcess p("/usr/bin/isql-fb", args, dir_.path(), dir_.path());
        const int rc = p.wait(std::chrono::seconds(300));
        out_ = p.stdoutText();
        err_ = p.stderrText();
        return rc;
    }

    ymo::test::TempDir dir_;
    int runs_ = 0;
    std::string out_, err_;
};

TEST_F(IsqlScriptTest, RunsWithoutErrorOnANewDatabase) {
    const fs::path db = dir_ / "NEU.FDB";
    ASSERT_EQ(isql(db,
                   "CREATE DATABASE '" + db.string() +
                       "' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\n",
                   false),
              0)
        << err_;
    // Without forced writes the hundreds of DDL commits take a second, not half a minute.
    ymo::test::ChildProcess gfix("/usr/bin/gfix",
                                 {"-write", "async", "-user", "SYSDBA", db.string()}, dir_.path(),
                                 dir_.path());
    ASSERT_EQ(gfix.wait(), 0) << gfix.stderrText();

    EXPECT_EQ(isql(db, std::string(SchemaScript())), 0) << err_;
    EXPECT_EQ(err_, "");

    ASSERT_EQ(
        isql(db,
             "SET LIST ON;\n"
             "SELECT (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
             "AND RDB$VIEW_BLR IS NULL) AS TABELLEN,\n"
             "(SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0) AS TRIGGER_,\n"
             "(SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0) AS PROZEDUREN,\n"
             "(SELECT DBVERSION FROM EINSTELLUNGEN) AS VERSION,\n"
             "(SELECT F_SOUNDEX('Meyer') FROM RDB$DATABASE) AS CODE\n"
             "FROM RDB$DATABASE;\n"),
        0)
        << err_;
    auto field = [&](const std::string& name) {
        std::smatch m;
        const std::regex re("(^|\\n)" + name + " +([^\\n]*)");
        return std::regex_search(out_, m, re) ? m[2].str() : std::string("?");
    };
    EXPECT_EQ(field("TABELLEN"), "77");
    EXPECT_EQ(field("TRIGGER_"), "81");
    EXPECT_EQ(field("PROZEDUREN"), "44");
    EXPECT_EQ(field("VERSION"), "74");
    EXPECT_EQ(field("CODE"), "M6000");
}

}  // namespace
}  // namespace ymo::client::test
