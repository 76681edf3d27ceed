/*
 * Wraps the exchange controller as a provisioner: each run builds its own TdmComm in provisioning
 * mode, and that object lives only as long as the run.
 */
#include "client/exchange/ServerProvisioning.h"

#include "client/core/VitLibXE.h"
#include "client/exchange/TdmComm.h"

namespace ymo::exchange {

client::Provisioner ServerProvisioner(const std::filesystem::path& exePath,
                              std::function<std::string(const std::string&)> decrypt) {
    // Captures copies, since the returned function outlives these parameters.
    return [exePath, decrypt](int LizenzID, const std::string& FBServer, int FBPort,
                              const client::TNewDBStructurUpdate& DBStructurUpdate,
                              const client::TLogLine& log) {
        TdmComm::Services s;
        s.exePath = exePath;
        s.decrypt = decrypt;
        s.notice = [](const std::string& m) { client::BeepMessage(m); };
        s.provisioning = true;
        TdmComm comm(s);
        comm.OnCommLogEvent = log;
        // An empty schema function counts as success; otherwise its result decides.
        return comm.CreateErstausstattung(LizenzID, FBServer, FBPort, [&comm, &DBStructurUpdate] {
            return !DBStructurUpdate || DBStructurUpdate(comm.NewDBConnection());
        });
    };
}

}  // namespace ymo::exchange
