// The federation's member billing of its districts over 300,000 memberships of
// 2,000 clubs in 20 districts (no membership links at that size), side by side with a
// plain loop of prepared statements writing the same membership and KVQ marks in one
// transaction, and the preview alone. Goals: the run takes at most twice the loop,
// the preview less than 10 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "client/core/Application.h"
#include "client/core/SchemaScript.h"
#include "client/core/Tdm1.h"
#include "client/annualbilling/Hauptmeldung.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

using namespace ymo;
using namespace ymo::client;

namespace {

// YMO_HM_MITGLIEDER gives another size; always 2,000 clubs.
const int kMitglieder = [] {
    const char* n = std::getenv("YMO_HM_MITGLIEDER");
    return n ? std::atoi(n) : 300000;
}();
constexpr int kVereine = 2000;
const db::Date kDatum{2025, 12, 31};

struct Bund {
    test::TempDir dir;
    testsupport::TempDatabase db{SchemaScript()};
    Application app;
    std::unique_ptr<Tdm1> dm;

    Bund() {
        text::writeFileBytes(dir / "YmoClient.ini",
                             "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                 db.path().string() + "\r\nUser_Name=SYSDBA\r\n");
        db::Connection c(db.params());
        c.open();
        db::inTransaction(c, [&] {
            c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = '10;0;0;0'");
            c.execute(
                "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR) VALUES (1, 3, 'Oberbayern', 1900, 1950)");
            c.execute("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'E')");
            c.execute("INSERT INTO KVQ (KVQID, MWSTSATZID, PREIS, JAHR) VALUES (1, 1, 2, 2020)");
            const char* klassen[][4] = {{"Schüler", "Sch", "0", "14"},
                                        {"Jugend", "Jun", "15", "17"},
                                        {"Junioren", "J", "18", "20"},
                                        {"Schützen", "S", "21", "150"}};
            for (auto& k : klassen)
                c.execute(
                    "INSERT INTO BEITRAGSKLASSEN (BEITRAGSJAHR, BEITRAGSKLASSE, "
                    "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
                    "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, "
                    "DSBANTEILVOLL, DSBANTEILHALB) VALUES (2020, :N, :K, :V, :B, 30, 15, 5, "
                    "2.5, 0, 0, 0, 0)",
                    {{"N", k[0]}, {"K", k[1]}, {"V", std::atoi(k[2])}, {"B", std::atoi(k[3])}});
            c.execute(
                "EXECUTE BLOCK (M INTEGER = :M, V INTEGER = :V) AS DECLARE I INTEGER = 0; "
                "DECLARE VID INTEGER; BEGIN "
                "WHILE (I < 20) DO BEGIN INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, "
                "GRUENDUNGSJAHR, AUFNAHMEJAHR) VALUES (:I + 1, 1, 100 + :I, 'Gau ' || :I, 1900, "
                "1950); I = I + 1; END "
                "I = 0; WHILE (I < V) DO BEGIN INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, "
                "VEREINNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (:I + 1, "
                "MOD(:I, 20) + 1, 100000 + :I, 'Verein ' || :I, 1900, 1950, '1950-01-01'); "
                "I = I + 1; END "
                "I = 0; WHILE (I < M) DO BEGIN VID = MOD(:I, V) + 1; "
                "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                "ERSTVEREINID) VALUES (:I + 1, 'N', 'V', MOD(:I, 2), DATEADD(MOD(:I, 25000) DAY "
                "TO DATE '1940-01-01'), IIF(MOD(:I, 10) = 0, MOD(:I + 1, :V) + 1, :VID)); "
                "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                "MITGLIEDSTYPID, EINTRITTVEREIN, ERFASSUNGDORV, INTERESSEN, ZAHLUNGSART) VALUES "
                "(:I + 1, :VID, :I + 1, 0, DATEADD(MOD(:I, 400) DAY TO DATE '2024-09-01'), "
                "'2000-01-01', 0, 1); I = I + 1; END END",
                {{"M", kMitglieder}, {"V", kVereine}});
        });
        Tdm1::Services s;
        s.exePath = dir / "YmoClient";
        s.clientName = "PLATZ1";
        s.isAlreadyRunning = [](const std::string&) { return false; };
        s.decrypt = [](const std::string& v) { return v; };
        s.login = [](Tdm1&) { return ModalResult::Ok; };
        s.updateDBToActualVersion = [](Tdm1&) { return true; };
        s.now = [] { return db::Timestamp{{2025, 5, 17}, {10, 0, 0, 0}}; };
        dm = std::make_unique<Tdm1>(app, s);
        dm->DataModuleCreate();
    }
};

std::unique_ptr<Bund> bund;

// Each run works on a fresh copy of the prepared database state: the marks are
// taken back after it.
void zuruecksetzen(Bund& b) {
    db::Connection& c = b.dm->FDConnection1();
    db::inTransaction(c, [&] {
        c.execute("DELETE FROM MITABRECHNUNG");
        c.execute("DELETE FROM KVQABRECHNUNG");
        c.execute("DELETE FROM BELEGPOSMITGL");
        c.execute("DELETE FROM BELEGMITGL");
        c.execute("DELETE FROM BELEGE");
    });
}

void BM_DORVAbrechnung(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        zuruecksetzen(*bund);
        state.ResumeTiming();
        try {
            hauptmeldung::TdmHauptmeldung1 hm(*bund->dm);
            hm.HauptmeldungDORV(kDatum, "", true);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        state.PauseTiming();
        if (bund->dm->FDConnection1().scalar("SELECT COUNT(*) FROM MITABRECHNUNG").asInt64() !=
            kMitglieder)
            state.SkipWithError("nicht alle Mitgliedschaften markiert");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

void BM_SchlichteSchleife(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        zuruecksetzen(*bund);
        state.ResumeTiming();
        db::Connection& c = bund->dm->FDConnection1();
        db::inTransaction(c, [&] {
            db::Statement marke(c,
                                "UPDATE OR INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, "
                                "ABGERECHNETAM, BELEGPAKETNR) VALUES (:M, :AM, 1) MATCHING "
                                "(MITGLIEDSCHAFTID)");
            for (int i = 1; i <= kMitglieder; ++i) {
                marke.set("M", i);
                marke.set("AM", kDatum);
                marke.execute();
            }
            db::Statement kvq(c,
                              "UPDATE OR INSERT INTO KVQABRECHNUNG (VEREINID, ABGERECHNETAM, "
                              "BELEGPAKETNR) VALUES (:V, :AM, 1) MATCHING (VEREINID)");
            for (int v = 1; v <= kVereine; ++v) {
                kvq.set("V", v);
                kvq.set("AM", kDatum);
                kvq.execute();
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

void BM_Vorschau(benchmark::State& state) {
    zuruecksetzen(*bund);
    for (auto _ : state) {
        hauptmeldung::TdmHauptmeldung1 hm(*bund->dm);
        hm.HauptmeldungDORV(kDatum, "", false);
        benchmark::DoNotOptimize(hm.gauArray().size());
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bund = std::make_unique<Bund>();
    BENCHMARK(BM_Vorschau)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    BENCHMARK(BM_SchlichteSchleife)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    BENCHMARK(BM_DORVAbrechnung)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    benchmark::RunSpecifiedBenchmarks();
    bund.reset();
    return 0;
}
