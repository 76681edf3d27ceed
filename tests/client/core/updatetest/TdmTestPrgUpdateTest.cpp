/*
 * Runs the client's update test against a local HTTP server that plays the release server, with
 * dialogs and updater start replaced by recorders. The fixture serves a manifest, its signature
 * and the digest answer of TestForUpdate.php, and the handlers read its fields at request time, so
 * a test changes a field and the next request sees it. Tests mostly build a new TdmTestPrgUpdate
 * for each check; what carries over from one to the next lies in the files of the program folder,
 * above all the date in YmoClient.ini. The clock is the fixture's own field, so days pass only
 * when a test says so.
 */
#include <gtest/gtest.h>

#include "client/core/Application.h"
#include "client/core/TdmTestPrgUpdate.h"
#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "platform/net/Signature.h"
#include "tests/platform/net/NetTestSupport.h"
#include "updater/core/Manifest.h"
#include "updater/core/ReleaseSignature.h"

using namespace ymo;
using namespace ymo::client;
using namespace ymo::testsupport;
using namespace std::chrono;

namespace {

// Answers each question with the preset value and keeps the texts for the test to read. The
// default is No, so a test that does not set answer to true goes through the question without
// starting the updater.
struct FakeDialogs : UpdateTestDialogs {
    bool answer = false;
    std::vector<std::string> questions, notices;
    bool askYesNo(const std::string& q) override {
        questions.push_back(q);
        return answer;
    }
    void notice(const std::string& t) override { notices.push_back(t); }
};

// Only notes which program was to be started. It returns normally, which the caller takes for a
// successful start; the failing start needs the real starter, as in
// ClientStaysWhenTheUpdaterDoesNotStart.
struct FakeStarter : UpdaterStarter {
    std::vector<fs::path> started;
    void start(const fs::path& program, const fs::path&) override { started.push_back(program); }
};

// The installed state, written to the program folder as Update.inf. Digests are taken over the
// whole text including the closing line break, so a change to the line end changes the expected
// answer too.
const std::string kManifest = "\\YmoClient;0123456789ABCDEF0123456789ABCDEF;10\r\n";
// The release on the server, signed with a key made for the test.
const std::string kServerManifest = "\\YmoClient;ABCDEF0123456789ABCDEF0123456789;11\r\n";

// Members are initialised in the order of their declaration: dir has to stand before folder and
// key, and key before signature, because the later initialisers use the earlier members.
class UpdTestPrgUpdateTest : public ::testing::Test {
  protected:
    TempDir dir;
    HttpTestServer http;
    std::string answer;
    int status = 200;
    // Counts calls of TestForUpdate.php alone; fetching the manifest is counted in
    // manifestRequests, and fetching the signature is not counted.
    int requests = 0;
    std::string lastPath;
    FakeDialogs dialogs;
    FakeStarter starter;
    year_month_day today = year{2024} / June / 10;
    fs::path folder = dir / "prog";
    fs::path key = makeSigningKey(dir / "schluessel/release.pem");
    std::string servedManifest = kServerManifest;
    // Covers exactly the text of kServerManifest. A test that serves another manifest has to sign
    // it anew, or it tests the refusal instead of the case it means.
    std::string signature = updater::signatureFileText(kServerManifest, key);
    int signatureStatus = 200;
    int manifestRequests = 0;

    void SetUp() override {
        // The folder segment is open, so the server answers for whatever name the client builds
        // into the path; lastPath then shows which one it was. The pattern must match the whole
        // path, so this route does not catch the request for the .sig file.
        http.server.Get("/DORV/([^/]+)/Update/Update.inf",
                        [this](const httplib::Request&, httplib::Response& res) {
                            ++manifestRequests;
                            res.set_content(servedManifest, "text/plain");
                        });
        http.server.Get("/DORV/([^/]+)/Update/Update.inf.sig",
                        [this](const httplib::Request&, httplib::Response& res) {
                            res.status = signatureStatus;
                            res.set_content(signature, "text/plain");
                        });
        http.server.Get("/DORV/([^/]+)/TestForUpdate.php",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            ++requests;
                            lastPath = req.path;
                            res.status = status;
                            res.set_content(answer, "text/html");
                        });
        // The server starts before the settings are written, because writeIni puts its port into
        // YmoUpdate.ini.
        http.start();
        writeIni("");
        writeFile(folder / "Update.inf", kManifest);
        answer = "ABCDEF0123456789ABCDEF0123456789\r\n";  // differs from the local manifest
    }

    // Replaces the whole settings file. The extra text lands at the end of the [ProgramUpdate]
    // section, so it needs no section header but its own line ends. The public key belongs to the
    // fixture's signing key, which is what makes the default release acceptable.
    void writeIni(const std::string& extra) {
        writeFile(folder / "YmoUpdate.ini",
                  "[ProgramUpdate]\r\nUpdateHost=127.0.0.1\r\nUpdateHttpPort=" +
                      std::to_string(http.port()) +
                      "\r\nUpdatePublicKey=" + net::ed25519PublicKeyOf(key) + "\r\n" + extra);
    }

    // The clock is a lambda that reads today when it is called, so a test may move the day even
    // after the object is built. Without an Application the object gets a null pointer.
    TdmTestPrgUpdate make(Application* app = nullptr) {
        return TdmTestPrgUpdate(
            {folder, folder / "YmoClient.ini"}, dialogs, starter, [this] { return today; }, app);
    }
    // Cuts the value out of the raw ini text; 15 is the length of "LastUpdateTest=". With the key
    // at 17 and the line end at 42 the length is 42 - 17 - 15 = 10, as for "10.06.2024". A missing
    // key gives "<fehlt>", which keeps it apart from an empty value.
    std::string lastTest() {
        std::string ini = readFile(folder / "YmoClient.ini");
        auto pos = ini.find("LastUpdateTest=");
        if (pos == std::string::npos)
            return "<fehlt>";
        return ini.substr(pos + 15, ini.find('\r', pos) - pos - 15);
    }
};

TEST_F(UpdTestPrgUpdateTest, StartUpAsksAtMostOncePerDay) {
    auto dm = make();
    EXPECT_FALSE(dm.ExistAndReadyForUpdate());  // the user says No
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "Es gibt ein neues Update. Wollen Sie es jetzt herunterladen und installieren?");
    EXPECT_EQ(lastTest(), "10.06.2024");
    EXPECT_EQ(lastPath, "/DORV/YmoClient/TestForUpdate.php");

    // A new object on the same day: nothing but the stored date can hold it back, so both counters
    // stay at 1.
    EXPECT_FALSE(make().ExistAndReadyForUpdate());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(dialogs.questions.size(), 1u);
    // The transfer dialogs test every time.
    EXPECT_TRUE(make().ExistUpdate(true));
    EXPECT_EQ(requests, 2);

    // One day on, the stored date is in the past and the start-up check runs again. The third
    // request brings only the second question, because ExistUpdate in between reports its result
    // without asking the user.
    today = year{2024} / June / 11;
    make().ExistAndReadyForUpdate();
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(lastTest(), "11.06.2024");
}

// ExistUpdate(false) applies the daily rule that ExistUpdate(true) passes over. A test is due when
// the stored date is unreadable or before today; a time of day behind the date plays no part, and
// a date in the future holds the test back as well. Without a test the stored text stays as it is,
// time included.
TEST_F(UpdTestPrgUpdateTest, DailyRuleOnTheStoredDate) {
    struct Case {
        std::string stored;
        bool asks;
        std::string after;
    } cases[] = {
        {"", true, "10.06.2024"},
        {"kein Datum", true, "10.06.2024"},
        {"09.06.2024", true, "10.06.2024"},
        {"09.06.2024 23:59:59", true, "10.06.2024"},
        {"10.06.2024", false, "10.06.2024"},
        {"10.06.2024 08:00:00", false, "10.06.2024 08:00:00"},
        {"11.06.2024", false, "11.06.2024"},
    };
    for (const auto& c : cases) {
        writeFile(folder / "YmoClient.ini",
                  "[ProgramUpdate]\r\nLastUpdateTest=" + c.stored + "\r\n");
        requests = 0;
        // The server's default answer differs from the local manifest, so a test that is made
        // reports an update. That is why one flag gives both the expected result and the number of
        // requests.
        EXPECT_EQ(make().ExistUpdate(false), c.asks) << c.stored;
        EXPECT_EQ(requests, c.asks ? 1 : 0) << c.stored;
        EXPECT_EQ(lastTest(), c.after) << c.stored;
    }
}

TEST_F(UpdTestPrgUpdateTest, AnswerAgainstTheLocalManifest) {
    const std::string local = net::md5Hex(kManifest);
    std::string lower = local;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The server's signed manifest is the local one: only the answer decides.
    servedManifest = kManifest;
    // The fixture's signature was made for kServerManifest, so the changed manifest is signed
    // again; otherwise each case would end in an UpdateError before the answer counts.
    signature = updater::signatureFileText(kManifest, key);
    struct Case {
        std::string answer;
        bool manifestPresent;
        bool update;
    } cases[] = {
        {local, true, false},
        {"  " + local + "\r\n", true, false},
        {lower, true, true},  // compared exactly, as the server is to answer upper case
        {"ABCDEF0123456789ABCDEF0123456789", true, true},
        {local, false, true},  // no manifest: always an update
        {"", true, true},      // any answer other than the digest means an update
        {"<html><body>Wartung</body></html>", true, true},
        {"", false, false},  // no manifest and an empty answer: equal
    };
    // The file is written or removed in every round, since the round before may have left it in
    // the other state.
    for (const auto& c : cases) {
        answer = c.answer;
        if (c.manifestPresent) {
            writeFile(folder / "Update.inf", kManifest);
        } else {
            fs::remove(folder / "Update.inf");
        }
        EXPECT_EQ(make().ExistUpdate(true), c.update) << c.answer << " " << c.manifestPresent;
    }
}

TEST_F(UpdTestPrgUpdateTest, OnlyAReleaseSignedByTheInstallationsKeyIsOffered) {
    // Signs the genuine manifest correctly, but with a key the installation does not know: a
    // signature that is sound in itself is not enough.
    const fs::path otherKey = makeSigningKey(dir / "schluessel/fremd.pem");
    const std::string tampered = "\\YmoClient;FFFFFF0123456789ABCDEF0123456789;11\r\n";
    struct Case {
        std::string name;
        std::string manifest;
        std::string signature;
        int signatureStatus;
        std::string message;  // empty: accepted
    } cases[] = {
        {"gültig", kServerManifest, updater::signatureFileText(kServerManifest, key), 200, ""},
        {"anderer Schlüssel", kServerManifest,
         updater::signatureFileText(kServerManifest, otherKey), 200, "keine gültige Signatur"},
        {"verändert", tampered, updater::signatureFileText(kServerManifest, key), 200,
         "keine gültige Signatur"},
        {"unsigniert", kServerManifest, "", 404, "nicht signiert"},
        {"Unsinn", kServerManifest, "kein base64!\r\n", 200, "keine gültige Signatur"},
    };
    for (const auto& c : cases) {
        servedManifest = c.manifest;
        signature = c.signature;
        signatureStatus = c.signatureStatus;
        if (c.message.empty()) {
            EXPECT_TRUE(make().ExistUpdate(true)) << c.name;
            continue;
        }
        // Getting past the call without an exception is the failure. Only UpdateError is caught,
        // so an error of another kind leaves the test body and fails the test as well.
        try {
            make().ExistUpdate(true);
            ADD_FAILURE() << c.name;
        } catch (const updater::UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Es wurde nichts geladen"), std::string::npos);
        }
        // At start-up the reason is shown, nobody is asked and nothing is started.
        writeFile(folder / "YmoClient.ini", "");
        // Each round starts without a stored date and without recorded texts. Today's date from
        // the round before would suppress the check, and old notices would spoil the count of one.
        dialogs = FakeDialogs{};
        EXPECT_FALSE(make().ExistAndReadyForUpdate()) << c.name;
        ASSERT_EQ(dialogs.notices.size(), 1u) << c.name;
        EXPECT_NE(dialogs.notices[0].find(c.message), std::string::npos) << dialogs.notices[0];
        EXPECT_TRUE(dialogs.questions.empty());
        EXPECT_TRUE(starter.started.empty());
    }
    // Without a key of its own the installation trusts only the shipped one.
    writeFile(folder / "YmoUpdate.ini",
              "[ProgramUpdate]\r\nUpdateHost=127.0.0.1\r\nUpdateHttpPort=" +
                  std::to_string(http.port()) + "\r\n");
    // The same release and signature as in the accepted case, so the refusal can come only from
    // the missing UpdatePublicKey entry.
    servedManifest = kServerManifest;
    signature = updater::signatureFileText(kServerManifest, key);
    signatureStatus = 200;
    EXPECT_THROW(make().ExistUpdate(true), updater::UpdateError);
}

TEST_F(UpdTestPrgUpdateTest, StaleDigestOnTheServerCountsAsAnUpdate) {
    // update.md5 still names an older state while the signed manifest is the installed
    // one: the answer differs from the installed manifest's digest, so it is an update
    // (the updater then finds nothing to fetch); the release's signature is checked.
    servedManifest = kManifest;
    signature = updater::signatureFileText(kManifest, key);
    EXPECT_TRUE(make().ExistUpdate(true));
    EXPECT_EQ(manifestRequests, 1);
}

TEST_F(UpdTestPrgUpdateTest, WithoutNetworkNothingIsAskedAndTheDateStays) {
    // The reachability check is pointed at a port where nothing listens, while the update server
    // itself stays up. So requests == 0 shows that the client gave up before turning to it. The
    // old date stays, and a later start on the same day tries again.
    writeIni("InternetTestHost=127.0.0.1\r\nInternetTestPort=" + std::to_string(closedPort()) +
             "\r\n");
    writeFile(folder / "YmoClient.ini", "[ProgramUpdate]\r\nLastUpdateTest=01.01.2024\r\n");
    EXPECT_FALSE(make().ExistAndReadyForUpdate());
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.notices.empty());
    EXPECT_EQ(lastTest(), "01.01.2024");
}

TEST_F(UpdTestPrgUpdateTest, FolderNameComesFromTheUpdaterSettings) {
    writeIni("UpdateUrlPart=YmoGau\r\n");
    make().ExistUpdate(true);
    EXPECT_EQ(lastPath, "/DORV/YmoGau/TestForUpdate.php");
}

TEST_F(UpdTestPrgUpdateTest, ServerErrorAtStartUpIsShownAndStartUpGoesOn) {
    status = 500;
    EXPECT_FALSE(make().ExistAndReadyForUpdate());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_NE(dialogs.notices[0].find("500"), std::string::npos) << dialogs.notices[0];
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(lastTest(), "10.06.2024");  // a failing test still counts as today's
    // The transfer dialogs get the error itself.
    EXPECT_THROW(make().ExistUpdate(true), net::NetError);
}

TEST_F(UpdTestPrgUpdateTest, YesStartsTheUpdaterAndEndsTheClient) {
    dialogs.answer = true;
    Application app;
    auto dm = make(&app);
    // True tells the caller that the client is to end. The same news goes two ways:
    // TerminationRequested on the object and Terminated on the Application passed in.
    EXPECT_TRUE(dm.ExistAndReadyForUpdate());
    EXPECT_EQ(starter.started, std::vector<fs::path>{folder / "YmoUpdate"});
    EXPECT_TRUE(dm.TerminationRequested());
    EXPECT_TRUE(app.Terminated());
}

TEST_F(UpdTestPrgUpdateTest, ClientStaysWhenTheUpdaterDoesNotStart) {
    dialogs.answer = true;
    ProcUpdaterStarter realStarter;  // there is no YmoUpdate in the folder
    Application app;
    // Built by hand because make() always passes the recording starter, whose start cannot fail. A
    // failed start must leave the client running, hence false, no termination and one notice as
    // the reason.
    TdmTestPrgUpdate dm(
        {folder, folder / "YmoClient.ini"}, dialogs, realStarter, [this] { return today; }, &app);
    EXPECT_FALSE(dm.ExistAndReadyForUpdate());
    EXPECT_FALSE(dm.TerminationRequested());
    EXPECT_FALSE(app.Terminated());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_NE(dialogs.notices[0].find("Das Update-Programm konnte nicht gestartet werden"),
              std::string::npos);
}

}  // namespace
