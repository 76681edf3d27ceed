// A first start reduced to its provisioning, for the tests that kill it midway:
//
//   erstausstattung_child <program folder> <installation number>
//
// Every log line goes to stdout at once; the exit code is 0 when the provisioning
// reported success, 1 when it reported failure, 2 when an error escaped.

#include <iostream>
#include <string>

#include "tests/client/exchange/ProvisioningFixture.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    try {
        ymo::db::prepareEmbeddedEnvironment();
        auto print = [](const std::string& m) { std::cout << m << std::endl; };
        ymo::exchange::TdmComm comm(ymo::test::ProvisioningServices(argv[1], print));
        comm.OnCommLogEvent = print;
        return comm.CreateErstausstattung(std::stoi(argv[2]), "", 0, [] { return true; }) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cout << "FEHLER: " << e.what() << std::endl;
        return 2;
    }
}
