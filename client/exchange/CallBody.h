#pragma once
// The bodies of a server call written and read without a json tree around the texts:
// a table text runs to many megabytes, and every copy of it (into a json array, its
// escaped dump, the parsed answer, the string taken out of that) costs its size again.
// Bytes on the wire are exactly those of json's dump and parse (ServerTransport.h).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ymo::exchange {

// One input of a call: a json value, or a text that stays where it lies until it is
// escaped into the request body.
using CallArgument = std::variant<nlohmann::json, std::string_view>;

// {"_parameters":[...]} as json's dump() writes it, in one string of its exact size.
// A text that is not valid UTF-8 throws ServerError.
std::string requestBody(const std::vector<CallArgument>& arguments);

// The "result" array of an answer body {"result":[...]}. Texts among its values are
// unescaped in place; the longest keeps the body's buffer. Throws ServerError for a
// body that json's parse would refuse or that has no result array.
nlohmann::json resultOfAnswer(std::string body);

}  // namespace ymo::exchange
