#include "converter/jobs/JobCamt.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <pugixml.hpp>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunContext.h"
#include "platform/zip/Zip.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

// An archive member larger than this is no bank statement; it is reported
// instead of being read into memory.
constexpr uint64_t kMaxMemberSize = 256ull * 1024 * 1024;

// ---- XML lookup: group elements by depth-first search, values as direct children.
// Names are compared without a namespace prefix.

bool hasName(const pugi::xml_node& n, std::string_view name) {
    if (n.type() != pugi::node_element)
        return false;
    std::string_view full = n.name();
    size_t colon = full.find(':');
    if (colon != std::string_view::npos)
        full.remove_prefix(colon + 1);
    return full == name;
}

pugi::xml_node findFirst(const pugi::xml_node& parent, std::string_view name) {
    if (!parent)
        return {};
    return parent.find_node([&](const pugi::xml_node& n) { return hasName(n, name); });
}

std::vector<pugi::xml_node> findAll(const pugi::xml_node& parent, std::string_view name) {
    std::vector<pugi::xml_node> found;
    if (!parent)
        return found;
    struct Walker : pugi::xml_tree_walker {
        std::string_view name;
        std::vector<pugi::xml_node>* out;
        bool for_each(pugi::xml_node& n) override {
            if (hasName(n, name))
                out->push_back(n);
            return true;
        }
    } walker;
    walker.name = name;
    walker.out = &found;
    pugi::xml_node copy = parent;
    copy.traverse(walker);
    return found;
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
    if (!parent)
        return {};
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (hasName(c, name))
            return c;
    return {};
}

// The trimmed ANSI text of a direct child, cut to the field's width.
std::string value(const pugi::xml_node& parent, std::string_view name, size_t width) {
    pugi::xml_node c = child(parent, name);
    if (!c)
        return {};
    return CutText(TrimText(DecodeXmlText(c.child_value())), width);
}

// A group reached through a chain of depth-first searches.
pugi::xml_node group(pugi::xml_node n, std::initializer_list<std::string_view> path) {
    for (std::string_view step : path) {
        n = findFirst(n, step);
        if (!n)
            return {};
    }
    return n;
}

int isoDay(const std::string& text) {
    if (text.empty())
        return kInvalidDay;
    int day = kInvalidDay, seconds = 0;
    ParseIsoDateTime(text, day, seconds);
    return day;
}

std::string dottedDate(int day) {
    if (day == kEmptyDay || !IsValidDay(day))
        return {};
    return TrimText(DayToDottedDate(day));
}

int64_t saturatedAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : -std::numeric_limits<int64_t>::max();
    return std::max(r, -std::numeric_limits<int64_t>::max());
}

// The log line of an archive member that could not be read.
std::string skippedFileLine(int code, const std::string& ansiName) {
    const char* reason = code == kCamtNoMessage ? "Die Dateiart ist ungültig!"
                                                : "Die XML-Datei konnte nicht geöffnet werden!";
    return RunLog::NumberedLine(code, ansi("Die Datei \"") + ansiName +
                                          ansi("\" aus der ZIP-Datei wurde nicht ausgelesen: ") +
                                          ansi(reason));
}

struct Party {
    std::string name, ultimate, iban, otherId, scheme, agentBic, agentName;
};

struct Balance {
    std::string code, indicator;
    int64_t amount = 0;
    int day = kInvalidDay;
};

}  // namespace

// ---------------------------------------------------------------- small routines

int64_t CamtAmountCents(std::string_view text) {
    std::string t = TrimText(text);
    bool negative = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    int64_t whole = 0;
    int wholeDigits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        // Beyond 15 digits no account holds the amount; it is no amount.
        if (++wholeDigits > 15)
            return 0;
        whole = whole * 10 + (t[i] - '0');
    }
    std::string fraction;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            fraction += t[i];
    }
    if (i != t.size() || (wholeDigits == 0 && fraction.empty()))
        return 0;
    fraction.resize(std::max<size_t>(fraction.size(), 2), '0');
    int64_t cents = whole * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
    std::string_view rest(fraction);
    rest.remove_prefix(2);
    if (!rest.empty()) {
        bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string_view::npos;
        bool above = rest[0] > '5' || (rest[0] == '5' && !half);
        if (above || (half && cents % 2 != 0))
            ++cents;
    }
    return negative ? -cents : cents;
}

std::array<std::string, 4> SplitBankTransactionCode(std::string_view code) {
    std::string text = CutText(TrimText(code), 35);
    std::array<std::string, 4> parts;
    size_t p1 = text.find('+');
    if (p1 == std::string::npos) {
        parts[0] = CutText(text, 4);
        return parts;
    }
    parts[0] = CutText(text.substr(0, p1), 4);
    std::string rest = text.substr(p1 + 1);
    size_t p2 = rest.find('+');
    if (p2 == std::string::npos) {
        parts[1] = CutText(TrimText(rest), 3);
        return parts;
    }
    parts[1] = CutText(rest.substr(0, p2), 3);
    rest = rest.substr(p2 + 1);
    size_t p3 = rest.find('+');
    if (p3 == std::string::npos) {
        parts[2] = CutText(TrimText(rest), 10);
        return parts;
    }
    parts[2] = CutText(rest.substr(0, p3), 10);
    parts[3] = CutText(TrimText(rest.substr(p3 + 1)), 3);
    return parts;
}

CamtSettings CamtSettingsOf(const BatchParams& p) {
    CamtSettings s;
    s.columns = p.columns;
    s.format = CsvOutFormatOf(p.TRENNZEICHEN, p.BEGRENZUNG);
    s.thousands = p.TAUSEND.empty() ? 'K' : p.TAUSEND[0];
    s.decimal = p.KOMMA.empty() ? ',' : p.KOMMA[0];
    s.sammler = p.CAMT_SAMMLER != 0;
    s.beteiligter = p.CAMT_BETEILIGTER != 0;
    std::string credit = TrimText(p.CAMT_CREDIT), debit = TrimText(p.CAMT_DEBIT);
    s.creditText = CutText(credit.empty() ? std::string("CRDT") : credit, 4);
    s.debitText = CutText(debit.empty() ? std::string("DBIT") : debit, 4);
    return s;
}

// ---------------------------------------------------------------- the record

struct CamtReader::Record {
    char kind = '5';
    int creationDay = kInvalidDay, creationTime = -1;
    std::string electronicSeq, legalSeq;
    std::string accountIban, ownerName, currency, accountType, servicerBic, servicerName;
    std::array<Balance, 5> balances{};
    // entry
    int entryNumber = 0;
    int64_t entryAmount = 0;
    std::string entryIndicator;
    int bookingDay = kInvalidDay, valueDay = kInvalidDay;
    std::string batchPaymentId, batchMessageId, batchCount, additionalInfo;
    // transaction detail
    int detailNumber = 0;
    int64_t lineAmount = 0;
    std::string endToEndId, mandateId, bankCode, issuer;
    std::array<std::string, 4> codeParts{};
    std::array<std::string, 3> remittance{};
    Party debtor, creditor;
    std::string returnBic, returnReason;

    void clearEntry() {
        entryNumber = 0;
        entryAmount = 0;
        entryIndicator.clear();
        bookingDay = valueDay = kInvalidDay;
        batchPaymentId.clear();
        batchMessageId.clear();
        batchCount.clear();
        additionalInfo.clear();
        clearDetail();
    }
    void clearBatch() {
        batchPaymentId.clear();
        batchMessageId.clear();
        batchCount.clear();
    }
    void clearDetail() {
        detailNumber = 0;
        endToEndId.clear();
        mandateId.clear();
        bankCode.clear();
        issuer.clear();
        codeParts = {};
        remittance = {};
        debtor = Party{};
        creditor = Party{};
        returnBic.clear();
        returnReason.clear();
    }
};

namespace {

void readParty(const pugi::xml_node& detail, bool creditor, Party& party) {
    pugi::xml_node parties = findFirst(detail, "RltdPties");
    if (parties) {
        party.name = value(findFirst(parties, creditor ? "Cdtr" : "Dbtr"), "Nm", 70);
        party.ultimate = value(findFirst(parties, creditor ? "UltmtCdtr" : "UltmtDbtr"), "Nm", 70);
        pugi::xml_node id = group(parties, {creditor ? "CdtrAcct" : "DbtrAcct", "Id"});
        party.iban = value(id, "IBAN", 35);
        pugi::xml_node other = findFirst(id, "Othr");
        party.otherId = value(other, "Id", 35);
        party.scheme = value(findFirst(other, "SchmeNm"), "Cd", 20);
    }
    pugi::xml_node agent =
        group(detail, {"RltdAgts", creditor ? "CdtrAgt" : "DbtrAgt", "FinInstnId"});
    party.agentBic = value(agent, "BIC", 11);
    party.agentName = value(agent, "Nm", 35);
}

}  // namespace

// ---------------------------------------------------------------- reading

CamtReader::CamtReader(CamtSettings settings, LineSink lines, Report report)
    : settings_(std::move(settings)), sink_(std::move(lines)), report_(std::move(report)) {}

int CamtReader::ReadCamtFile(const std::string& ansiFileName) {
    pugi::xml_document doc;
    if (!doc.load_file(ansiPath(ansiFileName).c_str()))
        return kCamtNotLoaded;
    return readDocument(doc);
}

int CamtReader::ReadCamtBytes(std::string_view bytes) {
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size()))
        return kCamtNotLoaded;
    return readDocument(doc);
}

int CamtReader::readDocument(pugi::xml_document& doc) {
    static const struct {
        const char* message;
        const char* statement;
        char kind;
    } kinds[] = {{"BkToCstmrAcctRpt", "Rpt", '4'},
                 {"BkToCstmrStmt", "Stmt", '5'},
                 {"BkToCstmrDbtCdtNtfctn", "Ntfctn", '6'}};
    pugi::xml_node message;
    const char* statementName = nullptr;
    Record r;
    for (const auto& k : kinds) {
        message = findFirst(doc, k.message);
        if (message) {
            statementName = k.statement;
            r.kind = k.kind;
            break;
        }
    }
    if (!message)
        return kCamtNoMessage;
    // Without its group header or any statement a document is no statement file
    // (the schema requires both); it is refused rather than read as empty.
    pugi::xml_node header = findFirst(message, "GrpHdr");
    std::vector<pugi::xml_node> statements = findAll(message, statementName);
    if (!header || statements.empty())
        return kCamtNoMessage;
    int day = kInvalidDay, seconds = -1;
    std::string created = value(header, "CreDtTm", 30);
    if (!created.empty()) {
        ParseIsoDateTime(created, day, seconds);
        if (IsValidDay(day) && day != kEmptyDay && IsValidTimeOfDay(seconds)) {
            r.creationDay = day;
            r.creationTime = seconds;
        }
    }

    auto column = [&](int index) {
        return static_cast<int>(settings_.columns[static_cast<size_t>(29 + index)]);
    };
    int fieldCount = 0;
    for (int i = 1; i <= kCamtKeyCount; ++i)
        fieldCount = std::max(fieldCount, std::min(column(i), 100));

    for (const pugi::xml_node& statement : statements) {
        // Each statement keeps its own account, balances and running balance.
        r.electronicSeq = value(statement, "ElctrncSeqNb", 20);
        r.legalSeq = value(statement, "LglSeqNb", 20);
        pugi::xml_node account = findFirst(statement, "Acct");
        r.accountIban = value(findFirst(account, "Id"), "IBAN", 35);
        r.ownerName = value(findFirst(account, "Ownr"), "Nm", 70);
        r.currency = value(account, "Ccy", 3);
        r.accountType = value(findFirst(account, "Tp"), "Cd", 4);
        pugi::xml_node servicer = group(account, {"Svcr", "FinInstnId"});
        r.servicerBic = value(servicer, "BIC", 11);
        r.servicerName = value(servicer, "Nm", 70);

        int64_t running = 0;
        int openingDay = kInvalidDay, closingDay = kInvalidDay;
        r.balances = {};
        size_t slot = 0;
        for (const pugi::xml_node& bal : findAll(statement, "Bal")) {
            Balance b;
            b.code = value(group(bal, {"Tp", "CdOrPrtry"}), "Cd", 4);
            b.amount = CamtAmountCents(value(bal, "Amt", 40));
            b.indicator = value(bal, "CdtDbtInd", 4);
            b.day = isoDay(value(findFirst(bal, "Dt"), "Dt", 30));
            if (b.code == "PRCD") {
                running = b.indicator == "DBIT" ? -b.amount : b.amount;
                openingDay = b.day;
            } else if (b.code == "CLBD") {
                closingDay = b.day;
            }
            if (slot < r.balances.size())
                r.balances[slot++] = b;
        }

        auto writeLine = [&]() {
            std::array<std::string, 101> fields{};
            std::array<bool, 101> outside{};
            std::array<bool, 101> present{};
            for (int i = 1; i <= fieldCount; ++i)
                present[static_cast<size_t>(i)] = true;
            auto put = [&](int index, const std::string& text, bool fromFile) {
                int col = column(index);
                if (col < 1 || col > 100)
                    return;
                auto c = static_cast<size_t>(col);
                fields[c] = CutText(TrimText(text), 140);
                outside[c] = fromFile;
                present[c] = true;
            };
            auto amount = [&](int64_t cents) {
                std::string text;
                FormatAmountSeparators(settings_.thousands, settings_.decimal, text, cents);
                return text;
            };
            auto sh = [&](bool debit) {
                return debit ? settings_.debitText : settings_.creditText;
            };

            const Party& creditor = r.creditor;
            const Party& debtor =
                settings_.beteiligter && r.entryIndicator == "DBIT" ? r.creditor : r.debtor;
            static const char* const kindNumbers[] = {"52", "53", "54"};
            put(1, kindNumbers[r.kind - '4'], false);
            put(2, dottedDate(r.creationDay), false);
            put(3, r.creationTime >= 0 ? TimeToText(r.creationTime) : std::string(), false);
            put(4, r.legalSeq, true);
            put(5, r.electronicSeq, true);
            put(6, r.ownerName, true);
            put(7, r.servicerBic, true);
            put(8, r.accountIban, true);
            put(9, r.servicerName, true);
            put(10, r.currency, true);
            put(11, dottedDate(openingDay), false);
            put(12, dottedDate(closingDay), false);
            int64_t before = running;
            int64_t after = r.entryIndicator == "DBIT" ? saturatedAdd(before, -r.lineAmount)
                                                       : saturatedAdd(before, r.lineAmount);
            put(13, amount(before < 0 ? -before : before), false);
            put(14, amount(after < 0 ? -after : after), false);
            put(15, sh(before < 0), false);
            put(16, sh(after < 0), false);
            running = after;
            put(17, dottedDate(r.bookingDay), false);
            put(18, dottedDate(r.valueDay), false);
            put(19, amount(r.lineAmount), false);
            put(20, sh(r.entryIndicator == "DBIT"), false);
            put(21, creditor.name, true);
            put(22, creditor.ultimate, true);
            put(23, creditor.otherId, true);
            put(24, creditor.iban, true);
            put(25, debtor.name, true);
            put(26, debtor.ultimate, true);
            put(27, debtor.otherId, true);
            put(28, debtor.iban, true);
            for (int i = 0; i < 3; ++i)
                put(29 + i, r.remittance[static_cast<size_t>(i)], true);
            for (int i = 0; i < 5; ++i) {
                const Balance& b = r.balances[static_cast<size_t>(i)];
                bool used = !b.code.empty() || !b.indicator.empty();
                put(32 + 4 * i, dottedDate(b.day), false);
                put(33 + 4 * i, used ? amount(b.amount) : std::string(), false);
                put(34 + 4 * i, used ? sh(b.indicator == "DBIT") : std::string(), false);
                put(35 + 4 * i, b.code, true);
            }
            put(52, std::to_string(r.entryNumber), false);
            put(53, std::to_string(r.detailNumber), false);
            put(54, r.endToEndId, true);
            put(55, r.bankCode, true);
            for (int i = 0; i < 4; ++i)
                put(56 + i, r.codeParts[static_cast<size_t>(i)], true);
            put(60, r.mandateId, true);
            put(61, r.returnBic, true);
            put(62, r.returnReason, true);
            put(63, r.accountType, true);
            put(64, r.batchMessageId, true);
            put(65, r.batchPaymentId, true);
            put(66, r.batchCount, false);
            put(67, r.additionalInfo, true);
            put(68, creditor.agentBic, true);
            put(69, creditor.agentName, true);
            put(70, debtor.agentBic, true);
            put(71, debtor.agentName, true);

            std::vector<std::string> written;
            for (size_t i = 1; i <= 100; ++i) {
                if (present[i])
                    written.push_back(CsvOutField(fields[i], settings_.format,
                                                  outside[i] ? CsvSource::Outside : CsvSource::Own,
                                                  true));
            }
            sink_(JoinCsvFields(written, settings_.format.separator));
            ++lines_;
        };

        int entryNumber = 0;
        for (const pugi::xml_node& entry : findAll(statement, "Ntry")) {
            r.clearEntry();
            r.entryNumber = ++entryNumber;
            r.additionalInfo = value(entry, "AddtlNtryInf", 35);
            r.entryAmount = CamtAmountCents(value(entry, "Amt", 40));
            r.entryIndicator = value(entry, "CdtDbtInd", 4);
            r.bookingDay = isoDay(value(findFirst(entry, "BookgDt"), "Dt", 30));
            r.valueDay = isoDay(value(findFirst(entry, "ValDt"), "Dt", 30));

            bool written = false;
            for (const pugi::xml_node& details : findAll(entry, "NtryDtls")) {
                r.clearBatch();
                pugi::xml_node batch = findFirst(details, "Btch");
                r.batchMessageId = value(batch, "MsgId", 35);
                r.batchPaymentId = value(batch, "PmtInfId", 35);
                std::string count = value(batch, "NbOfTxs", 15);
                r.batchCount =
                    count.empty() ? std::string() : std::to_string(StrToInt64Def0(count));
                std::vector<pugi::xml_node> transactions = findAll(details, "TxDtls");
                if (transactions.empty()) {
                    r.clearDetail();
                    r.lineAmount = r.entryAmount;
                    writeLine();
                    written = true;
                }
                int detailNumber = 0;
                for (const pugi::xml_node& tx : transactions) {
                    r.clearDetail();
                    r.detailNumber = ++detailNumber;
                    pugi::xml_node refs = findFirst(tx, "Refs");
                    r.endToEndId = value(refs, "EndToEndId", 35);
                    r.mandateId = value(refs, "MndtId", 35);
                    r.lineAmount = r.entryAmount;
                    if (settings_.sammler) {
                        pugi::xml_node amounts = findFirst(tx, "AmtDtls");
                        if (amounts) {
                            int64_t own =
                                CamtAmountCents(value(findFirst(amounts, "TxAmt"), "Amt", 40));
                            if (own > 0)
                                r.lineAmount = own;
                        }
                    }
                    pugi::xml_node proprietary = group(tx, {"BkTxCd", "Prtry"});
                    r.bankCode = value(proprietary, "Cd", 35);
                    r.codeParts = SplitBankTransactionCode(r.bankCode);
                    r.issuer = value(proprietary, "Issr", 35);
                    readParty(tx, false, r.debtor);
                    readParty(tx, true, r.creditor);
                    pugi::xml_node remittance = findFirst(tx, "RmtInf");
                    size_t line = 0;
                    if (remittance) {
                        for (pugi::xml_node c = remittance.first_child(); c && line < 3;
                             c = c.next_sibling()) {
                            if (hasName(c, "Ustrd"))
                                r.remittance[line++] =
                                    CutText(TrimText(DecodeXmlText(c.child_value())), 140);
                        }
                    }
                    pugi::xml_node ret = findFirst(tx, "RtrInf");
                    r.returnBic = value(group(ret, {"Orgtr", "Id", "OrgId"}), "BICOrBEI", 11);
                    r.returnReason = value(findFirst(ret, "Rsn"), "Cd", 4);
                    writeLine();
                    written = true;
                    // The first detail of each entry-details group unless every
                    // detail is asked for.
                    if (!settings_.sammler)
                        break;
                }
            }
            if (!written) {
                r.clearDetail();
                r.lineAmount = r.entryAmount;
                writeLine();
            }
        }
    }
    return kCamtOk;
}

int CamtReader::RunCamtZip(const std::string& ansiZipName) {
    fs::path archive = ansiPath(TrimText(ansiZipName));
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec))
        return kCamtZipMissing;
    std::vector<zip::Entry> entries;
    try {
        entries = zip::listEntries(archive);
    } catch (const zip::ZipError&) {
        return kCamtZipCorrupt;
    } catch (const std::exception&) {
        return kCamtZipUnknownError;
    }
    int result = kCamtOk;
    for (const zip::Entry& e : entries) {
        if (e.isDirectory || e.isSymlink)
            continue;
        std::string base = e.name.substr(e.name.find_last_of("/\\") + 1);
        std::string lower = base;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".xml") != 0)
            continue;
        int code = kCamtNotLoaded;
        if (e.size <= kMaxMemberSize) {
            try {
                code = ReadCamtBytes(zip::readEntry(archive, e.name));
            } catch (const std::exception&) {
                code = kCamtNotLoaded;
            }
        }
        if (code != kCamtOk) {
            if (result == kCamtOk)
                result = code;
            if (report_)
                report_(skippedFileLine(code, ansi(base)));
        }
    }
    return result;
}

// ---------------------------------------------------------------- job

namespace {

CamtReader readerOf(RunContext& ctx, bool sammler) {
    CamtSettings settings = CamtSettingsOf(ctx.params());
    settings.sammler = sammler;
    return CamtReader(
        settings, [&ctx](const std::string& line) { ctx.csvOutput.writeLine(line); },
        [&ctx](const std::string& line) { ctx.log.LogError(false, line); });
}

}  // namespace

int ReadCamtFile(RunContext& ctx, const std::string& inputFile, int sammler) {
    CamtReader reader = readerOf(ctx, sammler != 0);
    int code = reader.ReadCamtFile(inputFile);
    ctx.totals.slot[0] += reader.linesWritten();
    return code;
}

int RunCamtZip(RunContext& ctx, const std::string& zipFile) {
    CamtReader reader = readerOf(ctx, ctx.params().CAMT_SAMMLER != 0);
    int code = reader.RunCamtZip(zipFile);
    ctx.totals.slot[0] += reader.linesWritten();
    return code;
}

void RegisterCamtJob(JobRoutines& routines) {
    routines.ReadCamtFile = [](RunContext& ctx, const std::string& file, int sammler) {
        return ReadCamtFile(ctx, file, sammler);
    };
    routines.RunCamtZip = [](RunContext& ctx, const std::string& zipFile) {
        return RunCamtZip(ctx, zipFile);
    };
}

}  // namespace ymo::converter
