#pragma once
// Backup and restore through the engine's services, the way gbak does it: the
// backup file is an ordinary .fbk that "gbak -c" (or restoreDatabase) restores.

#include <filesystem>

#include "platform/db/ConnectionParams.h"

namespace ymo::db {

// Backs the database named by `params` up into `backupFile` (overwritten). Throws
// DbError with the engine's messages when the service reports an error.
void backupDatabase(const ConnectionParams& params, const std::filesystem::path& backupFile);

// Restores `backupFile` into the database named by `params`. Without `replace` an
// existing database file is an error; with it, the file is replaced (it must not be
// open elsewhere). The page size is the one from the parameters (PageSize).
void restoreDatabase(const ConnectionParams& params, const std::filesystem::path& backupFile,
                     bool replace = false);

}  // namespace ymo::db
