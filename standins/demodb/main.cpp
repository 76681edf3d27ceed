// YmoDemoDatenbank: gives a new installation a demo database to try the client
// with, until it is provisioned from the federation's server.
//
//   YmoDemoDatenbank <Programmordner> [--ebene Verein|Gau|Bezirk|DORV]
//                    [--server <Host> --port <Port> --datenbank <Pfad auf dem Server>]
//
// Creates the database (embedded: <Programmordner>/Datenbank/YMO_Client<Nr>.FDB),
// points the settings file YmoClient.ini at it and writes the demo rows. The cipher
// key file YmoClient.key must exist in the program folder; a database through a
// server needs the administrator password in the settings file (section DBAdmin).

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "client/core/TdmDALNewDB.h"
#include "client/core/VitLibXE.h"
#include "platform/db/Environment.h"
#include "standins/demodb/DemoDatenbank.h"

namespace fs = std::filesystem;
using namespace ymo;

namespace {

class StderrUi : public client::UiServices {
  public:
    void beep(int) override {}
    void message(const std::string& text) override { std::cerr << text << std::endl; }
};

int usage() {
    std::cerr << "Aufruf: YmoDemoDatenbank <Programmordner> [--ebene Verein|Gau|Bezirk|DORV]\n"
                 "        [--server <Host> --port <Port> --datenbank <Pfad auf dem Server>]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help")
        return usage();
    const fs::path folder = fs::absolute(args[0]);
    client::TLizenzTyp level = client::ltVerein;
    std::string server, port, serverPath;
    try {
        for (size_t i = 1; i < args.size(); ++i) {
            if (i + 1 >= args.size())
                return usage();
            const std::string& value = args[++i];
            if (args[i - 1] == "--ebene")
                level = standins::ParseEbene(value);
            else if (args[i - 1] == "--server")
                server = value;
            else if (args[i - 1] == "--port")
                port = value;
            else if (args[i - 1] == "--datenbank")
                serverPath = value;
            else
                return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    if (!server.empty() && serverPath.empty())
        return usage();

    StderrUi ui;
    client::setUiServices(&ui);
    try {
        // The same engine folder as the client of this installation.
        db::prepareEmbeddedEnvironment(folder / "Firebird");
        const int nr = standins::DemoOrganisationsNr(level);
        const std::string database =
            server.empty()
                ? (folder / "Datenbank" /
                   ("YMO_Client" + (nr > 0 ? std::to_string(nr) : std::string()) + ".FDB"))
                      .string()
                : serverPath;
        if (server.empty())
            fs::create_directories(folder / "Datenbank");
        db::Connection connection(db::ConnectionParams::embedded(database));
        client::TdmDALNewDB newDb(connection, folder, folder / "YmoClient.ini");
        if (!newDb.CreateNewDB(database, server, port))
            return 1;
        standins::SeedDemo(connection, level);
        connection.close();
        std::cout << "Demodatenbank angelegt: " << database << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
