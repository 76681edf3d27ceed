// libFuzzer target for what reaches the communication server from outside: the
// request parser and the table-text codec. The first byte chooses: even bytes feed
// the rest as the body of a call of method (second byte) of the method list; odd
// bytes feed the rest as a table text, which must, once accepted, survive a round
// trip unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/db/DbError.h"
#include "platform/db/JsonRows.h"
#include "standins/commserver/CommProtocol.h"

using namespace ymo::commserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] % 2 == 0) {
        const auto& methods = AllMethods();
        const auto& m = methods[data[1] % methods.size()];
        try {
            auto call = ParseCall(m.serverClass, m.name, rest);
            if (call.params.size() != m.inputs.size())
                std::abort();
        } catch (const ProtocolError&) {
        }
        return 0;
    }
    ymo::db::JsonRows rows;
    try {
        rows = ymo::db::parseJsonRows(rest);
    } catch (const ymo::db::DbError&) {
        return 0;
    }
    std::string once = ymo::db::toJson(rows);
    std::string twice = ymo::db::toJson(ymo::db::parseJsonRows(once));
    if (once != twice)
        std::abort();
    return 0;
}
