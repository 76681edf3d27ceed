/*
 * Turns each typed server method into one remote call and its JSON answer back into C++ values.
 * Arguments go out as an array, matched by position; the answer must be an array too, holding the
 * output parameters in order and the function result last. The request runs through the transport
 * `t_`, the element count is checked, and then each element that is read is checked for its type.
 * A mismatch throws a `ServerError` naming the method, so callers never see a half-understood
 * value as a result. Output parameters assigned before the failing element keep their new values,
 * however.
 */
#include "client/exchange/RemoteServerMethods.h"

namespace ymo::exchange {

using nlohmann::json;

namespace {

// Returns the error instead of throwing it, so that the `throw` stands visibly at each failed
// check. The text names the method, not the element that was wrong.
ServerError badAnswer(const char* method) {
    return ServerError(std::string("Ungültige Antwort des ComServers auf ") + method + ".");
}

int asInt(const json& v, const char* method) {
    // No conversion takes place: 3.0, "3" and null are refused just as an object would be.
    if (!v.is_number_integer())
        throw badAnswer(method);
    // Read in 64 bits first, so that 2147483648 fails the range test below instead of turning
    // negative in the cast to `int`.
    auto i = v.get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX)
        throw badAnswer(method);
    return static_cast<int>(i);
}
bool asBool(const json& v, const char* method) {
    // Strictly true or false; a server answering 0 or 1 is refused.
    if (!v.is_boolean())
        throw badAnswer(method);
    return v.get<bool>();
}
// Moves the text out of the answer: a table text is not copied once more.
std::string asText(json& v, const char* method) {
    // Tested before `get_ref`, which would otherwise raise the JSON library's own exception
    // instead of a `ServerError`.
    if (!v.is_string())
        throw badAnswer(method);
    // The element loses its text here, so each text element of an answer may be read only once.
    return std::move(v.get_ref<std::string&>());
}
RowSet asRowSet(const json& v, const char* method) {
    // Null is a valid answer and gives an empty optional, which callers must tell apart from a row
    // set that is present but has no rows.
    if (v.is_null())
        return std::nullopt;
    if (!v.is_object())
        throw badAnswer(method);
    return rowSetFromWire(v);
}

}  // namespace

// `count` is the number of answer elements expected: the output parameters plus the result, if
// there is one. `GetLicenceInfos` has five outputs and a result, hence 6.
json RemoteServerMethods::call(const char* cls, const char* method, json params, size_t count) {
    return counted(t_.call(cls, method, std::move(params)), method, count);
}

// Same check of the answer as `call`, but the arguments are a list whose long texts may be mere
// views; what they point to must live until the call returns.
json RemoteServerMethods::callWithTexts(const char* cls, const char* method,
                                        const std::vector<CallArgument>& arguments, size_t count) {
    return counted(t_.callWithTexts(cls, method, arguments), method, count);
}

json RemoteServerMethods::counted(json r, const char* method, size_t count) {
    // The array test is needed beside the size: a bare 5 has size 1 and null has size 0, so both
    // could match a count. An exact count lets callers index up to `count - 1`; reading past the
    // end of a non-const array would quietly add nulls.
    if (!r.is_array() || r.size() != count)
        throw badAnswer(method);
    return r;
}

// Shared path of the table downloads, whose answer is the pair of record count and row set.
// `method` is both the name sent and the name in errors. The count is passed on as received and
// not compared with the rows.
RowSet RemoteServerMethods::countedRowSet(const char* method, json params, int& recordCount) {
    json r = call(kClassYMO, method, std::move(params), 2);
    recordCount = asInt(r[0], method);
    return asRowSet(r[1], method);
}

RowSet RemoteServerMethods::StammdatenDownloadTable(int e, int ab, int& rc) {
    return countedRowSet("StammdatenDownloadTable", json::array({e, ab}), rc);
}
RowSet RemoteServerMethods::NurErstausstattungDownloadTable(int e, int ab, int& rc) {
    return countedRowSet("NurErstausstattungDownloadTable", json::array({e, ab}), rc);
}
// The arguments are all `int`, so a swapped pair would compile unnoticed; the order in the array
// is what the server goes by.
RowSet RemoteServerMethods::GetVereinPERSONEN(int v, int g, int b, int t, int& rc) {
    return countedRowSet("GetVereinPERSONEN", json::array({v, g, b, t}), rc);
}
RowSet RemoteServerMethods::GetVereinKONTAKTE(int v, int g, int b, int t, int& rc) {
    return countedRowSet("GetVereinKONTAKTE", json::array({v, g, b, t}), rc);
}
RowSet RemoteServerMethods::GetVereinPASSDATEN(int v, int t, int& rc) {
    return countedRowSet("GetVereinPASSDATEN", json::array({v, t}), rc);
}
RowSet RemoteServerMethods::GetVereinPASSDATENZV(int v, int t, int& rc) {
    return countedRowSet("GetVereinPASSDATENZV", json::array({v, t}), rc);
}
RowSet RemoteServerMethods::GetVereinMITGLIEDSCHAFTEN(int v, int t, int& rc) {
    return countedRowSet("GetVereinMITGLIEDSCHAFTEN", json::array({v, t}), rc);
}
RowSet RemoteServerMethods::GetVereinBANKDATENVEREIN(int v, int t, int& rc) {
    return countedRowSet("GetVereinBANKDATENVEREIN", json::array({v, t}), rc);
}
RowSet RemoteServerMethods::GetGauPERSONEN(int g, int b, int t, int& rc) {
    return countedRowSet("GetGauPERSONEN", json::array({g, b, t}), rc);
}
RowSet RemoteServerMethods::GetGauKONTAKTE(int g, int b, int t, int& rc) {
    return countedRowSet("GetGauKONTAKTE", json::array({g, b, t}), rc);
}
RowSet RemoteServerMethods::GetGauPASSDATEN(int g, int t, int& rc) {
    return countedRowSet("GetGauPASSDATEN", json::array({g, t}), rc);
}
RowSet RemoteServerMethods::GetGauPASSDATENZV(int g, int t, int& rc) {
    return countedRowSet("GetGauPASSDATENZV", json::array({g, t}), rc);
}
RowSet RemoteServerMethods::GetGauMITGLIEDSCHAFTEN(int g, int t, int& rc) {
    return countedRowSet("GetGauMITGLIEDSCHAFTEN", json::array({g, t}), rc);
}
RowSet RemoteServerMethods::GetGauBANKDATENVEREIN(int g, int t, int& rc) {
    return countedRowSet("GetGauBANKDATENVEREIN", json::array({g, t}), rc);
}
RowSet RemoteServerMethods::GetGauBANKDATENGAU(int g, int t, int& rc) {
    return countedRowSet("GetGauBANKDATENGAU", json::array({g, t}), rc);
}
// `json::array` keeps even a single argument wrapped, so 7 is sent as [7].
RowSet RemoteServerMethods::GetDORVFUNKTIONAERE(int t, int& rc) {
    return countedRowSet("GetDORVFUNKTIONAERE", json::array({t}), rc);
}
RowSet RemoteServerMethods::GetDORVPERSONEN(int t, int& rc) {
    return countedRowSet("GetDORVPERSONEN", json::array({t}), rc);
}
RowSet RemoteServerMethods::GetBEZIRKFUNKTIONAERE(int b, int t, int& rc) {
    return countedRowSet("GetBEZIRKFUNKTIONAERE", json::array({b, t}), rc);
}
RowSet RemoteServerMethods::GetVereinGAUFUNKTIONAERE(int g, int t, int& rc) {
    return countedRowSet("GetVereinGAUFUNKTIONAERE", json::array({g, t}), rc);
}
RowSet RemoteServerMethods::GetGauGAUFUNKTIONAERE(int b, int t, int& rc) {
    return countedRowSet("GetGauGAUFUNKTIONAERE", json::array({b, t}), rc);
}
RowSet RemoteServerMethods::GetVEREINFUNKTIONAERE(int g, int t, int& rc) {
    return countedRowSet("GetVEREINFUNKTIONAERE", json::array({g, t}), rc);
}

// No record count comes with this answer, so it bypasses `countedRowSet` and expects one element.
RowSet RemoteServerMethods::GetPERSONBILD(std::int64_t personId) {
    json r = call(kClassYMO, "GetPERSONBILD", json::array({personId}), 1);
    return asRowSet(r[0], "GetPERSONBILD");
}

bool RemoteServerMethods::GetNewGauPassNr(int gauId, int& passNr) {
    json r = call(kClassYMO, "GetNewGauPassNr", json::array({gauId}), 2);
    // Checked before the success flag is read: an answer of [null, false] throws instead of
    // returning false. The other methods that return a flag after a number behave the same way.
    passNr = asInt(r[0], "GetNewGauPassNr");
    return asBool(r[1], "GetNewGauPassNr");
}

bool RemoteServerMethods::GetCurrentTransferID(int& transferId) {
    json r = call(kClassYMO, "GetCurrentTransferID", json::array(), 2);
    transferId = asInt(r[0], "GetCurrentTransferID");
    return asBool(r[1], "GetCurrentTransferID");
}

RowSet RemoteServerMethods::GetDoublettenDlgErw2(const std::string& name,
                                                 const std::string& vorname,
                                                 const ymo::db::Timestamp& geb, bool geschlecht) {
    json r = call(kClassYMO, "GetDoublettenDlgErw2",
                  json::array({name, vorname, timestampToWire(geb), geschlecht}), 1);
    return asRowSet(r[0], "GetDoublettenDlgErw2");
}

bool RemoteServerMethods::GetDBVersion(int& version) {
    json r = call(kClassYMO, "GetDBVersion", json::array(), 2);
    version = asInt(r[0], "GetDBVersion");
    return asBool(r[1], "GetDBVersion");
}

bool RemoteServerMethods::GetLicenceInfos(int licenceId, int& typ, int& nr, std::string& name,
                                          std::string& lizenz, int& lastTransferId) {
    const char* m = "GetLicenceInfos";
    json r = call(kClassLicence, m, json::array({licenceId}), 6);
    // Read in wire order. If the fifth element is wrong, the first four outputs have already been
    // overwritten when the exception leaves.
    typ = asInt(r[0], m);
    nr = asInt(r[1], m);
    name = asText(r[2], m);
    lizenz = asText(r[3], m);
    lastTransferId = asInt(r[4], m);
    return asBool(r[5], m);
}

bool RemoteServerMethods::SetLastTransfertID(int lizenzId, int lastTransferId) {
    json r = call(kClassLicence, "SetLastTransfertID", json::array({lizenzId, lastTransferId}), 1);
    return asBool(r[0], "SetLastTransfertID");
}

bool RemoteServerMethods::LoginErlauben() {
    json r = call(kClassPostfach, "LoginErlauben", json::array(), 1);
    return asBool(r[0], "LoginErlauben");
}

int RemoteServerMethods::CreateNewPostfachPaketInDB(int lizenzId, int typ,
                                                    const std::string& note) {
    json r =
        call(kClassPostfach, "CreateNewPostfachPaketInDB", json::array({lizenzId, typ, note}), 1);
    // An ID of 0 passes as an ordinary integer; the upload itself tests for it and gives the
    // package up.
    return asInt(r[0], "CreateNewPostfachPaketInDB");
}

std::string RemoteServerMethods::SaveTableInPostfachPaketTabellen(int paketId,
                                                                  const std::string& tblName,
                                                                  const std::string& content) {
    // `content` goes as a view, so a large table text is not first copied into a JSON value. The
    // returned checksum is not judged here; the upload compares it with its own.
    json r = callWithTexts(kClassPostfach, "SaveTableInPostfachPaketTabellen",
                           {json(paketId), json(tblName), std::string_view(content)}, 1);
    return asText(r[0], "SaveTableInPostfachPaketTabellen");
}

void RemoteServerMethods::SetPaketEmpfaenger(int paketId, int senderLizenzId, int typ) {
    // A count of 0 means that the server must still answer, with an empty array; anything else
    // throws and, during an upload, ends the run.
    call(kClassPostfach, "SetPaketEmpfaenger", json::array({paketId, senderLizenzId, typ}), 0);
}

bool RemoteServerMethods::DirectImportIntoYMO(int paketId, int& transferId) {
    json r = call(kClassPostfach, "DirectImportIntoYMO", json::array({paketId}), 2);
    // On true the upload writes this number into the rows it unmarks; on false it ignores it and
    // the rows keep their marks.
    transferId = asInt(r[0], "DirectImportIntoYMO");
    return asBool(r[1], "DirectImportIntoYMO");
}

RowSet RemoteServerMethods::GetPostfachPaketeIdsForDownload(int lizenzId) {
    json r = call(kClassPostfach, "GetPostfachPaketeIdsForDownload", json::array({lizenzId}), 1);
    return asRowSet(r[0], "GetPostfachPaketeIdsForDownload");
}

bool RemoteServerMethods::SendPostfachHeaderToClient(int paketId, std::string& tabellen,
                                                     int& absenderTyp, int& absenderId,
                                                     std::string& absenderName,
                                                     std::string& mitteilung,
                                                     ymo::db::Timestamp& zeitpunkt) {
    const char* m = "SendPostfachHeaderToClient";
    json r = call(kClassPostfach, m, json::array({paketId}), 7);
    tabellen = asText(r[0], m);
    absenderTyp = asInt(r[1], m);
    absenderId = asInt(r[2], m);
    absenderName = asText(r[3], m);
    mitteilung = asText(r[4], m);
    // A malformed time is turned into the same `ServerError` as any other wrong element, so
    // callers need not handle the parser's exception type.
    try {
        zeitpunkt = timestampFromWire(asText(r[5], m));
    } catch (const std::invalid_argument&) {
        throw badAnswer(m);
    }
    return asBool(r[6], m);
}

std::string RemoteServerMethods::SendPostfachTabelleToClient(int paketId,
                                                             const std::string& tabelle,
                                                             std::string& text) {
    const char* m = "SendPostfachTabelleToClient";
    json r = call(kClassPostfach, m, json::array({paketId, tabelle}), 2);
    // Two texts come back: the first goes to the output parameter, the second is the return value.
    text = asText(r[0], m);
    return asText(r[1], m);
}

void RemoteServerMethods::SetPostfachPaketeAbgeholt(int paketId, int senderLizenzId) {
    call(kClassPostfach, "SetPostfachPaketeAbgeholt", json::array({paketId, senderLizenzId}), 0);
}

int RemoteServerMethods::WriteNachricht(int absenderId, int absenderTyp, int absenderAmtId,
                                        int empfaengerId, int empfaengerTyp, int empfaengerAmtId,
                                        const std::string& bcc, const std::string& betreff,
                                        const std::string& nachricht) {
    // Nine arguments, the first six all `int`: the sender's three, then the receiver's three in
    // the same order of ID, type and office.
    json r = call(kClassPostfach, "WriteNachricht",
                  json::array({absenderId, absenderTyp, absenderAmtId, empfaengerId, empfaengerTyp,
                               empfaengerAmtId, bcc, betreff, nachricht}),
                  1);
    return asInt(r[0], "WriteNachricht");
}

}  // namespace ymo::exchange
