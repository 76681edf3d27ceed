#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/net/Md5.h"
#include "platform/zip/Zip.h"
#include "tests/updater/UpdateTestSupport.h"
#include "updater/core/ReleaseSignature.h"

using namespace ymo;
using namespace ymo::testsupport;

namespace {

class UpdPublishTest : public ::testing::Test {
  protected:
    TempDir dir;
    UpdateServer server{dir.path()};
    fs::path master = dir / "master";
    std::vector<std::string> events;

    void SetUp() override {
        writeFile(master / "a.txt", "Datei A");
        writeFile(master / "Unter/b.txt", "Datei B");
        writeFile(master / "Unter/Tiefer/c.bin", std::string("\0\1\2", 3));
    }

    void publish(bool full = false, const std::string& clearUrl = "") {
        publishWithKey(server.signingKey(), full, clearUrl);
    }

    void publishWithKey(const fs::path& key, bool full = false, const std::string& clearUrl = "") {
        updater::TdmTools tools;
        tools.OnLogEvent = [this](const std::string& t, int, int) { events.push_back(t); };
        tools.CreateUpdate(master, clearUrl, "/DORV/YmoClient/Update/", "127.0.0.1",
                           std::to_string(server.ftp().port()), "upd", server.ftp().password(), key,
                           full);
    }

    // Names stored on the server since the last clear (temporary upload names folded back).
    std::vector<std::string> stored() {
        std::vector<std::string> out;
        for (auto t : server.ftp().transfers()) {
            if (t.rfind("STOR ", 0) != 0)
                continue;
            t = t.substr(5);
            if (t.ends_with(".upload"))
                t.resize(t.size() - 7);
            out.push_back(t);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(UpdPublishTest, FirstPublicationUploadsEveryFileTheManifestAndItsDigest) {
    publish();
    const fs::path upd = server.updateFolder();
    EXPECT_EQ(zip::readEntry(upd / "a.txt.zip", "a.txt"), "Datei A");
    EXPECT_EQ(zip::readEntry(upd / "Unter/b.txt.zip", "b.txt"), "Datei B");
    EXPECT_EQ(zip::listEntries(upd / "Unter/Tiefer/c.bin.zip").size(), 1u);

    const std::string manifest = readFile(upd / "Update.inf");
    EXPECT_EQ(manifest, "\\a.txt;" + net::md5Hex("Datei A") + ";7\r\n" + "\\Unter\\b.txt;" +
                            net::md5Hex("Datei B") + ";7\r\n" + "\\Unter\\Tiefer\\c.bin;" +
                            net::md5Hex(std::string("\0\1\2", 3)) + ";3\r\n");
    EXPECT_EQ(readFile(master / "Update.inf"), manifest);
    EXPECT_EQ(readFile(server.root() / "DORV/YmoClient/update.md5"),
              net::md5Hex(manifest) + "\r\n");
    // The signature beside the manifest is valid for the release key's public half.
    EXPECT_NO_THROW(updater::checkManifestSignature(manifest, readFile(upd / "Update.inf.sig"),
                                                    server.publicKey()));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "MD5 1 von 3  " + (master / "a.txt").string());
    EXPECT_NE(std::find(events.begin(), events.end(), "Zip 2 von 3  \\Unter\\b.txt"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Upload 2 von 3  \\Unter\\b.txt"),
              events.end());
    EXPECT_EQ(events.back(), "Fertig! Effektiv übertragen 3 von 3");
    // No stray archives or temporary names anywhere.
    for (const auto& e : fs::recursive_directory_iterator(master)) {
        EXPECT_FALSE(e.path().string().ends_with(".zip")) << e.path();
    }
    for (const auto& e : fs::recursive_directory_iterator(server.root())) {
        EXPECT_FALSE(e.path().string().ends_with(".upload")) << e.path();
    }
}

TEST_F(UpdPublishTest, IncrementalPublicationSendsOnlyChangesAndDropsRemovedFiles) {
    publish();
    server.ftp().clearTransfers();
    events.clear();
    writeFile(master / "a.txt", "Datei A, neu");
    fs::remove(master / "Unter/b.txt");
    writeFile(master / "Neu/d.txt", "D");
    publish();
    EXPECT_EQ(stored(),
              (std::vector<std::string>{
                  "DORV/YmoClient/Update/Neu/d.txt.zip", "DORV/YmoClient/Update/Update.inf",
                  "DORV/YmoClient/Update/Update.inf.sig", "DORV/YmoClient/Update/a.txt.zip",
                  "DORV/YmoClient/update.md5"}));
    EXPECT_FALSE(fs::exists(server.updateFolder() / "Unter/b.txt.zip"));
    EXPECT_TRUE(fs::exists(server.updateFolder() / "Unter/Tiefer/c.bin.zip"));
    EXPECT_EQ(readFile(server.updateFolder() / "Update.inf").find("b.txt"), std::string::npos);
    EXPECT_EQ(events.back(), "Fertig! Effektiv übertragen 2 von 3");
}

TEST_F(UpdPublishTest, FullPublicationSendsEverythingWithoutEmptyingTheFolderFirst) {
    publish();
    server.ftp().clearTransfers();
    events.clear();
    publish(true);
    EXPECT_EQ(stored().size(), 6u);  // three archives, manifest, signature, digest
    EXPECT_EQ(events.back(), "Fertig! Effektiv übertragen 3 von 3");
}

// With the server's clearing script a full publication empties the update folder
// first: the script is called until it answers nothing, at most ten times.
TEST_F(UpdPublishTest, FullPublicationWithTheClearingScriptStartsFromAnEmptyFolder) {
    publish();
    writeFile(server.updateFolder() / "Alt/fremd.txt.zip", "liegt noch da");
    events.clear();
    publish(true, server.clearUrl());
    EXPECT_EQ(server.clearRequests, 2);
    EXPECT_FALSE(fs::exists(server.updateFolder() / "Alt"));
    EXPECT_EQ(zip::readEntry(server.updateFolder() / "Unter/b.txt.zip", "b.txt"), "Datei B");
    EXPECT_NE(std::find(events.begin(), events.end(), "lösche FTP Target"), events.end());
    EXPECT_EQ(events.back(), "Fertig! Effektiv übertragen 3 von 3");

    // A script that never reports an empty folder is asked ten times, then the
    // publication goes on.
    server.clearRequests = 0;
    server.clearNeverDone = true;
    publish(true, server.clearUrl());
    EXPECT_EQ(server.clearRequests, 10);
    EXPECT_EQ(readFile(server.updateFolder() / "Update.inf"), readFile(master / "Update.inf"));

    // An incremental publication never clears.
    server.clearRequests = 0;
    publish(false, server.clearUrl());
    EXPECT_EQ(server.clearRequests, 0);
}

// A link in the master folder would publish whatever it points to, also files
// outside: the publication is refused before anything is sent.
TEST_F(UpdPublishTest, LinksInTheMasterFolderAreRefusedAndNothingIsSent) {
    writeFile(dir / "geheim/schluessel.txt", "nicht veroeffentlichen");
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"Datei", [&] { fs::create_symlink(dir / "geheim/schluessel.txt", master / "x.txt"); }},
        {"Ordner", [&] { fs::create_directory_symlink(dir / "geheim", master / "Unter/g"); }},
        {"innen", [&] { fs::create_symlink(master / "a.txt", master / "Unter/a.txt"); }},
    };
    for (const auto& c : cases) {
        c.make();
        server.ftp().clearTransfers();
        try {
            publish();
            ADD_FAILURE() << c.name;
        } catch (const updater::UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find("symbolische Verknüpfung"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(stored().empty()) << c.name;
        EXPECT_FALSE(fs::exists(server.updateFolder() / "Update.inf")) << c.name;
        for (const auto& e : fs::recursive_directory_iterator(server.root()))
            EXPECT_EQ(e.path().string().find("schluessel"), std::string::npos) << e.path();
        std::vector<fs::path> links;
        for (const auto& e : fs::recursive_directory_iterator(master))
            if (fs::is_symlink(e.symlink_status()))
                links.push_back(e.path());
        for (const auto& l : links)
            fs::remove(l);
    }
}

TEST_F(UpdPublishTest, MissingMasterFolderIsRefusedAndNothingIsSent) {
    fs::remove_all(master);
    try {
        publish();
        FAIL();
    } catch (const updater::UpdateError& e) {
        EXPECT_STREQ(e.what(), "Ungültiges Startverzeichnis");
    }
    EXPECT_EQ(events.back(), "Fertig! Effektiv übertragen 0 von 0");
    EXPECT_TRUE(stored().empty());
}

TEST_F(UpdPublishTest, KeyThatCannotSignStopsThePublicationBeforeAnythingIsSent) {
    publish();
    const std::string before = readFile(server.updateFolder() / "Update.inf");
    writeFile(master / "a.txt", "Datei A, neu");
    fs::path readable = dir / "lesbar.pem";
    fs::copy_file(server.signingKey(), readable);
    ::chmod(readable.c_str(), 0644);
    writeFile(dir / "kein-schluessel.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
    ::chmod((dir / "kein-schluessel.pem").c_str(), 0600);
    struct Case {
        fs::path key;
        std::string message;
    } cases[] = {
        {readable, "nur für ihren Besitzer lesbar"},
        {dir / "kein-schluessel.pem", "keinen privaten Ed25519-Schlüssel"},
        {dir / "fehlt.pem", "fehlt"},
    };
    for (const auto& c : cases) {
        server.ftp().clearTransfers();
        try {
            publishWithKey(c.key);
            ADD_FAILURE() << c.key;
        } catch (const updater::UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(stored().empty()) << c.key;
        EXPECT_EQ(readFile(server.updateFolder() / "Update.inf"), before);
    }
}

}  // namespace
