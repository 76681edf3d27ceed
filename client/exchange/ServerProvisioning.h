#pragma once
// The provisioner of a new installation from the communication server, handed to the
// first-start and service dialogs through their wiring.

#include <filesystem>
#include <functional>
#include <string>

#include "client/core/ErstausstattungsLauf.h"

namespace ymo::exchange {

// Provisioning through the exchange controller (TdmComm::CreateErstausstattung) of
// the program at exePath; the schema function gets the new database's connection.
client::Provisioner ServerProvisioner(const std::filesystem::path& exePath,
                              std::function<std::string(const std::string&)> decrypt);

}  // namespace ymo::exchange
