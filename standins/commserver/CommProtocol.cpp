#include "standins/commserver/CommProtocol.h"

#include <cstdint>

#include "platform/db/Value.h"

namespace ymo::commserver {

using nlohmann::json;

namespace {

using P = ParamType;
constexpr P I = P::Int, L = P::Int64, S = P::Text, T = P::DateTime, B = P::Bool;

const char* typeName(P t) {
    switch (t) {
        case P::Int:
            return "Integer";
        case P::Int64:
            return "Int64";
        case P::Text:
            return "Text";
        case P::DateTime:
            return "Datum/Zeit";
        case P::Bool:
            return "Boolean";
    }
    return "?";
}

bool fits(const json& v, P t) {
    switch (t) {
        case P::Int:
            if (v.is_number_unsigned())
                return v.get<std::uint64_t>() <= INT32_MAX;
            return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
                   v.get<std::int64_t>() <= INT32_MAX;
        case P::Int64:
            if (v.is_number_unsigned())
                return v.get<std::uint64_t>() <= INT64_MAX;
            return v.is_number_integer();
        case P::Text:
            return v.is_string();
        case P::Bool:
            return v.is_boolean();
        case P::DateTime:
            if (!v.is_string())
                return false;
            try {
                ymo::db::Timestamp::parseIso(v.get<std::string>());
                return true;
            } catch (...) {
                return false;
            }
    }
    return false;
}

}  // namespace

const std::vector<MethodSpec>& AllMethods() {
    static const std::vector<MethodSpec> methods = {
        {"TdmServerMethodsYMO", "StammdatenDownloadTable", {I, I}},
        {"TdmServerMethodsYMO", "NurErstausstattungDownloadTable", {I, I}},
        {"TdmServerMethodsYMO", "GetVereinPERSONEN", {I, I, I, I}},
        {"TdmServerMethodsYMO", "GetVereinKONTAKTE", {I, I, I, I}},
        {"TdmServerMethodsYMO", "GetVereinPASSDATEN", {I, I}},
        {"TdmServerMethodsYMO", "GetVereinPASSDATENZV", {I, I}},
        {"TdmServerMethodsYMO", "GetVereinMITGLIEDSCHAFTEN", {I, I}},
        {"TdmServerMethodsYMO", "GetVereinBANKDATENVEREIN", {I, I}},
        {"TdmServerMethodsYMO", "GetGauPERSONEN", {I, I, I}},
        {"TdmServerMethodsYMO", "GetGauKONTAKTE", {I, I, I}},
        {"TdmServerMethodsYMO", "GetGauPASSDATEN", {I, I}},
        {"TdmServerMethodsYMO", "GetGauPASSDATENZV", {I, I}},
        {"TdmServerMethodsYMO", "GetGauMITGLIEDSCHAFTEN", {I, I}},
        {"TdmServerMethodsYMO", "GetGauBANKDATENVEREIN", {I, I}},
        {"TdmServerMethodsYMO", "GetGauBANKDATENGAU", {I, I}},
        {"TdmServerMethodsYMO", "GetDORVFUNKTIONAERE", {I}},
        {"TdmServerMethodsYMO", "GetDORVPERSONEN", {I}},
        {"TdmServerMethodsYMO", "GetBEZIRKFUNKTIONAERE", {I, I}},
        {"TdmServerMethodsYMO", "GetVereinGAUFUNKTIONAERE", {I, I}},
        {"TdmServerMethodsYMO", "GetGauGAUFUNKTIONAERE", {I, I}},
        {"TdmServerMethodsYMO", "GetVEREINFUNKTIONAERE", {I, I}},
        {"TdmServerMethodsYMO", "GetPERSONBILD", {L}},
        {"TdmServerMethodsYMO", "GetNewGauPassNr", {I}},
        {"TdmServerMethodsYMO", "GetCurrentTransferID", {}},
        {"TdmServerMethodsYMO", "GetDoublettenDlgErw2", {S, S, T, B}},
        {"TdmServerMethodsYMO", "GetDBVersion", {}},
        {"TdmServerMethodsLicence", "GetLicenceInfos", {I}},
        {"TdmServerMethodsLicence", "SetLastTransfertID", {I, I}},
        {"TdmServerMethodsPostfach", "LoginErlauben", {}},
        {"TdmServerMethodsPostfach", "CreateNewPostfachPaketInDB", {I, I, S}},
        {"TdmServerMethodsPostfach", "SaveTableInPostfachPaketTabellen", {I, S, S}},
        {"TdmServerMethodsPostfach", "SetPaketEmpfaenger", {I, I, I}},
        {"TdmServerMethodsPostfach", "DirectImportIntoYMO", {I}},
        {"TdmServerMethodsPostfach", "GetPostfachPaketeIdsForDownload", {I}},
        {"TdmServerMethodsPostfach", "SendPostfachHeaderToClient", {I}},
        {"TdmServerMethodsPostfach", "SendPostfachTabelleToClient", {I, S}},
        {"TdmServerMethodsPostfach", "SetPostfachPaketeAbgeholt", {I, I}},
        {"TdmServerMethodsPostfach", "WriteNachricht", {I, I, I, I, I, I, S, S, S}},
    };
    return methods;
}

const MethodSpec* FindMethod(std::string_view serverClass, std::string_view method) {
    for (const auto& m : AllMethods())
        if (serverClass == m.serverClass && method == m.name)
            return &m;
    return nullptr;
}

ParsedCall ParseCall(std::string_view serverClass, std::string_view method, std::string_view body) {
    const MethodSpec* spec = FindMethod(serverClass, method);
    if (!spec)
        throw ProtocolError(
            404, "Unbekannte Servermethode: " + std::string(serverClass.substr(0, 60)) + "." +
                     std::string(method.substr(0, 60)));
    // The inputs are scalars in one list: anything nested deeper is refused before it
    // is parsed, so no depth of brackets can exhaust the server's stack.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > kMaxNesting)
                throw ProtocolError(400, "Die Anfrage ist zu tief verschachtelt.");
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded())
        throw ProtocolError(400, "Die Anfrage ist kein gültiges JSON.");
    if (!doc.is_object() || !doc.contains("_parameters") || !doc["_parameters"].is_array())
        throw ProtocolError(400, "Die Anfrage enthält keine Parameterliste \"_parameters\".");
    json& params = doc["_parameters"];
    if (params.size() != spec->inputs.size())
        throw ProtocolError(400, std::string(spec->name) + " erwartet " +
                                     std::to_string(spec->inputs.size()) + " Parameter, erhalten " +
                                     std::to_string(params.size()) + ".");
    for (size_t i = 0; i < params.size(); ++i)
        if (!fits(params[i], spec->inputs[i]))
            throw ProtocolError(400, std::string(spec->name) + ": Parameter " +
                                         std::to_string(i + 1) + " muss vom Typ " +
                                         typeName(spec->inputs[i]) + " sein.");
    return {spec, std::move(params)};
}

std::string ErrorBody(const std::string& text) {
    return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ymo::commserver
