// A real YmoCommServer on 127.0.0.1 under what a hostile client sends, each case
// bounded in count and time:
//  - a table text whose one cell is nested 100,000 arrays deep (and a request body
//    nested as deep): refused, the server keeps serving;
//  - four 100 MB bodies at once without an account: the server's peak memory must
//    grow by less than 100 MB (counter rss_growth_mb);
//  - 60 connections that send their header a byte every half second while a normal
//    client calls the server: each of its calls must be answered within a second
//    (counter slowest_call_ms), and the slow connections are cut by the header
//    deadline (counter cut);
//  - wrong passwords of known and unknown users are answered in the same time
//    (counters known_ms, unknown_ms);
//  - 64 threads of wrong passwords beside a normal client: its 95th percentile must
//    stay below 0.5 s (counters p50_ms, p95_ms);
//  - 150 connections that send a complete header and then their body a byte every
//    5 s beside a normal client: its 95th percentile below 1 s, no call failing;
//  - four connections that send header lines without end: the server's memory must
//    grow by less than 100 MB;
//  - four 120 MB uploads of an installation beside a small client: the small
//    client's 95th percentile (p95_ms) and the uploads' time (upload_s).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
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
    return ymo::test::rawConnection(port, SO_SNDTIMEO, 2);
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

// A normal client's calls (the current transfer ID, as every transfer asks) while
// `load` runs: milliseconds per call, a failed call counted as 1e9.
std::vector<double> normalCalls(CommServerProcess& p, int lizenzId, std::chrono::seconds span) {
    std::vector<double> ms;
    ymo::net::HttpOptions auth;
    auth.user = "ymo" + std::to_string(lizenzId);
    auth.password = p.password(lizenzId);
    auth.timeout = std::chrono::seconds(30);
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        auto t0 = std::chrono::steady_clock::now();
        double took = 1e9;
        try {
            auto r =
                ymo::net::httpPost(p.url("/datasnap/rest/TdmServerMethodsYMO/GetCurrentTransferID"),
                                   R"({"_parameters":[]})", "application/json", auth);
            if (r.ok())
                took =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        } catch (const std::exception&) {
        }
        ms.push_back(took);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ms;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

int failed(const std::vector<double>& v) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [](double x) { return x >= 1e9; }));
}

// The largest resident memory of the server while `work` runs, less that before, in MB.
template <class F>
long memoryGrowthMb(F&& work) {
    long before = memoryKb("VmRSS:"), most = before;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            most = std::max(most, memoryKb("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    work();
    done = true;
    sampler.join();
    return (most - before) / 1024;
}

void BM_LoginTimesOfKnownAndUnknownUsers(benchmark::State& state) {
    // A server of its own: the failures here must not count against the others.
    CommServerProcess p;
    auto time = [&](const std::string& user) {
        ymo::net::HttpOptions auth;
        auth.user = user;
        auth.password = "falsch";
        auto t0 = std::chrono::steady_clock::now();
        auto r = ymo::net::httpPost(p.url("/datasnap/connect"), "{}", "application/json", auth);
        (void)r;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    double known = 0, unknown = 0;
    for (auto _ : state) {
        // Two of each: the throttle starts after five failures of an address.
        known = (time("ymo1051") + time("ymo1052")) / 2;
        unknown = (time("niemand1") + time("niemand2")) / 2;
    }
    state.counters["known_ms"] = known;
    state.counters["unknown_ms"] = unknown;
    if (known > 2 * unknown + 5 || unknown > 2 * known + 5)
        state.SkipWithError(
            "bekannte und unbekannte Benutzer werden verschieden schnell abgewiesen");
}

void BM_WrongPasswordFloodBesideANormalClient(benchmark::State& state) {
    const int threads = 64;
    std::vector<double> ms;
    std::atomic<long> attempts{0}, throttled{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> t;
        for (int i = 0; i < threads; ++i)
            t.emplace_back([&, i] {
                ymo::net::HttpOptions auth;
                // Known names and invented ones.
                auth.user = i % 2 ? "ymo1051" : "angreifer" + std::to_string(i);
                auth.password = "falsch" + std::to_string(i);
                while (!stop) {
                    try {
                        auto r = ymo::net::httpPost(server().url("/datasnap/connect"), "{}",
                                                    "application/json", auth);
                        ++attempts;
                        throttled += r.status == 429;
                    } catch (const std::exception&) {
                    }
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ms = normalCalls(server(), 2051, std::chrono::seconds(15));
        stop = true;
        for (auto& x : t)
            x.join();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["calls"] = static_cast<double>(ms.size());
    state.counters["failed"] = failed(ms);
    state.counters["attempts"] = static_cast<double>(attempts);
    state.counters["throttled"] = static_cast<double>(throttled);
    if (percentile(ms, 0.95) >= 500 || failed(ms) > 0)
        state.SkipWithError("falsche Passwörter bremsen einen normalen Client");
}

void BM_SlowBodiesBesideANormalClient(benchmark::State& state) {
    const int slow = 150;
    std::vector<double> ms;
    std::atomic<int> cut{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> t;
        for (int i = 0; i < slow; ++i)
            t.emplace_back([&] {
                int fd = connectTo(server().port());
                if (fd < 0)
                    return;
                const std::string head =
                    "POST /datasnap/rest/TdmServerMethodsYMO/GetCurrentTransferID HTTP/1.1\r\n"
                    "Host: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 1000\r\n\r\n";
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                for (int k = 0; !stop && k < 1000; ++k) {
                    if (::send(fd, "x", 1, MSG_NOSIGNAL) <= 0) {
                        ++cut;
                        break;
                    }
                    for (int w = 0; !stop && w < 50; ++w)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                ::close(fd);
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ms = normalCalls(server(), 2051, std::chrono::seconds(20));
        stop = true;
        for (auto& x : t)
            x.join();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["calls"] = static_cast<double>(ms.size());
    state.counters["failed"] = failed(ms);
    state.counters["cut"] = cut.load();
    if (percentile(ms, 0.95) >= 1000 || failed(ms) > 0)
        state.SkipWithError("langsame Anfragen halten einen normalen Client auf");
}

void BM_HeaderFloods(benchmark::State& state) {
    const int floods = 4;
    long growth = 0;
    std::atomic<long> sentMb{0};
    for (auto _ : state) {
        growth = memoryGrowthMb([&] {
            std::vector<std::thread> t;
            for (int i = 0; i < floods; ++i)
                t.emplace_back([&] {
                    int fd = connectTo(server().port());
                    if (fd < 0)
                        return;
                    std::string head = "POST /datasnap/connect HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                    const std::string line = "X-Flut: " + std::string(8000, 'a') + "\r\n";
                    std::string block;
                    for (int k = 0; k < 128; ++k)
                        block += line;
                    long sent = 0;
                    while (sent < 300L * 1024 * 1024) {
                        ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                        if (n <= 0)
                            break;  // cut
                        sent += n;
                    }
                    sentMb += sent / (1024 * 1024);
                    ::close(fd);
                });
            for (auto& x : t)
                x.join();
        });
    }
    state.counters["rss_growth_mb"] = static_cast<double>(growth);
    state.counters["sent_mb"] = static_cast<double>(sentMb);
    if (growth >= 100)
        state.SkipWithError("Kopfzeilen ohne Ende ließen den Speicher um 100 MB oder mehr wachsen");
}

void BM_LargeUploadsBesideASmallClient(benchmark::State& state) {
    const int uploads = 4;
    const size_t size = 120u * 1024 * 1024;
    // One table text of about 120 MB: rows of one long text each.
    std::string text = R"({"fields":[{"name":"A","type":"VARCHAR","length":32000}],"rows":[)";
    const std::string cell = "[\"" + std::string(30000, 'x') + "\"]";
    while (text.size() < size)
        text += (text.back() == '[' ? "" : ",") + cell;
    text += "]}";
    std::vector<double> ms;
    double uploadS = 0;
    std::atomic<int> stored{0};
    long growth = 0;
    for (auto _ : state) {
        growth = memoryGrowthMb([&] {
            std::atomic<bool> done{false};
            std::vector<std::thread> t;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < uploads; ++i)
                t.emplace_back([&] {
                    ymo::net::HttpOptions auth;
                    auth.user = "ymo2051";
                    auth.password = server().password(2051);
                    auth.timeout = std::chrono::minutes(10);
                    try {
                        int pid = json::parse(callAs(2051,
                                                     "/datasnap/rest/TdmServerMethodsPostfach/"
                                                     "CreateNewPostfachPaketInDB",
                                                     json{{"_parameters", {2051, 0, ""}}}.dump())
                                                  .body)["result"][0];
                        auto r = ymo::net::httpPost(
                            server().url("/datasnap/rest/TdmServerMethodsPostfach/"
                                         "SaveTableInPostfachPaketTabellen"),
                            json{{"_parameters", {pid, "PERSONEN", text}}}.dump(),
                            "application/json", auth);
                        stored += r.ok();
                    } catch (const std::exception&) {
                    }
                });
            std::thread small([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                while (!done) {
                    auto part = normalCalls(server(), 1051, std::chrono::seconds(2));
                    ms.insert(ms.end(), part.begin(), part.end());
                }
            });
            for (auto& x : t)
                x.join();
            uploadS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            done = true;
            small.join();
        });
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["calls"] = static_cast<double>(ms.size());
    state.counters["failed"] = failed(ms);
    state.counters["upload_s"] = uploadS;
    state.counters["stored"] = stored.load();
    state.counters["rss_growth_mb"] = static_cast<double>(growth);
    if (stored != uploads || failed(ms) > 0)
        state.SkipWithError("Hochladen oder kleine Aufrufe scheiterten");
}

}  // namespace

BENCHMARK(BM_NestedTableText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBodiesWithoutAccount)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowConnectionsBesideANormalClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginTimesOfKnownAndUnknownUsers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowBodiesBesideANormalClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderFloods)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeUploadsBesideASmallClient)->Iterations(1)->Unit(benchmark::kMillisecond);
// Last: its failures leave the address throttled for a while.
BENCHMARK(BM_WrongPasswordFloodBesideANormalClient)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
