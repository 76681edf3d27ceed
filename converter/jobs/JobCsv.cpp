#include "converter/jobs/JobCsv.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
#include "converter/core/RecordBytes.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/PainWriterEntry.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// Log number of a payment file that could not be written completely.
constexpr int kCsvErrorPaymentFile = 45;

// The width each value is taken with, by value index.
constexpr std::array<size_t, csv::kLastIndex + 1> kValueWidth = {
    0, 35, 8,   11, 15, 35, 70, 8,  11,  15, 35, 200, 140, 35,
    4, 35, 200, 30, 35, 70, 35, 35, 200, 70, 70, 4,   200, 35};

constexpr size_t kFieldCount = 100;
constexpr size_t kFieldWidth = 140;
constexpr size_t kFieldByColumnWidth = 150;

// An IBAN keeps only digits and capital letters; a lower-case IBAN thus fails
// its check instead of being taken for someone else's account.
void ibanCharactersInto(std::string_view s, std::string& r) {
    r.clear();
    for (char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            r.push_back(c);
}

std::string ibanCharacters(std::string_view s) {
    std::string r;
    ibanCharactersInto(s, r);
    return r;
}

// CutText(ToSepaText(s), n) into a field whose storage is reused.
void sepaTextInto(std::string_view s, std::string& out, size_t n) {
    ToSepaTextInto(s, out);
    if (out.size() > n)
        out.resize(n);
}

std::string folded(std::string_view s) {
    return TrimText(UpperCaseDE(ReplaceUmlauts(s)));
}

// A calendar day; the converter's "no date" does not count as one.
bool isRealDay(int day) {
    return day > 0 && IsValidDay(day);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Blanks and control characters off both ends. TrimText takes a text that
// starts with a control character for empty, which would drop a whole payment
// line (or a field) without a trace.
std::string_view trimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Codes (BIC, creditor identifier, sequence type, purpose) are upper case in a
// document; a file written in lower case means the same code.
std::string codeText(std::string_view s) {
    std::string code(trimmedView(s));
    for (char& c : code)
        c = UpperCaseCharDE(c);
    return code;
}

// The characters an identifier of the document may hold: the SEPA character
// set without the ones identifiers lack, at most 35.
std::string identifierText(std::string_view s) {
    return CutText(TrimText(ToSepaText(s)), 35);
}

bool isSequenceType(std::string_view s) {
    return s == "FRST" || s == "RCUR" || s == "OOFF" || s == "FNAL";
}

bool isPurposeCode(std::string_view s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// One run of the job: the settings it reads, the fields of the current line
// and what it remembers from line to line.
class CsvRun {
  public:
    explicit CsvRun(RunContext& ctx)
        : ctx_(ctx),
          p_(ctx.params()),
          debit_(ctx.params().LASTSCHRIFT != 0),
          today_(todayDayNumber()),
          bankSource_(ctx.bank),
          deriver_(bankSource_) {
        mandateCounter_ = std::max<int32_t>(1, p_.MANDAT_Nr);
        layout_.separator = p_.TRENNZEICHEN.empty() ? ';' : p_.TRENNZEICHEN[0];
        layout_.quote = p_.BEGRENZUNG.empty() ? 'K' : p_.BEGRENZUNG[0];
        layout_.raw = false;
        thousands_ = p_.TAUSEND.empty() ? 'K' : p_.TAUSEND[0];
        decimal_ = p_.KOMMA.empty() ? ',' : p_.KOMMA[0];
        initiatingParty_ = CutText(ToSepaText(p_.EINREICHER), 70);
        // The least lead times of debits from today on, by the kind of debit.
        minimumB2b_ = AddTargetBusinessDays(today_, 2);
        minimumRecurring_ = AddTargetBusinessDays(today_, 3);
        minimumFirst_ = AddTargetBusinessDays(today_, 6);
    }

    bool run();

  private:
    void splitLine(std::string_view line);
    std::string_view fieldByColumn(int index) const;
    // The field trimmed and cut to its width.
    std::string_view valueView(int index) const {
        return fieldByColumn(index).substr(0, kValueWidth[static_cast<size_t>(index)]);
    }
    std::string value(int index) const { return std::string(valueView(index)); }
    void setCountry(const std::string& bankCode) {
        int64_t v = StrToInt64Def0(bankCode);
        SetCountryMode(v >= 101 && v <= 99999 ? 1 : 0);
    }
    std::string accountDigits(const std::string& account) const {
        return CountryMode() == 1 ? NumberTo11Digits(account) : AccountTo10Digits(account);
    }
    void derive(const std::string& bankCode, const std::string& account, TIbanResult& result,
                bool toKonvertFile);
    // A missing IBAN derived from bank code and account (into the konvert file
    // for the counterparty); an ambiguous result adds ambiguousBit to code, a
    // deleted bank sets code to deletedCode. Gives the derivation's flags.
    uint64_t deriveMissingIban(std::string& bankCode, const std::string& account, std::string& bic,
                               std::string& iban, bool counterparty, int64_t ambiguousBit,
                               int64_t deletedCode, int64_t& code);
    bool reachable(const std::string& bic, std::string& bicFound);
    bool findZvPartyByAccount(int kind, const std::string& bankCode, const std::string& account,
                              std::string& record);

    int64_t convertOrderingParty(PaymentRecord& r);
    int64_t convertOrderingPartyAnew(PaymentRecord& r);
    int64_t convertCounterparty(PaymentRecord& r);
    void counterpartyForProtocol(PaymentRecord& r);
    // The remittance text of the line and its first line of 70.
    void remittance(PaymentRecord& r);
    void convertLine(PaymentFileWriter& out, PaymentRecord& r);
    void refuseOverlongLine(PaymentFileWriter& out, PaymentRecord& r, int64_t lineNumber);
    void count(PaymentFileWriter& out, PaymentRecord& r);

    RunContext& ctx_;
    BatchParams& p_;
    const bool debit_;
    const int today_;
    CsvLayout layout_;
    char thousands_ = 'K', decimal_ = ',';
    std::array<std::string, kFieldCount + 1> fields_;
    size_t fieldsUsed_ = kFieldCount;  // fields the last line filled
    std::string field_;                // a field beyond the kept ones
    // Texts worked on per line, kept so that their storage is reused.
    std::string reference_, iban_, sepaText_, collapsed_;
    PaymentFields protocolFields_;  // the protocol's view of the current payment
    // The ordering parties of the last lines worked out: their columns, block
    // part, result and the bank code that set the country. A file of debits
    // changes between a few of them (first and recurring debits) all along.
    struct OrderingMemo {
        std::string key;
        PaymentRecord blockPart;
        int64_t code = 0;
        std::string countryCode;
    };
    static constexpr size_t kOrderingMemos = 4;
    std::array<OrderingMemo, kOrderingMemos> orderingMemos_;
    size_t orderingMemoCount_ = 0, orderingMemoNext_ = 0;
    std::string orderingKey_, orderingCountryCode_;
    std::string initiatingParty_;
    int32_t endToEndCounter_ = 0;
    int64_t converted_ = 0;
    int64_t createdMandate_ = 0;  // record of a mandate the current line created
    std::string mandateRefusal_;  // why the mandate store refused the current line
    int32_t mandateCounter_ = 1;  // number of the next generated mandate reference
    int minimumB2b_ = 0, minimumRecurring_ = 0, minimumFirst_ = 0;
    BankDataFilesSource bankSource_;
    IbanDeriver deriver_;

    // Sepa.dat answers the same for every payment to the same bank: a file of
    // one creditor's debits asks for a handful of BICs a hundred thousand times.
    struct Reach {
        bool reachable = false;
        std::string bic;
    };
    std::unordered_map<std::string, Reach> reach_;
};

void CsvRun::splitLine(std::string_view line) {
    for (size_t i = 1; i <= fieldsUsed_; ++i)
        fields_[i].clear();
    // Fields are taken while something other than blanks and control
    // characters remains; one pass over the line, whatever its length.
    size_t last = line.size();
    while (last > 0 && static_cast<unsigned char>(line[last - 1]) <= ' ')
        --last;
    size_t n = 0, pos = 0;
    while (pos < last) {
        ++n;
        std::string& field = n <= kFieldCount ? fields_[n] : field_;
        NextCsvField(layout_, line, pos, field);
        if (field.size() > kFieldWidth)
            field.resize(kFieldWidth);
    }
    fieldsUsed_ = std::min(n, kFieldCount);
}

std::string_view CsvRun::fieldByColumn(int index) const {
    if (index < 1 || index > csv::kLastIndex)
        return {};
    size_t column = p_.columns[static_cast<size_t>(index)];
    if (column < 1 || column > kFieldCount)
        return {};
    return trimmedView(fields_[column]).substr(0, kFieldByColumnWidth);
}

void CsvRun::derive(const std::string& bankCode, const std::string& account, TIbanResult& result,
                    bool toKonvertFile) {
    deriver_.DeriveIbanBic(bankCode, accountDigits(account), 0, result);
    if (!toKonvertFile)
        return;
    ctx_.konvertFile.WriteKonvertFileLine(KonvertLineOf(result));
}

uint64_t CsvRun::deriveMissingIban(std::string& bankCode, const std::string& account,
                                   std::string& bic, std::string& iban, bool counterparty,
                                   int64_t ambiguousBit, int64_t deletedCode, int64_t& code) {
    TIbanResult derived;
    derive(bankCode, account, derived, counterparty);
    // An unknown bank code stays as given, so the protocol names it.
    if (!TrimText(derived.BankCode).empty())
        bankCode = TrimText(derived.BankCode);
    // A BIC of the line stays when the bank-code file knows none.
    if (!TrimText(derived.Bic).empty())
        bic = TrimText(derived.Bic);
    iban = derived.Iban;
    const uint64_t flags = derived.Flags;
    if ((flags & iban::kAmbiguousAsGiven) != 0)
        code |= ambiguousBit;
    if ((flags & iban::kBankDeleted) != 0)
        code = deletedCode;
    return flags;
}

bool CsvRun::reachable(const std::string& bic, std::string& bicFound) {
    auto it = reach_.find(bic);
    if (it == reach_.end()) {
        std::string buffer;
        BankDataFiles::InitSepaDatRecord(1, buffer);
        setShortString(buffer, sepa::kBic, 11, bic);
        Reach reach;
        bool answer = ctx_.bank.FindSepaBank(buffer);
        if (getByte(buffer, sepa::kFoundMark) == 1) {
            uint8_t bit = debit_ ? sepa::kReachDirectDebit : sepa::kReachCreditTransfer;
            reach.reachable = (getByte(buffer, sepa::kReach) & bit) != 0;
            reach.bic = TrimText(getShortString(buffer, sepa::kBic, 11));
        } else {
            // Without reference data every bank counts as reachable.
            reach.reachable = answer;
            reach.bic = bic;
        }
        it = reach_.emplace(bic, std::move(reach)).first;
    }
    if (it->second.reachable)
        bicFound = it->second.bic;
    return it->second.reachable;
}

bool CsvRun::findZvPartyByAccount(int kind, const std::string& bankCode, const std::string& account,
                                  std::string& record) {
    return ctx_.parties.FindZvPartyByAccount(kind, bankCode, account, record);
}

// The columns the ordering party is made of.
constexpr int kOrderingColumns[] = {
    csv::kUltimateOrderingName, csv::kOrderingBankCode, csv::kOrderingAccount,
    csv::kOrderingBic,          csv::kOrderingIban,     csv::kCreditorId,
    csv::kOrderingName,         csv::kExecutionDate,    csv::kSequenceType};

// The fields of the block part, from one record to another.
void copyBlockPart(const PaymentRecord& from, PaymentRecord& to) {
    to.PmtInfId = from.PmtInfId;
    to.BlockTxCount = from.BlockTxCount;
    to.BlockCtrlSum = from.BlockCtrlSum;
    to.SeqTp = from.SeqTp;
    to.CtgyPurp = from.CtgyPurp;
    to.ReqdDate = from.ReqdDate;
    to.OrderingName = from.OrderingName;
    to.OrderingId = from.OrderingId;
    to.OrderingAddress = from.OrderingAddress;
    to.OrderingIban = from.OrderingIban;
    to.OrderingBic = from.OrderingBic;
    to.LocalInstrument = from.LocalInstrument;
    to.UltimateName = from.UltimateName;
    to.CreditorId = from.CreditorId;
    to.OrderingBankCode = from.OrderingBankCode;
    to.OrderingAccount = from.OrderingAccount;
    to.OrderingBicMissing = from.OrderingBicMissing;
    to.Urgent = from.Urgent;
    to.SeqNo = from.SeqNo;
}

int64_t CsvRun::convertOrderingParty(PaymentRecord& r) {
    // A file holds line after line of the same ordering party: the same
    // columns give the same block part, worked out once. Not with the party
    // file, whose entries the run may change.
    const bool memo = ctx_.prog.ZvFilePresent == 0;
    if (memo) {
        // Each column as its length (a field has at most 150 characters, one
        // byte) and its characters.
        orderingKey_.clear();
        for (int index : kOrderingColumns) {
            std::string_view f = fieldByColumn(index);
            orderingKey_ += static_cast<char>(f.size());
            orderingKey_ += f;
        }
        for (size_t i = 0; i < orderingMemoCount_; ++i) {
            const OrderingMemo& m = orderingMemos_[i];
            if (m.key != orderingKey_)
                continue;
            copyBlockPart(m.blockPart, r);
            setCountry(m.countryCode);
            if (initiatingParty_.empty())
                initiatingParty_ = r.OrderingName;
            r.SeqNo = ++ctx_.seqNo;
            return m.code;
        }
    }
    int64_t code = convertOrderingPartyAnew(r);
    if (memo) {
        // The oldest one gives way.
        const size_t slot = orderingMemoNext_;
        orderingMemoNext_ = (slot + 1) % kOrderingMemos;
        orderingMemoCount_ = std::max(orderingMemoCount_, slot + 1);
        OrderingMemo& m = orderingMemos_[slot];
        m.key.swap(orderingKey_);
        copyBlockPart(r, m.blockPart);
        m.code = code;
        m.countryCode = orderingCountryCode_;
    }
    return code;
}

int64_t CsvRun::convertOrderingPartyAnew(PaymentRecord& r) {
    int64_t code = 0;
    r.ClearBlockPart();
    r.LocalInstrument = p_.B2B;
    r.Urgent = p_.EIL_UEBW;
    r.UltimateName = CutText(ToSepaText(value(csv::kUltimateOrderingName)), 70);

    std::string bankCode = value(csv::kOrderingBankCode);
    std::string account = value(csv::kOrderingAccount);
    std::string bic = codeText(value(csv::kOrderingBic));
    std::string iban = ibanCharacters(value(csv::kOrderingIban));
    if (bankCode.empty())
        bankCode = TrimText(p_.AUFTRAG_BLZ);
    if (account.empty())
        account = TrimText(p_.AUFTRAG_KONTO);
    if (bic.empty())
        bic = codeText(p_.AUFTRAG_BIC);
    if (iban.empty())
        iban = ibanCharacters(p_.AUFTRAG_IBAN);
    setCountry(bankCode);
    orderingCountryCode_ = bankCode;

    std::string creditorId = codeText(value(csv::kCreditorId));
    std::string name;
    if (ctx_.prog.ZvFilePresent != 0) {
        std::string party;
        if (findZvPartyByAccount(1, bankCode, account, party)) {
            name = CutText(ToSepaText(getShortString(party, zv::kName, 30)), 35);
            creditorId = TrimText(getShortString(party, zv::kCreditorId, 35));
        }
    }
    if (name.empty())
        name = ToSepaText(value(csv::kOrderingName));
    if (name.empty())
        name = p_.AUFTRAG_NAME;
    name = CutText(ToSepaText(name), 35);
    if (initiatingParty_.empty())
        initiatingParty_ = name;

    int date;
    if (debit_) {
        date = p_.AUS_DATUM_LAST;
        if (p_.AUTO_DATUM_LAST >= -1)
            date = std::max(date, today_ + (p_.B2B != 0 ? 2 : 3));
        if (p_.AUTO_DATUM_LAST >= 0)
            date = AddTargetBusinessDays(today_, p_.AUTO_DATUM_LAST);
    } else {
        date = p_.AUS_DATUM_UEBW;
        if (p_.AUTO_DATUM_UEBW >= 0)
            date = AddTargetBusinessDays(today_, p_.AUTO_DATUM_UEBW);
    }
    int lineDate = DateTextToDay(ToSepaText(value(csv::kExecutionDate)));
    if (lineDate != kInvalidDay && IsValidDay(lineDate) && lineDate >= today_)
        date = lineDate;

    const bool ibanGiven = !iban.empty();
    const bool ibanValid = ibanGiven && IsValidIban(iban);
    if (ibanValid && bic.empty() && p_.VERSION_ID > 2)
        r.OrderingBicMissing = 1;

    // Only a missing IBAN is derived: a given one that fails its check is the
    // submitter's error to correct, not ours to replace.
    uint64_t flags = 0;
    if (!ibanGiven)
        flags = deriveMissingIban(bankCode, account, bic, iban, false, 1, -168, code);

    if (r.OrderingBicMissing == 0) {
        std::string found;
        if (reachable(bic, found)) {
            bic = found;
        } else {
            if (bic.empty())
                bic = CutText("BLZ" + bankCode + ")", 15);
            code = -155;
        }
        if ((flags & iban::kNoIbanAllowed) != 0)
            code = -165;
        if ((flags & iban::kInvalidAccount) != 0)
            code = -167;
        if ((flags & (iban::kAmbiguous | iban::kEmpiricalCompletion)) != 0)
            code = -166;
    }
    // A given IBAN with wrong check digits is refused whatever else was found;
    // a derivation that ended without an IBAN and without an error as well.
    if ((ibanGiven && !ibanValid) || (iban.empty() && code >= 0))
        code = kCsvOrderingIbanInvalid;

    r.ReqdDate = date;
    r.OrderingName = name;
    r.OrderingBic = CutText(bic, 15);
    r.OrderingIban = CutText(iban, 35);
    r.OrderingBankCode = CutText(bankCode, 8);
    r.OrderingAccount = accountDigits(account);
    std::string sequence = codeText(ToSepaText(value(csv::kSequenceType)));
    r.SeqTp = sequence.empty() ? std::string("RCUR") : CutText(sequence, 4);
    if (debit_ && !isSequenceType(sequence.empty() ? r.SeqTp : sequence))
        code = kCsvBadSequenceType;
    if (name.empty())
        code = kCsvNoOrderingName;

    if (creditorId.empty())
        creditorId = codeText(p_.CI);
    // A debit without the creditor's identifier cannot be submitted at all.
    if (debit_ && (creditorId.empty() || !IsValidCreditorId(creditorId)))
        code = -159;
    r.CreditorId = CutText(creditorId, 35);
    r.PmtInfId = r.IdPrefix;
    r.SeqNo = ++ctx_.seqNo;
    return code;
}

int64_t CsvRun::convertCounterparty(PaymentRecord& r) {
    int64_t code = 0;
    // The whole number: the store refuses one longer than its key, where a cut
    // number would be another customer's.
    const std::string_view customer = TrimTextView(fieldByColumn(csv::kCustomerNumber));
    std::string& reference = reference_;
    reference.assign(valueView(csv::kMandateId));
    int mandateDate = DateTextToDay(NormalizeDateText(valueView(csv::kMandateDate)));

    r.ClearTransactionPart();
    sepaTextInto(valueView(csv::kCounterName), r.CounterName, 70);
    sepaTextInto(valueView(csv::kUltimateCounterName), r.UltimateCounterName, 70);
    const std::string purpose = codeText(valueView(csv::kPurposeCode));
    r.PurposeCode = CutText(purpose, 4);

    std::string bankCode = value(csv::kCounterBankCode);
    std::string account = value(csv::kCounterAccount);
    setCountry(bankCode);

    if (ctx_.prog.ZvFilePresent != 0) {
        std::string party;
        if (findZvPartyByAccount(2, bankCode, account, party)) {
            if (TrimText(reference).empty())
                reference = TrimText(getShortString(party, zv::kMandateId, 35));
            if (!isRealDay(mandateDate))
                mandateDate = getLE<int32_t>(party, zv::kMandateDate);
        }
    }

    std::string bic = codeText(valueView(csv::kCounterBic));
    std::string& iban = iban_;
    ibanCharactersInto(valueView(csv::kCounterIban), iban);
    const bool ibanGiven = !iban.empty();
    const bool ibanValid = ibanGiven && IsValidIban(iban);
    if (ibanValid && bic.empty() && p_.VERSION_ID > 2)
        r.CounterBicMissing = 1;

    uint64_t flags = 0;
    if (!ibanGiven)
        flags = deriveMissingIban(bankCode, account, bic, iban, true, 2, -113, code);

    if (ctx_.prog.ZvFilePresent != 0 && TrimText(reference).empty()) {
        int64_t ref = ctx_.parties.FindZvParty(bic, iban, 2);
        std::string party;
        if (ref > 0 && ctx_.parties.ReadZvRecord(party, ref)) {
            reference = MandateReferenceText(TrimText(getShortString(party, zv::kMandateId, 35)));
            mandateDate = getLE<int32_t>(party, zv::kMandateDate);
        }
    }

    bool bankReachable = false;
    if (r.CounterBicMissing == 0) {
        std::string found;
        if (reachable(bic, found)) {
            bic = found;
            bankReachable = true;
        } else {
            if (bic.empty())
                bic = CutText("BLZ" + bankCode + ")", 15);
            code = -105;
        }
        if ((flags & iban::kNoIbanAllowed) != 0)
            code = -110;
        if ((flags & iban::kInvalidAccount) != 0)
            code = -112;
        if ((flags & (iban::kAmbiguous | iban::kEmpiricalCompletion)) != 0)
            code = -111;
    }
    if ((ibanGiven && !ibanValid) || (iban.empty() && code >= 0))
        code = kCsvCounterIbanInvalid;
    r.CounterBic.assign(bic, 0, 11);
    r.CounterIban.assign(iban, 0, 35);

    r.Amount = CsvAmountToCents(valueView(csv::kAmount), thousands_, decimal_);
    if (r.Amount <= 0)
        code = -104;
    else if (r.Amount > kMaxSepaAmountCents)
        code = kCsvAmountTooHigh;
    if (!purpose.empty() && !isPurposeCode(purpose))
        code = kCsvBadPurposeCode;
    r.Currency = "EUR";
    r.CounterBankCode = CutText(bankCode, 8);
    r.CounterAccount = accountDigits(account);

    reference = TrimText(reference);
    // A debit without reference gets one made from MANDAT-ID and the counter;
    // the number only goes to debits whose bank takes part.
    bool generated = false;
    if (debit_ && reference.empty()) {
        generated = bankReachable || r.CounterBicMissing != 0;
        reference = GeneratedMandateReference(ctx_, generated, mandateCounter_);
    }
    if (!isRealDay(mandateDate))
        mandateDate = p_.MANDAT_DATUM;

    // The store is asked only for debits that go out: a refused debit must not
    // leave a mandate behind under data that is wrong.
    if (debit_ && code >= 0 && !customer.empty()) {
        MandateDebit d;
        d.customerNumber.assign(customer);
        d.reference = reference;
        d.mandateDate = mandateDate;
        d.sequenceType = r.SeqTp;
        d.debtorName = r.CounterName;
        d.iban = r.CounterIban;
        d.bic = r.CounterBic;
        d.bankCode = r.CounterBankCode;
        d.generated = generated;
        const MandateOutcome outcome = ResolveMandate(ctx_, d, FirstDebitRule::Always);
        switch (outcome) {
            case MandateOutcome::Found:
            case MandateOutcome::Created:
                if (outcome == MandateOutcome::Created)
                    createdMandate_ = d.recordRef;
                reference = d.reference;
                mandateDate = d.mandateDate;
                r.SeqTp = CutText(d.sequenceType, 4);
                break;
            case MandateOutcome::NoReference:
                reference.clear();
                break;
            case MandateOutcome::Refused:
                mandateRefusal_ = d.refusal;
                break;
            case MandateOutcome::NotUsed:
                break;
        }
    }

    r.MandateId = MandateReferenceText(ToSepaText(reference));
    r.MandateDate = mandateDate;
    if (debit_ && r.MandateId.empty())
        code = kCsvNoMandate;
    if (debit_ && !isRealDay(mandateDate))
        code = -161;
    if (!mandateRefusal_.empty())
        code = kMandateRefused;

    remittance(r);
    const std::string_view text = r.RemittanceText;
    if (text.size() > 70)
        r.RemittanceLine2.assign(TrimTextView(text.substr(70, 70)));

    std::string endToEnd = identifierText(valueView(csv::kEndToEndId));
    r.EndToEndId =
        endToEnd.empty() ? MakeSepaId(r.IdPrefix, kSepaIdEndToEnd, endToEndCounter_) : endToEnd;

    if (debit_) {
        if (std::string v = value(csv::kOrgnlMandateId); !v.empty()) {
            r.OrgnlMandateId = MandateReferenceText(ToSepaText(v));
            if (r.OrgnlMandateId.empty())
                code = kCsvBadAmendment;
            if (folded(v) == folded(r.MandateId))
                code = -119;
        }
        if (std::string v = value(csv::kOrgnlCreditorName); !v.empty()) {
            r.OrgnlCreditorName = CutText(ToSepaText(v), 70);
            if (TrimText(r.OrgnlCreditorName).empty())
                code = kCsvBadAmendment;
            if (folded(v) == folded(r.OrderingName))
                code = -118;
        }
        if (std::string v = codeText(value(csv::kOrgnlCreditorId)); !v.empty()) {
            if (!IsValidCreditorId(v))
                code = -173;
            if (v == TrimText(r.CreditorId))
                code = -174;
            r.OrgnlCreditorId = v;
        }
        if (std::string v = value(csv::kOrgnlDebtorIban); !v.empty()) {
            v = ibanCharacters(v);
            if (v.empty() || !IsValidIban(v))
                code = -116;
            r.OrgnlDebtorIban = CutText(v, 35);
        }
        if (codeText(value(csv::kOrgnlSmnda)) == "SMNDA") {
            if (r.SeqTp != "FRST")
                code = -117;
            r.OrgnlDebtorAgentSmnda = 1;
        }
    }
    return code;
}

void CsvRun::remittance(PaymentRecord& r) {
    ToSepaTextInto(valueView(csv::kRemittance), sepaText_);
    CollapseSpacesInto(sepaText_, collapsed_);
    const std::string_view text = TrimTextView(collapsed_).substr(0, 140);
    r.RemittanceText.assign(text);
    r.RemittanceLine1.assign(TrimTextView(text.substr(0, 70)));
}

// A line refused for its ordering party still shows whom and what it concerned.
void CsvRun::counterpartyForProtocol(PaymentRecord& r) {
    r.ClearTransactionPart();
    r.CounterName = CutText(ToSepaText(value(csv::kCounterName)), 70);
    r.CounterBic = CutText(value(csv::kCounterBic), 11);
    r.CounterIban = CutText(ibanCharacters(value(csv::kCounterIban)), 35);
    r.Amount = CsvAmountToCents(value(csv::kAmount), thousands_, decimal_);
    r.Currency = "EUR";
    remittance(r);
}

void CsvRun::convertLine(PaymentFileWriter& out, PaymentRecord& r) {
    createdMandate_ = 0;
    mandateRefusal_.clear();
    int64_t code = convertOrderingParty(r);
    if (code >= 0)
        code = convertCounterparty(r);
    else
        counterpartyForProtocol(r);
    // The document takes a limited number of payments; what goes beyond is
    // refused here, so it is listed as faulty and never as converted.
    if (code >= 0 && converted_ >= ctx_.maxPainTransactions)
        code = kCsvDocumentFull;
    // A new mandate whose first debit does not go out stays pending, so the
    // next run sends it as a first debit with its form.
    if (code < 0 && createdMandate_ != 0)
        MandateDebitRefused(ctx_, createdMandate_);
    r.ResultCode = code;
    count(out, r);
}

void CsvRun::refuseOverlongLine(PaymentFileWriter& out, PaymentRecord& r, int64_t lineNumber) {
    ctx_.log.LogOverlongInputLine(lineNumber);
    r.ClearBlockPart();
    r.ClearTransactionPart();
    mandateRefusal_.clear();
    r.ResultCode = kCsvLineTooLong;
    r.SeqNo = ++ctx_.seqNo;
    r.RemittanceLine1 = ansi("Zeile ") + std::to_string(lineNumber);
    count(out, r);
}

void CsvRun::count(PaymentFileWriter& out, PaymentRecord& r) {
    const int64_t code = r.ResultCode;
    PaymentFields& fields = protocolFields_;
    ToPaymentFields(r, fields);
    if (code == kMandateRefused)
        fields.errorText = mandateRefusal_;
    auto& slot = ctx_.totals.slot;
    if (code >= 0) {
        ++converted_;
        ctx_.log.WriteResultBlock(nullptr, fields);
        slot[0] += 1;
        slot[1] += r.Amount;
    } else {
        ctx_.log.WriteErrorBlock(nullptr, fields);
        slot[2] += 1;
        slot[3] += r.Amount;
    }

    if (debit_ && p_.AUTO_DATUM_LAST >= -1) {
        int minimum = p_.B2B != 0                                ? minimumB2b_
                      : (r.SeqTp == "OOFF" || r.SeqTp == "RCUR") ? minimumRecurring_
                                                                 : minimumFirst_;
        if (r.ReqdDate < minimum)
            r.ReqdDate = minimum;
    }
    if (!debit_ && p_.UEBW_SICHT != 0)
        r.ReqdDate = DayNumberOf(1999, 1, 1);
    r.InitgPtyName.assign(initiatingParty_, 0, 70);
    out.Append(r);
}

bool CsvRun::run() {
    if (!TrimText(p_.DATENBANK).empty() && OpenMandateStore(ctx_))
        CreateMandateFiles(ctx_);

    const std::string tempName = ctx_.prog.tempFile("xml.tmp");
    PaymentFileWriter out;
    if (!out.Create(ansiPath(tempName)))
        return false;

    PaymentRecord record;
    record.Kind = debit_ ? kKindDirectDebit : kKindCreditTransfer;
    record.IdPrefix = CutText(ToSepaText(TrimText(debit_ ? p_.KENNUNG_LAST : p_.KENNUNG_UEBW)), 10);
    int32_t messageCounter = 0;
    record.MsgId = MakeSepaId(record.IdPrefix, kSepaIdMessage, messageCounter);
    record.InitgPtyName = initiatingParty_;

    bool any = false;
    AnsiLineReader in(p_.INPUT_FILE);
    if (in.isOpen()) {
        std::string line;
        while (in.next(line)) {
            if (in.tooLong()) {
                refuseOverlongLine(out, record, in.lineNumber());
                any = true;
                continue;
            }
            std::string_view text = trimmedView(line);
            if (text.empty())
                continue;
            splitLine(text);
            convertLine(out, record);
            any = true;
        }
    }

    // The new mandates are lasting before any document names them.
    CommitMandates(ctx_);
    ctx_.log.WriteResultTotals();
    ctx_.log.WriteErrorTotals();
    if (!out.Close()) {
        // Payments missing from the file would silently be missing from the
        // document while the log reported a faultless run.
        ctx_.log.LogError(
            false, RunLog::NumberedLine(kCsvErrorPaymentFile,
                                        ansi("Die temporäre Zahlungsdatei konnte nicht vollständig "
                                             "geschrieben werden; es wurde keine XML-Datei "
                                             "erstellt: ") +
                                            tempName));
        return false;
    }
    if (any)
        SortPaymentFile(ansiPath(tempName));
    return any;
}

}  // namespace

int64_t CsvAmountToCents(std::string_view text, char thousands, char decimal) {
    // The rules of the converter's amount reading: thousands separators go, the
    // decimal separator and the comma count as a point, other characters as
    // blanks (of the first 80 that remain), and what remains must be one number.
    char buffer[80];
    size_t length = 0;
    for (char c : text) {
        if (length == sizeof buffer)
            break;
        if (thousands != 'K' && c == thousands)
            continue;
        if (c == decimal || c == ',')
            c = '.';
        else if (!isDigit(c) && c != '-' && c != '.')
            c = ' ';
        buffer[length++] = c;
    }
    std::string_view s(buffer, length);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty())
        return 0;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '-') {
        negative = true;
        ++i;
    }
    std::string whole, fraction;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i]))
            (point ? fraction : whole).push_back(s[i]);
        else if (s[i] == '.' && !point)
            point = true;
        else
            return 0;
    }
    if (whole.empty() && fraction.empty())
        return 0;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // Far beyond any payment (the writer refuses more than 999.999.999,99 EUR).
    if (whole.size() > 15)
        return 0;
    int64_t cents = 0;
    for (char c : whole)
        cents = cents * 10 + (c - '0');
    fraction.resize(std::max<size_t>(fraction.size(), 2), '0');
    cents = cents * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
    // Rounding to whole cents, halves to the even cent.
    if (fraction.size() > 2) {
        char first = fraction[2];
        bool restNonZero = fraction.find_first_not_of('0', 3) != std::string::npos;
        if (first > '5' || (first == '5' && (restNonZero || cents % 2 == 1)))
            ++cents;
    }
    return negative ? -cents : cents;
}

bool RunCsvConversion(RunContext& ctx) {
    CsvRun run(ctx);
    return run.run();
}

void RegisterCsvJob(JobRoutines& routines) {
    routines.RunCsvConversion = [](RunContext& ctx) { return RunCsvConversion(ctx); };
}

}  // namespace ymo::converter
