#pragma once
// Runs SQL scripts in isql's form on an open connection: statements end with the
// terminator (";", changed by SET TERM), comments (-- and /* */) are allowed anywhere,
// COMMIT/ROLLBACK end the running transaction, and the isql SET commands that scripts
// use are understood (SET SQL DIALECT 3, SET NAMES, SET AUTODDL; display settings
// such as SET ECHO or SET LIST are accepted and ignored). With AUTODDL on (isql's
// default) every DDL statement is committed at once.
//
// The run stops at the first failing statement: the work since the last commit is
// rolled back and ScriptError names the statement and the line it starts on. At the
// end of the script the work is committed (as isql does at the end of its input).
//
// CREATE DATABASE, CONNECT and isql's interactive commands (SHOW, INPUT, SHELL ...)
// are refused: the connection has already decided which database the script runs on.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbError.h"

namespace ymo::db {

class Connection;

class ScriptError : public DbError {
  public:
    ScriptError(const std::string& message, int line, std::string statement, long gdsCode = 0)
        : DbError(message, gdsCode), line_(line), statement_(std::move(statement)) {}
    int line() const { return line_; }  // 1-based line where the statement starts
    const std::string& statement() const { return statement_; }

  private:
    int line_;
    std::string statement_;
};

class ScriptRunner {
  public:
    struct Item {
        std::string text;  // without terminator and leading comments
        int line = 0;      // 1-based line of its first character
    };

    explicit ScriptRunner(Connection& connection) : conn_(connection) {}

    // Runs the script; throws ScriptError on the first failure. The connection must
    // not be inside an explicit transaction of its caller.
    void run(std::string_view script);
    // Statements executed by the last run (SET commands included).
    int executed() const { return executed_; }

    // The statements of a script, SET TERM applied (the SET TERM lines themselves are
    // not returned).
    static std::vector<Item> split(std::string_view script);

  private:
    void runItem(const Item& item);
    Connection& conn_;
    int executed_ = 0;
    bool autoDdl_ = true;
    bool stopped_ = false;
};

}  // namespace ymo::db
