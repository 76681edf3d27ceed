#pragma once
// The request side of the server protocol: which methods exist, which inputs each
// takes, and the check of a request body against that list. Everything that arrives
// over the network passes parseCall before any of it reaches the database.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ymo::commserver {

enum class ParamType { Int, Int64, Text, DateTime, Bool };

struct MethodSpec {
    const char* serverClass;
    const char* name;
    std::vector<ParamType> inputs;
};

// A request the server refuses; status is the HTTP status to answer with.
class ProtocolError : public std::runtime_error {
  public:
    ProtocolError(int status, const std::string& text)
        : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

struct ParsedCall {
    const MethodSpec* spec = nullptr;
    nlohmann::json params;  // checked: count and type of every input
};

// Nesting of brackets a request body may have ({"_parameters": [...]} is two deep).
inline constexpr int kMaxNesting = 8;

const std::vector<MethodSpec>& AllMethods();
const MethodSpec* FindMethod(std::string_view serverClass, std::string_view method);
// Throws ProtocolError for an unknown method, a body that is not
// {"_parameters": [...]}, a wrong count of inputs or an input of the wrong type.
ParsedCall ParseCall(std::string_view serverClass, std::string_view method, std::string_view body);

// {"error": text}
std::string ErrorBody(const std::string& text);

}  // namespace ymo::commserver
