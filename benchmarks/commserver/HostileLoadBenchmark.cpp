// A real YmoCommServer on 127.0.0.1 under what a hostile client sends, each case
// bounded in count and time:
//  - a table text whose one cell is nested 100,000 arrays deep (and a request body
//    nested as deep): refused, the server keeps serving;
//  - four 100 MB bodies at once without an account: the server's peak memory must
//    grow by less than 100 MB (counter rss_growth_mb);
//  - 60 connections that send their header a byte every half second while a normal
//    client calls the server: each of its calls must be answered within a second
//    (counter slowest_call_ms), and the slow connections are cut by the header
//    deadline (counter cut).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/db/JsonRows.h"
#include "tests/standins/commserver/CommServerHarness.h"

using nlohmann::json;
using ymo::test::CommServerProcess;

namespace {

CommServerProcess& server() {
    static CommServerProcess p;
    return p;
}

// VmRSS or VmHWM of the server process, in kB.
long memoryKb(const char* key) {
    std::ifstream in("/proc/" + std::to_string(server().process().pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

ymo::net::HttpResponse callAs(int lizenzId, const std::string& path, const std::string& body) {
    ymo::net::HttpOptions auth;
    auth.user = "ymo" + std::to_string(lizenzId);
    auth.password = server().password(lizenzId);
    return ymo::net::httpPost(server().url(path), body, "application/json", auth);
}

void BM_NestedTableText(benchmark::State& state) {
    const int depth = 100000;
    std::string nested = std::string(depth, '[') + std::string(depth, ']');
    std::string text = R"({"fields":[{"name":"A","type":"INTEGER"}],"rows":[[)" + nested + "]]}";
    int pid = json::parse(
        callAs(2051, "/datasnap/rest/TdmServerMethodsPostfach/CreateNewPostfachPaketInDB",
               json{{"_parameters", {2051, 0, ""}}}.dump())
            .body)["result"][0];
    long status = 0, bodyStatus = 0;
    size_t errorLength = 0;
    for (auto _ : state) {
        auto r =
            callAs(2051, "/datasnap/rest/TdmServerMethodsPostfach/SaveTableInPostfachPaketTabellen",
                   json{{"_parameters", {pid, "PERSONEN", text}}}.dump());
        status = r.status;
        errorLength = r.body.size();
        // The request body itself nested as deep.
        bodyStatus = callAs(2051, "/datasnap/rest/TdmServerMethodsYMO/GetCurrentTransferID",
                            "{\"_parameters\":" + nested + "}")
                         .status;
    }
    bool alive = callAs(2051, "/datasnap/connect", "").ok();
    state.counters["status"] = static_cast<double>(status);
    state.counters["body_status"] = static_cast<double>(bodyStatus);
    state.counters["error_bytes"] = static_cast<double>(errorLength);
    state.counters["alive"] = alive ? 1 : 0;
    if (status != 400 || bodyStatus != 400 || !alive)
        state.SkipWithError("tief verschachtelte Tabelle nicht sauber abgewiesen");
}

void BM_LargeBodiesWithoutAccount(benchmark::State& state) {
    const size_t size = 100u * 1024 * 1024;
    const int clients = 4;
    long before = memoryKb("VmRSS:");
    long sentMb = 0;
    for (auto _ : state) {
        std::vector<std::thread> t;
        std::atomic<long> sent{0};
        for (int i = 0; i < clients; ++i)
            t.emplace_back([&] {
                int fd = connectTo(server().port());
                if (fd < 0)
                    return;
                std::string head =
                    "POST /datasnap/rest/TdmServerMethodsYMO/GetCurrentTransferID HTTP/1.1\r\n"
                    "Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(size) + "\r\n\r\n";
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                std::string chunk(1 << 20, 'x');
                for (size_t done = 0; done < size; done += chunk.size()) {
                    ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;  // the server closed: the refusal came
                    sent += n;
                }
                ::close(fd);
            });
        for (auto& x : t)
            x.join();
        sentMb = sent / (1024 * 1024);
    }
    long growth = (memoryKb("VmHWM:") - before) / 1024;
    state.counters["rss_growth_mb"] = static_cast<double>(growth);
    state.counters["sent_mb"] = static_cast<double>(sentMb);
    if (growth >= 100)
        state.SkipWithError("der Speicher wuchs um 100 MB oder mehr");
}

void BM_SlowConnectionsBesideANormalClient(benchmark::State& state) {
    const int slow = 60;
    double slowestMs = 0;
    int calls = 0, cut = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> cutCount{0};
        std::vector<std::thread> t;
        for (int i = 0; i < slow; ++i)
            t.emplace_back([&] {
                int fd = connectTo(server().port());
                if (fd < 0)
                    return;
                const std::string head =
                    "POST /datasnap/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langsam: " +
                    std::string(200, 'a');
                for (size_t k = 0; !stop && k < head.size(); ++k) {
                    if (::send(fd, &head[k], 1, MSG_NOSIGNAL) <= 0) {
                        ++cutCount;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
                ::close(fd);
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // all 60 are open
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            auto t0 = std::chrono::steady_clock::now();
            auto r = callAs(2051, "/datasnap/rest/TdmServerMethodsYMO/GetCurrentTransferID",
                            R"({"_parameters":[]})");
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            if (!r.ok())
                ms = 1e9;
            slowestMs = std::max(slowestMs, ms);
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        stop = true;
        for (auto& x : t)
            x.join();
        cut = cutCount;
    }
    state.counters["slowest_call_ms"] = slowestMs;
    state.counters["calls"] = calls;
    state.counters["cut"] = cut;
    if (slowestMs >= 1000)
        state.SkipWithError("ein normaler Aufruf dauerte eine Sekunde oder länger");
}

}  // namespace

BENCHMARK(BM_NestedTableText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBodiesWithoutAccount)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowConnectionsBesideANormalClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
