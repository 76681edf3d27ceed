// The selective import in a process of its own, for the kill tests:
//   import_kind <program folder> <older database> [<point>]
// The program folder holds YmoClient.ini naming the local database. Every log line
// and every table read ("LESEN <n> <table>") goes to stdout. Points:
//   lesen:<n>      the n-th table read kills the process on the spot (SIGKILL)
//   zeile:<text>   the first log line that starts with the text kills it
//   halten:<n>     at the n-th table read "HAELT" is written and the process waits
//   abbilder:<dir> after each line ending in "abgeschlossen." the whole state of
//                  the import's tables goes to <dir>/<k>.txt
// At the end "FERTIG"; a refused or failed run writes "FEHLER <text>" and ends 1.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/core/Tdm1.h"
#include "client/legacyimport/ImportDORVwin.h"
#include "platform/access/MdbDatabase.h"
#include "tests/client/legacyimport/Abbild.h"

namespace {

using namespace ymo;

void zeile(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Counts the table reads of the steps and stops at the one asked for.
class GezaehlteDatenbank : public access::AccessDatabase {
  public:
    GezaehlteDatenbank(std::unique_ptr<access::AccessDatabase> innen,
                       std::function<void(const std::string&)> vorher)
        : innen_(std::move(innen)), vorher_(std::move(vorher)) {}
    access::AccessRows readTable(const std::string& table) override {
        vorher_(table);
        return innen_->readTable(table);
    }

  private:
    std::unique_ptr<access::AccessDatabase> innen_;
    std::function<void(const std::string&)> vorher_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: import_kind <Programmordner> <DORV-Datenbank> [<Punkt>]\n");
        return 2;
    }
    const std::filesystem::path ordner = argv[1];
    const std::string punkt = argc > 3 ? argv[3] : "";
    auto nach = [&](const std::string& art) -> std::string {
        return punkt.rfind(art, 0) == 0 ? punkt.substr(art.size()) : std::string();
    };
    const std::string toetenBeiLesen = nach("lesen:"), toetenBeiZeile = nach("zeile:"),
                      haltenBeiLesen = nach("halten:"), abbilder = nach("abbilder:");

    client::Application app;
    app.showMessage = [](const std::string& m) { zeile("MELDUNG " + m); };
    client::Tdm1::Services services;
    services.exePath = ordner / "YmoClient";
    services.clientName = "PLATZ1";
    services.isAlreadyRunning = [](const std::string&) { return false; };
    services.decrypt = [](const std::string& s) { return s; };
    services.login = [](client::Tdm1&) { return client::ModalResult::Ok; };
    services.updateDBToActualVersion = [](client::Tdm1&) { return true; };
    services.now = [] { return db::Timestamp{{2024, 5, 17}, {10, 30, 15, 0}}; };
    client::Tdm1 dm(app, services);
    dm.DataModuleCreate();
    if (app.Terminated()) {
        zeile("FEHLER Start");
        return 1;
    }

    int gelesen = 0;
    auto opener = [&](const std::string& path) -> std::unique_ptr<access::AccessDatabase> {
        return std::make_unique<GezaehlteDatenbank>(
            access::MdbDatabase::open(path), [&](const std::string& table) {
                ++gelesen;
                zeile("LESEN " + std::to_string(gelesen) + " " + table);
                if (toetenBeiLesen == std::to_string(gelesen))
                    ::raise(SIGKILL);
                if (haltenBeiLesen == std::to_string(gelesen)) {
                    zeile("HAELT");
                    for (;;)
                        ::pause();
                }
            });
    };
    client::importdorv::ImportDORVwin w(dm, opener);
    w.AccDbFilename = argv[2];
    w.SchwarzMitgliedsTyp = 3;
    int abbild = 0;
    std::unique_ptr<db::Connection> leser;
    w.Memo = [&](const std::string& line) {
        zeile(line);
        if (!toetenBeiZeile.empty() && line.rfind(toetenBeiZeile, 0) == 0)
            ::raise(SIGKILL);
        const std::string ende = "abgeschlossen.";
        if (!abbilder.empty() && line.size() >= ende.size() &&
            line.compare(line.size() - ende.size(), ende.size(), ende) == 0) {
            if (!leser)
                leser = std::make_unique<db::Connection>(dm.FDConnection1().params());
            std::ofstream(std::filesystem::path(abbilder) / (std::to_string(++abbild) + ".txt"),
                          std::ios::binary)
                << client::importdorv::test::abbild(*leser);
        }
    };
    try {
        w.run({});
    } catch (const std::exception& e) {
        zeile(std::string("FEHLER ") + e.what());
        return 1;
    }
    zeile("FERTIG");
    return 0;
}
