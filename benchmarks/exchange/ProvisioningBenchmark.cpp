// Provisioning a district installation of 20,000 persons (each with a membership, a
// pass and a contact) from a real YmoCommServer on 127.0.0.1, end to end: the new
// database from the schema script, every table fetched and merged, the generators.
// Beside it the database layer's raw insert rate: the same rows inserted into a
// database of the client schema with one prepared statement per table in one
// transaction. Both report rows per second; the goal is provisioning at a third of
// the raw rate or better.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "client/core/SchemaScript.h"
#include "platform/db/Statement.h"
#include "standins/commserver/CommSchema.h"
#include "standins/commserver/CommStore.h"
#include "standins/commserver/DemoSeed.h"
#include "tests/client/exchange/ProvisioningFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace fs = std::filesystem;
namespace db = ymo::db;

namespace {

constexpr int kPersons = 20000;
// The clubs 2061 and 2062 in insertScopeRows and the master rows of the raw insert benchmark are
// written out as literals and have to change together with this number.
constexpr int kDistrict = 206;  // the demo federation's district with clubs 2061 and 2062

// The district's persons with their rows, as the federation office holds them.
// Keys lie in a range of their own, apart from the demo federation's.
long long insertScopeRows(db::Connection& c) {
    // Counted along with the inserts, four per person, so 20,000 persons return 80,000.
    long long rows = 0;
    db::inTransaction(c, [&] {
        // Parameter names differ between the statements: here :V is the first name and :VE the
        // club, while in the membership and pass statements :V is the club.
        db::Statement person(
            c,
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, "
            "PLZ, ORT, ERSTVEREINID, UEBERTRAGEN, TRANSFERID) VALUES (:I, :N, :V, :S, :G, "
            "'Am Schießstand 1', '99999', 'Musterort', :VE, 0, 1001)");
        db::Statement member(
            c,
            "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID, "
            "EINTRITTVEREIN, INTERESSEN, UEBERTRAGEN, TRANSFERID) VALUES (:I, :V, :P, 0, :E, 0, "
            "0, 1001)");
        db::Statement pass(c,
                           "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, "
                           "VORNAME, GEBURTSDATUM, PASSNUMMER, PASSSTATUS, UEBERTRAGEN, "
                           "TRANSFERID) VALUES (:I, :P, :V, :N, :VN, :G, :NR, 1, 0, 1001)");
        db::Statement contact(c,
                              "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, "
                              "UEBERTRAGEN, TRANSFERID) VALUES (:I, :P, 1, :K, 0, 1001)");
        for (int i = 0; i < kPersons; ++i) {
            // The four tables take their keys from ranges a billion apart (20, 21, 22 and 23
            // billion), so the same i gives each table a key of its own.
            const long long pid = 20000000000LL + i;
            // Even numbers go to club 2061 and odd ones to 2062, 10,000 persons each.
            const int club = i % 2 ? 2062 : 2061;
            const std::string name = "Mitglied-" + std::to_string(i);
            // Days stop at 28, so every combination is a valid date, February included. Person
            // 19999 is born on 1989-08-08: 19999 % 70 = 49, and both 19999 % 12 and 19999 % 28 are
            // 7.
            const db::Date born{1940 + i % 70, 1 + i % 12, 1 + i % 28};
            person.set("I", pid);
            person.set("N", name);
            person.set("V", "Anna");
            person.set("S", i % 2);
            person.set("G", born);
            person.set("VE", club);
            person.execute();
            member.set("I", 21000000000LL + i);
            member.set("V", club);
            member.set("P", pid);
            member.set("E", db::Date{2000 + i % 25, 1, 1});
            member.execute();
            pass.set("I", 22000000000LL + i);
            pass.set("P", pid);
            pass.set("V", club);
            pass.set("N", name);
            pass.set("VN", "Anna");
            pass.set("G", born);
            // Runs from 20601000 to 20620999, so each pass number is unique and starts with the
            // district.
            pass.set("NR", std::to_string(kDistrict * 100000LL + 1000 + i));
            pass.execute();
            contact.set("I", 23000000000LL + i);
            contact.set("P", pid);
            contact.set("K", "mitglied" + std::to_string(i) + "@example.org");
            contact.execute();
            rows += 4;
        }
    });
    return rows;
}

// Fills the server's database file directly and only then starts the server on it, which spares
// sending the rows through the server. Members are destroyed in reverse order, so the process goes
// before the directory that holds its database.
struct Server {
    ymo::test::TempDir dir;
    std::unique_ptr<ymo::test::ChildProcess> process;
    int port = 0;
    std::string password;

    Server() {
        ymo::db::prepareEmbeddedEnvironment();
        fs::create_directories(dir / "data");
        const fs::path file = dir / "data/YmoCommServer.fdb";
        // Copies a ready template database of the server's schema, so the seeding below starts
        // from existing tables.
        fs::copy_file(ymo::testsupport::templateDatabase(ymo::commserver::CommSchemaScript()),
                      file);
        {
            // The block ends the store's use of the file before the server process opens it.
            ymo::commserver::CommStore store(db::ConnectionParams::embedded(file.string()));
            // Seeding returns the accounts with their passwords; only the one of the district to
            // be provisioned is kept.
            for (const auto& a : ymo::commserver::SeedDemoFederation(store))
                if (a.installation.lizenzId == kDistrict)
                    password = a.password;
            store.withConnection([](db::Connection& c) { insertScopeRows(c); });
        }
        process = std::make_unique<ymo::test::ChildProcess>(
            fs::path(YMO_BUILD_DIR) / "bin/YmoCommServer",
            std::vector<std::string>{"--data", (dir / "data").string(), "--port", "0"}, dir.path(),
            dir.path());
        // Waits up to five minutes (6000 x 50 ms) but gives up at once if the process ends. The
        // newline test keeps a half-written port number from being parsed.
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
    }
    // Waiting for the process to end matters because the temporary directory is destroyed right
    // after it.
    ~Server() {
        ::kill(process->pid(), SIGTERM);
        process->wait(std::chrono::seconds(30));
    }
};

// Counts the whole tables and not just the generated key ranges, so person rows that came from the
// demo federation are included.
long long rowsOf(const fs::path& file) {
    db::Connection c(db::ConnectionParams::embedded(file.string()));
    long long n = 0;
    for (const char* t : {"PERSONEN", "MITGLIEDSCHAFTEN", "PASSDATEN", "KONTAKTE"})
        n += c.scalar(std::string("SELECT COUNT(*) FROM ") + t).asInt64();
    return n;
}

// Each iteration provisions into a new, empty folder, while the server and its data are shared by
// all of them. Folder set-up and row counting are kept out of the timing.
void BM_Provisioning_District20000(benchmark::State& state) {
    static Server server;
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ymo::test::TempDir dir;
        ymo::test::ProvisioningFolder f(dir.path(), server.port, kDistrict, server.password);
        std::vector<std::string> log, notices;
        auto comm = f.comm(log, notices);
        state.ResumeTiming();
        if (!comm->CreateErstausstattung(kDistrict, "", 0, [] { return true; }))
            state.SkipWithError("Die Erstausstattung ist fehlgeschlagen.");
        state.PauseTiming();
        // Gives up the provisioning object before rowsOf opens the same database file through a
        // connection of its own.
        comm.reset();
        rows = rowsOf(f.database(kDistrict));
        // The timer has to be running when the loop checks for its next iteration.
        state.ResumeTiming();
    }
    // The count of the last iteration stands for each one, since all of them fetch the same data.
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["person_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Provisioning_District20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The same rows straight into a database of the client schema.
void BM_RawInsert_SameRows(benchmark::State& state) {
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ymo::testsupport::TempDatabase database(ymo::client::SchemaScript());
        // Declared after the database, so the connection is closed before the temporary database
        // is removed.
        db::Connection c(database.params());
        c.open();
        // The master rows the persons refer to.
        c.execute("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'M')");
        // District, then clubs follow in this order because each row names the one above it: club
        // 2061 refers to 206, and 206 to 2.
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (2, 2, 'B', 1950, 1950)");
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (206, 2, 206, 'G', 1950, 1950)");
        for (int v : {2061, 2062})
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (:V, 206, :V, 'V', 1960, 1960, '1960-01-01')",
                {{"V", v}});
        state.ResumeTiming();
        // The timed part includes preparing the four statements and the commit, not just the
        // inserts.
        rows = insertScopeRows(c);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
// Same iteration count and real time as the provisioning benchmark, so the two rates can be
// compared directly.
BENCHMARK(BM_RawInsert_SameRows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
