// YmoCommServer: the stand-in for the federation's communication server.
//
//   YmoCommServer --data <folder> [--host 127.0.0.1] [--port 211] [--admin]
//                 [--cert <pem> --key <pem>] [--max-body <bytes>]
//                 [--database <host/port:path>]
//   YmoCommServer --data <folder> seed-demo
//
// The central database lies in <folder>/YmoCommServer.fdb (embedded) unless
// --database names a Firebird server's database. "seed-demo" fills it with the demo
// federation and writes the accounts into <folder>/Demo-Konten.txt (readable by the
// owner only) and each club's member accounts into <folder>/Demo-Bankdaten-<club>.csv
// (for the club's bank-data import). The server prints "Port <n>" on its first line
// once it listens.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/Environment.h"
#include "platform/text/Text.h"
#include "standins/commserver/CommServer.h"
#include "standins/commserver/DemoSeed.h"

namespace fs = std::filesystem;
using namespace ymo::commserver;

namespace {

CommServer* g_server = nullptr;

void onSignal(int) {
    if (g_server)
        g_server->stop();
}

int usage() {
    std::cerr
        << "Aufruf: YmoCommServer --data <Ordner> [--host <Adresse>] [--port <Port>] [--admin] "
           "[--cert <Datei> --key <Datei>] [--max-body <Bytes>] [--database <Server/Port:Pfad>] "
           "[seed-demo]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    fs::path data;
    std::string database;
    bool seed = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--data")
            data = next();
        else if (a == "--host")
            options.host = next();
        else if (a == "--port")
            options.port = std::atoi(next().c_str());
        else if (a == "--admin")
            options.admin = true;
        else if (a == "--cert")
            options.certFile = next();
        else if (a == "--key")
            options.keyFile = next();
        else if (a == "--max-body")
            options.maxBody = std::stoull(next());
        else if (a == "--database")
            database = next();
        else if (a == "seed-demo")
            seed = true;
        else
            return usage();
    }
    if (data.empty())
        return usage();
    // Unencrypted the account would cross the network in clear: without a certificate
    // the server listens on the loopback address only.
    if (options.certFile.empty() && options.host != "127.0.0.1") {
        std::cerr << "Ohne Zertifikat (--cert/--key) lauscht der ComServer nur an 127.0.0.1.\n";
        return 2;
    }
    try {
        fs::create_directories(data);
        ymo::db::prepareEmbeddedEnvironment();
        ymo::db::ConnectionParams params;
        if (database.empty()) {
            params = ymo::db::ConnectionParams::embedded((data / "YmoCommServer.fdb").string());
        } else {
            auto colon = database.rfind(':');
            std::string server = database.substr(0, colon), path = database.substr(colon + 1);
            params = ymo::db::ConnectionParams({{"DriverID", "FB"},
                                                {"Server", server},
                                                {"Database", path},
                                                {"CharacterSet", "UTF8"}});
            if (const char* u = std::getenv("YMO_COMMSERVER_DB_USER"))
                params.set("User_Name", u);
            if (const char* p = std::getenv("YMO_COMMSERVER_DB_PASSWORD"))
                params.set("Password", p);
        }
        CommStore store(params);
        if (seed) {
            auto accounts = SeedDemoFederation(store);
            fs::path file = data / "Demo-Konten.txt", tmp = data / "Demo-Konten.txt.neu";
            {
                std::ofstream out(tmp, std::ios::trunc);
                ::chmod(tmp.c_str(), 0600);
                out << "LizenzID;Benutzer;Passwort;Organisation\n";
                for (const auto& a : accounts)
                    out << a.installation.lizenzId << ";" << a.user << ";" << a.password << ";"
                        << a.installation.name << "\n";
                if (!out.flush())
                    throw std::runtime_error("Demo-Konten.txt konnte nicht geschrieben werden.");
            }
            fs::rename(tmp, file);
            // Each club's member accounts, for the club's bank-data import.
            for (const auto& a : accounts) {
                if (a.installation.vereinId == 0)
                    continue;
                const std::string name =
                    "Demo-Bankdaten-" + std::to_string(a.installation.vereinId) + ".csv";
                ymo::text::writeLines(data / (name + ".neu"),
                                      DemoBankdatenCsv(store, a.installation.vereinId));
                fs::rename(data / (name + ".neu"), data / name);
            }
            std::cout << "Demo-Verband angelegt, " << accounts.size() << " Konten in "
                      << file.string() << "\n";
            return 0;
        }
        // Packages whose upload broke off are never offered; after a day they are
        // removed, at start and then daily.
        auto cleanup = [&store] {
            try {
                if (int n = store.removeStalePackages(std::chrono::hours(24)))
                    std::cerr << "YmoCommServer: " << n
                              << " unvollständige Postfachpakete entfernt.\n";
            } catch (const std::exception& e) {
                std::cerr << "YmoCommServer: Aufräumen fehlgeschlagen: " << e.what() << "\n";
            }
        };
        cleanup();
        CommServer server(store, options);
        int port = server.bind();
        std::cout << "Port " << port << std::endl;
        g_server = &server;
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        std::mutex m;
        std::condition_variable wake;
        bool done = false;
        std::thread daily([&] {
            std::unique_lock lock(m);
            while (!wake.wait_for(lock, std::chrono::hours(24), [&] { return done; })) {
                lock.unlock();
                cleanup();
                lock.lock();
            }
        });
        server.listen();
        {
            std::lock_guard lock(m);
            done = true;
        }
        wake.notify_all();
        daily.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "YmoCommServer: " << e.what() << "\n";
        return 1;
    }
}
