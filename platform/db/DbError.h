#pragma once
// The one exception type of the database layer. what() is the German text the user
// sees: our own sentence, followed by the engine's message where there is one (in
// German for the errors users meet in daily work, see EngineText.h).

#include <stdexcept>
#include <string>

namespace ymo::db {

class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, long gdsCode = 0, int sqlCode = 0,
                     std::string sqlState = {})
        : std::runtime_error(message),
          gdsCode_(gdsCode),
          sqlCode_(sqlCode),
          sqlState_(std::move(sqlState)) {}

    // Firebird's error code (isc_unique_key_violation ...), 0 for our own errors.
    long gdsCode() const { return gdsCode_; }
    int sqlCode() const { return sqlCode_; }
    const std::string& sqlState() const { return sqlState_; }
    // The statement that failed, for the log and for developers; never part of
    // what(): users get a sentence and the engine's own text.
    const std::string& sql() const { return sql_; }
    void setSql(std::string sql) { sql_ = std::move(sql); }
    // The engine's own (English) message, for the log; empty for our own errors.
    const std::string& engineText() const { return engineText_; }
    void setEngineText(std::string text) { engineText_ = std::move(text); }

  private:
    long gdsCode_;
    int sqlCode_;
    std::string sqlState_;
    std::string sql_;
    std::string engineText_;
};

}  // namespace ymo::db
