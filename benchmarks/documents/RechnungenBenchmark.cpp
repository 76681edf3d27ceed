// "Rechnungen erstellen" of the club billing run for 5,000 memberships with three
// price-list positions each (5,000 invoices, 15,000 positions, 5,000 marks), side by
// side with a plain loop of prepared inserts writing the same rows in one
// transaction. Goal: the run takes at most twice the loop.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/documents/BelegModell.h"
#include "client/documents/Mitgliederabrechnung.h"
#include "client/core/Application.h"
#include "client/core/SchemaScript.h"
#include "client/core/Tdm1.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace fs = std::filesystem;
using namespace ymo;
using namespace ymo::client;

namespace {

// YMO_BELEGE_MITGLIEDER gives another size.
const int kMitglieder = [] {
    const char* n = std::getenv("YMO_BELEGE_MITGLIEDER");
    return n ? std::atoi(n) : 5000;
}();

// A club installation with 5,000 members on one price list of three positions.
struct Verein {
    test::TempDir dir;
    testsupport::TempDatabase db{SchemaScript()};
    Application app;
    std::unique_ptr<Tdm1> dm;

    Verein() {
        text::writeFileBytes(dir / "YmoClient.ini",
                             "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                 db.path().string() + "\r\nUser_Name=SYSDBA\r\n");
        db::Connection c(db.params());
        c.open();
        db::inTransaction(c, [&] {
            c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = '7;1;1;1'");
            c.execute(
                "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR) VALUES (1, 3, 'Oberbayern', 1900, 1950)");
            c.execute(
                "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR) VALUES (1, 1, 110, 'Isargau', 1900, 1950)");
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, "
                "GRUENDUNGSJAHR, AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1, 1, 110001, 'SG "
                "Isartal', 1900, 1950, '1950-01-01')");
            c.execute(
                "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, "
                "'Erstmitglied')");
            c.execute(
                "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, "
                "BEZEICHNUNG) VALUES (1, 0, 'Standard')");
            for (int p = 1; p <= 3; ++p)
                c.execute(
                    "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, "
                    "MWSTSATZID, BEZEICHNUNG, MENGE, PREIS) VALUES (:P, 1, 3, :B, 1, 20)",
                    {{"P", p}, {"B", "Position " + std::to_string(p)}});
            db::Statement person(c,
                                 "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, "
                                 "GEBURTSDATUM, STRASSE, PLZ, ORT, ERSTVEREINID) VALUES (:ID, :N, "
                                 "'Anna', 0, '1970-01-01', 'Weg 1', '80331', 'München', 1)");
            db::Statement mitgl(c,
                                "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, "
                                "PERSONID, MITGLIEDSTYPID, EINTRITTVEREIN, INTERESSEN, "
                                "ZAHLUNGSART) VALUES (:ID, 1, :ID, 0, '2010-01-01', 0, 1)");
            db::Statement zuordnung(c,
                                    "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, "
                                    "MITGLIEDSCHAFTID) VALUES (1, :ID)");
            for (int i = 1; i <= kMitglieder; ++i) {
                person.set("ID", i);
                person.set("N", "Name" + std::to_string(i));
                person.execute();
                mitgl.set("ID", i);
                mitgl.execute();
                zuordnung.set("ID", i);
                zuordnung.execute();
            }
        });
        Tdm1::Services s;
        s.exePath = dir / "YmoClient";
        s.clientName = "PLATZ1";
        s.isAlreadyRunning = [](const std::string&) { return false; };
        s.decrypt = [](const std::string& v) { return v; };
        s.login = [](Tdm1&) { return ModalResult::Ok; };
        s.updateDBToActualVersion = [](Tdm1&) { return true; };
        s.now = [] { return db::Timestamp{{2024, 5, 17}, {10, 0, 0, 0}}; };
        dm = std::make_unique<Tdm1>(app, s);
        dm->DataModuleCreate();
    }
};

void BM_RechnungenErstellen(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Verein v;
        belege::Mitgliederabrechnung abr(*v.dm);
        int lauf = abr.neuerLauf(2024, {0}, "Beitrag");
        state.ResumeTiming();
        try {
            if (!abr.rechnungenErstellen(lauf))
                state.SkipWithError("keine Rechnungen");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        state.PauseTiming();
        if (v.dm->FDConnection1().scalar("SELECT COUNT(*) FROM BELEGPOS").asInt64() !=
            3 * kMitglieder)
            state.SkipWithError("nicht alle Positionen geschrieben");
        v.dm.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

void BM_SchlichteSchleife(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Verein v;
        db::Connection& c = v.dm->FDConnection1();
        state.ResumeTiming();
        db::inTransaction(c, [&] {
            db::Statement kopf(c,
                               "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, "
                               "PLZ, ORT, ZAHLUNGSART, REFERENZTYP, REFERENZID) VALUES (1, "
                               "'2024-05-17', 'Anna', :N, 'Weg 1', '80331', 'München', 1, 1, :P) "
                               "RETURNING BELEGID");
            db::Statement gruppe(c,
                                 "INSERT INTO BELEGGRP (BELEGID, GRUPPE) VALUES (:B, '2024: "
                                 "Beitrag') RETURNING BELEGGRPID");
            db::Statement pos(c,
                              "INSERT INTO BELEGPOS (BELEGGRPID, ANZAHL, PREIS, MWSTSATZ, "
                              "ARTIKELNR, BEZEICHNUNG, BELEGPAKETNR, MITGLIEDSCHAFTID, "
                              "ABRECHNUNGSJAHR) VALUES (:G, 1, 20, 0, '', :T, 1, :M, 2024)");
            db::Statement marke(c,
                                "INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM, "
                                "BELEGPAKETNR) VALUES (:M, '2024-05-17', 1)");
            for (int i = 1; i <= kMitglieder; ++i) {
                kopf.set("N", "Name" + std::to_string(i));
                kopf.set("P", i);
                kopf.execute();
                kopf.fetch();
                auto beleg = kopf.value(0);
                kopf.close();
                gruppe.set("B", beleg);
                gruppe.execute();
                gruppe.fetch();
                auto grp = gruppe.value(0);
                gruppe.close();
                for (int p = 1; p <= 3; ++p) {
                    pos.set("G", grp);
                    pos.set("T", "Position " + std::to_string(p));
                    pos.set("M", i);
                    pos.execute();
                }
                marke.set("M", i);
                marke.execute();
            }
        });
        state.PauseTiming();
        v.dm.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

// The preview list alone: the selection every run starts with.
void BM_Vorschau(benchmark::State& state) {
    Verein v;
    belege::Mitgliederabrechnung abr(*v.dm);
    int lauf = abr.neuerLauf(2024, {0}, "Beitrag");
    for (auto _ : state)
        benchmark::DoNotOptimize(abr.vorschau(lauf));
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}

// Taking the run back: "Alle Belege löschen" over the run's new invoices against the
// package undo of the same run. Goal: deleting takes no longer than twice the undo.
void wegnehmen(benchmark::State& state, bool loeschen) {
    for (auto _ : state) {
        state.PauseTiming();
        Verein v;
        belege::Mitgliederabrechnung abr(*v.dm);
        int lauf = abr.neuerLauf(2024, {0}, "Beitrag");
        abr.rechnungenErstellen(lauf);
        db::Connection& c = v.dm->FDConnection1();
        const int paket =
            static_cast<int>(c.scalar("SELECT MAX(BELEGPAKETNR) FROM BELEGPOS").asInt64());
        state.ResumeTiming();
        db::inTransaction(c, [&] {
            if (loeschen)
                belege::neueBelegeLoeschen(c, btRechnung);
            else
                belege::belegPaketZuruecknehmen(c, paket);
        });
        state.PauseTiming();
        if (c.scalar("SELECT COUNT(*) FROM BELEGE").asInt64() != 0 ||
            c.scalar("SELECT COUNT(*) FROM MITABRECHNUNG WHERE BELEGPAKETNR IS NOT NULL")
                    .asInt64() != 0)
            state.SkipWithError("nicht alles zurückgenommen");
        v.dm.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMitglieder);
}
void BM_AlleBelegeLoeschen(benchmark::State& state) {
    wegnehmen(state, true);
}
void BM_PaketZuruecknehmen(benchmark::State& state) {
    wegnehmen(state, false);
}

}  // namespace

BENCHMARK(BM_AlleBelegeLoeschen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PaketZuruecknehmen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Vorschau)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SchlichteSchleife)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RechnungenErstellen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
