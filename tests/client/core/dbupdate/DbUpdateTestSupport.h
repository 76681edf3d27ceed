#pragma once
// Databases of older schema versions for the update tests: a new version-74
// database with some rows, taken down step by step by our own down-grade scripts
// (the reverse of the update steps).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/core/SchemaScript.h"
#include "client/core/TdmDbUpdate.h"
#include "platform/db/Connection.h"
#include "platform/db/ScriptRunner.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::client::test {

inline std::string readDowngrade(const std::string& name) {
    std::ifstream in(std::string(YMO_DOWNGRADE_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes the database from 74 down to `version` (73, 72, 69 or 63).
inline void downgradeTo(ymo::db::Connection& c, int version) {
    const std::pair<int, const char*> chain[] = {{73, "Downgrade74to73.sql"},
                                                 {72, "Downgrade73to72.sql"},
                                                 {69, "Downgrade72to69.sql"},
                                                 {63, "Downgrade69to63.sql"}};
    for (const auto& [v, file] : chain) {
        if (v < version)
            break;
        ymo::db::ScriptRunner(c).run(ExpandUpdateScript(readDowngrade(file)));
    }
    c.close();
}

class SchemaDb : public ymo::testsupport::DatabaseTest {
  protected:
    std::string script() const override { return std::string(SchemaScript()); }
};

}  // namespace ymo::client::test
