// The duplicate check of a new member over 500,000 persons, at the club level (the
// club's own members, present and past) and at the federation level (everybody):
// through our layer (the search as the duplicate dialog runs it, every hit fetched)
// and, side by side, the same select with the values written in, run by isql-fb.
//
// The database is the member benchmark's (benchmarks/members/make_members_db.sh), made
// once and kept in the build folder; YMO_MEMBERS_DB names another file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/newmember/Doubletten.h"
#include "platform/db/Connection.h"
#include "platform/db/Environment.h"
#include "platform/db/Statement.h"

namespace fs = std::filesystem;
using namespace ymo;
using namespace ymo::client::neumitglied;

namespace {

const fs::path& vorbereitet() {
    static const fs::path db = [] {
        db::prepareEmbeddedEnvironment();
        fs::path p = std::getenv("YMO_MEMBERS_DB") ? fs::path(std::getenv("YMO_MEMBERS_DB"))
                                                   : fs::path(YMO_BUILD_DIR) / "members_500000.fdb";
        if (!fs::exists(p)) {
            const std::string cmd = "bash '" YMO_SOURCE_DIR
                                    "/benchmarks/members/make_members_db.sh' '" +
                                    p.string() + "' 500000";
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

// A person of the database as the wizard would enter it again, and its club.
struct Fall {
    TDoublettenRec rec;
    int verein = 0;
};
const Fall& fall() {
    static const Fall f = [] {
        db::Statement q(
            verbindung(),
            "SELECT P.VORNAME, P.NAMEN, P.GEBURTSDATUM, P.GESCHLECHT, P.STRASSE, P.PLZ, "
            "P.ORT, M.VEREINID FROM PERSONEN P JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = "
            "P.PERSONID WHERE P.PERSONID = 123457");
        q.execute();
        q.fetch();
        Fall f;
        f.rec.Vorname = q.value(0).asString();
        f.rec.Namen = q.value(1).asString();
        f.rec.Geburtsdatum = q.value(2).asDate();
        f.rec.Geschlecht = q.value(3).asInt64() == 1;
        f.rec.Strasse = q.value(4).asString();
        f.rec.PLZ = q.value(5).asString();
        f.rec.Ort = q.value(6).asString();
        f.verein = static_cast<int>(q.value(7).asInt64());
        q.close();
        return f;
    }();
    return f;
}

const char* const kEbene[] = {"Verein", "Verband"};
// Each search in its own transaction, as the dialog runs it, or all in one, as isql-fb
// runs a script without COMMIT.
const char* const kTransaktion[] = {", je Suche eine Transaktion", ", eine Transaktion"};

std::string lit(const std::string& s) {
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

std::string isqlSql(int ebene) {
    const Fall& f = fall();
    const std::string args = lit(f.rec.Namen) + ", " + lit(f.rec.Vorname) + ", " +
                             lit(f.rec.Geburtsdatum.toIso()) + ", " +
                             (f.rec.Geschlecht ? "1" : "0") + ", " + lit(f.rec.PLZ);
    const std::string spalten =
        "SELECT DISTINCT PERSONID, NAMEN, VORNAME, GEBURTSDATUM, GESCHLECHT, STRASSE, PLZ, ORT, "
        "VEREINNR, VEREINNAME FROM ";
    return ebene == 0
               ? spalten + "DOUBLETTEN_VEREIN(" + args + ", " + std::to_string(f.verein) + ")"
               : spalten + "DOUBLETTEN_DLG_ERW2(" + args + ")";
}

void BM_Doubletten_Schicht(benchmark::State& state) {
    const int ebene = static_cast<int>(state.range(0));
    state.SetLabel(std::string(kEbene[ebene]) + kTransaktion[state.range(1)]);
    TDoublettenSuche s(verbindung(), ebene == 0 ? client::ltVerein : client::ltDORV);
    s.setVereinID(fall().verein);
    size_t zeilen = 0;
    std::optional<db::Transaction> eine;
    if (state.range(1) == 1)
        eine.emplace(verbindung(), db::TransactionOptions{.readOnly = true});
    for (auto _ : state)
        zeilen = s.suche(fall().rec).size();
    state.counters["Zeilen"] = static_cast<double>(zeilen);
}

// isql-fb's own "Elapsed time" has a resolution of a millisecond, about the time of
// one search; so the engine's time per search is taken as the difference between a
// script with one search and one with kMehr more, each timed whole.
double isqlLauf(const fs::path& skript) {
    const std::string cmd = "timeout 600 isql-fb -q -ch UTF8 -user SYSDBA -i '" +
                            skript.string() + "' '" + vorbereitet().string() +
                            "' > /dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Doubletten_Isql(benchmark::State& state) {
    constexpr int kMehr = 400;
    const int ebene = static_cast<int>(state.range(0));
    state.SetLabel(std::string(kEbene[ebene]) + kTransaktion[state.range(1)]);
    const std::string ende = state.range(1) == 0 ? ";\nCOMMIT;\n" : ";\n";
    const fs::path einer =
        fs::temp_directory_path() / ("ymo-dbench-1-" + std::to_string(ebene) + ".sql");
    const fs::path viele =
        fs::temp_directory_path() / ("ymo-dbench-n-" + std::to_string(ebene) + ".sql");
    {
        std::ofstream a(einer), b(viele);
        a << isqlSql(ebene) << ende;
        for (int i = 0; i <= kMehr; ++i)
            b << isqlSql(ebene) << ende;
    }
    for (auto _ : state) {
        const double t1 = isqlLauf(einer), tn = isqlLauf(viele);
        if (t1 < 0 || tn < 0) {
            state.SkipWithError("isql-fb ist fehlgeschlagen");
            break;
        }
        state.SetIterationTime(std::max(0.0, (tn - t1) / kMehr));
    }
    fs::remove(einer);
    fs::remove(viele);
}

}  // namespace

BENCHMARK(BM_Doubletten_Schicht)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Doubletten_Isql)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

BENCHMARK_MAIN();
