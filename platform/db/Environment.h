#pragma once
// What the embedded Firebird engine needs before the first attach of a process.
//
// Debian's engine (firebird3.0-server-core) runs in-process when a database path has
// no host. Out of the box it would (a) keep its lock files in /tmp/firebird, owned by
// whichever user came first, and (b) run in ServerMode Super, where the first process
// holds the database file exclusively. We therefore give every process of one
// installation the same lock folder (FIREBIRD_LOCK) and our own engine root
// (FIREBIRD) with a firebird.conf that selects SuperClassic, so several processes
// (client, exchange, isql-fb in tests) can open one file at the same time. The root
// links Debian's plugins and message file; the international charsets module must
// be a real copy in <root>/intl, the engine does not load it through a link.

#include <filesystem>

namespace ymo::db {

struct EmbeddedEnvironment {
    std::filesystem::path root;     // FIREBIRD: firebird.conf, plugins, intl, firebird.msg
    std::filesystem::path lockDir;  // FIREBIRD_LOCK
};

// Prepares <folder>/root and <folder>/lock and sets FIREBIRD and FIREBIRD_LOCK for
// this process (and the programs it starts). An empty folder means
// <temp folder>/ymo-firebird-<uid>. Must run before the first call into the
// client library; a later call with the same folder does nothing, one with another
// folder throws DbError because the engine has already read its settings.
// Thread-safe. Returns the folders used.
EmbeddedEnvironment prepareEmbeddedEnvironment(const std::filesystem::path& folder = {});

// The environment every embedded open uses: the one this process has prepared (the
// client prepares its program folder's at start-up), else the default folder,
// prepared now. Never switches an environment that is already in place.
EmbeddedEnvironment embeddedEnvironment();

// Where Debian keeps the engine (plugins, intl, firebird.msg).
std::filesystem::path firebirdInstallDir();

}  // namespace ymo::db
