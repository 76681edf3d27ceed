// 100,000 rows inserted in one transaction with one prepared statement, read back,
// and sent through JSON and back; the same inserts and reads written directly
// against the Firebird client library show what the layer costs, and isql-fb
// running the same inserts as a script shows the other end.

#include <benchmark/benchmark.h>
#include <ibase.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/db/Environment.h"
#include "platform/db/JsonRows.h"
#include "platform/db/Statement.h"

namespace fs = std::filesystem;
using namespace ymo::db;

namespace {

constexpr int kRows = 100000;
constexpr const char* kCreate =
    "CREATE TABLE BENCH (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(50), BETRAG NUMERIC(15,2), "
    "DATUM DATE)";
constexpr const char* kInsertNamed =
    "INSERT INTO BENCH (ID, NAME, BETRAG, DATUM) VALUES (:ID, :NAME, :BETRAG, :DATUM)";
constexpr const char* kInsertPositional =
    "INSERT INTO BENCH (ID, NAME, BETRAG, DATUM) VALUES (?, ?, ?, ?)";
constexpr const char* kSelect = "SELECT ID, NAME, BETRAG, DATUM FROM BENCH";

std::string nameOf(int i) {
    return "Mitglied Nr. " + std::to_string(i) + " Müller";
}
Date dateOf(int i) {
    return Date::fromFirebirdDays(20000 + i % 30000);
}

// One temporary folder for the run, with an empty template and a filled database.
struct Files {
    fs::path dir;
    fs::path emptyTemplate;
    fs::path filled;
    fs::path script;

    Files() {
        prepareEmbeddedEnvironment();
        std::string pattern = (fs::temp_directory_path() / "ymo-dbbench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        emptyTemplate = dir / "EMPTY.FDB";
        Connection c(ConnectionParams::embedded(emptyTemplate.string()));
        c.createDatabase();
        c.execute(kCreate);
        c.close();
        filled = fresh("FILLED.FDB");
        Connection f(ConnectionParams::embedded(filled.string()));
        inTransaction(f, [&] {
            Statement ins(f, kInsertNamed);
            for (int i = 0; i < kRows; ++i) {
                ins.set(size_t{0}, i);
                ins.set(size_t{1}, nameOf(i));
                ins.set(size_t{2}, Decimal(i * 7 + 5, 2));
                ins.set(size_t{3}, dateOf(i));
                ins.execute();
            }
        });
        script = dir / "insert.sql";
        std::ofstream out(script);
        for (int i = 0; i < kRows; ++i)
            out << "INSERT INTO BENCH (ID, NAME, BETRAG, DATUM) VALUES (" << i << ", '" << nameOf(i)
                << "', " << Decimal(i * 7 + 5, 2).toString() << ", '" << dateOf(i).toIso()
                << "');\n";
        out << "COMMIT;\n";
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path fresh(const std::string& name) const {
        fs::path p = dir / name;
        fs::remove(p);
        fs::copy_file(emptyTemplate, p);
        return p;
    }
};

Files& files() {
    static Files f;
    return f;
}

void check(const ISC_STATUS* st) {
    if (st[0] == 1 && st[1])
        checkStatus(st, "Benchmark");
}

// ---- insert ---------------------------------------------------------------------

void BM_Insert_Layer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::path db = files().fresh("L.FDB");
        Connection c(ConnectionParams::embedded(db.string()));
        c.open();
        state.ResumeTiming();
        inTransaction(c, [&] {
            Statement ins(c, kInsertNamed);
            for (int i = 0; i < kRows; ++i) {
                ins.set(size_t{0}, i);
                ins.set(size_t{1}, nameOf(i));
                ins.set(size_t{2}, Decimal(i * 7 + 5, 2));
                ins.set(size_t{3}, dateOf(i));
                ins.execute();
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Insert_DirectClientLibrary(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::path db = files().fresh("D.FDB");
        std::string path = db.string();
        ISC_STATUS_ARRAY st;
        isc_db_handle h = 0;
        const char dpb[] = {isc_dpb_version1,
                            isc_dpb_user_name,
                            6,
                            'S',
                            'Y',
                            'S',
                            'D',
                            'B',
                            'A',
                            isc_dpb_lc_ctype,
                            4,
                            'U',
                            'T',
                            'F',
                            '8'};
        isc_attach_database(st, 0, path.c_str(), &h, sizeof dpb, dpb);
        check(st);
        state.ResumeTiming();

        isc_tr_handle tr = 0;
        static char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_wait};
        isc_start_transaction(st, &tr, 1, &h, sizeof tpb, tpb);
        check(st);
        isc_stmt_handle stmt = 0;
        isc_dsql_allocate_statement(st, &h, &stmt);
        check(st);
        isc_dsql_prepare(st, &tr, &stmt, 0, kInsertPositional, SQL_DIALECT_V6, nullptr);
        check(st);
        auto mem = std::make_unique<char[]>(XSQLDA_LENGTH(4));
        XSQLDA* in = reinterpret_cast<XSQLDA*>(mem.get());
        in->version = SQLDA_VERSION1;
        in->sqln = 4;
        isc_dsql_describe_bind(st, &stmt, SQL_DIALECT_V6, in);
        check(st);
        ISC_INT64 id = 0, betrag = 0;
        char name[2 + 200];
        ISC_DATE datum = 0;
        short ind[4] = {0, 0, 0, 0};
        void* data[4] = {&id, name, &betrag, &datum};
        for (int v = 0; v < 4; ++v) {
            in->sqlvar[v].sqldata = static_cast<char*>(data[v]);
            in->sqlvar[v].sqlind = &ind[v];
            in->sqlvar[v].sqltype |= 1;
        }
        for (int i = 0; i < kRows; ++i) {
            id = i;
            std::string n = nameOf(i);
            ISC_USHORT len = static_cast<ISC_USHORT>(n.size());
            std::memcpy(name, &len, 2);
            std::memcpy(name + 2, n.data(), n.size());
            betrag = i * 7 + 5;
            datum = dateOf(i).toFirebirdDays();
            if (isc_dsql_execute(st, &tr, &stmt, SQL_DIALECT_V6, in))
                check(st);
        }
        isc_dsql_free_statement(st, &stmt, DSQL_drop);
        isc_commit_transaction(st, &tr);
        check(st);

        state.PauseTiming();
        isc_detach_database(st, &h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Insert_IsqlScript(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::path db = files().fresh("I.FDB");
        std::string cmd = "timeout 900 isql-fb -q -b -ch UTF8 -user SYSDBA -i '" +
                          files().script.string() + "' '" + db.string() + "' > /dev/null 2>&1";
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("isql-fb ist fehlgeschlagen");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- read -----------------------------------------------------------------------

void BM_Read_Layer(benchmark::State& state) {
    Connection c(ConnectionParams::embedded(files().filled.string()));
    std::int64_t sum = 0;
    for (auto _ : state) {
        Transaction t(c, {.readOnly = true});
        Statement s(c, kSelect);
        s.execute();
        int n = 0;
        while (s.fetch()) {
            sum += s.getInt64(0) + static_cast<std::int64_t>(s.getStringView(1).size()) +
                   s.getDecimal(2).value + s.value(3).asDate().day;
            ++n;
        }
        if (n != kRows)
            state.SkipWithError("falsche Zeilenzahl");
        t.commit();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Read_LayerIntoDataset(benchmark::State& state) {
    Connection c(ConnectionParams::embedded(files().filled.string()));
    for (auto _ : state) {
        Dataset ds(c);
        ds.setSql(kSelect);
        ds.open();
        if (ds.recordCount() != static_cast<size_t>(kRows))
            state.SkipWithError("falsche Zeilenzahl");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Read_DirectClientLibrary(benchmark::State& state) {
    std::string path = files().filled.string();
    ISC_STATUS_ARRAY st;
    isc_db_handle h = 0;
    const char dpb[] = {isc_dpb_version1,
                        isc_dpb_user_name,
                        6,
                        'S',
                        'Y',
                        'S',
                        'D',
                        'B',
                        'A',
                        isc_dpb_lc_ctype,
                        4,
                        'U',
                        'T',
                        'F',
                        '8'};
    isc_attach_database(st, 0, path.c_str(), &h, sizeof dpb, dpb);
    check(st);
    std::int64_t sum = 0;
    for (auto _ : state) {
        isc_tr_handle tr = 0;
        static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_wait};
        isc_start_transaction(st, &tr, 1, &h, sizeof tpb, tpb);
        check(st);
        isc_stmt_handle stmt = 0;
        isc_dsql_allocate_statement(st, &h, &stmt);
        auto mem = std::make_unique<char[]>(XSQLDA_LENGTH(4));
        XSQLDA* out = reinterpret_cast<XSQLDA*>(mem.get());
        out->version = SQLDA_VERSION1;
        out->sqln = 4;
        isc_dsql_prepare(st, &tr, &stmt, 0, kSelect, SQL_DIALECT_V6, out);
        check(st);
        ISC_INT64 id, betrag;
        char name[2 + 200];
        ISC_DATE datum;
        short ind[4];
        void* data[4] = {&id, name, &betrag, &datum};
        for (int v = 0; v < 4; ++v) {
            out->sqlvar[v].sqldata = static_cast<char*>(data[v]);
            out->sqlvar[v].sqlind = &ind[v];
        }
        isc_dsql_execute(st, &tr, &stmt, SQL_DIALECT_V6, nullptr);
        check(st);
        int n = 0;
        while (isc_dsql_fetch(st, &stmt, SQL_DIALECT_V6, out) == 0) {
            ISC_USHORT len;
            std::memcpy(&len, name, 2);
            sum += id + len + betrag + Date::fromFirebirdDays(datum).day;
            ++n;
        }
        if (n != kRows)
            state.SkipWithError("falsche Zeilenzahl");
        isc_dsql_free_statement(st, &stmt, DSQL_drop);
        isc_commit_transaction(st, &tr);
    }
    isc_detach_database(st, &h);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- JSON -----------------------------------------------------------------------

void BM_JsonRoundTrip(benchmark::State& state) {
    Connection c(ConnectionParams::embedded(files().filled.string()));
    Dataset ds(c);
    ds.setSql(kSelect);
    ds.open();
    for (auto _ : state) {
        std::string text = toJson(ds, "BENCH");
        Dataset mem;
        loadJson(text, mem);
        if (mem.recordCount() != static_cast<size_t>(kRows))
            state.SkipWithError("falsche Zeilenzahl");
        state.counters["json_bytes"] = static_cast<double>(text.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_Insert_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Insert_DirectClientLibrary)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Insert_IsqlScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Read_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Read_LayerIntoDataset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Read_DirectClientLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JsonRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
