#pragma once
// Test databases: the schema script is run once per test run into a template file
// (kept in the build folder, keyed by a hash of the script, so parallel test processes
// build it only once and a changed script builds a new one); every test works on its
// own copy in its own temporary folder, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/Connection.h"

namespace ymo::testsupport {

// Path of the template database for `script`, building it when missing. Safe with
// several test processes at once (a lock file guards the build).
std::filesystem::path templateDatabase(std::string_view script);

class TempDatabase {
  public:
    // A copy of the script's template in a new temporary folder.
    explicit TempDatabase(std::string_view script);
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }
    // Embedded, SYSDBA, UTF8: what a client's settings would hold.
    ymo::db::ConnectionParams params() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// Fixture: each test gets a fresh copy of the database built from script() and an
// open connection to it.
class DatabaseTest : public ::testing::Test {
  protected:
    virtual std::string script() const = 0;
    void SetUp() override;
    void TearDown() override;

    ymo::db::Connection& conn() { return *conn_; }
    TempDatabase& database() { return *db_; }

  private:
    std::unique_ptr<TempDatabase> db_;
    std::unique_ptr<ymo::db::Connection> conn_;
};

}  // namespace ymo::testsupport
