// The postbox download of one installation as a process of its own, for the tests
// that kill it in the middle of a package or run two at once.
//
//   pool_download_session <installation folder>
//
// Every log line goes to stdout as it is written (the test watches for the moment to
// kill); the last line is "ERGEBNIS <0|1> <count>"; exit code 0 when all was fetched.

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "client/exchange/TdmComm.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    // The receive protocol needs fonts, not a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    ymo::exchange::TdmComm::Services s;
    s.exePath = std::filesystem::path(argv[1]) / "YmoClient";
    s.decrypt = [](const std::string& v) { return v; };
    s.notice = [](const std::string& m) { std::cout << "MELDUNG: " << m << std::endl; };
    s.now = [] { return ymo::db::Timestamp{{2026, 12, 17}, {}}; };
    int count = 0;
    bool ok = false;
    try {
        ymo::exchange::TdmComm comm(s);
        comm.OnCommLogEvent = [](const std::string& m) { std::cout << m << std::endl; };
        ok = comm.DownloadAllData(count, true);
    } catch (const std::exception& e) {
        std::cout << "FEHLER: " << e.what() << std::endl;
    }
    std::cout << "ERGEBNIS " << (ok ? 1 : 0) << " " << count << std::endl;
    return ok ? 0 : 1;
}
