// "Drucken -> Alle Belege" of the documents window in a process of its own, for the
// kill tests: prints every document of the kind that "Nur offene Belege" lists, with
// the shipped template into the archive.
//
//   beleg_druck_kind <program folder> <kind> [<step>:<index>]
// The program folder holds YmoClient.ini naming the local database and frReports.
// Steps: geschlossen, pdf, notiert, fest, archiviert; at the step with that index the
// process kills itself (SIGKILL). At the end "FERTIG <printed> <made again>"; a
// failed run writes "FEHLER <text>" and ends 1.

#include <signal.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/documents/BelegBearbeitung.h"
#include "client/documents/BelegDruck.h"
#include "client/core/Tdm1.h"
#include "client/print/TdmFRPrint.h"

namespace {

using namespace ymo;
using Schritt = client::belege::BelegBearbeitung::DruckSchritt;

void zeile(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

struct OhneFenster : client::PrintUi {
    void message(const std::string& m) override { zeile("MELDUNG " + m); }
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document&, const std::string&) override {}
    void design(report::Report&, const std::filesystem::path&) override {}
    void openFile(const std::filesystem::path&) override {}
};

const char* name(Schritt s) {
    switch (s) {
        case Schritt::Geschlossen:
            return "geschlossen";
        case Schritt::PdfGeschrieben:
            return "pdf";
        case Schritt::AuftragNotiert:
            return "notiert";
        case Schritt::Festgeschrieben:
            return "fest";
        case Schritt::Archiviert:
            return "archiviert";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: beleg_druck_kind <Programmordner> <Belegart> [<Punkt>]\n");
        return 2;
    }
    QGuiApplication qt(argc, argv);
    const std::filesystem::path ordner = argv[1];
    const int typ = std::stoi(argv[2]);
    const std::string punkt = argc > 3 ? argv[3] : "";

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
    OhneFenster ui;
    client::TdmFRPrint druck(dm, ui, "PLATZ1");
    client::belege::BelegBearbeitung b(dm);
    client::belege::BelegDruck bd(dm);
    try {
        std::vector<std::int64_t> ids;
        for (const auto& z : b.liste(typ, true))
            ids.push_back(z.belegId);
        auto lauf = b.druckeBelege(
            typ, ids,
            [&](std::int64_t id, const std::string& pdf) { return bd.pdf(druck, typ, id, pdf); },
            [&](Schritt s, std::size_t i) {
                if (punkt == std::string(name(s)) + ":" + std::to_string(i))
                    ::raise(SIGKILL);
            });
        zeile("FERTIG " + std::to_string(lauf.gedruckt.size()) + " " +
              std::to_string(lauf.nachgeholt.size()));
    } catch (const std::exception& e) {
        zeile(std::string("FEHLER ") + e.what());
        return 1;
    }
    return 0;
}
