// A start of the client reduced to its schema update, for the tests that kill or
// stop a session in the middle of a step or run two sessions on one database.
//
//   dbupdate_session <database> <program version> [options]
//     --kill-when <file> <ms>  SIGKILL itself <ms> after <file> appeared
//     --stop-when <file>       SIGSTOP itself when <file> appeared (the test continues it)
//     --wait-ms <ms>           how long to wait for another session's update
//     --hold                   after the update, keep the session open until killed
//
// Every message goes to stdout as "MELDUNG: <text>"; the exit code is 0 when the
// database is at the program's version.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "client/core/TdmDbUpdate.h"
#include "platform/db/Connection.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const fs::path database = argv[1];
    ymo::client::TdmDbUpdate::Services s;
    s.fileVersion = argv[2];
    s.confirm = [](const std::string&) { return true; };
    s.showMessage = [](const std::string& m) { std::cout << "MELDUNG: " << m << std::endl; };
    s.plainMessage = s.showMessage;
    s.terminate = [] {};
    bool hold = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kill-when" && i + 2 < argc) {
            fs::path file = argv[i + 1];
            int ms = std::stoi(argv[i + 2]);
            i += 2;
            std::thread([file, ms] {
                while (!fs::exists(file))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::raise(SIGKILL);
            }).detach();
        } else if (a == "--stop-when" && i + 1 < argc) {
            fs::path file = argv[++i];
            std::thread([file] {
                while (!fs::exists(file))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                ::raise(SIGSTOP);
            }).detach();
        } else if (a == "--wait-ms" && i + 1 < argc) {
            s.waitForOtherUpdate = std::chrono::milliseconds(std::stoi(argv[++i]));
        } else if (a == "--hold") {
            hold = true;
        }
    }
    ymo::db::Connection conn(ymo::db::ConnectionParams::embedded(database.string()));
    bool ok = false;
    try {
        ok = ymo::client::TdmDbUpdate(conn, s).UpdateDBToActualVersion();
    } catch (const std::exception& e) {
        std::cout << "FEHLER: " << e.what() << std::endl;
    }
    std::cout << (ok ? "BEREIT" : "BEENDET") << std::endl;
    while (hold && ok)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    return ok ? 0 : 1;
}
