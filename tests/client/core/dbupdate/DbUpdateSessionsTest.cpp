// The schema update against kills and other sessions: a step killed at any moment
// is undone at the next start and the update goes on; a copy that does not belong
// to the step the database is in is never put back; sessions on one database wait
// for each other instead of putting copies back over each other's work.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "client/core/TdmDbUpdate.h"
#include "client/core/UpdateStepCopy.h"
#include "tests/client/core/dbupdate/CatalogueSnapshot.h"
#include "tests/client/core/dbupdate/DbUpdateTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Said {
    std::vector<std::string> messages;
    bool terminated = false;
    TdmDbUpdate::Services services(const std::string& fileVersion = "1.0.74.0") {
        TdmDbUpdate::Services s;
        s.fileVersion = fileVersion;
        s.confirm = [](const std::string&) { return true; };
        s.showMessage = [this](const std::string& m) { messages.push_back(m); };
        s.plainMessage = s.showMessage;
        s.terminate = [this] { terminated = true; };
        return s;
    }
    bool any(const std::string& part) const {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

class DbUpdateSessionsTest : public SchemaDb {
  protected:
    void SetUp() override {
        SchemaDb::SetUp();
        conn().execute(
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) "
            "VALUES (5, 'Müller', 'Anna', 0, '1970-02-01')");
        conn().close();
        newSchema_ = catalogueSnapshot(conn());
        conn().close();
    }
    fs::path db() { return database().path(); }
    int version() {
        auto v = conn().scalar("SELECT DBVERSION FROM EINSTELLUNGEN");
        conn().close();
        return v.isNull() ? -1 : static_cast<int>(v.asInt64());
    }
    std::int64_t persons() {
        auto v = conn().scalar("SELECT COUNT(*) FROM PERSONEN");
        conn().close();
        return v.asInt64();
    }
    std::unique_ptr<ymo::test::ChildProcess> session(const std::vector<std::string>& args) {
        return std::make_unique<ymo::test::ChildProcess>(YMO_DBUPDATE_SESSION, args,
                                                         database().folder(), database().folder());
    }
    static bool waitForOutput(ymo::test::ChildProcess& p, const std::string& text,
                              std::chrono::milliseconds limit = 120s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (p.stdoutText().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void expectUpdatedSchema() {
        EXPECT_EQ(version(), 74);
        std::set<std::string> have = catalogueSnapshot(conn());
        conn().close();
        EXPECT_EQ(have, newSchema_);
        EXPECT_EQ(persons(), 1);
    }
    std::set<std::string> newSchema_;
};

TEST_F(DbUpdateSessionsTest, StepKilledAtAnyMomentIsUndoneAndTheUpdateGoesOn) {
    downgradeTo(conn(), 72);
    const fs::path v72 = database().folder() / "v72.fdb";
    fs::copy_file(db(), v72);
    UpdateStepCopy copy(db());
    struct Round {
        std::string watch;  // the file whose appearance starts the countdown
        int delayMs;
    };
    const Round rounds[] = {{copy.copyPath().string() + ".unvollstaendig", 0},
                            {copy.copyPath().string(), 0},
                            {copy.copyPath().string(), 40},
                            {copy.copyPath().string(), 400},
                            {copy.copyPath().string(), 2000}};
    int undone = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.watch + " +" + std::to_string(r.delayMs) + " ms");
        fs::copy_file(v72, db(), fs::copy_options::overwrite_existing);
        auto child =
            session({db().string(), "1.0.74.0", "--kill-when", r.watch, std::to_string(r.delayMs)});
        const int code = child->wait(300s);
        ASSERT_TRUE(code == 128 + SIGKILL || code == 0) << code << child->stdoutText();

        // The next start, a process of its own like the killed one.
        auto next = session({db().string(), "1.0.74.0"});
        EXPECT_EQ(next->wait(300s), 0) << next->stdoutText();
        const std::string said = next->stdoutText();
        if (said.find("wurde unterbrochen und ist rückgängig gemacht worden") != std::string::npos)
            ++undone;
        EXPECT_EQ(said.find("nicht zurückgespielt"), std::string::npos) << said;
        expectUpdatedSchema();
        EXPECT_FALSE(fs::exists(copy.copyPath()));
        EXPECT_FALSE(fs::exists(copy.infoPath()));
    }
    // At least the kills right after the copy was complete hit a running step.
    EXPECT_GE(undone, 1);
}

TEST_F(DbUpdateSessionsTest, CopiesThatDoNotBelongToTheStepAreRefusedAndKept) {
    UpdateStepCopy copy(db());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"stray file of the copy's name",
         [&] { std::ofstream(copy.copyPath()) << "keine Datenbank"; }},
        {"copy of another database",
         [&] {
             const fs::path other = database().folder() / "ANDERE.FDB";
             fs::copy_file(db(), other, fs::copy_options::overwrite_existing);
             UpdateStepCopy otherCopy(other);
             otherCopy.take(73, 74, "01.01.2026 10:00:00");
             fs::rename(otherCopy.copyPath(), copy.copyPath());
             fs::rename(otherCopy.infoPath(), copy.infoPath());
         }},
        {"copy of an earlier step", [&] { copy.take(72, 73, "01.01.2026 10:00:00"); }},
        {"cut copy",
         [&] {
             copy.take(74, 75, "01.01.2026 10:00:00");
             fs::resize_file(copy.copyPath(), fs::file_size(copy.copyPath()) / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Work done after the copy was made must survive.
        conn().execute(
            "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) VALUES ('Neu', "
            "'Nach', 1, '1980-01-01')");
        conn().close();
        const std::int64_t before = persons();
        Said said;
        TdmDbUpdate upd(conn(), said.services());
        EXPECT_TRUE(upd.UpdateDBToActualVersion());
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_NE(said.messages[0].find("wurde nicht zurückgespielt"), std::string::npos)
            << said.messages[0];
        EXPECT_EQ(persons(), before);
        EXPECT_FALSE(fs::exists(copy.copyPath()));
        // Kept aside, not deleted.
        int aside = 0;
        for (const auto& e : fs::directory_iterator(database().folder()))
            if (e.path().filename().string().find(".vor_Schritt.abgelehnt-") != std::string::npos)
                ++aside;
        EXPECT_GE(aside, 1);
        for (const auto& e : fs::directory_iterator(database().folder()))
            if (e.path().filename().string().find(".abgelehnt-") != std::string::npos)
                fs::remove(e.path());
    }
}

TEST_F(DbUpdateSessionsTest, CopyOfACompletedStepIsOnlyRemoved) {
    downgradeTo(conn(), 73);
    UpdateStepCopy copy(db());
    copy.take(73, 74, "01.01.2026 10:00:00");
    Said first;
    ASSERT_TRUE(TdmDbUpdate(conn(), first.services()).UpdateDBToActualVersion());
    // The step's own copy is gone; a copy left by a step that completed (here: made
    // by hand before it) is recognised by the version and only removed.
    copy.take(73, 74, "01.01.2026 10:00:00");
    conn().execute(
        "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) VALUES ('Neu', "
        "'Nach', 1, '1980-01-01')");
    conn().close();
    Said said;
    EXPECT_TRUE(TdmDbUpdate(conn(), said.services()).UpdateDBToActualVersion());
    EXPECT_TRUE(said.messages.empty()) << said.messages[0];
    EXPECT_EQ(persons(), 2);
    EXPECT_EQ(version(), 74);
    EXPECT_FALSE(fs::exists(copy.copyPath()));
}

TEST_F(DbUpdateSessionsTest, SessionsOnOneDatabaseNeverRestoreOverEachOther) {
    downgradeTo(conn(), 73);
    UpdateStepCopy copy(db());

    // A stops in the middle of its step; B must not take A's copy for a left one.
    auto a = session({db().string(), "1.0.74.0", "--stop-when", copy.copyPath().string()});
    auto until = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(copy.copyPath()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(copy.copyPath()));
    std::this_thread::sleep_for(300ms);
    auto b = session({db().string(), "1.0.74.0", "--wait-ms", "1500"});
    EXPECT_EQ(b->wait(120s), 1);
    EXPECT_NE(b->stdoutText().find(TdmDbUpdate::kOtherUpdateRunning), std::string::npos)
        << b->stdoutText();
    EXPECT_EQ(b->stdoutText().find("rückgängig"), std::string::npos);
    EXPECT_TRUE(fs::exists(copy.copyPath()));
    ::kill(a->pid(), SIGCONT);
    EXPECT_EQ(a->wait(300s), 0) << a->stdoutText();
    auto b2 = session({db().string(), "1.0.74.0"});
    EXPECT_EQ(b2->wait(120s), 0);
    EXPECT_EQ(b2->stdoutText().find("MELDUNG"), std::string::npos) << b2->stdoutText();
    expectUpdatedSchema();
}

TEST_F(DbUpdateSessionsTest, UpdateWaitsUntilNoOtherSessionWorksOnTheDatabase) {
    downgradeTo(conn(), 73);
    // A session of a program that needs version 73 is working on the database.
    auto older = session({db().string(), "1.0.73.0", "--hold"});
    ASSERT_TRUE(waitForOutput(*older, "BEREIT")) << older->stdoutText();
    auto b = session({db().string(), "1.0.74.0", "--wait-ms", "500"});
    EXPECT_EQ(b->wait(120s), 1);
    EXPECT_NE(b->stdoutText().find(TdmDbUpdate::kInUse), std::string::npos) << b->stdoutText();
    EXPECT_EQ(version(), 73);
    older->kill();
    auto b2 = session({db().string(), "1.0.74.0"});
    EXPECT_EQ(b2->wait(300s), 0) << b2->stdoutText();
    expectUpdatedSchema();
}

}  // namespace
}  // namespace ymo::client::test
