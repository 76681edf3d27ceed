// The transport's safety: HTTPS with the certificate checked to any host but the
// loopback address, and a database that a kill in the middle of a store leaves with
// the old or the new state.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "client/exchange/GlobalProjectTools.h"
#include "platform/text/Text.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;

// Only the address that the transport builds from its options is looked at; no connection is
// opened. The port is left at its default, which is the 211 in the expected addresses.
TEST(CommServerTransport, PlainHttpOnlyToTheLoopbackAddress) {
    struct Case {
        const char* host;
        const char* url;
    } cases[] = {{"127.0.0.1", "http://127.0.0.1:211"},
                 {"localhost", "https://localhost:211"},
                 {"127.0.0.2", "https://127.0.0.2:211"},
                 {"comserver.example.org", "https://comserver.example.org:211"}};
    for (const auto& c : cases) {
        HttpTransportOptions o;
        o.host = c.host;
        EXPECT_EQ(HttpTransport(o).baseUrl(), c.url);
    }
}

// The server runs with a certificate made for this test. The same account then connects twice,
// once with that certificate as its authority and once without, so that only the trust differs.
TEST(CommServerTransport, HttpsChecksTheServerCertificate) {
    ymo::test::TempDir certs;
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
        (certs / "key.pem").string() + " -out " + (certs / "cert.pem").string() +
        " >/dev/null 2>&1";
    // The test needs the openssl program on the machine; without it there is nothing to go on
    // with.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ymo::test::CommServerProcess p(
        {"--cert", (certs / "cert.pem").string(), "--key", (certs / "key.pem").string()}, false);
    ymo::net::HttpOptions admin;
    // The admin call goes over HTTPS as well and needs the same authority.
    admin.caFile = (certs / "cert.pem").string();
    std::string base = "https://localhost:" + std::to_string(p.port());
    json account{{"lizenzId", 205}, {"gauId", 205},     {"bezirkId", 2},           {"orgNr", 205},
                 {"name", "Gau"},   {"user", "ymo205"}, {"password", "geheim-205"}};
    // The account must exist before the transport below can log in with it.
    ASSERT_TRUE(
        ymo::net::httpPost(base + "/admin/account", account.dump(), "application/json", admin)
            .ok());

    HttpTransportOptions o;
    o.host = "localhost";
    o.port = p.port();
    o.user = "ymo205";
    o.password = "geheim-205";
    o.caFile = (certs / "cert.pem").string();
    HttpTransport trusted(o);
    RemoteServerMethods server(trusted);
    EXPECT_NO_THROW(trusted.open());
    EXPECT_TRUE(server.LoginErlauben());
    // A certificate that no authority of the client vouches for is refused.
    o.caFile.clear();
    // Host, port, user and password are unchanged, so the missing authority is the only difference
    // from the connection that worked.
    HttpTransport untrusted(o);
    EXPECT_THROW(untrusted.open(), ServerError);
}

// The server is killed while a large table is on its way, and a second process opens the same
// database. When the kill strikes is left to chance, so both outcomes are accepted, but nothing in
// between.
TEST(CommServerTransport, KillWhileStoringLeavesOldOrNewState) {
    std::string text;
    {
        ymo::db::JsonRows rows;
        rows.fields = {{"PERSONID", "", "", ymo::db::FieldType::BigInt},
                       {"NAMEN", "", "", ymo::db::FieldType::VarChar, 0, 50}};
        // So many rows make a text of a few megabytes, which gives the kill a chance to fall into
        // the middle of the store.
        for (int i = 0; i < 100000; ++i)
            rows.rows.push_back({7000000000LL + i, "Müßig-Öztürk " + std::to_string(i)});
        text = ymo::db::toJson(rows);
    }
    ymo::test::CommServerProcess p;
    // The number of the package, not of a process. It stands outside the block because the search
    // in the reopened database needs it.
    int pid = 0;
    {
        ymo::test::ServerClient club(p, 2051);
        pid = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
        std::thread sender([&] {
            // The kill breaks this call off, so a ServerError is expected. An exception leaving
            // the thread would end the whole test program.
            try {
                club.server.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", text);
            } catch (const ServerError&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p.process().kill();
        // The thread uses club by reference and has to end before club leaves the scope.
        sender.join();
    }
    // The same database, opened again by a new server process.
    auto data = p.dir().path() / "server";
    // Port 0 lets the system choose a free port, which is then read from the server's output. The
    // inspect route below needs --admin.
    ymo::test::ChildProcess again(std::filesystem::path(YMO_BUILD_DIR) / "bin/YmoCommServer",
                                  {"--data", data.string(), "--port", "0", "--admin"},
                                  p.dir().path(), p.dir().path());
    int port = 0;
    // Waits up to 3000 times 20 ms, a minute, and stops early if the process ends. The line break
    // after "Port " must have arrived too, or a number still being written could be read in half.
    for (int i = 0; i < 3000 && port == 0 && again.running(); ++i) {
        auto out = again.stdoutText();
        if (auto at = out.find("Port ");
            at != std::string::npos && out.find('\n', at) != std::string::npos)
            port = std::stoi(out.substr(at + 5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(port, 0) << again.stderrText();
    auto r = ymo::net::httpPost("http://127.0.0.1:" + std::to_string(port) + "/admin/inspect", "{}",
                                "application/json");
    ASSERT_TRUE(r.ok());
    json tables = json::array();
    const json state = json::parse(r.body);  // named: the loop walks rows inside it
    for (const auto& t : state["tables"]["rows"])
        if (t[0] == pid)
            tables.push_back(t);
    // Either nothing arrived, or the whole table with its checksum.
    ASSERT_LE(tables.size(), 1u);
    if (tables.size() == 1) {
        EXPECT_EQ(tables[0][3], GetMD5Hex(text));
        // Counts characters and not bytes by leaving out the UTF-8 continuation bytes, whose top
        // two bits are 10. "Müßig-Öztürk 0" has 18 bytes but 14 characters.
        long long chars =
            std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; });
        EXPECT_EQ(tables[0][4], chars);
    }
    ::kill(again.pid(), SIGTERM);
    again.wait(std::chrono::seconds(30));
}

// Runs seed-demo on an empty database, checks the file of accounts it writes, and then logs in
// with a password taken from that file.
TEST(CommServerTransport, SeedCommandWritesTheAccountsForTheOwnerOnly) {
    namespace fs = std::filesystem;
    ymo::test::TempDir dir;
    fs::path data = dir / "server";
    fs::create_directories(data);
    // The command is given a database that already has its tables, copied from a template.
    fs::copy_file(ymo::testsupport::templateDatabase(ymo::commserver::CommSchemaScript()),
                  data / "YmoCommServer.fdb");
    fs::path exe = fs::path(YMO_BUILD_DIR) / "bin/YmoCommServer";
    ymo::test::ChildProcess seed(exe, {"--data", data.string(), "seed-demo"}, dir.path(),
                                 dir.path());
    ASSERT_EQ(seed.wait(std::chrono::seconds(300)), 0) << seed.stderrText();
    fs::path accounts = data / "Demo-Konten.txt";
    // The mask covers the permission bits of owner, group and others, so any right beyond reading
    // and writing by the owner fails the comparison.
    EXPECT_EQ(fs::status(accounts).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string text = ymo::text::readFileBytes(accounts);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    // A second seed is refused and leaves the accounts as they were.
    ymo::test::ChildProcess again(exe, {"--data", data.string(), "seed-demo"}, dir.path(),
                                  dir.path());
    EXPECT_EQ(again.wait(std::chrono::seconds(300)), 1);
    EXPECT_NE(again.stderrText().find("enthält bereits Verbände"), std::string::npos);
    EXPECT_EQ(ymo::text::readFileBytes(accounts), text);

    // The line break before 205 ties the search to the start of a line and the semicolon ends the
    // number, so the line of club 2051 does not match.
    auto line = text.substr(text.find("\n205;") + 1);
    line = line.substr(0, line.find('\n'));  // 205;ymo205;<password>;Gau Rebenhügel
    auto first = line.find(';'), second = line.find(';', first + 1),
         third = line.find(';', second + 1);
    ymo::test::ChildProcess server(exe, {"--data", data.string(), "--port", "0"}, dir.path(),
                                   dir.path());
    int port = 0;
    // The same wait as after the kill: up to a minute, for a complete line with the port.
    for (int i = 0; i < 3000 && port == 0 && server.running(); ++i) {
        auto out = server.stdoutText();
        if (auto at = out.find("Port ");
            at != std::string::npos && out.find('\n', at) != std::string::npos)
            port = std::stoi(out.substr(at + 5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(port, 0);
    HttpTransportOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    // For "205;ymo205;..." first is 3 and second is 10, so 6 characters from position 4 are taken:
    // ymo205.
    o.user = line.substr(first + 1, second - first - 1);
    o.password = line.substr(second + 1, third - second - 1);
    HttpTransport t(o);
    // The login proves that the file holds the passwords the database accepts.
    EXPECT_NO_THROW(t.open());
    // Without --admin the admin routes do not exist.
    EXPECT_EQ(ymo::net::httpPost("http://127.0.0.1:" + std::to_string(port) + "/admin/inspect",
                                 "{}", "application/json")
                  .status,
              404);
    ::kill(server.pid(), SIGTERM);
    // SIGTERM has to lead to an orderly end with exit code 0 within 30 seconds.
    EXPECT_EQ(server.wait(std::chrono::seconds(30)), 0);
}

namespace {

// The receive timeout keeps a test from hanging if the server neither answers nor closes. The
// caller owns the descriptor and closes it.
int connectLoopback(int port) {
    return ymo::test::rawConnection(port, SO_RCVTIMEO, 15);
}

// Sends `request` and reads the answer until the server closes.
std::string exchange(int port, const std::string& request) {
    // A raw socket, so that requests can be sent which an HTTP client would not produce, such as
    // one with two lengths. MSG_NOSIGNAL is needed because the server may refuse and close while
    // the request is still being written; the SIGPIPE would otherwise end the test program.
    int fd = connectLoopback(port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    // Ends when the server closes (0) or on a timeout or error (-1); what came until then is
    // answered.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

}  // namespace

// Without an account a connection holds no worker and little memory: headers beyond
// their bounds are refused, a body that dawdles waits in the door (and is cut there),
// and meanwhile every installation is served.
TEST(CommServerTransport, TheDoorBoundsWhatAConnectionWithoutAnAccountHolds) {
    ymo::test::CommServerProcess p;
    // The blank line that ends a header is left off, so that each case can add its own lines. No
    // credentials are sent.
    const std::string start = "POST /datasnap/connect HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string manyLines = start;
    for (int i = 0; i < 100; ++i)
        manyLines += "X-Zeile-" + std::to_string(i) + ": a\r\n";
    struct Case {
        const char* name;
        std::string request;
        const char* status;
        const char* text;
    } cases[] = {
        {"a hundred header lines", manyLines + "\r\n", "HTTP/1.1 431", "zu viele Kopfzeilen"},
        {"a header of 20 KB", start + "X-Lang: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431", "Kopf der Anfrage ist zu groß"},
        {"a body without its length", start + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411",
         "Länge ihres Inhalts"},
        {"two lengths", start + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "HTTP/1.1 400",
         "Länge des Inhalts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = exchange(p.port(), c.request);
        // rfind from position 0 finds the text only at the very start, so the answer must begin
        // with this status.
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(c.text), std::string::npos) << answer.substr(0, 400);
    }

    // More dawdling bodies than the server ever had workers.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        int fd = connectLoopback(p.port());
        ASSERT_GE(fd, 0);
        // Announces 100 bytes and sends one, which leaves the server waiting for the other 99.
        const std::string head = start + "Content-Length: 100\r\n\r\n{";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    ymo::exchange::HttpTransportOptions o = p.options(2051);
    // If the slow bodies held the workers, the calls below would run into this short limit and
    // fail instead of hanging.
    o.transferTimeout = std::chrono::seconds(5);
    ymo::exchange::HttpTransport transport(o);
    ymo::exchange::RemoteServerMethods server(transport);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(server.LoginErlauben());
    // The door cuts each of them at its deadline with a word why.
    char buf[512] = {};
    // The connection opened first is read, and the call blocks until the server answers. One byte
    // of the buffer stays free, so the text remains terminated by zero.
    ssize_t n = ::recv(slow.front(), buf, sizeof buf - 1, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 408", 0), 0u) << buf;
    for (int fd : slow)
        ::close(fd);
    EXPECT_TRUE(server.LoginErlauben());
}
