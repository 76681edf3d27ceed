#pragma once
// An Access database file (Jet 3 / Jet 4 .mdb) read through mdbtools' library.

#include <memory>
#include <string>

#include "platform/access/AccessDatabase.h"

namespace ymo::access {

class MdbDatabase : public AccessDatabase {
  public:
    // Opens the file read-only; throws AccessError when it is missing or no Access
    // database.
    explicit MdbDatabase(const std::string& path);
    ~MdbDatabase() override;
    MdbDatabase(const MdbDatabase&) = delete;
    MdbDatabase& operator=(const MdbDatabase&) = delete;

    AccessRows readTable(const std::string& table) override;

    static std::unique_ptr<AccessDatabase> open(const std::string& path);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ymo::access
