#pragma once
// How start-up and the login window reach the first-start and service dialogs: the
// first start of a new embedded installation (with the dialog, or unattended with
// the installation number from the environment) and the service dialog.

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "client/core/Application.h"
#include "client/core/ErstausstattungsLauf.h"

namespace ymo::client {

class Tdm1;

// Core knows provisioning only as a function: the exchange, which fetches the new
// database from the server, sits above core and hands its provisioner in here
// (client/exchange/ServerProvisioning.h), as the subsystems hand in their windows.
struct ServiceDialogWiring {
    Provisioner provision;
    // The schema update of the service dialog's provisioning (on the new database).
    TNewDBStructurUpdate schemaUpdate;
};

// The service dialog, modal, with the owner (the login window).
void OpenServiceDialog(Tdm1& dm, QWidget* owner, const ServiceDialogWiring& wiring);

// The first-start dialog, modal; OK only after a successful provisioning.
ModalResult FirstStartDialog(Tdm1& dm, const ServiceDialogWiring& wiring);

// The environment variable that names the installation number of an unattended
// first start.
constexpr const char* kInstallationsnummerVariable = "YMO_INSTALLATIONSNUMMER";

// An unattended first start: nobody can type the number, so it comes from the
// environment; the log lines go to `out` (the error output). OK only after a
// successful provisioning.
ModalResult UnattendedFirstStart(Tdm1& dm, const Provisioner& provision,
                                 const std::function<void(const std::string&)>& out);

}  // namespace ymo::client
