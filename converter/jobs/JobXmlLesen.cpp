#include "converter/jobs/JobXmlLesen.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/CsvOut.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/JobCamt.h"
#include "converter/jobs/RunContext.h"
#include "platform/text/Text.h"

namespace ymo::converter {

namespace {

constexpr size_t kFieldCount = 100;
constexpr size_t kFieldWidth = 140;
constexpr int kColumnKeys = 29;

std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first element of that name below the node, in document order, at any depth;
// the search does not enter elements named stopAt (the transactions of a block
// belong to the transactions, not to the block).
pugi::xml_node findFirst(const pugi::xml_node& node, std::string_view name,
                         std::string_view stopAt = {}) {
    if (!node)
        return {};
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        std::string_view n = localName(c);
        if (n == name)
            return c;
        if (!stopAt.empty() && n == stopAt)
            continue;
        if (pugi::xml_node found = findFirst(c, name, stopAt))
            return found;
    }
    return {};
}

void findAll(const pugi::xml_node& node, std::string_view name, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (localName(c) == name)
            out.push_back(c);
        else
            findAll(c, name, out);
    }
}

// The groups are found one below the other; the value is the text of a direct
// child of the last one. The text is turned from UTF-8 into ANSI.
std::string value(const pugi::xml_node& start, std::initializer_list<std::string_view> groups,
                  std::string_view child, std::string_view stopAt = {}) {
    pugi::xml_node node = start;
    for (std::string_view g : groups) {
        node = findFirst(node, g, stopAt);
        if (!node)
            return {};
    }
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == child)
            return TrimText(DecodeXmlText(c.child_value()));
    return {};
}

// The text of the element itself.
std::string ownText(const pugi::xml_node& start, std::initializer_list<std::string_view> groups,
                    std::string_view stopAt = {}) {
    pugi::xml_node node = start;
    for (std::string_view g : groups) {
        node = findFirst(node, g, stopAt);
        if (!node)
            return {};
    }
    return TrimText(DecodeXmlText(node.child_value()));
}

std::string accountOf(const pugi::xml_node& start, std::string_view account,
                      std::string_view stopAt = {}) {
    std::string id = value(start, {account, "PrtryAcct"}, "Id", stopAt);
    if (id.empty())
        id = value(start, {account, "Id"}, "IBAN", stopAt);
    return CutText(id, 35);
}

std::string creditorIdOf(const pugi::xml_node& start, std::string_view stopAt = {}) {
    std::string id = value(start, {"CdtrSchmeId", "OthrId"}, "Id", stopAt);
    if (id.empty())
        id = value(start, {"CdtrSchmeId", "Othr"}, "Id", stopAt);
    return CutText(id, 35);
}

bool isRealDay(int day) {
    return day > 0 && IsValidDay(day);
}

}  // namespace

namespace {

bool loadDocument(pugi::xml_document& doc, std::string_view xmlBytes) {
    return static_cast<bool>(doc.load_buffer(xmlBytes.data(), xmlBytes.size(), pugi::parse_default,
                                             pugi::encoding_auto));
}

int readLoaded(const pugi::xml_document& doc,
               const std::function<bool(const PaymentRecord&)>& sink) {
    int kind = kKindCreditTransfer;
    pugi::xml_node message = findFirst(doc, "pain.001.001.02");
    if (!message)
        message = findFirst(doc, "CstmrCdtTrfInitn");
    if (!message) {
        kind = kKindDirectDebit;
        message = findFirst(doc, "pain.008.001.01");
        if (!message)
            message = findFirst(doc, "CstmrDrctDbtInitn");
    }
    if (!message)
        return xmllesen::kNoPainDocument;
    const bool debit = kind == kKindDirectDebit;

    PaymentRecord r;
    r.Kind = static_cast<uint8_t>(kind);
    pugi::xml_node header = findFirst(message, "GrpHdr");
    if (!header || !findFirst(header, "InitgPty"))
        return xmllesen::kNoGroupHeader;
    r.MsgId = CutText(value(message, {"GrpHdr"}, "MsgId"), 35);
    r.InitgPtyName = CutText(value(header, {"InitgPty"}, "Nm"), 70);

    std::vector<pugi::xml_node> blocks;
    findAll(message, "PmtInf", blocks);
    if (blocks.empty())
        return xmllesen::kNoPaymentInfo;

    const std::string_view txName = debit ? "DrctDbtTxInf" : "CdtTrfTxInf";
    const std::string_view ownParty = debit ? "Cdtr" : "Dbtr";
    const std::string_view ownAccount = debit ? "CdtrAcct" : "DbtrAcct";
    const std::string_view ownAgent = debit ? "CdtrAgt" : "DbtrAgt";
    const std::string_view ownUltimate = debit ? "UltmtCdtr" : "UltmtDbtr";
    const std::string_view counterParty = debit ? "Dbtr" : "Cdtr";
    const std::string_view counterAccount = debit ? "DbtrAcct" : "CdtrAcct";
    const std::string_view counterAgent = debit ? "DbtrAgt" : "CdtrAgt";
    const std::string_view counterUltimate = debit ? "UltmtDbtr" : "UltmtCdtr";

    for (const pugi::xml_node& block : blocks) {
        r.ClearBlockPart();
        r.PmtInfId = CutText(value(block, {}, "PmtInfId"), 35);
        r.SeqTp = CutText(value(block, {"PmtTpInf"}, "SeqTp", txName), 4);
        std::string instrument = value(block, {"PmtTpInf", "LclInstrm"}, "Cd", txName);
        r.LocalInstrument = instrument == "B2B" ? 1 : instrument == "COR1" ? 2 : 0;
        r.ReqdDate = ParseIsoDate(value(block, {}, debit ? "ReqdColltnDt" : "ReqdExctnDt"));
        r.CreditorId = creditorIdOf(block, txName);
        r.OrderingName = CutText(value(block, {ownParty}, "Nm", txName), 70);
        r.OrderingIban = accountOf(block, ownAccount, txName);
        r.OrderingBic = CutText(value(block, {ownAgent, "FinInstnId"}, "BIC", txName), 15);
        r.UltimateName = CutText(value(block, {ownUltimate}, "Nm", txName), 70);

        std::vector<pugi::xml_node> transactions;
        findAll(block, txName, transactions);
        if (transactions.empty())
            return xmllesen::kNoTransactions;
        const std::string blockCreditor = r.CreditorId;
        for (const pugi::xml_node& tx : transactions) {
            r.ClearTransactionPart();
            r.CreditorId = blockCreditor;
            r.InstrId = CutText(value(tx, {"PmtId"}, "InstrId"), 35);
            r.EndToEndId = CutText(value(tx, {"PmtId"}, "EndToEndId"), 35);
            pugi::xml_node amount = findFirst(tx, "InstdAmt");
            r.Amount = amount ? CamtAmountCents(TrimText(amount.child_value())) : 0;
            r.Currency = amount ? CutText(amount.attribute("Ccy").value(), 3) : std::string();
            r.MandateId = CutText(value(tx, {"MndtRltdInf"}, "MndtId"), 35);
            r.MandateDate = ParseIsoDate(value(tx, {"MndtRltdInf"}, "DtOfSgntr"));
            r.OrgnlMandateId = CutText(value(tx, {"MndtRltdInf", "AmdmntInfDtls"}, "OrgnlMndtId"), 35);
            r.OrgnlCreditorName =
                CutText(value(tx, {"MndtRltdInf", "AmdmntInfDtls", "OrgnlCdtrSchmeId"}, "Nm"), 70);
            r.OrgnlCreditorId = CutText(
                value(tx,
                      {"MndtRltdInf", "AmdmntInfDtls", "OrgnlCdtrSchmeId", "Id", "PrvtId", "Othr"},
                      "Id"),
                35);
            r.OrgnlDebtorIban =
                CutText(value(tx, {"MndtRltdInf", "AmdmntInfDtls", "OrgnlDbtrAcct", "Id"}, "IBAN"), 35);
            std::string smnda = value(
                tx, {"MndtRltdInf", "AmdmntInfDtls", "OrgnlDbtrAgt", "FinInstnId", "Othr"}, "Id");
            r.OrgnlDebtorAgentSmnda = UpperCaseDE(smnda) == "SMNDA" ? 1 : 0;
            if (std::string id = creditorIdOf(tx); !id.empty())
                r.CreditorId = id;
            r.CounterBic = CutText(value(tx, {counterAgent, "FinInstnId"}, "BIC"), 11);
            r.CounterName = CutText(value(tx, {counterParty}, "Nm"), 70);
            r.CounterIban = accountOf(tx, counterAccount);
            r.PurposeCode = CutText(value(tx, {"Purp"}, "Cd"), 4);
            r.UltimateCounterName = CutText(value(tx, {counterUltimate}, "Nm"), 70);
            r.RemittanceText = CutText(value(tx, {"RmtInf"}, "Ustrd"), 140);
            r.CreditorRef = CutText(ownText(tx, {"RmtInf", "Strd", "CdtrRefInf", "Ref"}), 25);
            if (!sink(r))
                return xmllesen::kTempNotWritten;
        }
    }
    return xmllesen::kOk;
}

}  // namespace

int ReadPainDocument(std::string_view xmlBytes,
                     const std::function<bool(const PaymentRecord&)>& sink) {
    pugi::xml_document doc;
    if (!loadDocument(doc, xmlBytes))
        return xmllesen::kNotLoaded;
    return readLoaded(doc, sink);
}

std::string PaymentCsvLine(const PaymentRecord& r, const BatchParams& p) {
    const CsvOutFormat format = CsvOutFormatOf(p.TRENNZEICHEN, p.BEGRENZUNG);
    const bool debit = r.Kind == kKindDirectDebit;
    std::array<bool, kFieldCount + 1> present{};
    std::array<std::string, kFieldCount + 1> fields{};

    // With CSV-STANDARD 2 only the columns that are put appear; otherwise every
    // line has as many fields as the highest column any key names.
    if (p.columns[0] != 2) {
        size_t n = 0;
        for (int i = 1; i <= kColumnKeys; ++i)
            n = std::max<size_t>(n, p.columns[static_cast<size_t>(i)]);
        n = std::min(n, kFieldCount);
        for (size_t i = 1; i <= n; ++i)
            present[i] = true;
    }
    auto put = [&](int index, const std::string& text, CsvSource source) {
        size_t column = p.columns[static_cast<size_t>(index)];
        if (column < 1 || column > kFieldCount)
            return;
        fields[column] = CsvOutField(CutText(TrimText(text), kFieldWidth), format, source);
        present[column] = true;
    };
    auto date = [](int day) { return isRealDay(day) ? DayToDateText(day) : std::string(); };
    const CsvSource outside = CsvSource::Outside, own = CsvSource::Own;

    std::string amount;
    char thousands = p.TAUSEND.empty() ? 'K' : p.TAUSEND[0];
    char decimal = p.KOMMA.empty() ? ',' : p.KOMMA[0];
    FormatAmountSeparators(thousands, decimal, amount, r.Amount);

    put(1, r.OrderingName, outside);
    put(4, r.OrderingBic, outside);
    put(5, r.OrderingIban, outside);
    put(6, r.CounterName, outside);
    put(9, r.CounterBic, outside);
    put(10, r.CounterIban, outside);
    put(11, amount, own);
    put(12, r.RemittanceText, outside);
    put(13, r.CreditorId, outside);
    put(14, r.SeqTp, outside);
    put(15, r.MandateId, outside);
    put(16, date(r.MandateDate), own);
    put(18, r.OrgnlMandateId, outside);
    put(19, r.OrgnlCreditorName, outside);
    put(20, r.OrgnlCreditorId, outside);
    put(21, r.OrgnlDebtorIban, outside);
    put(22, r.OrgnlDebtorAgentSmnda != 0 ? "SMNDA" : "", own);
    put(23, r.UltimateName, outside);
    put(24, r.UltimateCounterName, outside);
    put(25, r.PurposeCode, outside);
    put(26, date(r.ReqdDate), own);
    put(28,
        !debit                   ? ""
        : r.LocalInstrument == 1 ? "B2B"
        : r.LocalInstrument == 2 ? "COR1"
                                 : "CORE",
        own);
    put(29, debit ? "L" : "U", own);

    std::vector<std::string> out;
    for (size_t i = 1; i <= kFieldCount; ++i) {
        if (!present[i])
            continue;
        // A column no value went to is still enclosed when the layout quotes.
        out.push_back(fields[i].empty() ? CsvOutField("", format, CsvSource::Own) : fields[i]);
    }
    return JoinCsvFields(out, format.separator);
}

int ReadPainFile(RunContext& ctx, const std::string& inputFile) {
    std::string bytes;
    try {
        bytes = text::readFileBytes(ansiPath(inputFile));
    } catch (const std::exception&) {
        return xmllesen::kNotLoaded;
    }
    pugi::xml_document doc;
    if (!loadDocument(doc, bytes))
        return xmllesen::kNotLoaded;
    PaymentFileWriter out;
    if (!out.Create(ansiPath(ctx.prog.tempFile("xml.tmp"))))
        return xmllesen::kTempNotCreated;
    int code = readLoaded(doc, [&out](const PaymentRecord& r) { return out.Append(r); });
    if (!out.Close() && code == xmllesen::kOk)
        code = xmllesen::kTempNotWritten;
    return code;
}

int WritePaymentCsv(RunContext& ctx, const std::string& outputFile) {
    ctx.totals.clear();
    PaymentFileReader in;
    if (!in.Open(ansiPath(ctx.prog.tempFile("xml.tmp"))))
        return xmllesen::kTempNotOpened;
    TempFileBeside target(ansiPath(outputFile));
    std::FILE* out = target.path().empty() ? nullptr : std::fopen(target.path().c_str(), "wb");
    if (out == nullptr)
        return xmllesen::kCsvNotCreated;
    PaymentRecord r;
    while (in.Next(r)) {
        std::string line = PaymentCsvLine(r, ctx.params()) + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), out) == line.size())
            ctx.totals.slot[0] += 1;
    }
    bool ok = std::fclose(out) == 0;
    in.Close();
    if (!ok || !target.commit())
        return xmllesen::kCsvNotCreated;
    return xmllesen::kOk;
}

void RegisterXmlLesenJob(JobRoutines& routines) {
    routines.ReadPainFile = [](RunContext& ctx, const std::string& in) {
        return ReadPainFile(ctx, in);
    };
    routines.WritePaymentCsv = [](RunContext& ctx, const std::string& out) {
        return WritePaymentCsv(ctx, out);
    };
}

}  // namespace ymo::converter
