// 100,000 person rows as one table text: encoded from a memory table, sent to a
// real YmoCommServer on 127.0.0.1 (which checks and stores it), fetched back by the
// receiving district and loaded into a memory table. Rows per second stand beside
// the database layer's insert rate of benchmarks/db; the peak memory growth is
// reported as a multiple of the text's size.
//
// The server creates its database on the first run (about a minute); it is kept in
// <temp>/ymo-exchange-bench for later runs.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/RemoteServerMethods.h"
#include "platform/db/Dataset.h"
#include "platform/net/Net.h"
#include "tests/support/ChildProcess.h"

namespace fs = std::filesystem;
namespace db = ymo::db;
using namespace ymo::exchange;

namespace {

constexpr int kRows = 100000;

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Server {
    fs::path dir = fs::temp_directory_path() / "ymo-exchange-bench";
    std::unique_ptr<ymo::test::ChildProcess> process;
    int port = 0;
    std::map<int, std::string> passwords;

    Server() {
        fs::create_directories(dir / "data");
        process = std::make_unique<ymo::test::ChildProcess>(
            fs::path(YMO_BUILD_DIR) / "bin/YmoCommServer",
            std::vector<std::string>{"--data", (dir / "data").string(), "--port", "0", "--admin"},
            dir, dir);
        for (int i = 0; i < 6000 && port == 0 && process->running(); ++i) {
            auto out = process->stdoutText();
            if (auto p = out.find("Port ");
                p != std::string::npos && out.find('\n', p) != std::string::npos)
                port = std::stoi(out.substr(p + 5));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (port == 0)
            throw std::runtime_error("YmoCommServer startet nicht: " + process->stderrText());
        auto url = "http://127.0.0.1:" + std::to_string(port);
        auto seeded = ymo::net::httpPost(url + "/admin/seed", "{}", "application/json");
        if (seeded.ok()) {
            for (const auto& a : nlohmann::json::parse(seeded.body))
                passwords[a["lizenzId"]] = a["password"];
        } else {
            // Seeded by an earlier run: give the two installations new passwords.
            for (auto [id, g] : std::vector<std::pair<int, int>>{{2051, 205}, {205, 205}}) {
                nlohmann::json b{{"lizenzId", id},
                                 {"vereinId", id == 2051 ? 2051 : 0},
                                 {"gauId", g},
                                 {"bezirkId", 2},
                                 {"orgNr", id},
                                 {"user", "ymo" + std::to_string(id)},
                                 {"password", "bench" + std::to_string(id)}};
                ymo::net::httpPost(url + "/admin/account", b.dump(), "application/json");
                passwords[id] = "bench" + std::to_string(id);
            }
        }
    }
    ~Server() {
        ::kill(process->pid(), SIGTERM);
        process->wait(std::chrono::seconds(30));
    }
    HttpTransportOptions options(int lizenzId) {
        HttpTransportOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        o.user = "ymo" + std::to_string(lizenzId);
        o.password = passwords.at(lizenzId);
        return o;
    }
};

void fillPersons(db::Dataset& mem) {
    std::vector<db::FieldDef> defs{{"PERSONID", "", "", db::FieldType::BigInt},
                                   {"NAMEN", "", "", db::FieldType::VarChar, 0, 50},
                                   {"VORNAME", "", "", db::FieldType::VarChar, 0, 50},
                                   {"GEBURTSDATUM", "", "", db::FieldType::Date},
                                   {"BEITRAG", "", "", db::FieldType::Numeric, 2},
                                   {"GEAENDERTAM", "", "", db::FieldType::Timestamp},
                                   {"GEAENDERTVON", "", "", db::FieldType::VarChar, 0, 50}};
    std::vector<std::vector<db::Value>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({7000000000LL + i, "Müßig-Öztürk " + std::to_string(i), "Anna",
                        db::Date::fromFirebirdDays(40000 + i % 20000),
                        db::Decimal(1230 + i % 500, 2),
                        db::Timestamp{{2026, 12, 17}, {8, 15, 30, i % 10000}}, "SG Weinberg"});
    mem.load(std::move(defs), std::move(rows));
}

void BM_ExchangeTableRoundTrip(benchmark::State& state) {
    static Server server;
    HttpTransport clubT(server.options(2051)), gauT(server.options(205));
    RemoteServerMethods club(clubT), gau(gauT);
    db::Dataset persons;
    fillPersons(persons);
    long before = peakRssKb();
    size_t textSize = 0;
    for (auto _ : state) {
        std::string text = DataSetToJSON(persons);
        textSize = text.size();
        int pid = club.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
        if (club.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", text) != GetMD5Hex(text))
            state.SkipWithError("Prüfsumme weicht ab");
        club.SetPaketEmpfaenger(pid, 2051, PostfachPaketTypHoeher);
        std::string received;
        std::string sum = gau.SendPostfachTabelleToClient(pid, "PERSONEN", received);
        db::Dataset back;
        if (sum != GetMD5Hex(received) || !JSONToMemTable(received, back) ||
            back.recordCount() != kRows)
            state.SkipWithError("Tabelle kam nicht vollständig zurück");
        gau.SetPostfachPaketeAbgeholt(pid, 205);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["text_MB"] = static_cast<double>(textSize) / 1e6;
    state.counters["peak_growth_x_text"] =
        static_cast<double>(peakRssKb() - before) * 1024.0 / static_cast<double>(textSize);
}
BENCHMARK(BM_ExchangeTableRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
