/*
 * Converts a DTAZV file into a SEPA credit transfer document and sends the payments that cannot be
 * converted back into a smaller DTAZV file. ReadDtazvInput takes the ordering party from the Q
 * record, turns each T record into a payment record in azvtemp.tmp and copies the raw text of
 * rejected ones to azvdtatemp.tmp. WriteAzvPain then sorts azvtemp.tmp and builds the XML from it,
 * while WriteDtazvReturnFile copies azvdtatemp.tmp to its destination. The steps share one
 * AzvState per RunContext. ClearAzvCounters has to come before reading, because reading only adds
 * to the counters, and AzvCounts comes last, because it removes the state.
 */
#include "converter/jobs/JobAzv.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/DtazvReader.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/PainWriter.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
#include "converter/core/RecordBytes.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/PainWriterEntry.h"
#include "converter/jobs/RunContext.h"
#include "platform/text/Text.h"

namespace ymo::converter {

namespace {

// What one AZV run counts between its steps.
struct AzvState {
    // Raised together with stored, and only after the record has reached the temporary file.
    int64_t tRead = 0;
    int64_t writtenBack = 0;
    // Sum of the units fields without cents, as needed for the Z record: 10.50 and 20.75 add up to
    // 30.
    int64_t writtenBackUnits = 0;
    int64_t stored = 0;
    int64_t convertible = 0;
    // Payments in the XML document; AzvCounts uses the number only when documentSaved is set.
    int64_t transactions = 0;
    bool documentSaved = false;
};

// Guards the map, not the AzvState values in it: the steps of one context must not run at the same
// time, while different contexts may.
std::mutex g_statesMutex;
std::map<const RunContext*, AzvState> g_states;

// Creates a zeroed entry on first use. The reference is used after the lock is released; this
// works because std::map does not move its elements when others are inserted or erased. It becomes
// invalid once AzvCounts erases the entry.
AzvState& stateOf(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    return g_states[&ctx];
}

// Keeps 0-9 and A-Z only. Lower-case letters are dropped as well, not converted, so text that may
// contain them has to go through UpperCaseDE first.
std::string onlyLettersAndDigits(std::string_view s) {
    std::string r;
    for (char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            r.push_back(c);
    return r;
}

// Reads the leading digits and stops at the first other character: "12a3" gives 12, while "a1" and
// an empty text give 0.
int64_t digitsValue(std::string_view s) {
    int64_t v = 0;
    bool any = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return any ? v : 0;
        any = true;
        // Stops before a 16th digit: a value of at most 14 digits may take one more. The result
        // therefore stays below 10^15, and multiplying it by 100 for cents still fits into
        // int64_t.
        if (v > 99999999999999LL)
            return v;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Expects text that is already ANSI, which is why callers pass literals with umlauts through
// ansi() and join file names to them unchanged.
void logLine(RunContext& ctx, int number, const std::string& ansiText) {
    ctx.log.LogError(false, RunLog::NumberedLine(number, ansiText));
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// One reading of a DTAZV file.
class AzvReading {
  public:
    AzvReading(RunContext& ctx, AzvState& state)
        : ctx_(ctx), p_(ctx.params()), state_(state), source_(ctx.bank), deriver_(source_) {}

    bool read(const std::string& inputFile);

  private:
    bool checkQRecord(const DtazvQRecord& q);
    void convertTRecord(const DtazvTRecord& t, PaymentRecord& r);
    // SetCountryByBankCode has to run first, because CountryMode() decides whether the account is
    // padded to 11 or to 10 digits. The mode is set anew for each derivation, as ordering bank and
    // payee's bank may differ.
    void derive(std::string_view bankCode, std::string_view account, TIbanResult& result) {
        SetCountryByBankCode(bankCode);
        std::string acc = CountryMode() == 1 ? NumberTo11Digits(TrimText(account))
                                             : AccountTo10Digits(TrimText(account));
        deriver_.DeriveIbanBic(TrimText(bankCode), acc, 0, result);
    }

    RunContext& ctx_;
    BatchParams& p_;
    AzvState& state_;
    // Must stay declared before deriver_, which is constructed from it; members are initialised in
    // declaration order.
    BankDataFilesSource source_;
    IbanDeriver deriver_;
    PaymentRecord qRecord_;  // document and block part of the Q record
    // Flags of the Q account's derivation, kept because they set the starting result code of each
    // T record.
    uint64_t qFlags_ = 0;
    // Held as numbers so that leading zeros make no difference when a T record's account is
    // compared.
    int64_t qBankCode_ = 0, qAccount_ = 0;
    // Advances with each converted T record; read() takes the step back for a rejected one.
    int32_t endToEndCounter_ = 0;
};

// Fills qRecord_, the template that each payment of the file is copied from. Returns false, after
// logging the reason, when no usable ordering account can be found; read() then converts no T
// record.
bool AzvReading::checkQRecord(const DtazvQRecord& q) {
    PaymentRecord& r = qRecord_;
    r = PaymentRecord{};
    r.Kind = kKindCreditTransfer;
    r.IdPrefix = CutText(ToSepaText(TrimText(p_.KENNUNG_UEBW)), 10);
    int32_t counter = 0;
    r.MsgId = MakeSepaId(r.IdPrefix, kSepaIdMessage, counter);

    std::string name = TrimText(ToSepaText(q.name1) + " " + ToSepaText(q.name2));
    // The initiating party is EINREICHER if set, else AUFTRAG_NAME, else the Q record's name. The
    // ordering name below follows the same order but leaves out EINREICHER.
    std::string initiating = name;
    if (!TrimText(p_.AUFTRAG_NAME).empty())
        initiating = ToSepaText(p_.AUFTRAG_NAME);
    if (!TrimText(p_.EINREICHER).empty())
        initiating = ToSepaText(p_.EINREICHER);
    r.InitgPtyName = CutText(initiating, 70);
    r.OrderingName =
        CutText(TrimText(p_.AUFTRAG_NAME).empty() ? name : ToSepaText(p_.AUFTRAG_NAME), 70);
    r.OrderingAddress.Line1 = CutText(ToSepaText(q.address1), 70);
    r.OrderingAddress.Line2 = CutText(ToSepaText(q.address2), 70);
    r.OrderingAddress.Country = "DE";

    const int today = todayDayNumber();
    int date = kInvalidDay;
    const std::string& ymd = q.dateYymmdd;
    // Turns YYMMDD into DDMMYYYY for DateTextToDay: "240315" becomes "15032024". Anything but six
    // digits leaves kInvalidDay and is replaced by today.
    if (ymd.size() == 6 &&
        std::all_of(ymd.begin(), ymd.end(), [](char c) { return c >= '0' && c <= '9'; }))
        date = DateTextToDay(ymd.substr(4, 2) + ymd.substr(2, 2) + "20" + ymd.substr(0, 2));
    if (date == kInvalidDay || !IsValidDay(date) || date <= 0)
        date = today;
    else
        date = std::max(date, p_.AUS_DATUM_UEBW);
    // Zero or more overrides the file's date and AUS_DATUM_UEBW, counting target business days
    // from today; a negative value switches this off.
    if (p_.AUTO_DATUM_UEBW >= 0)
        date = AddTargetBusinessDays(today, p_.AUTO_DATUM_UEBW);
    r.ReqdDate = date;

    int32_t blockCounter = 0;
    r.PmtInfId = MakeSepaId(r.IdPrefix, kSepaIdPaymentInfo, blockCounter);

    qBankCode_ = digitsValue(TrimText(q.bankCode));
    qAccount_ = digitsValue(TrimText(q.account));
    // Derived even when a configured account replaces the result, because convertTRecord looks at
    // the flags in either case.
    TIbanResult derived;
    derive(q.bankCode, q.account, derived);
    qFlags_ = derived.Flags;
    std::string bic = TrimText(p_.AUFTRAG_BIC);
    std::string iban = onlyLettersAndDigits(UpperCaseDE(p_.AUFTRAG_IBAN));
    // The configured account counts only if BIC and IBAN are both present and valid; otherwise
    // both come from the derivation, so the two are not mixed. Derivation errors matter only in
    // that second case: with a valid configured account, an unknown bank code in the Q record does
    // not stop the file.
    if (bic.empty() || iban.empty() || !IsValidBic(bic, "") || !IsValidIban(iban)) {
        const char* error = nullptr;
        if ((derived.Flags & iban::kBankUnknown) != 0)
            error = "Die Bankleitzahl im QSatz ist ungültig.";
        else if ((derived.Flags & iban::kInvalidAccount) != 0)
            error = "Die Kontonummer im QSatz ist ungültig.";
        else if ((derived.Flags & iban::kAmbiguous) != 0)
            error = "Die Umsetzung der Kontonummer im QSatz ist ist nicht eindeutig.";
        else if ((derived.Flags & iban::kEmpiricalCompletion) != 0)
            error = "Die Umsetztung der Kontonummer im QSatz ist ist nicht eindeutig.";
        else if (derived.Iban.empty())
            // Without an IBAN no payment of the file can be debited anywhere.
            error = "Für die Bankverbindung im QSatz kann keine IBAN ermittelt werden.";
        if (error != nullptr) {
            logLine(ctx_, kAzvErrorQRecord, ansi(error));
            return false;
        }
        bic = TrimText(derived.Bic);
        iban = derived.Iban;
    }
    r.OrderingIban = CutText(iban, 35);
    r.OrderingBic = CutText(bic, 15);
    // Bank code and account stay those of the Q record even when IBAN and BIC come from the
    // configuration, so T records can fall back on them.
    r.OrderingBankCode = CutText(TrimText(q.bankCode), 8);
    r.OrderingAccount = AccountTo10Digits(TrimText(q.account));
    // Comes after the date calculation on purpose: the fixed day replaces whatever was worked out
    // above.
    if (p_.UEBW_SICHT != 0)
        r.ReqdDate = DayNumberOf(1999, 1, 1);
    // Taken only after the checks have passed, so a rejected Q record uses up no number.
    r.SeqNo = ++ctx_.seqNo;
    return true;
}

// Builds one payment from the Q template and the T record. A negative ResultCode means the payment
// goes back into the DTAZV file; 0 and 1 mean it is converted. The checks do not stop at the first
// finding, and a later one replaces the code: a payment with a bad IBAN and a currency other than
// EUR carries -172 rather than -103, if its amount is valid. The fields are filled in either case,
// since the log blocks show them.
void AzvReading::convertTRecord(const DtazvTRecord& t, PaymentRecord& r) {
    int64_t code = 0;
    // Every payment starts from the Q record's ordering account; one that names
    // another account changes only its own record.
    r = qRecord_;
    r.ClearTransactionPart();

    if ((qFlags_ & iban::kAmbiguousAsGiven) != 0)
        code = 1;
    if ((qFlags_ & iban::kBankDeleted) != 0)
        code = -168;
    int64_t tBank = digitsValue(TrimText(t.bankCode));
    int64_t tAccount = digitsValue(TrimText(t.orderingAccount));
    // Bank codes below eight digits and accounts up to 9 count as not given, so a T record with
    // zeros in both fields keeps the Q account. A derivation is needed only when a given value
    // differs.
    if ((tBank != qBankCode_ && tBank >= 10000000) || (tAccount != qAccount_ && tAccount > 9)) {
        TIbanResult derived;
        // The missing half comes from the Q record: with bank code 0 and account 4711, account
        // 4711 is looked up at the Q record's bank.
        std::string bank = tBank >= 10000000 ? TrimText(t.bankCode) : r.OrderingBankCode;
        std::string account = tAccount > 9 ? TrimText(t.orderingAccount) : r.OrderingAccount;
        derive(bank, account, derived);
        if ((derived.Flags & iban::kAmbiguousAsGiven) != 0)
            code = 1;
        if ((derived.Flags & iban::kBankDeleted) != 0)
            code = -113;
        r.OrderingBankCode = CutText(bank, 8);
        r.OrderingAccount = AccountTo10Digits(account);
        r.OrderingBic = CutText(TrimText(derived.Bic), 15);
        r.OrderingIban = CutText(derived.Iban, 35);
        if ((derived.Flags & iban::kNoIbanAllowed) != 0)
            code = -110;
        else if (r.OrderingIban.empty())
            code = -153;
    }

    // Payee's bank.
    std::string bic = TrimText(t.bic);
    // A leading "///" marks a bank code in place of a BIC: "///12345678" looks up bank 12345678.
    // Account "0" is passed because only the BIC of the result is used.
    if (bic.rfind("///", 0) == 0) {
        std::string bankCode = TrimText(bic.substr(3));
        r.CounterBankCode = CutText(bankCode, 8);
        TIbanResult derived;
        derive(bankCode, "0", derived);
        if ((derived.Flags & iban::kAmbiguousAsGiven) != 0)
            code = 1;
        if ((derived.Flags & iban::kBankDeleted) != 0)
            code = -113;
        bic = TrimText(derived.Bic);
    }
    // Extends an 8-character BIC to 11, so "ABCDDEFF" becomes "ABCDDEFFXXX". An empty one stays
    // empty and fails the length test below.
    if (bic.size() != 11 && !bic.empty())
        bic += "XXX";
    if (bic.size() != 8 && bic.size() != 11) {
        code = -102;
    } else {
        // The buffer is both search key and result: FindSepaBank sets the found mark in it, and on
        // a hit the BIC is taken from the record. Without a hit the BIC stays as given.
        std::string buffer;
        BankDataFiles::InitSepaDatRecord(1, buffer);
        setShortString(buffer, sepa::kBic, 11, bic);
        ctx_.bank.FindSepaBank(buffer);
        if (getByte(buffer, sepa::kFoundMark) == 1)
            bic = TrimText(getShortString(buffer, sepa::kBic, 11));
        else
            code = -109;
    }
    r.CounterBic = CutText(bic, 11);

    // Characters 5 and 6 of a BIC are its country code: "ABCDDEFFXXX" gives "DE". The length test
    // keeps substr from throwing on a short BIC.
    std::string country = bic.size() >= 6 ? bic.substr(4, 2) : std::string();
    if (!BankDataFiles::IsSepaCountry(ctx_.sepaCountries, country))
        code = -108;
    r.CounterAddress.Country = CutText(country, 2);

    r.CounterName = CutText(TrimText(ToSepaText(t.name1) + " " + ToSepaText(t.name2)), 70);

    std::string iban = onlyLettersAndDigits(t.iban);
    if (iban.empty() || !IsValidIban(iban))
        code = -103;
    r.CounterIban = CutText(iban, 35);

    r.Currency = CutText(TrimText(t.currency), 3);
    if (r.Currency != "EUR")
        code = -172;
    // Amount in cents: units 1234 and cents 56 give 123456.
    r.Amount = digitsValue(TrimText(t.units)) * 100 + digitsValue(TrimText(t.cents));
    if (r.Amount <= 0)
        code = -104;
    else if (r.Amount > kMaxSepaAmountCents)
        // Beyond the largest SEPA amount the document could not be valid.
        code = -104;

    // Joins the non-blank remittance lines with single spaces, so empty lines leave no gaps.
    std::string text;
    for (const auto& line : t.remittance) {
        std::string l = TrimText(line);
        if (l.empty())
            continue;
        text += text.empty() ? l : " " + l;
    }
    // Cut before and after the conversion, so the limit of 140 also holds if ToSepaText returns a
    // longer text.
    text = CutText(ToSepaText(CutText(text, 140)), 140);
    r.RemittanceText = text;
    // Splits the text after 70 characters: a text of 100 gives lines of 70 and 30, and one of up
    // to 70 leaves the second line empty.
    r.RemittanceLine1 = ToSepaText(text.substr(0, std::min<size_t>(70, text.size())));
    r.RemittanceLine2 = text.size() > 70 ? ToSepaText(text.substr(70, 70)) : std::string();

    r.EndToEndId = MakeSepaId(r.IdPrefix, kSepaIdEndToEnd, endToEndCounter_);
    r.ResultCode = code;
}

// Reads the whole input into memory and handles its records in file order. Each T record goes into
// the payment file, rejected ones too, and WriteAzvPain skips those by their ResultCode.
bool AzvReading::read(const std::string& inputFile) {
    PaymentFileWriter records;
    if (!records.Create(ansiPath(ctx_.prog.tempFile("azvtemp.tmp")))) {
        logLine(ctx_, kAzvErrorInput,
                "Die Datei " + quoted(ctx_.prog.tempFile("azvtemp.tmp")) +
                    ansi(" konnte nicht geöffnet werden!"));
        return false;
    }
    std::FILE* back = std::fopen(ansiPath(ctx_.prog.tempFile("azvdtatemp.tmp")).c_str(), "wb");
    std::string bytes;
    bool readable = back != nullptr;
    if (readable) {
        try {
            bytes = text::readFileBytes(ansiPath(inputFile));
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable) {
        if (back != nullptr)
            std::fclose(back);
        records.Close();
        logLine(ctx_, kAzvErrorInput,
                "Die Datei " + quoted(inputFile) + ansi(" konnte nicht geöffnet werden!"));
        return false;
    }
    auto writeBack = [&back](std::string_view text) {
        return std::fwrite(text.data(), 1, text.size(), back) == text.size();
    };

    bool ok = true;
    DtazvScanner scanner(bytes);
    DtazvRecordKind kind;
    std::string_view text;
    // The Q record has to come first, since each payment is built from its data.
    if (!scanner.Next(kind, text) || kind != DtazvRecordKind::Q) {
        logLine(ctx_, kAzvErrorInput,
                "Bei der Datei " + quoted(inputFile) +
                    ansi(" handelt es sich um keine gültige AZV-Datei (Q-Satz am Anfang fehlt "
                         "oder ist fehlerhaft)."));
        ok = false;
    } else {
        // The returned file needs the same Q record at its head, so it is copied before it is
        // known whether any payment will follow.
        writeBack(text);
        ok = checkQRecord(ParseDtazvQRecord(text));
    }

    // V and W records belong to the T record before them and follow it into the returned file only
    // if that one was rejected. Any other record kind ends the connection.
    bool lastWrittenBack = false;
    auto& slot = ctx_.totals.slot;
    bool writeFailed = false;
    while (ok && scanner.Next(kind, text)) {
        if (kind == DtazvRecordKind::V || kind == DtazvRecordKind::W) {
            if (lastWrittenBack)
                writeFailed |= !writeBack(text);
            continue;
        }
        lastWrittenBack = false;
        if (kind != DtazvRecordKind::T)
            continue;
        PaymentRecord r;
        convertTRecord(ParseDtazvTRecord(text), r);
        if (!records.Append(r)) {
            logLine(ctx_, kAzvErrorWrite,
                    ansi("Beim Schreiben der temporären Datei ist ein Fehler aufgetreten!"));
            ok = false;
            break;
        }
        ++state_.tRead;
        ++state_.stored;
        PaymentFields fields = ToPaymentFields(r);
        if (r.ResultCode >= 0) {
            ++state_.convertible;
            // Count and amount in cents go in pairs: slots 4 and 5 for converted payments, 6 and 7
            // for rejected ones, 8 and 9 for those written back.
            slot[4] += 1;
            slot[5] += r.Amount;
            ctx_.log.WriteResultBlock(nullptr, fields);
        } else {
            // Not lost: back into the DTAZV file for the conventional route.
            --endToEndCounter_;
            slot[6] += 1;
            slot[7] += r.Amount;
            ctx_.log.WriteErrorBlock(nullptr, fields);
            // Writes the T record's original text, not the converted fields, so nothing in it
            // changes.
            writeFailed |= !writeBack(text);
            slot[8] += 1;
            slot[9] += r.Amount;
            ctx_.log.WriteDtazvReturnLine(fields);
            ++state_.writtenBack;
            state_.writtenBackUnits += digitsValue(TrimText(ParseDtazvTRecord(text).units));
            lastWrittenBack = true;
        }
    }
    // The input's Z record is not copied, as its totals cover the whole file; a new one is made
    // from the rejected payments alone. With none rejected, the temporary file holds just the Q
    // record.
    if (state_.writtenBack > 0)
        writeFailed |= !writeBack(MakeDtazvZRecord(state_.writtenBackUnits, state_.writtenBack));
    // Closing flushes buffered data, so a full disk may show up only here.
    writeFailed |= std::fclose(back) != 0;
    // Testing ok avoids logging a second message after a failed Append.
    if (!records.Close() && ok) {
        logLine(ctx_, kAzvErrorWrite,
                ansi("Beim Schreiben der temporären Datei ist ein Fehler aufgetreten!"));
        ok = false;
    }
    if (writeFailed)
        logLine(ctx_, kAzvErrorWrite,
                ansi("Beim Schreiben der temporären Datei ist ein Fehler aufgetreten!"));
    // True when at least one T record was stored, converted or not; a file without T records gives
    // false.
    return state_.stored > 0;
}

}  // namespace

void ClearAzvCounters(RunContext& ctx) {
    stateOf(ctx) = AzvState{};
}

// The reading object lasts for one file, so Q data and end-to-end counter start afresh, while the
// counters in the state remain for the later steps.
bool ReadDtazvInput(RunContext& ctx, const std::string& inputFile) {
    AzvState& state = stateOf(ctx);
    AzvReading reading(ctx, state);
    return reading.read(inputFile);
}

int64_t CountConvertibleAzvRecords(RunContext& ctx) {
    return stateOf(ctx).convertible;
}

int64_t AzvRecordsWrittenBack(RunContext& ctx) {
    return stateOf(ctx).writtenBack;
}

// Builds the XML document from the convertible records in azvtemp.tmp, with one payment block per
// sort key. Returns false when there is nothing to write or a step fails; documentSaved then stays
// false and AzvCounts reports no converted payment.
bool WriteAzvPain(RunContext& ctx, const std::string& xmlFile) {
    AzvState& state = stateOf(ctx);
    state.transactions = 0;
    state.documentSaved = false;
    const std::string recordFile = ctx.prog.tempFile("azvtemp.tmp");
    auto fail = [&ctx](const std::string& ansiText) {
        logLine(ctx, kAzvErrorWrite, ansiText);
        return false;
    };
    // Payments of one ordering account lie together, each account in a block of its own.
    if (!SortPaymentFile(ansiPath(recordFile)))
        return fail(ansi("Beim Schreiben der temporären Datei ist ein Fehler aufgetreten!"));
    PaymentFileReader in;
    if (!in.Open(ansiPath(recordFile)))
        return fail(ansi("Beim Schreiben der temporären Datei ist ein Fehler aufgetreten!"));

    PainWriter writer(PainWriterSettingsFrom(ctx.control.pain));
    pugi::xml_node block;
    std::string blockKey;
    int32_t blockCounter = 0;
    int64_t docCount = 0, docSum = 0, blockCount = 0, blockSum = 0;
    PaymentRecord record, last;
    std::vector<PaymentFields> noteBlocks;
    // Writes the block's totals into its XML node and keeps a copy of its last record for the
    // notes. It has to run before block is replaced and the block totals go back to zero.
    auto closeBlock = [&]() {
        SetNbOfTxsCtrlSum(block, blockSum, blockCount);
        last.BlockTxCount = blockCount;
        last.BlockCtrlSum = blockSum;
        noteBlocks.push_back(ToPaymentFields(last));
    };
    const std::string notBuilt =
        "Die XML-Datei " + quoted(xmlFile) + ansi(" konnte nicht erzeugt werden!.");
    while (in.Next(record)) {
        if (record.ResultCode < 0)
            continue;
        // In the sorted file a change of key marks a new block: keys A, A, B give two blocks, with
        // two payments and one.
        std::string key = MakePaymentSortKey(record, false);
        // The first convertible record opens the document together with its first block, so
        // WriteSepaPaymentInfo is needed only from the second block on.
        if (docCount == 0) {
            record.PmtInfId = MakeSepaId(record.IdPrefix, kSepaIdPaymentInfo, blockCounter);
            if (!writer.BeginSepaDocument(record, block))
                return fail(notBuilt);
        } else if (key != blockKey) {
            closeBlock();
            record.PmtInfId = MakeSepaId(record.IdPrefix, kSepaIdPaymentInfo, blockCounter);
            block =
                writer.WriteSepaPaymentInfo(writer.messageElement(), record, kKindCreditTransfer);
            if (!block)
                return fail(notBuilt);
            blockCount = blockSum = 0;
        }
        if (!writer.WriteSepaTransaction(block, record, kKindCreditTransfer))
            return fail(ansi("Die Zahlungsverkehrsdaten konnten nicht erzeugt werden!."));
        blockKey = std::move(key);
        ++docCount;
        docSum += record.Amount;
        ++blockCount;
        blockSum += record.Amount;
        last = record;
    }
    in.Close();
    // No convertible payment is not an error: nothing is logged and no XML file is written.
    if (docCount == 0)
        return false;
    closeBlock();
    // The document totals are known only after the last record, so they are entered afterwards,
    // before saving.
    writer.UpdateDocumentTotals(writer.messageElement(), false, docSum, docCount);
    last.DocTxCount = docCount;
    last.DocCtrlSum = docSum;
    if (!writer.SaveXmlFile(ansiPath(xmlFile)))
        return fail(notBuilt);
    writer.FreeXmlDocument();

    state.transactions = docCount;
    state.documentSaved = true;
    // Notes are added only once the file is saved, so a failed document leaves none in the log.
    for (const PaymentFields& b : noteBlocks)
        ctx.log.AddNoteBlock(b);
    // The note describes the document with the data of its last payment; with several ordering
    // accounts, BIC and IBAN are those of the last block.
    NoteRecord& note = ctx.counters.note[0];
    note.kindMarker = 1;
    note.orderingName = CutText(last.InitgPtyName, 70);
    note.creationDate = ctx.params().runDate;
    note.count = static_cast<int32_t>(docCount);
    note.total = docSum;
    note.orderingBic = CutText(last.OrderingBic, 11);
    note.orderingIban = CutText(last.OrderingIban, 35);
    note.fileName = CutText(ExtractFileName(xmlFile), 80);
    return true;
}

// Copies the DTAZV file prepared by read() to its destination. Returns false without a log line if
// the temporary file cannot be opened, and also if it was empty.
bool WriteDtazvReturnFile(RunContext& ctx, const std::string& azvFile) {
    std::FILE* in = std::fopen(ansiPath(ctx.prog.tempFile("azvdtatemp.tmp")).c_str(), "rb");
    if (in == nullptr)
        return false;
    TempFileBeside target(ansiPath(azvFile));
    std::FILE* out = target.path().empty() ? nullptr : std::fopen(target.path().c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        logLine(ctx, kAzvErrorWrite,
                "Die Datei " + quoted(azvFile) + ansi(" konnte nicht erzeugt werden!"));
        return false;
    }
    char buffer[8192];
    size_t total = 0, n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok &= std::fwrite(buffer, 1, n, out) == n;
        total += n;
    }
    std::fclose(in);
    ok &= std::fclose(out) == 0;
    // Commits only after the output is closed and no write has failed, since the data may not be
    // complete before that.
    ok = ok && target.commit();
    if (!ok)
        logLine(
            ctx, kAzvErrorWrite,
            "Die Datei " + quoted(azvFile) + ansi(" konnte nicht vollständig geschrieben werden!"));
    return ok && total > 0;
}

// Hands over the final counts and removes the context's entry, so a second call returns zeros and
// a later RunContext at the same address does not inherit old counters.
PainWriteResult AzvCounts(RunContext& ctx) {
    AzvState state;
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        // Uses find instead of stateOf, which would create an entry and lock the same
        // non-recursive mutex again.
        auto it = g_states.find(&ctx);
        if (it != g_states.end()) {
            state = it->second;
            g_states.erase(it);
        }
    }
    PainWriteResult r;
    r.delivered = state.tRead;
    // With 10 records read and 7 in the saved document, 3 are faulty; if the document was not
    // saved, all 10 are.
    r.converted = state.documentSaved ? state.transactions : 0;
    // A payment that is neither in the document nor written back is no success.
    r.faulty = state.tRead - r.converted;
    return r;
}

// Hooks the AZV steps into the job table. The lambdas capture nothing, so the same table can serve
// several contexts.
void RegisterAzvJob(JobRoutines& routines) {
    routines.ClearAzvCounters = [](RunContext& ctx) { ClearAzvCounters(ctx); };
    routines.ReadDtazvInput = [](RunContext& ctx, const std::string& in) {
        return ReadDtazvInput(ctx, in);
    };
    routines.CountConvertibleAzvRecords = [](RunContext& ctx) {
        return CountConvertibleAzvRecords(ctx);
    };
    routines.WriteAzvPain = [](RunContext& ctx, const std::string& xml) {
        return WriteAzvPain(ctx, xml);
    };
    routines.AzvRecordsWrittenBack = [](RunContext& ctx) { return AzvRecordsWrittenBack(ctx); };
    routines.WriteDtazvReturnFile = [](RunContext& ctx, const std::string& f) {
        return WriteDtazvReturnFile(ctx, f);
    };
    routines.AzvCounts = [](RunContext& ctx) { return AzvCounts(ctx); };
}

}  // namespace ymo::converter
