// The automatic import of one received package from the same level: 10,000 persons,
// each with a membership, a contact and a pass, applied by autoImportAll into a real
// district database (merges, look-ups, pool deletes, clean-up). Beside it the plain
// rate of the database layer: the same rows inserted into the local tables with one
// prepared statement per table in one transaction. Both report rows per second; the
// goal is the import at no more than three times the time of the plain loop.

#include <benchmark/benchmark.h>

#include "client/pool/TdmImport1.h"
#include "platform/db/Statement.h"
#include "tests/client/members/MembersHarness.h"

namespace db = ymo::db;
using ymo::client::TLizenzTyp;
using ymo::client::members::test::Installation;

namespace {

constexpr int kPersons = 10000;
constexpr int kPaket = 1;

// The rows of one person, into the pool (prefix "IP" with the package) or straight
// into the local tables.
void rows(db::Connection& c, bool pool) {
    const std::string ip = pool ? "IP" : "";
    const std::string k = pool ? "POOLPAKETID, " : "";
    const std::string kv = pool ? ":K, " : "";
    db::inTransaction(c, [&] {
        db::Statement person(c, "INSERT INTO " + ip + "PERSONEN (" + k +
                                    "PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                                    "STRASSE, PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (" +
                                    kv +
                                    ":I, :N, 'Anna', :S, :G, 'Am Stand 1', '82319', "
                                    "'Starnberg', :V, 0)");
        db::Statement member(c, "INSERT INTO " + ip + "MITGLIEDSCHAFTEN (" + k +
                                    "MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID, "
                                    "EINTRITTVEREIN, INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) "
                                    "VALUES (" +
                                    kv + ":I, :V, :P, 0, '2010-01-01', 1, 1, 0)");
        db::Statement contact(c, "INSERT INTO " + ip + "KONTAKTE (" + k +
                                     "KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) "
                                     "VALUES (" +
                                     kv + ":I, :P, 3, :T, 0)");
        db::Statement pass(c, "INSERT INTO " + ip + "PASSDATEN (" + k +
                                  "PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                                  "GEBURTSDATUM, PASSNUMMER, ANTRAGSTYP, PASSSTATUS, "
                                  "UEBERTRAGEN) VALUES (" +
                                  kv + ":I, :P, :V, :N, 'Anna', :G, :NR, 1, 1, 0)");
        for (int i = 0; i < kPersons; ++i) {
            const long long pid = 9000000000LL + i;
            const int club = 1 + i % 2;
            const std::string name = "Mitglied-" + std::to_string(i);
            const db::Date born{1940 + i % 70, 1 + i % 12, 1 + i % 28};
            if (pool)
                for (auto* st : {&person, &member, &contact, &pass})
                    st->set("K", kPaket);
            person.set("I", pid);
            person.set("N", name);
            person.set("S", i % 2);
            person.set("G", born);
            person.set("V", club);
            person.execute();
            member.set("I", 9100000000LL + i);
            member.set("V", club);
            member.set("P", pid);
            member.execute();
            contact.set("I", 9200000000LL + i);
            contact.set("P", pid);
            contact.set("T", "mitglied" + std::to_string(i) + "@example.org");
            contact.execute();
            pass.set("I", 9300000000LL + i);
            pass.set("P", pid);
            pass.set("V", club);
            pass.set("N", name);
            pass.set("G", born);
            pass.set("NR", std::to_string(110000000LL + i));
            pass.execute();
        }
    });
}

long long localRows(Installation& inst) {
    long long n = 0;
    for (const char* t : {"PERSONEN", "MITGLIEDSCHAFTEN", "KONTAKTE", "PASSDATEN"})
        n += inst.count(t);
    return n;
}

void BM_AutoImportAll_SameLevel10000(benchmark::State& state) {
    long long rowsDone = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Installation inst(ymo::client::ltGau);
        auto dm = inst.start();
        ymo::client::importpool::TdmImport1 imp(*dm);
        inst.exec(
            "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
            "ABSENDERNR, ABSENDERNAME) VALUES (1, 5001, '2024-05-16 12:00:00', 1, 110, "
            "'Isargau')");
        rows(inst.side(), true);
        state.ResumeTiming();
        imp.autoImportAll();
        state.PauseTiming();
        rowsDone = localRows(inst);
        if (rowsDone != 4LL * kPersons || inst.count("POOLPAKETE") != 0)
            state.SkipWithError("Das Paket wurde nicht vollständig eingelesen.");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowsDone);
}
BENCHMARK(BM_AutoImportAll_SameLevel10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_PreparedInsertLoop10000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Installation inst(ymo::client::ltGau);
        state.ResumeTiming();
        rows(inst.side(), false);
    }
    state.SetItemsProcessed(state.iterations() * 4LL * kPersons);
}
BENCHMARK(BM_PreparedInsertLoop10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
