// The member list's search over 500,000 persons: by surname prefix, phonetically
// and by pass number, through our database layer (prepare, execute, fetch every row
// into the list's dataset) and, side by side, the same SQL with the values written
// in, run by isql-fb, whose own "Elapsed time" per statement is the engine's time.
//
// The database is made once by make_members_db.sh beside this file and kept in the
// build folder (YMO_MEMBERS_DB names another file; YMO_MEMBERS_PERSONS another size).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/members/MitgliederSuche.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/db/Environment.h"

namespace fs = std::filesystem;
using namespace ymo;
using namespace ymo::client::members;

namespace {

fs::path datenbank() {
    if (const char* p = std::getenv("YMO_MEMBERS_DB"))
        return p;
    const char* personen = std::getenv("YMO_MEMBERS_PERSONS");
    return fs::path(YMO_BUILD_DIR) /
           (std::string("members_") + (personen ? personen : "500000") + ".fdb");
}

const fs::path& vorbereitet() {
    static const fs::path db = [] {
        db::prepareEmbeddedEnvironment();
        fs::path p = datenbank();
        if (!fs::exists(p)) {
            const char* personen = std::getenv("YMO_MEMBERS_PERSONS");
            std::string cmd = "bash '" YMO_SOURCE_DIR "/benchmarks/members/make_members_db.sh' '" +
                              p.string() + "' " + (personen ? personen : "500000");
            std::fprintf(stderr, "Erzeuge %s ...\n", p.string().c_str());
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "make_members_db.sh ist fehlgeschlagen\n");
                std::exit(1);
            }
        }
        return p;
    }();
    return db;
}

db::Connection& verbindung() {
    static db::Connection c(db::ConnectionParams::embedded(vorbereitet().string()));
    return c;
}

TMitgliederFilter filter(int fall) {
    TMitgliederFilter f;
    switch (fall) {
        case 0:  // surname prefix, typed with an umlaut
            f.Namen = "Mül";
            f.Option = TSuchOption::BeginntMit;
            break;
        case 1:  // phonetic: Meier, Meyer, Mayer, Maier, Mayr ...
            f.Namen = "Meier";
            f.Option = TSuchOption::Phonetisch;
            break;
        case 2:  // the start of a pass number
            f.Passnummer = "100255-000123";
            break;
    }
    return f;
}
const char* const kFallName[] = {"Namenspraefix", "Phonetisch", "Passnummer"};

TMitgliederAbfrage abfrage(int fall) {
    return BaueMitgliederAbfrage(filter(fall), client::ltDORV, 2024);
}

// The statement with its values written in, for isql-fb.
std::string mitWerten(const TMitgliederAbfrage& a) {
    std::string sql = MitgliederSql(a);
    for (const auto& [name, wert] : a.params) {
        std::string text = wert.asString(), lit = "'";
        for (char c : text)
            lit += c == '\'' ? std::string("''") : std::string(1, c);
        lit += "'";
        const std::string p = ":" + name;
        for (size_t pos; (pos = sql.find(p)) != std::string::npos;)
            sql.replace(pos, p.size(), lit);
    }
    return sql;
}

void BM_Suche_Schicht(benchmark::State& state) {
    const int fall = static_cast<int>(state.range(0));
    state.SetLabel(kFallName[fall]);
    db::Connection& c = verbindung();
    const TMitgliederAbfrage a = abfrage(fall);
    size_t zeilen = 0;
    for (auto _ : state) {
        // As the list does it: a new select text, parameters, open, all rows fetched.
        db::Dataset ds(c);
        ds.setSql(MitgliederSql(a));
        for (const auto& [n, v] : a.params)
            ds.setParam(n, v);
        ds.open();
        zeilen = ds.recordCount();
    }
    state.counters["Zeilen"] = static_cast<double>(zeilen);
}

// isql-fb runs the statement `kWiederholungen` times; each iteration reports the
// median of its own elapsed times (the first run, which warms the cache, is dropped).
void BM_Suche_Isql(benchmark::State& state) {
    constexpr int kWiederholungen = 11;
    const int fall = static_cast<int>(state.range(0));
    state.SetLabel(kFallName[fall]);
    vorbereitet();
    const fs::path skript =
        fs::temp_directory_path() / ("ymo-mbench-" + std::to_string(fall) + ".sql");
    {
        std::ofstream out(skript);
        out << "SET STATS ON;\nSET COUNT ON;\n";
        for (int i = 0; i < kWiederholungen; ++i)
            out << mitWerten(abfrage(fall)) << ";\n";
    }
    const std::regex elapsed(R"(Elapsed time\s*=\s*([0-9.]+) sec)");
    const std::regex records(R"(Records affected:\s*([0-9]+))");
    double zeilen = 0;
    for (auto _ : state) {
        const std::string cmd = "timeout 600 isql-fb -q -ch UTF8 -user SYSDBA -i '" +
                                skript.string() + "' '" + vorbereitet().string() + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string ausgabe;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            ausgabe.append(buf, n);
        pclose(p);
        std::vector<double> zeiten;
        for (std::sregex_iterator it(ausgabe.begin(), ausgabe.end(), elapsed), end; it != end; ++it)
            zeiten.push_back(std::stod((*it)[1]));
        std::smatch m;
        if (std::regex_search(ausgabe, m, records))
            zeilen = std::stod(m[1]);
        if (zeiten.size() < 2) {
            state.SkipWithError("isql-fb lieferte keine Zeiten");
            break;
        }
        zeiten.erase(zeiten.begin());
        std::sort(zeiten.begin(), zeiten.end());
        state.SetIterationTime(zeiten[zeiten.size() / 2]);
    }
    state.counters["Zeilen"] = zeilen;
    fs::remove(skript);
}

}  // namespace

BENCHMARK(BM_Suche_Schicht)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Suche_Isql)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    // "--sql": print the three statements as isql-fb runs them, nothing else.
    if (argc > 1 && std::string(argv[1]) == "--sql") {
        for (int fall = 0; fall < 3; ++fall)
            std::printf("-- %s\n%s;\n", kFallName[fall], mitWerten(abfrage(fall)).c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
