// A second workstation for the numbering test: closes the documents it is given
// through a Firebird server, one after the other, and prints each number drawn.
// Anything that would reach its user goes to stderr with exit code 1.
//
//   beleg_abschluss_kind <server> <port> <database> <BELEGID>...
// The SYSDBA password comes in YMO_TEST_FB_PASSWORD (not on the command line).

#include <cstdlib>
#include <iostream>
#include <string>

#include "client/documents/BelegModell.h"
#include "platform/db/Connection.h"

int main(int argc, char** argv) {
    using namespace ymo;
    if (argc < 4) {
        std::cerr << "Aufruf: beleg_abschluss_kind <server> <port> <datenbank> <belegid>...\n";
        return 2;
    }
    const char* pw = std::getenv("YMO_TEST_FB_PASSWORD");
    try {
        db::Connection c(db::ConnectionParams({{"DriverID", "FB"},
                                               {"Server", argv[1]},
                                               {"Port", argv[2]},
                                               {"Database", argv[3]},
                                               {"User_Name", "SYSDBA"},
                                               {"Password", pw ? pw : ""},
                                               {"CharacterSet", "UTF8"}}));
        c.open();
        for (int i = 4; i < argc; ++i) {
            const auto a =
                client::belege::belegAbschliessen(c, std::stoll(argv[i]), db::Date{2024, 5, 17});
            std::cout << argv[i] << " " << a.belegNr << "\n";
        }
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
