/*
 * Turns a DTA file into the payment records of "xml.tmp", one direction (credit transfers or
 * direct debits) per pass. ReadDtaInput comes first: it normalizes and, if asked, checks the file
 * and fills the run's DtaState with faults, logical file headers and the requested date and name
 * per direction. DtaDirections then tells which directions occur, and BuildDtaPaymentFile reads
 * the payments again through a fresh DtaBuild, which completes both parties, writes the protocols
 * and sorts the result. The state is found by the address of the RunContext and lives until
 * FreeDtaLists, so that call has to come last.
 */
#include "converter/jobs/JobDta.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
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
#include "converter/jobs/JobCsv.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// Index 0 of DtaState::direction is credit transfers, index 1 direct debits. There is one date and
// one name per direction, not per logical file, so the last header of a direction decides both.
struct DirectionData {
    std::string name;
    int32_t reqdDate = 0;
    bool present = false;
};

// The lists of one DTA run: the check's faults, the logical files, the requested
// date and name per direction, and the file the payments are read from.
struct DtaState {
    // CheckDtaFile fills this list, and only when CHECK_DTA_INHALT is set; run() looks payments up
    // in it by logical file and record number.
    DtaErrorList errors;
    std::vector<DtaHeader> headers;
    std::array<DirectionData, 2> direction{};
    std::string contentFile;
};

// Guards the map only, not the lists inside a state; two threads working on the same run would
// still collide.
std::mutex g_statesMutex;
std::map<const RunContext*, std::unique_ptr<DtaState>> g_states;

// Creates the state on first use, so callers need no particular first call. The reference outlives
// the lock because the state is held by pointer; it ends when FreeDtaLists erases the entry.
DtaState& stateOf(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto& s = g_states[&ctx];
    if (!s)
        s = std::make_unique<DtaState>();
    return *s;
}

// Drops blanks and punctuation after upper-casing, so "de12 3456-78" becomes "DE12345678". Length
// and check digits are left to the callers.
std::string ibanCharacters(std::string_view s) {
    std::string r;
    for (char c : UpperCaseDE(s))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            r.push_back(c);
    return r;
}

// Day 0 and negative numbers count as "no date", which lets callers fall back to another source
// for an unset stored date.
bool isRealDay(int day) {
    return day > 0 && IsValidDay(day);
}

// Joins the two parts of the text; the trim removes the blank left over when one part is empty. A
// code without a text still yields its number, so the log line is not empty.
std::string checkMessage(int code) {
    std::string first, second;
    if (!DtaCheckText(code, first, second))
        return "Fehlernummer: " + std::to_string(code);
    return TrimText(first + " " + second);
}

void fatalRead(RunContext& ctx, const std::string& ansiMessage) {
    ctx.log.LogError(true, RunLog::NumberedLine(kDtaErrorRead, ansiMessage));
}

// "  -4     text": a reading error of the header or payment reader.
void logReaderError(RunContext& ctx, int code) {
    ctx.log.LogError(true, AlignText(std::to_string(code), 5, 'R') + "     " + checkMessage(code));
}

// Takes the later of the creation and execution dates that are real days: 100 and 103 give 103,
// 100 and no execution date give 100. With neither, kInvalidDay is returned.
int dateOfHeader(const DtaHeader& h) {
    int creation = DateTextToDay(h.creationDate);
    int execution = DateTextToDay(TrimText(h.executionDate));
    int d = kInvalidDay;
    if (isRealDay(creation))
        d = creation;
    if (isRealDay(execution))
        d = std::max(d, execution);
    return d;
}

// ------------------------------------------------------------ conversion

class DtaBuild {
  public:
    DtaBuild(RunContext& ctx, DtaState& state, int kind)
        : ctx_(ctx),
          p_(ctx.params()),
          state_(state),
          debit_(kind == kKindDirectDebit),
          today_(todayDayNumber()),
          source_(ctx.bank),
          deriver_(source_) {
        // Numbers for generated mandates start at MANDAT_Nr; zero or a negative setting starts at
        // 1.
        mandateCounter_ = std::max<int32_t>(1, p_.MANDAT_Nr);
    }

    bool run();

  private:
    // The pointer leads into state_.headers and stays valid only while that list is unchanged, as
    // it is during run().
    const DtaHeader* headerOf(int32_t logicalFile) const {
        for (const DtaHeader& h : state_.headers)
            if (h.logicalFile == logicalFile)
                return &h;
        return nullptr;
    }
    // The country must be set from the bank code before CountryMode is asked, since the mode
    // decides whether the account is brought to 11 digits (mode 1) or 10. Setting it again for
    // each derivation keeps one party's country from affecting the next.
    void derive(const std::string& bankCode, const std::string& account, TIbanResult& result) {
        SetCountryByBankCode(bankCode);
        std::string acc =
            CountryMode() == 1 ? NumberTo11Digits(account) : AccountTo10Digits(account);
        deriver_.DeriveIbanBic(bankCode, acc, 0, result);
    }
    bool reachable(const std::string& bic, std::string& bicFound);
    bool findZvParty(int kind, const std::string& bankCode, const std::string& account,
                     std::string& record);
    int64_t convertOrderingParty(PaymentRecord& r, const DtaHeader& h, const DtaPayment& pay,
                                 const DtaTagTexts& texts);
    int64_t convertCounterparty(PaymentRecord& r, const DtaPayment& pay, DtaTagTexts& texts);
    void transactionForProtocol(PaymentRecord& r, const DtaPayment& pay);
    void writeDtaErrorList();
    void writeRefusedBlock(const DtaPayment& pay);

    RunContext& ctx_;
    BatchParams& p_;
    DtaState& state_;
    const bool debit_;
    const int today_;
    int32_t mandateCounter_ = 1;  // number of the next generated mandate id
    std::string mandateRefusal_;  // why the mandate store refused the current payment
    // Has to stay declared before deriver_: members are initialized in declaration order, and
    // deriver_ is built from this source.
    BankDataFilesSource source_;
    IbanDeriver deriver_;
    int32_t endToEndCounter_ = 0;
    // Bank lookups already made, by the BIC asked for: whether it is reachable, and the BIC to
    // use. The answer depends on the direction, so the cache must not be shared between two
    // builds.
    std::unordered_map<std::string, std::pair<bool, std::string>> reach_;
};

// Looks each BIC up once per build. If the buffer comes back with the found mark, the reach bit of
// this direction decides and the BIC of the bank record is used; without the mark, the answer of
// FindSepaBank stands together with the BIC as asked.
bool DtaBuild::reachable(const std::string& bic, std::string& bicFound) {
    auto it = reach_.find(bic);
    if (it == reach_.end()) {
        std::string buffer;
        BankDataFiles::InitSepaDatRecord(1, buffer);
        setShortString(buffer, sepa::kBic, 11, bic);
        bool answer = ctx_.bank.FindSepaBank(buffer);
        std::pair<bool, std::string> reach{answer, bic};
        if (getByte(buffer, sepa::kFoundMark) == 1) {
            uint8_t bit = debit_ ? sepa::kReachDirectDebit : sepa::kReachCreditTransfer;
            reach.first = (getByte(buffer, sepa::kReach) & bit) != 0;
            reach.second = TrimText(getShortString(buffer, sepa::kBic, 11));
        }
        // An empty BIC is never reachable, whatever record the search hit.
        if (bic.empty())
            reach.first = false;
        it = reach_.emplace(bic, std::move(reach)).first;
    }
    // bicFound is written only on success, so a caller's own BIC survives a failed check.
    if (it->second.first)
        bicFound = it->second.second;
    return it->second.first;
}

// Kind 1 is asked for ordering parties, kind 2 for counterparties. Without a party file the answer
// is false and the party access is not touched.
bool DtaBuild::findZvParty(int kind, const std::string& bankCode, const std::string& account,
                           std::string& record) {
    if (ctx_.prog.ZvFilePresent == 0)
        return false;
    return ctx_.parties.FindZvPartyByAccount(kind, bankCode, account, record);
}

// Fills the block part of the record and returns a code: negative refuses the payment, positive is
// a hint, 0 is clean. Later checks overwrite earlier ones, so the last failure is the one
// reported: an unreachable bank (-155) with an invalid account ends as -167, and a missing name
// (-151) beats everything. The fields are filled even on failure, because the refused payment is
// still listed and stored.
int64_t DtaBuild::convertOrderingParty(PaymentRecord& r, const DtaHeader& h, const DtaPayment& pay,
                                       const DtaTagTexts& texts) {
    int64_t code = 0;
    r.ClearBlockPart();
    r.LocalInstrument = p_.B2B;
    r.Urgent = p_.EIL_UEBW;
    // Default only; convertCounterparty may replace it from the payment's tags or from the mandate
    // store.
    r.SeqTp = "RCUR";

    const std::string bankCode = TrimText(h.bankCode);
    const std::string account = AccountTo10Digits(TrimText(h.account));
    std::string name, creditorId;
    std::string party;
    if (findZvParty(1, bankCode, account, party)) {
        name = ToSepaText(getShortString(party, zv::kName, 30));
        creditorId = TrimText(getShortString(party, zv::kCreditorId, 35));
    }
    // AUFTRAG_NAME outranks the party file, and the payment's own first ordering name is used only
    // when both are empty.
    if (!TrimText(p_.AUFTRAG_NAME).empty())
        name = ToSepaText(p_.AUFTRAG_NAME);
    if (name.empty() && !pay.orderingNames.empty())
        name = ToSepaText(pay.orderingNames[0]);
    r.UltimateName = CutText(ToSepaText(texts[15]), 70);
    // Set anew for each payment, because run() may have moved the date of the previous one to its
    // minimum.
    r.ReqdDate = state_.direction[debit_ ? 1 : 0].reqdDate;

    std::string bic = TrimText(p_.AUFTRAG_BIC);
    std::string iban = ibanCharacters(p_.AUFTRAG_IBAN);
    std::string usedBankCode = bankCode;
    uint64_t flags = 0;
    // The configured BIC and IBAN count only as a pair. If either is missing or invalid, both are
    // replaced by those derived from the header's bank code and account, so that they cannot
    // belong to different banks.
    if (bic.empty() || iban.empty() || !IsValidBic(bic, "") || !IsValidIban(iban)) {
        TIbanResult derived;
        derive(bankCode, account, derived);
        usedBankCode = derived.BankCode;
        bic = TrimText(derived.Bic);
        iban = derived.Iban;
        flags = derived.Flags;
        if ((flags & iban::kAmbiguousAsGiven) != 0)
            code = 1;
        if ((flags & iban::kBankDeleted) != 0)
            code = -168;
    }
    // The reach check also covers a configured BIC, not just a derived one.
    std::string found;
    if (reachable(bic, found)) {
        bic = found;
    } else {
        // Stands in for the missing BIC so the listing still names the bank: bank code 12345678
        // gives "BLZ12345678)". The payment is refused with -155 in any case.
        if (bic.empty())
            bic = CutText("BLZ" + usedBankCode + ")", 15);
        code = -155;
    }
    // The flags stay 0 when the configured pair was used, so this code and the next two can only
    // come from a derivation.
    if ((flags & iban::kNoIbanAllowed) != 0)
        code = -165;
    if ((flags & iban::kInvalidAccount) != 0)
        code = -167;
    if ((flags & (iban::kAmbiguous | iban::kEmpiricalCompletion)) != 0)
        code = -166;
    // Without an IBAN the payment cannot leave anybody's account.
    if (code >= 0 && (iban.empty() || !IsValidIban(iban)))
        code = -153;

    r.OrderingName = CutText(name, 70);
    r.OrderingIban = CutText(iban, 35);
    r.OrderingBic = CutText(bic, 15);
    r.OrderingBankCode = CutText(usedBankCode, 8);
    r.OrderingAccount = account;
    // The creditor id of the party file goes before CI. Only debits are refused for a missing or
    // invalid one; credit transfers carry it unchecked.
    if (creditorId.empty())
        creditorId = TrimText(p_.CI);
    if (debit_ && (creditorId.empty() || !IsValidCreditorId(creditorId)))
        code = -159;
    r.CreditorId = CutText(creditorId, 35);
    if (name.empty())
        code = -151;
    // Counted in the run context rather than in this object, and also used up by payments refused
    // here.
    r.SeqNo = ++ctx_.seqNo;
    return code;
}

// Uses the same kind of codes as convertOrderingParty, again with later checks overwriting earlier
// ones. run() calls it only once the ordering party was accepted, and the mandate step relies on
// that: it sees just the counterparty's code.
int64_t DtaBuild::convertCounterparty(PaymentRecord& r, const DtaPayment& pay, DtaTagTexts& texts) {
    int64_t code = 0;
    r.ClearTransactionPart();
    r.CounterName = CutText(ToSepaText(pay.counterNames.empty() ? "" : pay.counterNames[0]), 70);

    DtaTagData tags;
    ExtractDtaTags(texts, tags);
    r.UltimateCounterName = CutText(ToSepaText(texts[14]), 70);
    std::string mandateId = tags.mandateId;
    int mandateDate = tags.mandateDate;
    std::string iban = ibanCharacters(tags.iban);
    std::string bic = TrimText(UpperCaseDE(tags.bic));

    const std::string bankCode = TrimText(pay.counterBankCode);
    const std::string account = AccountTo10Digits(TrimText(pay.counterAccount));
    std::string party;
    // The party file only fills gaps: what the payment's tags gave stays. Fewer than 15 characters
    // cannot be a whole IBAN and fewer than 8 cannot be a BIC, so such fragments count as missing.
    if (findZvParty(2, bankCode, account, party)) {
        if (mandateId.empty())
            mandateId = TrimText(getShortString(party, zv::kMandateId, 35));
        if (!isRealDay(mandateDate))
            mandateDate = getLE<int32_t>(party, zv::kMandateDate);
        if (iban.size() < 15)
            iban = ibanCharacters(getShortString(party, zv::kIban, 35));
        if (bic.size() < 8)
            bic = TrimText(getShortString(party, zv::kBic, 11));
    }

    std::string usedBankCode;
    uint64_t flags = 0;
    // True for an IBAN from the tags and from the party file alike. It decides whether anything is
    // derived, and whether wrong check digits override the other codes.
    const bool ibanGiven = iban.size() >= 15;
    if (!ibanGiven) {
        TIbanResult derived;
        derive(bankCode, account, derived);
        // Only derivations for counterparties are recorded in this file; those for the ordering
        // party are not.
        ctx_.konvertFile.WriteKonvertFileLine(KonvertLineOf(derived));
        iban = derived.Iban;
        if (bic.size() < 8)
            bic = TrimText(derived.Bic);
        // Stays empty when the IBAN was given; the bank code of the payment is then used further
        // down.
        usedBankCode = derived.BankCode;
        flags = derived.Flags;
        if ((flags & iban::kAmbiguousAsGiven) != 0)
            code = 2;
        if ((flags & iban::kBankDeleted) != 0)
            code = -113;
    }
    // Second try for a mandate, now by BIC and IBAN, which may have been derived only just above.
    // Reference and date are taken together, so a date found earlier does not end up beside
    // another mandate's reference.
    if (mandateId.empty() && ctx_.prog.ZvFilePresent != 0) {
        int64_t ref = ctx_.parties.FindZvParty(bic, iban, 2);
        if (ref > 0 && ctx_.parties.ReadZvRecord(party, ref)) {
            mandateId = TrimText(getShortString(party, zv::kMandateId, 35));
            mandateDate = getLE<int32_t>(party, zv::kMandateDate);
        }
    }
    if (!tags.sequenceType.empty())
        r.SeqTp = CutText(tags.sequenceType, 4);

    // An IBAN given without a BIC: a German bank is known by the bank code inside
    // the IBAN; any other goes IBAN-only where the schema version allows it.
    if (ibanGiven && bic.size() < 8) {
        BlzRecord bank;
        // In a German IBAN the bank code is characters 5 to 12: "DE89370400440532013000" gives
        // "37040044". If the bank is not found, the IBAN is treated like a foreign one.
        if (iban.rfind("DE", 0) == 0 && iban.size() == 22 &&
            ctx_.bank.GetBlzRecord(iban.substr(4, 8), bank))
            bic = TrimText(bank.bic);
        else if (p_.VERSION_ID > 2)
            r.CounterBicMissing = 1;
    }
    std::string found;
    bool bankChecked = true;
    // An IBAN-only payment has no bank to look up. bankChecked stays true, so a generated mandate
    // still gets its running number.
    if (r.CounterBicMissing != 0) {
        bic.clear();
    } else if (reachable(bic, found)) {
        bic = found;
    } else {
        bankChecked = false;
        if (bic.empty())
            bic = CutText("BLZ" + (usedBankCode.empty() ? bankCode : usedBankCode) + ")", 11);
        code = -105;
    }
    // These codes come only from a derivation. If several flags are set the last one counts, so an
    // invalid account that is also ambiguous reports -111. The check digit test below leaves them
    // alone for a derived IBAN but replaces them with -103 for a given one.
    if ((flags & iban::kNoIbanAllowed) != 0)
        code = -110;
    if ((flags & iban::kInvalidAccount) != 0)
        code = -112;
    if ((flags & (iban::kAmbiguous | iban::kEmpiricalCompletion)) != 0)
        code = -111;
    // A given IBAN that fails its check digits is the submitter's error, never
    // someone else's account.
    // A derivation that found no IBAN keeps its own, more telling code.
    if ((ibanGiven && !IsValidIban(iban)) || ((iban.empty() || !IsValidIban(iban)) && code >= 0))
        code = -103;
    r.CounterBic = CutText(bic, 11);
    r.CounterIban = CutText(iban, 35);
    r.Amount = pay.amount;
    if (r.Amount <= 0)
        code = -104;
    // DM amounts would go out as euro amounts of the same number.
    if (pay.currency != "EUR")
        code = -172;
    // An unknown bank code stays as given, so the protocol names it.
    r.CounterBankCode = CutText(usedBankCode.empty() ? bankCode : usedBankCode, 8);
    r.CounterAccount = account;

    if (debit_) {
        // A debit without mandate id gets MANDAT-ID, and the running number
        // when its bank passed the check.
        bool generated = false;
        mandateId = TrimText(mandateId);
        if (mandateId.empty()) {
            // A debit whose bank failed the check is refused anyway, so it is not meant to use up
            // a number.
            generated = bankChecked;
            mandateId = GeneratedMandateReference(ctx_, generated, mandateCounter_);
        }
        // The general mandate date fills in for a missing one, also beside a reference the payment
        // brought along.
        if (!isRealDay(mandateDate))
            mandateDate = p_.MANDAT_DATUM;
        // The store is asked only for debits that go out: a refused debit must not
        // leave a mandate behind.
        if (code >= 0 && !TrimText(tags.number).empty()) {
            MandateDebit d;
            d.customerNumber = TrimText(tags.number);
            d.reference = mandateId;
            d.mandateDate = mandateDate;
            d.sequenceType = tags.sequenceType;
            d.debtorName = r.CounterName;
            d.iban = r.CounterIban;
            d.bic = r.CounterBic;
            d.bankCode = bankCode;
            d.generated = generated;
            // Found and Created are handled alike: the store's reference and date replace those of
            // the payment, and its sequence type does too unless it is empty. NoReference clears
            // the reference, which leads to -160 below; NotUsed leaves everything as it was.
            switch (ResolveMandate(ctx_, d, FirstDebitRule::WhenEmpty)) {
                case MandateOutcome::Found:
                case MandateOutcome::Created:
                    mandateId = d.reference;
                    mandateDate = d.mandateDate;
                    if (!TrimText(d.sequenceType).empty())
                        r.SeqTp = CutText(d.sequenceType, 4);
                    break;
                case MandateOutcome::NoReference:
                    mandateId.clear();
                    break;
                case MandateOutcome::Refused:
                    mandateRefusal_ = d.refusal;
                    break;
                case MandateOutcome::NotUsed:
                    break;
            }
        }
        // The test for an empty reference looks at the converted text, so one with no usable
        // character left is refused as well.
        r.MandateId = MandateReferenceText(ToSepaText(mandateId));
        r.MandateDate = mandateDate;
        if (r.MandateId.empty())
            code = -160;
        else if (!isRealDay(mandateDate))
            code = -161;
        // Comes after the tests for reference and date, so the store's own reason is reported
        // instead of -160 or -161.
        if (!mandateRefusal_.empty())
            code = kMandateRefused;
    }

    std::string text;
    // Slots 0 to 13 are the remittance lines; 14 and 15 hold the names of the ultimate parties and
    // must not be mixed in. Empty lines are skipped, so no double blanks arise, and joining stops
    // once 140 characters are reached.
    for (size_t i = 0; i < 14 && text.size() < 140; ++i) {
        std::string line = TrimText(CollapseSpaces(ToSepaText(texts[i]), true));
        if (line.empty())
            continue;
        text += text.empty() ? line : " " + line;
    }
    text = CutText(text, 140);
    r.RemittanceText = text;
    // The same text again as two lines of up to 70 characters: 100 characters give 70 and 30.
    // Blanks at the break are trimmed here, but stay in RemittanceText.
    r.RemittanceLine1 = TrimText(text.substr(0, std::min<size_t>(70, text.size())));
    r.RemittanceLine2 = text.size() > 70 ? TrimText(text.substr(70)) : std::string();
    r.Currency = "EUR";
    r.EndToEndId = MakeSepaId(r.IdPrefix, kSepaIdEndToEnd, endToEndCounter_);
    return code;
}

// What the protocols show of a payment that is not converted.
void DtaBuild::transactionForProtocol(PaymentRecord& r, const DtaPayment& pay) {
    // The record is reused for all payments, so it is cleared first; otherwise the IBAN or mandate
    // of the previous payment would show up here. Bank code and account are shown as submitted,
    // without any derivation.
    r.ClearTransactionPart();
    r.CounterName = CutText(ToSepaText(pay.counterNames.empty() ? "" : pay.counterNames[0]), 70);
    r.CounterBankCode = CutText(TrimText(pay.counterBankCode), 8);
    r.CounterAccount = AccountTo10Digits(TrimText(pay.counterAccount));
    r.Amount = pay.amount;
    r.Currency = "EUR";
    if (!pay.purposeLines.empty())
        r.RemittanceLine1 = CutText(ToSepaText(pay.purposeLines[0]), 70);
}

// Lists the check's faults of this direction, one line per entry, and adds them to the refused
// count and sum. It therefore has to run before WriteErrorTotals.
void DtaBuild::writeDtaErrorList() {
    const uint8_t direction = debit_ ? 1 : 0;
    std::vector<const DtaErrorEntry*> entries;
    for (const DtaErrorEntry& e : state_.errors.entries())
        if (e.direction == direction)
            entries.push_back(&e);
    if (entries.empty())
        return;
    auto L = [](const std::string& s, int width) { return AlignText(s, width, 'L'); };
    RunLog& log = ctx_.log;
    log.WriteErrorLine(CharString(105, '-'));
    log.WriteErrorLine(
        ansi("FOLGENDE FEHLER SIND BEEITS IN DER DTA-DATEI ENTHALTEN - EINE "
             "WEITERE VERARBEITUNG WAR NICHT MÖGLICH."));
    log.WriteErrorLine("DAT   SATZ   FELD  " + L("FEHLERTEXT", 46) + L("NAME", 34) + "BETRAG");
    log.WriteErrorLine(CharString(105, '-'));
    for (const DtaErrorEntry* e : entries) {
        char number[8];
        // The remainder keeps the number at three digits, as the column and the buffer need:
        // logical file 1002 shows as "002".
        std::snprintf(number, sizeof number, "%03d", static_cast<int>(e->logicalFile % 1000));
        // The record number is shown one lower than it is kept: entry 5 appears as 4.
        log.WriteErrorLine(std::string(number) +
                           AlignText(std::to_string(e->recordNumber - 1), 7, 'R') + "   " +
                           L(e->fieldName, 6) + L(e->message, 46) + L(e->name, 27) +
                           FormatAmountColumn(13, e->amount));
        ctx_.totals.slot[2] += 1;
        ctx_.totals.slot[3] += e->amount;
    }
    log.WriteErrorLine(CharString(105, '-'));
}

// Adds the payment to the refused totals itself, since run() counts only the payments it tried to
// convert.
void DtaBuild::writeRefusedBlock(const DtaPayment& pay) {
    DtaBlockFields f = pay.blockFields();
    auto L = [](const std::string& s, int width) { return AlignText(s, width, 'L'); };
    ctx_.log.WriteErrorLine(L(f.bankCode, 12) + L(f.account, 12) + L("", 12) + L(f.nameLine1, 28) +
                            L(f.purposeLine1, 28) + FormatAmountColumn(13, pay.amount));
    ctx_.log.WriteErrorLine(
        ansi("Die Summen im E-Satz der logischen Datei ") + std::to_string(pay.logicalFile) +
        ansi(" stimmen nicht mit ihren Zahlungen überein; die Zahlung wurde nicht umgesetzt."));
    ctx_.log.WriteErrorLine(CharString(105, '-'));
    ctx_.totals.slot[2] += 1;
    ctx_.totals.slot[3] += pay.amount;
}

// Goes through all payments but handles only those of this direction. Each of them is appended
// with its result code, refused ones included. False means there is no usable payment file.
bool DtaBuild::run() {
    const int direction = debit_ ? 1 : 0;
    ctx_.totals.clear();
    DirectionData& dd = state_.direction[static_cast<size_t>(direction)];

    // One record serves the whole run. Kind, id prefix, message id and initiating party are set
    // here once and must survive the clearing of the block and transaction parts between payments.
    PaymentRecord record;
    record.Kind = debit_ ? kKindDirectDebit : kKindCreditTransfer;
    record.IdPrefix = CutText(ToSepaText(TrimText(debit_ ? p_.KENNUNG_LAST : p_.KENNUNG_UEBW)), 10);
    int32_t messageCounter = 0;
    record.MsgId = MakeSepaId(record.IdPrefix, kSepaIdMessage, messageCounter);
    std::string initiating = TrimText(p_.EINREICHER).empty() ? dd.name : p_.EINREICHER;
    record.InitgPtyName = CutText(ToSepaText(initiating), 70);
    NoteRecord& note = ctx_.counters.note[static_cast<size_t>(direction)];
    note.orderingName = CutText(ToSepaText(dd.name), 70);
    note.creationDate = p_.runDate;

    const std::string xmlTmp = ctx_.prog.tempFile("xml.tmp");
    PaymentFileWriter out;
    if (!out.Create(ansiPath(xmlTmp)))
        return false;
    DtaPaymentReader reader;
    DtaPayment pay;
    int rc = reader.ReadFirstDtaPayment(state_.contentFile, pay);
    // A file that ends at once is not an error: the loop is skipped and an empty payment file
    // results. Other codes give up here.
    if (rc != 0 && rc != dta::kEndOfFile) {
        out.Close();
        return false;
    }
    // Earliest dates for debits in TARGET business days: with today a Monday and no holidays, a
    // recurring core debit can be due on Thursday at the earliest.
    const int minimumB2b = AddTargetBusinessDays(today_, 2);
    const int minimumRecurring = AddTargetBusinessDays(today_, 3);
    const int minimumFirst = AddTargetBusinessDays(today_, 6);
    // Slots 0 and 1 are count and sum of the converted payments, 2 and 3 those of the refused
    // ones.
    auto& slot = ctx_.totals.slot;
    int64_t converted = 0;

    for (; rc == 0; rc = reader.ReadNextDtaPayment(pay)) {
        if (pay.direction != direction)
            continue;
        const DtaHeader* header = headerOf(pay.logicalFile);
        DtaTagTexts texts = pay.tagTexts();
        DtaBlockFields blockFields = pay.blockFields();
        int64_t code;
        // The order matters: a faulty field is reported as such even when the totals of its
        // logical file are wrong too. Such a payment is not counted here, because
        // writeDtaErrorList does that from the fault list.
        if (state_.errors.DtaErrorExists(pay.logicalFile, pay.recordNumber) || header == nullptr) {
            // Listed with its faulty field under the check's heading.
            record.ClearBlockPart();
            transactionForProtocol(record, pay);
            code = kDtaFieldFault;
        } else if (state_.errors.TotalsWrong(pay.logicalFile)) {
            record.ClearBlockPart();
            transactionForProtocol(record, pay);
            code = kDtaTotalsWrong;
            writeRefusedBlock(pay);
        } else {
            // Without this, one refused mandate would make every following debit of the run fail
            // with the same reason.
            mandateRefusal_.clear();
            code = convertOrderingParty(record, *header, pay, texts);
            if (code >= 0) {
                int64_t counter = convertCounterparty(record, pay, texts);
                // A code of the counterparty wins unless it is 0: ordering hint 1 with 0 stays 1,
                // with 2 becomes 2, with -103 becomes -103.
                code = counter < 0 || counter > 0 ? counter : code;
            } else {
                transactionForProtocol(record, pay);
            }
            // Beyond the document's limit a payment is refused here, so the
            // protocols list what the document holds.
            if (code >= 0 && converted >= ctx_.maxPainTransactions)
                code = kCsvDocumentFull;
            // Comes after the limit test, so refused payments take no place in the document. With
            // a limit of 2, the third accepted payment gets kCsvDocumentFull and the count stays
            // at 2.
            converted += code >= 0;
            PaymentFields fields = ToPaymentFields(record);
            fields.resultCode = code;
            if (code == kMandateRefused)
                fields.errorText = mandateRefusal_;
            if (code < 0) {
                ctx_.log.WriteErrorBlock(&blockFields, fields);
                slot[2] += 1;
                slot[3] += pay.amount;
            } else {
                ctx_.log.WriteResultBlock(&blockFields, fields);
                slot[0] += 1;
                slot[1] += record.Amount;
            }
        }
        record.ResultCode = code;
        if (debit_) {
            // A B2B setting decides before the sequence type. Types other than OOFF and RCUR get
            // the longest lead time. Dates are only moved later, never earlier.
            int minimum = p_.B2B != 0                                          ? minimumB2b
                          : (record.SeqTp == "OOFF" || record.SeqTp == "RCUR") ? minimumRecurring
                                                                               : minimumFirst;
            if (record.ReqdDate < minimum)
                record.ReqdDate = minimum;
        } else if (p_.UEBW_SICHT != 0) {
            // With UEBW_SICHT set, this fixed day replaces whatever date ReadDtaInput worked out
            // for the credit transfers.
            record.ReqdDate = DayNumberOf(1999, 1, 1);
        }
        out.Append(record);
    }
    reader.CloseDtaReader();
    // A reading error in the middle of the file is logged, but the payments read up to then are
    // kept and processed.
    if (rc != dta::kEndOfFile)
        logReaderError(ctx_, rc);

    writeDtaErrorList();
    ctx_.log.WriteResultTotals();
    ctx_.log.WriteErrorTotals();
    // Data may still fail to reach the disk on closing. Returning here, before the commit, keeps
    // mandates from becoming lasting for a document that is not made.
    if (!out.Close()) {
        ctx_.log.LogError(false,
                          RunLog::NumberedLine(kDtaErrorPaymentFile,
                                               ansi("Die temporäre Zahlungsdatei konnte nicht "
                                                    "vollständig geschrieben werden; es wurde "
                                                    "keine XML-Datei erstellt: ") +
                                                   xmlTmp));
        return false;
    }
    // The new mandates are lasting before any document names them.
    CommitMandates(ctx_);
    return SortPaymentFile(ansiPath(xmlTmp));
}

}  // namespace

void CreateDtaLists(RunContext& ctx) {
    stateOf(ctx);
}

// Does not create a state, unlike stateOf: null before the lists exist and after they are freed.
// The pointer is valid until FreeDtaLists.
const DtaErrorList* DtaErrorsOf(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto it = g_states.find(&ctx);
    return it == g_states.end() ? nullptr : &it->second->errors;
}

// Empties the lists first, so it can be called again for the same run. It returns false only when
// normalizing or checking fails as a whole; faults of single payments are kept in the list and
// handled in run().
bool ReadDtaInput(RunContext& ctx) {
    DtaState& state = stateOf(ctx);
    state.errors.FreeDtaErrorList();
    state.headers.clear();
    state.direction = {};
    const BatchParams& p = ctx.params();
    // Mandate files are created only when a database is named and the store could be opened. A
    // failure to open does not stop the reading.
    if (!TrimText(p.DATENBANK).empty() && OpenMandateStore(ctx))
        CreateMandateFiles(ctx);

    DtaPassParams normal;
    normal.inputFile = p.INPUT_FILE;
    normal.outputFile = ctx.prog.tempFile("DTA.tmp");
    int rc = NormalizeDtaFile(normal);
    if (rc != 0) {
        fatalRead(ctx, checkMessage(rc));
        DeleteFileIfExists(normal.outputFile);
        return false;
    }
    std::string content = normal.outputFile;
    if (p.CHECK_DTA_INHALT != 0) {
        DtaPassParams check;
        check.inputFile = normal.outputFile;
        check.outputFile = ctx.prog.tempFile("DTA2.tmp");
        rc = CheckDtaFile(check, state.errors);
        if (rc != 0) {
            std::string first, second;
            // A code without a text is reported by its place instead, such as "2. logische Datei,
            // 15. Datensatz, Feld ...".
            std::string message = DtaCheckText(rc, first, second)
                                      ? TrimText(first + " " + second)
                                      : std::to_string(check.logicalFiles) + ". logische Datei, " +
                                            std::to_string(check.recordNumber) +
                                            ". Datensatz, Feld " + check.fieldName + ".";
            fatalRead(ctx, message);
            DeleteFileIfExists(normal.outputFile);
            DeleteFileIfExists(check.outputFile);
            return false;
        }
        content = check.outputFile;
    }

    // The payments are read from the checked blocks; they stay until the run ends.
    state.contentFile = ctx.prog.tempFile("Inhalt.tmp");
    // Removes what an earlier run may have left under this name before the rename.
    DeleteFileIfExists(state.contentFile);
    std::error_code ec;
    std::filesystem::rename(ansiPath(content), ansiPath(state.contentFile), ec);
    if (ec)
        state.contentFile = content;

    DtaHeaderReader headers;
    DtaHeader h;
    bool first = true;
    while ((rc = headers.ReadDtaHeader(state.contentFile, h, first)) == 0) {
        first = false;
        state.headers.push_back(h);
    }
    headers.close();
    // kNoFurtherFile is the normal end. After any other code the headers read so far are still
    // used; payments without a header are refused later.
    if (rc != dta::kNoFurtherFile)
        logReaderError(ctx, rc);

    const int today = todayDayNumber();
    for (const DtaHeader& header : state.headers) {
        int d = dateOfHeader(header);
        int date;
        if (header.direction == 0) {
            // Starts from the later of AUS_DATUM_UEBW and the header's date. AUTO_DATUM_UEBW of -1
            // or more raises it to tomorrow at least, and 0 or more replaces it altogether: 2
            // means two business days from today, whatever the file says. Below -1 the date stays
            // as it is.
            date = std::max(p.AUS_DATUM_UEBW, d);
            if (p.AUTO_DATUM_UEBW >= -1)
                date = std::max(date, today + 1);
            if (p.AUTO_DATUM_UEBW >= 0)
                date = AddTargetBusinessDays(today, p.AUTO_DATUM_UEBW);
        } else {
            date = std::max(p.AUS_DATUM_LAST, d);
            // The same scheme for debits, with 2 days' notice for B2B settings 1 and 2 and 3 days
            // otherwise. These are calendar days; run() later raises each debit to its minimum in
            // business days.
            if ((p.B2B == 1 || p.B2B == 2) && p.AUTO_DATUM_LAST >= -1)
                date = std::max(date, today + 2);
            else if (p.B2B != 1 && p.B2B != 2 && p.AUTO_DATUM_LAST >= -2)
                date = std::max(date, today + 3);
            if (p.AUTO_DATUM_LAST >= 0)
                date = AddTargetBusinessDays(today, p.AUTO_DATUM_LAST);
        }
        // Runs once per header, so later logical files of the same direction overwrite earlier
        // ones: dates 100 and then 103 leave 103 for all payments of that direction.
        DirectionData& dd = state.direction[header.direction == 0 ? 0 : 1];
        dd.reqdDate = date;
        dd.name = header.name;
        dd.present = true;
        ctx.dtaExecutionDate[header.direction == 0 ? 0 : 1] = date;

        // Logged once per logical file here; its payments are refused one by one in run().
        if (state.errors.TotalsWrong(header.logicalFile))
            ctx.log.LogError(
                false,
                RunLog::NumberedLine(
                    kDtaErrorTotals,
                    ansi("Die Summen im E-Satz der logischen Datei ") +
                        std::to_string(header.logicalFile) +
                        ansi(" stimmen nicht mit ihren C-Sätzen überein; keine ihrer Zahlungen "
                             "wurde umgesetzt.")));
    }

    DeleteFileIfExists(ctx.prog.tempFile("DTA.tmp"));
    DeleteFileIfExists(ctx.prog.tempFile("DTA2.tmp"));
    return true;
}

// Gives 0 before 1 when both directions occur, and an empty list when no header was read.
std::vector<int> DtaDirections(RunContext& ctx) {
    DtaState& state = stateOf(ctx);
    std::vector<int> directions;
    for (int d = 0; d < 2; ++d)
        if (state.direction[static_cast<size_t>(d)].present)
            directions.push_back(d);
    return directions;
}

// Each call builds one direction with fresh counters and an empty bank cache. Any kind other than
// kKindDirectDebit builds credit transfers.
bool BuildDtaPaymentFile(RunContext& ctx, int kind) {
    DtaBuild build(ctx, stateOf(ctx), kind);
    return build.run();
}

// References and error list pointers handed out for this run are invalid afterwards. Since the key
// is an address, a state left behind could be picked up by a later RunContext at the same place.
// Calling it without a state does nothing.
void FreeDtaLists(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    g_states.erase(&ctx);
}

void RegisterDtaJob(JobRoutines& routines) {
    routines.CreateDtaLists = [](RunContext& ctx) { CreateDtaLists(ctx); };
    routines.ReadDtaInput = [](RunContext& ctx) { return ReadDtaInput(ctx); };
    routines.DtaDirections = [](RunContext& ctx) { return DtaDirections(ctx); };
    routines.BuildDtaPaymentFile = [](RunContext& ctx, int kind) {
        return BuildDtaPaymentFile(ctx, kind);
    };
    routines.FreeDtaLists = [](RunContext& ctx) { FreeDtaLists(ctx); };
}

}  // namespace ymo::converter
