// The package undo and "Alle Belege löschen" of the documents window in a process of
// their own, for the kill tests.
//
//   beleg_ruecknahme_kind <program folder> paket <package number> [<step>:<index>]
//   beleg_ruecknahme_kind <program folder> loeschen <kind> [<step>:<index>]
// The program folder holds YmoClient.ini naming the local database. Steps: marken,
// beleg, vorcommit, fest; at the step with that index the process kills itself
// (SIGKILL). At the end "FERTIG <documents deleted>" (the undo: 0); a failed run
// writes "FEHLER <text>" and ends 1.

#include <signal.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/core/Tdm1.h"
#include "client/documents/BelegBearbeitung.h"

namespace {

using namespace ymo;
using Schritt = client::belege::RuecknahmeSchritt;

void zeile(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

const char* name(Schritt s) {
    switch (s) {
        case Schritt::MarkenZurueck:
            return "marken";
        case Schritt::BelegGeloescht:
            return "beleg";
        case Schritt::VorCommit:
            return "vorcommit";
        case Schritt::Festgeschrieben:
            return "fest";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "Aufruf: beleg_ruecknahme_kind <Programmordner> paket|loeschen <Nummer> "
                     "[<Punkt>]\n");
        return 2;
    }
    QCoreApplication qt(argc, argv);
    const std::filesystem::path ordner = argv[1];
    const std::string aktion = argv[2];
    const int nummer = std::stoi(argv[3]);
    const std::string punkt = argc > 4 ? argv[4] : "";

    client::Application app;
    app.showMessage = [](const std::string& m) { zeile("MELDUNG " + m); };
    client::Tdm1::Services services;
    services.exePath = ordner / "YmoClient";
    services.clientName = "PLATZ1";
    services.isAlreadyRunning = [](const std::string&) { return false; };
    services.decrypt = [](const std::string& s) { return s; };
    services.login = [](client::Tdm1&) { return client::ModalResult::Ok; };
    services.updateDBToActualVersion = [](client::Tdm1&) { return true; };
    services.now = [] { return db::Timestamp{{2027, 5, 17}, {10, 30, 15, 0}}; };
    auto beobachter = [&](Schritt s, int i) {
        if (punkt == std::string(name(s)) + ":" + std::to_string(i))
            ::raise(SIGKILL);
    };
    try {
        client::Tdm1 dm(app, services);
        dm.DataModuleCreate();
        if (app.Terminated()) {
            zeile("FEHLER Start");
            return 1;
        }
        client::belege::BelegBearbeitung b(dm);
        int geloescht = 0;
        if (aktion == "paket")
            b.paketZuruecknehmen(nummer, beobachter);
        else if (aktion == "loeschen")
            geloescht = b.alleBelegeLoeschen(nummer, {}, beobachter);
        else
            throw std::runtime_error("unbekannte Aktion " + aktion);
        zeile("FERTIG " + std::to_string(geloescht));
    } catch (const std::exception& e) {
        zeile(std::string("FEHLER ") + e.what());
        return 1;
    }
    return 0;
}
