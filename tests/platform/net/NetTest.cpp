#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/net/Md5.h"
#include "platform/net/Net.h"
#include "tests/platform/net/NetTestSupport.h"

using namespace ymo;
using namespace ymo::testsupport;
using namespace std::chrono_literals;

namespace {

class NetHttpTest : public ::testing::Test {
  protected:
    HttpTestServer http;
    std::string lastBody, lastContentType, lastAuth;

    void SetUp() override {
        http.server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("Zeile 1\r\n\0binär\xE4", 17), "application/octet-stream");
        });
        http.server.Get("/fehlt", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>nicht da</html>", "text/html");
        });
        http.server.Get("/langsam", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("spät", "text/plain");
        });
        // Says nothing for three seconds.
        http.server.Get("/still", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(3000ms);
            res.set_content("spät", "text/plain");
        });
        // Eight bytes, one every 400 ms: slow, but never silent for a second.
        http.server.Get("/tropft", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(8, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(400ms);
                                         sink.write("x", 1);
                                         return offset < 8;
                                     });
        });
        http.server.Get("/gross", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000000, 'x'), "application/octet-stream");
        });
        // Announces a terabyte and sends ten bytes.
        http.server.Get("/prahlt", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t{1} << 40, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false;
                                         sink.write("0123456789", 10);
                                         return true;
                                     });
        });
        http.server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            lastBody = req.body;
            lastContentType = req.get_header_value("Content-Type");
            lastAuth = req.get_header_value("Authorization");
            res.status = 201;
            res.set_content("{\"ok\":true}", "application/json");
        });
        http.start();
    }
};

TEST_F(NetHttpTest, GetReturnsBodyBytesAndStatus) {
    auto r = net::httpGet(http.base() + "/text");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("Zeile 1\r\n\0binär\xE4", 17));
}

TEST_F(NetHttpTest, BodyIsReceivedIntoOneBufferOfItsAnnouncedLength) {
    // Not grown by doubling: a large answer would take up to twice its size.
    auto r = net::httpGet(http.base() + "/gross");
    EXPECT_EQ(r.body, std::string(1000000, 'x'));
    EXPECT_EQ(r.body.capacity(), r.body.size());
    // An announcement beyond what is sent (and beyond any sensible reservation) ends
    // as a failed transfer, with or without a limit.
    EXPECT_THROW(net::httpGet(http.base() + "/prahlt"), net::NetError);
    net::HttpOptions limited;
    limited.maxBytes = 1000;
    EXPECT_THROW(net::httpGet(http.base() + "/prahlt", limited), net::NetError);
}

TEST_F(NetHttpTest, ErrorStatusIsReturnedButGetTextThrowsWithIt) {
    auto r = net::httpGet(http.base() + "/fehlt");
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.ok());
    try {
        net::httpGetText(http.base() + "/fehlt");
        FAIL() << "kein Fehler";
    } catch (const net::NetError& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    }
}

TEST_F(NetHttpTest, PostSendsBodyContentTypeAndBasicAuth) {
    net::HttpOptions o;
    o.user = "ymo";
    o.password = "geheim:1";
    auto r = net::httpPost(http.base() + "/echo", "{\"a\":1}", "application/json", o);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "{\"ok\":true}");
    EXPECT_EQ(lastBody, "{\"a\":1}");
    EXPECT_EQ(lastContentType, "application/json");
    // base64("ymo:geheim:1")
    EXPECT_EQ(lastAuth, "Basic eW1vOmdlaGVpbTox");
}

TEST_F(NetHttpTest, TimeOutAndRefusedConnectionThrow) {
    net::HttpOptions o;
    o.timeout = 300ms;
    EXPECT_THROW(net::httpGet(http.base() + "/langsam", o), net::NetError);
    EXPECT_THROW(net::httpGet("http://127.0.0.1:" + std::to_string(closedPort()) + "/"),
                 net::NetError);
}

// What the user reads ends in German, never in libcurl's English.
std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const net::NetError& e) {
        return e.what();
    }
    return "kein Fehler";
}

TEST_F(NetHttpTest, FailuresAreToldInGerman) {
    net::HttpOptions slow;
    slow.timeout = 300ms;
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    struct Case {
        std::string text;
        const char* german;
        const char* english;
    } cases[] = {
        {failureText([&] { net::httpGet(http.base() + "/langsam", slow); }), "Zeitüberschreitung",
         "timed out"},
        {failureText([&] { net::httpGet(closed); }), "nicht erreichbar", "Failed to connect"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.text.find(c.german), std::string::npos) << c.text;
        EXPECT_EQ(c.text.find(c.english), std::string::npos) << c.text;
    }
}

// The bound against a silent peer counts the time without any byte moving: a slow
// transfer whose bytes keep coming runs to its end, a silent one ends after the
// bound, and the caller's cancel ends a wait at once.
TEST_F(NetHttpTest, SilenceAndCancelEndAWaitAndASlowTransferRunsOn) {
    net::HttpOptions o;
    o.stallTimeout = 1000ms;
    auto start = std::chrono::steady_clock::now();
    try {
        net::httpGet(http.base() + "/still", o);
        ADD_FAILURE() << "no time-out";
    } catch (const net::NetTimeout& e) {
        EXPECT_EQ(e.waited, 1000ms);
        EXPECT_NE(std::string(e.what()).find("1 Sekunde lang keine Antwort"), std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2800ms);

    EXPECT_EQ(net::httpGet(http.base() + "/tropft", o).body, "xxxxxxxx");

    o.stallTimeout = 0ms;
    start = std::chrono::steady_clock::now();
    o.cancelled = [start] { return std::chrono::steady_clock::now() - start > 300ms; };
    EXPECT_THROW(net::httpGet(http.base() + "/still", o), net::NetCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2800ms);
}

TEST_F(NetHttpTest, ProbeSeesOpenAndClosedPorts) {
    EXPECT_TRUE(net::canConnect("127.0.0.1", http.port(), 2000ms));
    EXPECT_FALSE(net::canConnect("127.0.0.1", closedPort(), 2000ms));
    EXPECT_FALSE(net::canConnect("", http.port(), 2000ms));
}

class NetFtpTest : public ::testing::Test {
  protected:
    TempDir dir;
    FtpTestServer ftp{dir / "ftproot", "upd", "pa ss"};
    net::FtpOptions options() {
        net::FtpOptions o;
        o.host = "127.0.0.1";
        o.port = ftp.port();
        o.user = "upd";
        o.password = "pa ss";
        return o;
    }
};

TEST_F(NetFtpTest, DownloadKeepsBytesExactly) {
    std::string bytes("A\r\nB\nC\0\xFF\x80 Ende", 14);
    writeFile(ftp.root() / "DORV/Ordner mit Blank/datei.bin", bytes);
    net::FtpClient client(options());
    client.connect();
    client.download("/DORV/Ordner mit Blank/datei.bin", dir / "lokal.bin");
    EXPECT_EQ(readFile(dir / "lokal.bin"), bytes);
}

TEST_F(NetFtpTest, MissingRemoteFileThrowsAndLeavesNoPartialFile) {
    net::FtpClient client(options());
    EXPECT_THROW(client.download("/gibt/es/nicht.zip", dir / "x.zip"), net::NetError);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.zip"));
}

TEST_F(NetFtpTest, WrongPasswordIsRefusedAtConnect) {
    auto o = options();
    o.password = "falsch";
    net::FtpClient client(o);
    EXPECT_THROW(client.connect(), net::NetError);
    EXPECT_FALSE(client.connected());
}

TEST_F(NetFtpTest, FailuresAreToldInGerman) {
    auto wrong = options();
    wrong.password = "falsch";
    struct Case {
        std::string text;
        const char* german;
        const char* english;
    } cases[] = {
        {failureText([&] { net::FtpClient(options()).download("/fehlt.zip", dir / "x.zip"); }),
         "auf dem Server nicht vorhanden", "RETR"},
        {failureText([&] { net::FtpClient(wrong).connect(); }), "lehnt die Anmeldung ab",
         "Login denied"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.text.find(c.german), std::string::npos) << c.text;
        EXPECT_EQ(c.text.find(c.english), std::string::npos) << c.text;
    }
}

// A line that trickles is given up after a time sized to the file, with a German text,
// and leaves no partial file.
TEST(NetFtpTrickleTest, DownloadEndsAtADeadlineSizedToTheFile) {
    TempDir dir;
    FtpTestServer ftp{dir / "ftproot", "upd", "pa ss", 2048};
    std::string bytes(64 * 1024, 'x');
    writeFile(ftp.root() / "gross.bin", bytes);
    writeFile(ftp.root() / "klein.bin", "klein");
    net::FtpOptions o;
    o.host = "127.0.0.1";
    o.port = ftp.port();
    o.user = "upd";
    o.password = "pa ss";
    // Five seconds plus the size at 64 KB/s: six for the large file, which needs
    // thirty-two at the trickle's 2 KB/s; the small one arrives in time.
    o.deadlineBase = 5000ms;
    o.minimumRate = 64 * 1024;
    net::FtpClient client(o);
    client.download("/klein.bin", dir / "klein.bin");
    EXPECT_EQ(readFile(dir / "klein.bin"), "klein");
    const std::string text =
        failureText([&] { client.download("/gross.bin", dir / "gross.bin", 1u << 20); });
    EXPECT_NE(text.find("kam zu langsam vom FTP-Server"), std::string::npos) << text;
    EXPECT_NE(text.find("von 65536 Bytes"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir / "gross.bin"));
}

TEST_F(NetFtpTest, UploadCreatesFoldersReplacesAndLeavesNoTemporaryName) {
    writeFile(dir / "a.txt", "erste Fassung");
    net::FtpClient client(options());
    client.upload(dir / "a.txt", "/DORV/Neu/Unter/a.txt");
    EXPECT_EQ(readFile(ftp.root() / "DORV/Neu/Unter/a.txt"), "erste Fassung");
    writeFile(dir / "a.txt", "zweite");
    client.upload(dir / "a.txt", "/DORV/Neu/Unter/a.txt");
    EXPECT_EQ(readFile(ftp.root() / "DORV/Neu/Unter/a.txt"), "zweite");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(ftp.root() / "DORV/Neu/Unter")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(NetFtpTest, RemoveDeletesAndMissingFileThrows) {
    writeFile(ftp.root() / "x/weg.zip", "z");
    net::FtpClient client(options());
    client.remove("/x/weg.zip");
    EXPECT_FALSE(std::filesystem::exists(ftp.root() / "x/weg.zip"));
    EXPECT_THROW(client.remove("/x/weg.zip"), net::NetError);
}

TEST(NetMd5Test, DigestsAreUpperCaseHexOfTheBytes) {
    EXPECT_EQ(net::md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(net::md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    TempDir dir;
    std::string big(300000, 'x');
    big[1234] = '\0';
    writeFile(dir / "f", big);
    EXPECT_EQ(net::md5HexOfFile(dir / "f"), net::md5Hex(big));
    EXPECT_THROW(net::md5HexOfFile(dir / "fehlt"), std::runtime_error);
}

TEST(NetMd5Test, OnlyThirtyTwoHexDigitsLookLikeADigest) {
    struct Case {
        std::string text;
        bool expected;
    } cases[] = {
        {"D41D8CD98F00B204E9800998ECF8427E", true},
        {"d41d8cd98f00b204e9800998ecf8427e", true},
        {"", false},
        {"<html>Fehler</html>", false},
        {"D41D8CD98F00B204E9800998ECF8427", false},
        {"D41D8CD98F00B204E9800998ECF8427EE", false},
        {"G41D8CD98F00B204E9800998ECF8427E", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::looksLikeMd5(c.text), c.expected) << c.text;
}

}  // namespace
