/*
 * Turns a bank code and an account number into a BIC, an IBAN and a two-digit result code.
 * DeriveIbanBic runs fixed steps over one Work object: bank look-up, account check, rule records,
 * rules of single banks, completion of short accounts, IBAN and final check. Each step reads what
 * earlier ones left in the result's flags and in the working account, so their order matters.
 * BankDataFilesSource loads the rule records at first use and serves them grouped by bank, rule
 * number and method. The text helpers in konvert avoid copies where a view is enough, and Austrian
 * bank codes take a shorter path of their own.
 */
#include "converter/core/IbanDerivation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>

#include "converter/core/ConverterUtils.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace {

// Comes to 179 and is compared with the method number of the bank record in rule 20 of
// applyBankRules, so it must follow the numbering used there.
constexpr int kMethodC7 = 100 + 36 * 2 + 7;
constexpr int kUnknownMethod = -1;  // the dispatch knows no such method: valid

// Characters that are no digits are skipped and an empty text gives 0, which DeriveIbanBic later
// treats as an unknown bank. Overflow is not checked; the callers here pass at most ten digits,
// far below the limit of int64_t.
int64_t numberOf(std::string_view digits) {
    int64_t v = 0;
    for (char c : digits)
        if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
    return v;
}

// "%08d" of a positive code into text (emptied for any other), written by hand:
// it runs for every account.
void bankCodeTextInto(int32_t code, std::string& text) {
    // Cleared first, so that a code of zero or less leaves an empty text and no digits of the bank
    // looked up before.
    text.clear();
    if (code <= 0)
        return;
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, code);
    (void)ec;
    size_t len = static_cast<size_t>(end - buf);
    // Shorter codes get leading zeros, so 1234567 becomes "01234567"; a code of eight or more
    // digits is taken unpadded.
    if (len < 8)
        text.assign(8 - len, '0');
    text.append(buf, len);
}

// Convenience form that returns a new string; code running for every account uses
// bankCodeTextInto, which reuses the caller's buffer.
std::string bankCodeText(int32_t code) {
    std::string text;
    bankCodeTextInto(code, text);
    return text;
}

// Remainder by 97 of a long digit string continued by digits (letters already
// turned into numbers), taken piece by piece.
int mod97(int r, std::string_view digits) {
    // The remainder stays below 97 after each digit, so the length of the text does not matter:
    // "98" gives 9, then 98 % 97 = 1. A character below '0' can make the remainder negative, which
    // mod97Fast and ibanInto test for.
    for (char c : digits)
        r = (r * 10 + (c - '0')) % 97;
    return r;
}

// The same for plain digits, nine at a time: one division per nine digits
// instead of one per digit.
int mod97Fast(int r, std::string_view digits) {
    if (r < 0)  // only after something that is no digit: the piece-by-piece way
        return mod97(r, digits);
    // v is at most 96 here, so v * 1000000000 plus a nine-digit chunk stays below 97000000000 and
    // fits easily into 64 bits.
    uint64_t v = static_cast<uint64_t>(r);
    size_t i = 0;
    while (i < digits.size()) {
        uint64_t chunk = 0, scale = 1;
        for (size_t n = 0; n < 9 && i < digits.size(); ++n, ++i) {
            // The subtraction ends up unsigned, so a character below '0' wraps to a huge value and
            // the single test d > 9 catches both sides of the digit range.
            unsigned d = static_cast<unsigned char>(digits[i]) - '0';
            // The digits already gathered in this chunk are folded in first, and i still points at
            // the odd character, so mod97 goes on exactly there and nothing is counted twice or
            // lost.
            if (d > 9)  // not a plain digit: the piece-by-piece way decides
                return mod97(static_cast<int>((v * scale + chunk) % 97), digits.substr(i));
            chunk = chunk * 10 + d;
            scale *= 10;
        }
        v = (v * scale + chunk) % 97;
    }
    return static_cast<int>(v);
}

// The IBAN of the basic account number bban1 + bban2 (two parts, so that no
// joined copy is needed).
void ibanInto(std::string& iban, std::string_view country, std::string_view bban1,
              std::string_view bban2) {
    // The check digits are computed over the account part first, then the country, then "00". For
    // "DE" with eighteen zeros the remainder runs 0, 13, 1314 % 97 = 53, 5300 % 97 = 62, so the
    // check digits are 98 - 62 = 36.
    int r = mod97Fast(mod97Fast(0, bban1), bban2);
    for (char c : country) {
        // A letter counts as its two-digit number (A = 10 ... Z = 35).
        int n = c - 'A' + 10;
        // A country letter has a two-digit number, so shifting by 100 equals appending two digits.
        // Other characters can give a number of another length or a negative one and go through
        // mod97 as text.
        r = r >= 0 && n >= 10 && n <= 99 ? (r * 100 + n) % 97 : mod97(r, std::to_string(n));
    }
    r = r >= 0 ? r * 100 % 97 : mod97(r, "00");
    // The remainder lies between 0 and 96 for plain digits, so the check number lies between 2 and
    // 98; writing tens and units apart keeps the leading zero of values below 10.
    int check = 98 - r;
    // Filled only after the remainder is known, and by appending, so the buffer of the string is
    // reused from account to account. The parts must not be views into iban itself, as clear would
    // destroy them.
    iban.clear();
    iban.append(country);
    iban.push_back(static_cast<char>('0' + check / 10));
    iban.push_back(static_cast<char>('0' + check % 10));
    iban.append(bban1);
    iban.append(bban2);
}

// Changes ASCII letters only, independent of the locale; umlauts and other bytes stay as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
    // being read past its end.
    return s.substr(0, prefix.size()) == prefix;
}

// The short account completed with zeros (moved left, zeros appended).
std::string completed(const std::string& account10, size_t zeros) {
    // Drops the first characters without looking at them, so the caller has to know that they are
    // zeros. The length stays ten: "0012345678" with two zeros becomes "1234567800".
    return account10.substr(zeros) + std::string(zeros, '0');
}

}  // namespace

// ---- Text routines of the hot path ----

namespace konvert {

// The result is a view into the caller's text and is valid only as long as that text. The
// comparison is unsigned, so bytes above 127, such as umlauts, count as characters and not as
// blanks.
std::string_view Trimmed(std::string_view s) {
    // Nearly every field has nothing to trim: it starts and ends with a
    // character above the blank.
    if (!s.empty() && static_cast<unsigned char>(s.front()) > ' ' &&
        static_cast<unsigned char>(s.back()) > ' ')
        return s;
    return TrimTextView(s);
}

// Looks at the first 35 characters and drops everything before the first digit from 1 to 9; what
// follows is kept even if it is no digit. "DE 0012 3" gives "12 3", and a text without such a
// digit gives an empty view.
std::string_view FirstDigitOn(std::string_view s) {
    std::string_view r = konvert::Trimmed(s.substr(0, 35));
    size_t i = 0;
    while (i < r.size() && !(r[i] >= '1' && r[i] <= '9'))
        ++i;
    return r.substr(i);
}

void DigitsRightAlignedInto(std::string_view s, size_t width, std::string& out) {
    // Cut to the width before trimming, so t is never longer than the width and the start position
    // below cannot fall before the buffer. Characters beyond the width are lost, even when the
    // field begins with blanks.
    std::string_view t = konvert::Trimmed(s.substr(0, width));
    // The zeros written here are the padding; the loop then overwrites the right end. "12-4" at
    // width 10 becomes "0000001204". s must not point into out, which is overwritten before s is
    // read.
    out.assign(width, '0');
    char* p = out.data() + (width - t.size());
    for (char c : t)
        *p++ = c >= '0' && c <= '9' ? c : '0';
}

// Chooses the country from the size of the bank code. DeriveIbanBic asks CountryMode() and takes
// the Austrian path when it is 1.
void SetCountryOfBankCode(std::string_view bankCode) {
    // Plain digits are read right here; anything else takes the general way.
    int64_t v = 0;
    if (!PlainDigitsValue(bankCode.substr(0, 8), v))
        return SetCountryByBankCode(bankCode);
    // One to five significant digits mean Austria: "12000" sets mode 1. Zero and longer numbers
    // set mode 0.
    SetCountryMode(v >= 1 && v <= 99999 ? 1 : 0);
}

namespace {
// The characters KeepPrintableChars keeps: tab, ASCII from the blank to "~",
// the German umlauts and sharp s, and the bytes 21 and 132.
struct PrintableTable {
    // Indexed by the byte value, so a char has to be cast to unsigned char first; a negative char
    // would read before the array.
    bool keep[256] = {};
    constexpr PrintableTable() {
        for (int c = 32; c <= 126; ++c)
            keep[c] = true;
        for (int c : {9, 0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 21, 132})
            keep[c] = true;
    }
};
// Filled during compilation, so the loops below pay one array access per character and no start-up
// code has to run before them.
constexpr PrintableTable kPrintable;
}  // namespace

void KeepPrintableInto(std::string_view s, std::string& out) {
    // The input length is the upper bound of the result, so one resize is enough; the second one
    // cuts off the places of the dropped characters.
    out.resize(s.size());
    char* p = out.data();
    for (char ch : s)
        if (kPrintable.keep[static_cast<unsigned char>(ch)])
            *p++ = ch;
    out.resize(static_cast<size_t>(p - out.data()));
}

// Gives other code the same table, so that a test of single characters cannot drift away from what
// KeepPrintableInto keeps.
bool IsKeptChar(unsigned char c) {
    return kPrintable.keep[c];
}

// Copies only when some character has to go. The returned view then points into scratch and
// otherwise into s, so both must outlive it, and scratch must not be reused while the view is in
// use.
std::string_view KeepPrintable(std::string_view s, std::string& scratch) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!kPrintable.keep[static_cast<unsigned char>(s[i])]) {
            KeepPrintableInto(s, scratch);
            return scratch;
        }
    }
    return s;
}

void NextRawCsvField(char separator, char quote, std::string_view line, size_t& pos,
                     std::string& field) {
    // The separator 'T' stands for a tab, and a quote of 'K' or zero turns quoting off, so that
    // quote characters are then ordinary text.
    const char sep = separator == 'T' ? '\t' : separator;
    const bool useQuotes = quote != 'K' && quote != 0;
    bool inside = false, seen = false;
    size_t end = std::string_view::npos;
    for (size_t i = pos; i < line.size(); ++i) {
        char c = line[i];
        // Each quote switches between inside and outside, and a separator counts only outside. In
        // "a;b";c the first semicolon therefore belongs to the field and the second one ends it.
        if (useQuotes && c == quote) {
            inside = !inside;
            seen = true;
        } else if (!inside && c == sep) {
            end = i;
            break;
        }
    }
    // Without a separator the length is npos, which takes the rest of the line. pos must not be
    // beyond the end of the line, or substr throws.
    std::string_view text = line.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (seen) {
        // The first character goes (the opening quote), then the first quote left.
        if (!text.empty())
            text.remove_prefix(1);
        // Only the next quote is removed, and what follows it stays: "ab"x gives abx. Any further
        // quotes remain in the field, as the caller gets it raw.
        size_t q = text.find(quote);
        if (q != std::string_view::npos) {
            field.assign(text.data(), q);
            field.append(text.substr(q + 1));
        } else {
            field.assign(text);
        }
    } else {
        field.assign(text);
    }
    // Stands behind the separator, ready for the next call. It equals the line length after the
    // last field, and also after a separator that ends the line.
    pos = end == std::string_view::npos ? line.size() : end + 1;
}

}  // namespace konvert

// ---- Small routines ----

namespace {
// A result as a fresh one, keeping the texts' buffers for the next account.
void resetResult(TIbanResult& r) {
    // Nine strings and 32 bytes of numeric fields are what the lines below reset. The build stops
    // when the size of the struct changes, so the reset and this sum have to be extended together;
    // otherwise values of one account would show up in the next.
    static_assert(sizeof(TIbanResult) == 9 * sizeof(std::string) + 32,
                  "a new member of TIbanResult must be reset here");
    for (std::string* text : {&r.BankCodeGiven, &r.BankCode, &r.AccountGiven, &r.Account, &r.BlzBic,
                              &r.Bic, &r.Iban, &r.ResultCode, &r.MethodCode})
        text->clear();
    r.Flags = 0;
    r.RuleFlags = 0;
    r.CheckFlags = 0;
    r.IbanRuleGiven = 0;
    r.IbanRule = 0;
}
}  // namespace

// The lengths are not checked: the caller passes eight and ten digits, padded with zeros, to get
// the 22 characters of a German IBAN.
std::string GermanIban(std::string_view bankCode8, std::string_view account10) {
    std::string iban;
    ibanInto(iban, "DE", bankCode8, account10);
    return iban;
}

// Takes five and eleven digits, already padded, which with country and check digits make the 20
// characters of an Austrian IBAN.
std::string AustrianIban(std::string_view bankCode5, std::string_view account11) {
    std::string iban;
    ibanInto(iban, "AT", bankCode5, account11);
    return iban;
}

bool MatchBankCodePattern(std::string_view bankCode, std::string_view pattern) {
    if (bankCode.size() != 8 || pattern.size() != 8)
        return false;
    for (size_t i = 0; i < 8; ++i)
        if (pattern[i] != '?' && pattern[i] != bankCode[i])
            return false;
    return true;
}

// The pattern needs exactly ten characters, so a rule with an empty pattern matches nothing here
// and is decided by its number range alone.
bool MatchAccountPattern(std::string_view account, std::string_view pattern) {
    if (pattern.size() != 10 || account.size() != 10)
        return false;
    for (size_t i = 0; i < 10; ++i)
        if (pattern[i] != '?' && pattern[i] != account[i])
            return false;
    return true;
}

// Zeros at the end count: "0000123400" has length 6. An account of zeros, or an empty one, has
// length 0.
int SignificantLength(std::string_view account) {
    // The account right-aligned to ten digits (anything else a zero): the
    // digits from its first non-zero one on.
    std::string_view t = konvert::Trimmed(account.substr(0, 10));
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] >= '1' && t[i] <= '9')
            return static_cast<int>(t.size() - i);
    return 0;
}

namespace {
const char* resultCodeOf(uint64_t flags) {
    using namespace iban;
    // The order of the German IBAN conversion: a later flag wins, except that an
    // informational flag never hides a failure found earlier (16 and 14 both tell
    // the bank's state; 14 wins over 16, as the result codes of KONVERT files rank them).
    struct Step {
        // The flag is tested as a bit, code is the text for it, and failure says whether it may
        // replace a failure found earlier in the table.
        uint64_t flag;
        const char* code;
        bool failure;
    };
    // The position in this table is the rank, so moving a row changes result codes.
    static constexpr Step steps[] = {{kCompletedAccount, "00", false},
                                     {kSuccessorUsed, "13", false},
                                     {kAmbiguousAsGiven, "51", false},
                                     {kInvalidAccount, "11", true},
                                     {kBankUnknown, "10", true},
                                     {kNoIbanAllowed, "12", true},
                                     {kBankDeleted, "16", false},
                                     {kMarkedForDeletion, "14", false},
                                     {kNoBic, "23", true},
                                     {kAmbiguous, "50", true},
                                     {kEmpiricalCompletion, "49", false},
                                     {kBankReplacedByRule, "15", false},
                                     {kReplacementAccount, "01", false}};
    const char* code = "00";
    bool failed = false;
    for (const Step& s : steps) {
        if ((flags & s.flag) == 0)
            continue;
        // An unknown bank that also carries kBankReplacedByRule stays at "10", because "15" is
        // informational. An invalid account without a BIC goes from "11" to "23", because both are
        // failures and the later one wins.
        if (failed && !s.failure)
            continue;
        code = s.code;
        failed = failed || s.failure;
    }
    return code;
}
}  // namespace

// For callers that want a string; DeriveIbanBic assigns the plain text directly and so keeps the
// buffer of ResultCode.
std::string ResultCodeOfFlags(uint64_t flags) {
    return resultCodeOf(flags);
}

// ---- Installed files ----

IbanRuleEntry BankDataFilesSource::DecodeRule(const std::string& b) {
    // The positions come from the sepa constants and the numbers are stored with the low byte
    // first. Texts are not trimmed here: applyRule trims the BIC and the replacement account,
    // DeriveIbanBic the bank pattern.
    IbanRuleEntry r;
    r.methodCode = getShortString(b, sepa::kRuleMethodCode, 2);
    r.bankCode = getLE<int32_t>(b, sepa::kRuleBankCode);
    r.targetBankCode = getLE<int32_t>(b, sepa::kRuleTarget);
    r.bic = getShortString(b, sepa::kRuleBic, 11);
    r.accountFrom = getLE<int64_t>(b, sepa::kRuleFrom);
    r.accountTo = getLE<int64_t>(b, sepa::kRuleTo);
    r.flags = getLE<uint64_t>(b, sepa::kRuleFlags);
    r.minLength = getByte(b, sepa::kRuleMinLen);
    r.maxLength = getByte(b, sepa::kRuleMaxLen);
    r.significantLength = getByte(b, sepa::kRuleSigLen);
    r.bankPattern = getShortString(b, sepa::kRuleBankPattern, 10);
    r.accountPattern = getShortString(b, sepa::kRuleAccountPattern, 10);
    r.replacementAccount =
        getShortString(b, sepa::kRuleReplacementAccount, sepa::kRuleReplacementAccountLen);
    r.ruleNumber = getLE<int16_t>(b, sepa::kRuleNumber);
    return r;
}

// Goes straight to the files and does not need load(), which concerns the rule records only.
bool BankDataFilesSource::GetBlzRecord(std::string_view bankCode, BlzRecord& record) {
    return files_.GetBlzRecord(bankCode, record);
}

bool BankDataFilesSource::load() {
    if (loaded_)
        return available_;
    // Set before the attempt, so a file that cannot be opened is not tried again for each account;
    // the first outcome holds for the life of the object.
    loaded_ = true;
    // The block is asked for only after the file has been opened; the order of the two conditions
    // matters.
    available_ = files_.OpenSepaDat() && files_.sepaBlock() != nullptr;
    if (!available_)
        return false;
    FileBlock& block = *files_.sepaBlock();
    // Every kind-5 record has key 2 (the method code), so it lists them all.
    struct Entry {
        int64_t ref;
        std::string buffer;
    };
    // The sorted lists below hold pointers into this vector, so it must be complete before the
    // first one is built and must not grow afterwards.
    std::vector<Entry> all;
    const std::string kind(1, '\x05');
    std::string key = kind;
    int64_t ref = 0;
    bool found = block.searchKey(2, key, ref);
    // The search starts with the kind byte alone, and the walk ends at the first key that begins
    // with another byte, that is, when the records of this kind are used up.
    while (found && startsWith(key, kind)) {
        std::string buffer;
        // A record that cannot be read is left out, and the walk goes on with the next key.
        if (files_.ReadSepaDatRecord(buffer, ref))
            all.push_back({ref, buffer});
        found = block.nextKey(2, key, ref);
    }
    // Key order of each list: the key, then the record number.
    auto ordered = [&](int keyNr) {
        std::vector<std::tuple<std::string, int64_t, const Entry*>> keyed;
        for (const Entry& e : all) {
            // An empty key means that the record has no place in this list, so the lists can
            // differ in length.
            std::string k = BankDataFiles::MakeSepaDatKey(e.buffer, keyNr);
            if (!k.empty())
                keyed.emplace_back(k, e.ref, &e);
        }
        // Comparing the record number second gives records with equal keys a fixed order. That
        // order counts, because rules are applied one after another and a refusal ends the list.
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) <
                   std::tie(std::get<0>(b), std::get<1>(b));
        });
        std::vector<IbanRuleEntry> out;
        for (const auto& k : keyed)
            out.push_back(DecodeRule(std::get<2>(k)->buffer));
        return out;
    };
    byBank_ = ordered(1);
    // Only patterns that begin with '?' are kept; DeriveIbanBic removes that first character
    // before comparing.
    for (const IbanRuleEntry& r : ordered(3))
        if (!r.bankPattern.empty() && r.bankPattern[0] == '?')
            patterns_.push_back(r);
    for (const IbanRuleEntry& r : byBank_) {
        // A new group starts when the bank code differs from that of the last group. This relies
        // on key 1 putting the records of a bank next to each other; a second group of the same
        // code would never be found by RulesOfBankCode.
        if (perBank_.empty() || perBank_.back().first != r.bankCode)
            perBank_.push_back({r.bankCode, {}});
        perBank_.back().second.push_back(r);
    }
    for (const IbanRuleEntry& r : ordered(4)) {
        // The same grouping by rule number, relying on the order of key 4.
        if (perRule_.empty() || perRule_.back().first != r.ruleNumber)
            perRule_.push_back({r.ruleNumber, {}});
        perRule_.back().second.push_back(r);
    }
    for (const IbanRuleEntry& r : ordered(2)) {
        // Brought to two characters here and again in RulesOfMethodCode; both sides must be
        // aligned alike, or a shorter code would not be found.
        std::string code = AlignText(r.methodCode, 2, 'L');
        if (perMethod_.empty() || perMethod_.back().first != code)
            perMethod_.push_back({code, {}});
        perMethod_.back().second.push_back(r);
    }
    return true;
}

// Triggers the loading if nothing has done so yet. DeriveIbanBic asks this once per account and
// skips the rule steps when it is false.
bool BankDataFilesSource::RulesAvailable() {
    return load();
}

// Each of these access methods calls load() itself, so they may be used in any order. The
// references point to members filled once and stay valid as long as the object.
const std::vector<IbanRuleEntry>& BankDataFilesSource::PatternRules() {
    load();
    return patterns_;
}

const std::vector<IbanRuleEntry>& BankDataFilesSource::RulesOfBankCode(int32_t bankCode) {
    load();
    for (const auto& [code, rules] : perBank_)
        if (code == bankCode)
            return rules;
    // A shared empty list stands for a bank without rules and for missing files alike, so callers
    // can loop without a test.
    return none_;
}

const std::vector<IbanRuleEntry>& BankDataFilesSource::RulesOfRuleNumber(int ruleNumber) {
    load();
    for (const auto& [number, rules] : perRule_)
        if (number == ruleNumber)
            return rules;
    return none_;
}

const std::vector<IbanRuleEntry>& BankDataFilesSource::RulesOfMethodCode(std::string_view code) {
    load();
    if (perMethod_.empty())
        return none_;
    std::string key = AlignText(code, 2, 'L');
    for (const auto& [c, rules] : perMethod_)
        if (c == key)
            return rules;
    return none_;
}

// The ungrouped list over all banks, needed by findAccountRangeRule, whose rule may belong to a
// bank other than the given one.
const std::vector<IbanRuleEntry>& BankDataFilesSource::RulesByBankCode() {
    load();
    return byBank_;
}

// The status of the look-up becomes a yes or no. Callers should use the text only on true, which
// is why they pass a local string and not the result's own field.
bool PartyFilesUserTables::FindUserBic(std::string_view bankCode, std::string& bic) {
    int status = 0;
    files_.FindUserBic(bankCode, status, bic);
    return status == kUserTableFound;
}

bool PartyFilesUserTables::FindUserBicByAccount(std::string_view bankCode, std::string_view account,
                                                std::string& bic) {
    int status = 0;
    files_.FindUserBicByAccount(bankCode, account, status, bic);
    return status == kUserTableFound;
}

bool PartyFilesUserTables::FindUserIban(std::string_view bankCode, std::string_view account,
                                        std::string& iban) {
    int status = 0;
    files_.FindUserIban(bankCode, account, status, iban);
    return status == kUserTableFound;
}

// ---- The derivation ----

struct IbanDeriver::Work {
    // A reference, so each step writes directly into the caller's result and an early finish
    // leaves in it what was found so far.
    TIbanResult& r;
    std::string_view bank;  // the bank code as given (r.BankCodeGiven, which stays)
    std::string account;    // the working account
    // Computed once and not updated when account is completed or replaced, so the number ranges of
    // the rules are compared with what was entered.
    int64_t value = 0;      // the account as given, as a number
    int check = 0;          // result of the last account check
    int methodGiven = kUnknownMethod;
    int methodLast = kUnknownMethod;  // method of the last bank-code look-up
    bool deletionMarkGiven = false;
    bool completedAccount = false;
    // Set by applyRule when a target-bank or an invalid rule has applied; step 9 then does not
    // consult the rules of the method.
    bool ruleFlagsCollected = false;
    // Zero means that no limit is known.
    uint8_t minLength = 0, maxLength = 0;
};

// The account is passed for reading and writing, so a check may alter the working account. The
// checker also keeps details of its last check, read through resultFlags() and c7Flags(), so a
// further check must not come between a check and their use.
int IbanDeriver::check(int method, std::string_view bankCode, std::string& account) {
    return checker_.CheckAccountNumber(method, bankCode, account);
}

// The first range rule that contains the entered number decides, whichever bank it is filed under.
// True means that the bank of the result has been replaced and applyRule has nothing more to do
// for its rule.
bool IbanDeriver::findAccountRangeRule(Work& w) {
    for (const IbanRuleEntry& rule : bankData_.RulesByBankCode()) {
        if ((rule.flags & iban::kRuleAccountRange) == 0)
            continue;
        if (w.value < rule.accountFrom || w.value > rule.accountTo)
            continue;
        bankCodeTextInto(rule.targetBankCode, w.r.BankCode);
        // If the target bank has no record, its code is still taken and the BIC and IBAN rule stay
        // as they were.
        if (const BlzRecord* rec = bankData_.FindBlzRecord(w.r.BankCode, scratch_)) {
            w.r.Bic = rec->bic;
            w.r.IbanRule = rec->ibanRule;
        }
        w.r.Flags |= iban::kBankByAccountRange;
        // These marks describe the bank used before and would otherwise give the new bank a result
        // code that is not its own.
        w.r.Flags &= ~(iban::kBankDeleted | iban::kMarkedForDeletion);
        if (w.r.BankCode != w.bank)
            w.r.Flags |= iban::kBankReplacedByRule;
        return true;
    }
    return false;
}

// False means that no IBAN is allowed, and the caller stops its list; true also covers a rule that
// does not fit. Mode 1, for rules found by pattern or rule number, adds the length test at the
// start; mode 0, for rules of the bank code, leaves it out.
bool IbanDeriver::applyRule(Work& w, const IbanRuleEntry& rule, int mode) {
    using namespace iban;
    TIbanResult& r = w.r;
    const uint64_t f = rule.flags;
    bool excluded = false;
    // Taken from AccountGiven, which the replacement branch below may have changed for an earlier
    // rule.
    int length = SignificantLength(r.AccountGiven);
    if (mode == 1 && (f & kRuleLength) != 0) {
        if (length == rule.significantLength) {
            int sub = rule.ruleNumber;
            // Rules 31 and 32 depend on whether the given bank is marked for deletion, rules 33 to
            // 35 each on one bank code. If no range fits, the rule goes on like any other.
            bool tryRanges =
                (sub == 31 && w.deletionMarkGiven) || (sub == 32 && !w.deletionMarkGiven) ||
                (sub == 33 && w.bank == "70020270") || (sub == 34 && w.bank == "60020290") ||
                (sub == 35 && w.bank == "79020076");
            if (tryRanges && findAccountRangeRule(w))
                return true;
        } else if (rule.ruleNumber == 31) {
            excluded = true;
        }
    }
    // The number range or the pattern is enough. An account excluded above because of its length
    // is not looked at further.
    bool inRange = !excluded && ((w.value >= rule.accountFrom && w.value <= rule.accountTo) ||
                                 MatchAccountPattern(r.AccountGiven, rule.accountPattern));
    if (inRange) {
        // A later rule replaces the limits of an earlier one, while zero leaves them alone. The
        // method rules in step 9 only fill in limits that are still missing.
        if (rule.maxLength != 0)
            w.maxLength = rule.maxLength;
        if (rule.minLength != 0)
            w.minLength = rule.minLength;
        if ((f & (kRuleExclude1 | kRuleExclude2 | kRuleOtherBankSameMethod)) != 0) {
            if ((f & kRuleOtherBankSameMethod) != 0) {
                // Excludes when both hold: the given bank is not the bank of the rule, and its
                // method is the same as that of the rule.
                excluded =
                    !(w.bank == bankCodeText(rule.bankCode) || r.MethodCode != rule.methodCode);
            } else {
                excluded = true;
            }
        }
        if (!excluded) {
            if ((f & kRuleTargetBank) != 0) {
                // Anything below 10000000 is no full eight-digit bank code. Then the bank stays,
                // and only the BIC and the flags of the rule are taken.
                if (rule.targetBankCode >= 10000000) {
                    r.Flags |= kBankByAccountRange;
                    bankCodeTextInto(rule.targetBankCode, r.BankCode);
                    if (const BlzRecord* found = bankData_.FindBlzRecord(r.BankCode, scratch_)) {
                        const BlzRecord& rec = *found;
                        if (r.BankCode != w.bank)
                            r.Flags |= kBankReplacedByRule;
                        r.Bic = rec.bic;
                        r.IbanRule = rec.ibanRule;
                        r.MethodCode = rec.methodCode;
                        w.methodLast = rec.methodNumber;
                        // The marks are worked out anew from the record of the target bank, with
                        // the same conditions as for the given bank in step 2.
                        r.Flags &= ~(kSuccessorUsed | kMarkedForDeletion | kBankDeleted);
                        bool hasSuccessor = rec.successor >= 10000000;
                        if (hasSuccessor) {
                            bankCodeTextInto(rec.successor, r.BankCode);
                            r.Flags |= kBankReplacedByRule;
                        }
                        if (rec.deletionMark != 0 && !hasSuccessor)
                            r.Flags |= kMarkedForDeletion;
                        if (rec.changeCode == 'D' && !hasSuccessor)
                            r.Flags |= kBankDeleted;
                        // The earlier verdict came from the method of another bank, so it is
                        // withdrawn before the account is checked with the method of the target
                        // bank.
                        r.Flags &= ~kInvalidAccount;
                        w.check = check(rec.methodNumber, r.BankCode, w.account);
                    }
                }
                std::string bic = TrimText(rule.bic);
                // Comes after the look-up of the target bank, so a BIC in the rule wins over the
                // one in the bank record. Other lengths, such as an empty field, leave the BIC
                // alone.
                if (bic.size() == 8 || bic.size() == 11) {
                    r.Bic = bic;
                    r.Flags |= kBicFromRule;
                }
                // Collected here but acted on in step 9, once the checks and the rules of single
                // banks are through.
                r.RuleFlags |=
                    f & (kRuleMethod13Bank | kRuleAmbiguousAsGiven | kRuleAmbiguousComplete00 |
                         kRuleEmpirical00 | kRuleAmbiguousEnding00 | kRuleAmbiguousTakeGiven |
                         kRuleAmbiguousComplete000 | kRuleAsGiven | kRuleComplete00 |
                         kRuleComplete000 | kRuleCollected8);
                w.ruleFlagsCollected = true;
            }
            if ((f & kRuleInvalid) != 0) {
                r.Flags |= kInvalidAccount;
                w.check = kAccountInvalid;
                w.ruleFlagsCollected = true;
            }
            if ((f & kRuleReplacement) != 0) {
                // This mark stays in the result: it lets rule 52 accept the account and keeps step
                // 10 from checking a replacement with the method of the bank.
                r.RuleFlags |= kRuleReplacement;
                r.CheckFlags = 0;
                // Any completion done by an earlier check is undone, so that the account counts as
                // entered even when the rule names no replacement.
                r.Account = r.AccountGiven;
                r.Flags &= ~kInvalidAccount;
                w.check = kAccountValid;
                std::string replacement = TrimText(rule.replacementAccount);
                if (!replacement.empty()) {
                    r.Flags |= kAccountReplaced | kReplacementAccount;
                    // Checked before it is stored; the replacement then becomes AccountGiven too,
                    // so that completions in step 9 start from it and not from the number entered.
                    std::string a = AccountTo10Digits(replacement);
                    w.check = check(w.methodLast, r.BankCode, a);
                    r.AccountGiven = a;
                }
                w.account = r.AccountGiven;
            }
        }
    } else if (!excluded && (f & kRuleLength) != 0 && length == rule.significantLength) {
        excluded = true;
    }
    if (excluded) {
        r.RuleFlags |= f;
        r.Flags |= kNoIbanAllowed;
        return false;
    }
    return true;
}

// Must be kept in step with the switch in applyBankRules: a case added there has to be added here
// as well.
bool IbanRuleHasBuiltInHandling(int rule) {
    // The standard rule, rule 1 and the cases of applyBankRules below.
    static constexpr int kBuiltIn[] = {0, 1, 5, 9, 20, 21, 29, 42, 47, 49, 52};
    return std::find(std::begin(kBuiltIn), std::end(kBuiltIn), rule) != std::end(kBuiltIn);
}

// Chosen by the rule of the given bank, not of a successor. It runs after the rule records and can
// therefore overrule their BIC, account and check result. The positions used assume a ten-digit
// account.
void IbanDeriver::applyBankRules(Work& w) {
    using namespace iban;
    TIbanResult& r = w.r;
    std::string& a = w.account;
    // Takes out the zero in fourth place and puts one in front, so the length stays ten:
    // "1230456789" becomes "0123456789". Used by rule 29 and by one bank in the general part.
    auto rule29 = [&] {
        if (a[0] != '0' && a[3] == '0') {
            a = "0" + a.substr(0, 3) + a.substr(4);
            w.check = kAccountCompleted;
        }
    };
    // Tells whether the adjustments for single bank codes after the switch apply; a case that
    // settles the account itself leaves it false.
    bool general = false;
    switch (r.IbanRuleGiven) {
        case 5:
            // With method 13 a completion that fills all ten digits is taken back, and the number
            // as given counts as valid.
            if (w.check == kAccountCompleted && w.methodGiven == 13 && SignificantLength(a) == 10) {
                a = r.AccountGiven;
                w.check = kAccountValid;
            }
            if (MatchBankCodePattern(w.bank, "???411??")) {
                // For these banks the BIC of the bank record wins over one set by a rule record,
                // and the flag naming the rule as its source goes with it.
                r.Bic = r.BlzBic;
                r.Flags &= ~kBicFromRule;
            }
            break;
        case 9:
            if (startsWith(a, "1116")) {
                // Only the first four digits change: "1116123456" becomes "3047123456". Bank code
                // and BIC are set along with it, as the new number belongs to that bank.
                a = "3047" + a.substr(4);
                r.BankCode = "68351557";
                r.Bic = "SOLADES1SFH";
                w.check = kAccountCompleted;
            } else {
                general = true;
            }
            break;
        case 20:
            // The variant is known only from the last check, and is asked for only when the given
            // bank uses this method.
            if (w.methodGiven == kMethodC7 && checker_.c7Flags() == kC7Variant3)
                r.Flags |= kNoIbanAllowed;
            break;
        case 21: {
            int len = SignificantLength(a);
            // The rule accepts 6, 7, 9 or 10 digits counted from the first non-zero one; 8 digits
            // or fewer than 6 make the account invalid.
            if (len != 6 && len != 7 && len != 9 && len != 10) {
                w.check = kAccountInvalid;
                r.Flags |= kInvalidAccount;
            }
            break;
        }
        case 29:
            rule29();
            break;
        case 42: {
            bool allowed = false;
            if (SignificantLength(a) == 8) {
                std::string last8 = a.substr(2);
                int64_t v = numberOf(last8);
                // Of eight digits the fourth has to be zero and the fifth not, as in "12305678".
                // The two number ranges are allowed besides, as their fourth digit is 6 and would
                // fail that test.
                allowed = (last8[3] == '0' && last8[4] != '0') ||
                          (v >= 50462000 && v <= 50463999) || (v >= 50469000 && v <= 50469999);
            }
            if (!allowed) {
                r.Flags |= kNoIbanAllowed;
                r.RuleFlags |= kRuleExclude2;
            }
            break;
        }
        case 47:
            if (SignificantLength(a) == 8) {
                // The test for eight digits ensures that the two characters dropped in front are
                // zeros.
                a = completed(a, 2);
                w.check = kAccountCompleted;
            }
            break;
        case 49:
            if (w.bank == "30060010" || w.bank == "40060000" || w.bank == "57060000") {
                if (a[4] == '9') {
                    // Moves the first four digits to the end when the fifth is a 9: "1234967890"
                    // becomes "9678901234". The replacement mark keeps step 10 from checking the
                    // rearranged number.
                    a = a.substr(4) + a.substr(0, 4);
                    r.RuleFlags |= kRuleReplacement;
                    r.CheckFlags = 0;
                    w.check = kAccountCompleted;
                }
            } else {
                general = true;
            }
            break;
        case 52:
            // Rule 52 gives an IBAN only for accounts replaced by a rule record, so the records
            // must have been applied before.
            if ((r.RuleFlags & kRuleReplacement) == 0)
                r.Flags |= kNoIbanAllowed;
            general = true;
            break;
        default:
            general = true;
            break;
    }
    if (!general)
        return;
    // For these banks an ambiguous account is taken as it is, which keeps the completion rules for
    // ambiguous accounts in step 9 from acting on it.
    if (w.check == kAccountAmbiguous &&
        (MatchBankCodePattern(w.bank, "???10111") || MatchBankCodePattern(w.bank, "???10112")))
        w.check = kAccountValid;
    if (w.check >= 0) {
        if (w.bank == "51210800") {
            rule29();
        } else if (w.bank == "20120100" && startsWith(a, "0000")) {
            // Puts 1000 in place of four leading zeros: "0000123456" becomes "1000123456". Invalid
            // accounts do not get here.
            a = "1000" + a.substr(4);
            w.check = kAccountCompleted;
        }
    }
}

// Looks up the BIC and builds the IBAN without checking the account or applying rule records; user
// tables can then override both.
void IbanDeriver::deriveAustria(std::string_view bankCode, std::string_view account, bool useUser,
                                TIbanResult& r) {
    std::string bank = TrimText(bankCode);
    size_t nz = bank.find_first_not_of('0');
    // Leading zeros go for the look-ups, and a bank code of zeros alone becomes empty.
    bank = nz == std::string::npos ? std::string() : bank.substr(nz);
    std::string acc = NumberTo11Digits(TrimText(account));
    r.BankCodeGiven = r.BankCode = bank;
    r.AccountGiven = r.Account = acc;
    if (const BlzRecord* rec = bankData_.FindBlzRecord(bank, scratch_))
        r.BlzBic = r.Bic = rec->bic;
    // The IBAN needs the bank code at five digits, so the zeros removed above are put back: "1200"
    // becomes "01200".
    std::string bank5 = bank.size() < 5 ? std::string(5 - bank.size(), '0') + bank : bank;
    r.Iban = AustrianIban(bank5, acc);
    if (useUser && userTables_ != nullptr) {
        std::string text;
        if (userTables_->FindUserBic(bank, text)) {
            r.Bic = text;
            r.Flags |= iban::kBicFromUser;
        }
        // Asked after the table by bank code, so that an entry for the single account wins over
        // the one for the whole bank.
        if (userTables_->FindUserBicByAccount(bank, acc, text)) {
            r.Bic = text;
            r.Flags |= iban::kBicFromUser;
        }
        if (userTables_->FindUserIban(bank, acc, text)) {
            r.Iban = upper(TrimText(text));
            r.Flags |= iban::kIbanFromUser;
            r.Flags &= ~iban::kInvalidAccount;
        }
    }
}

// The result is cleared before the inputs are read, so bankCode and account must not be views into
// r.
void IbanDeriver::DeriveIbanBic(std::string_view bankCode, std::string_view account,
                                uint8_t useUserTables, TIbanResult& r) {
    using namespace iban;
    resetResult(r);
    // Covers the null pointer too, so the later steps use userTables_ without testing it again.
    const bool useUser = useUserTables != 0 && userTables_ != nullptr;
    if (CountryMode() == 1) {
        deriveAustria(bankCode, account, useUser, r);
        r.ResultCode.assign(resultCodeOf(r.Flags));
        return;
    }

    // 1. The bank code and account as given.
    Work w{r, {}, {}};
    r.BankCodeGiven.assign(konvert::Trimmed(bankCode).substr(0, 8));
    // A view into the result's own string: BankCodeGiven must not be assigned again during this
    // derivation.
    w.bank = r.BankCodeGiven;
    konvert::DigitsRightAlignedInto(konvert::Trimmed(account), 10, w.account);
    w.value = numberOf(w.account);
    r.AccountGiven = r.Account = w.account;

    auto finish = [&] { r.ResultCode.assign(resultCodeOf(r.Flags)); };

    // 2. The bank of the bank code, its successor and deletion marks.
    const BlzRecord* givenRecord = bankData_.FindBlzRecord(w.bank, scratch_);
    // Stands in as the method code when the bank is not found; the method number then stays
    // kUnknownMethod, for which the check reports valid.
    std::string methodCodeGiven = "ZZ";
    if (givenRecord != nullptr) {
        // Everything needed from this record is copied out here, because the next look-up is
        // handed the same scratch_ and may overwrite it.
        const BlzRecord& given = *givenRecord;
        bankCodeTextInto(given.bankCode, r.BankCode);
        r.IbanRuleGiven = r.IbanRule = given.ibanRule;
        w.methodGiven = w.methodLast = given.methodNumber;
        methodCodeGiven = given.methodCode;
        w.deletionMarkGiven = given.deletionMark != 0;
        // With a successor the deletion marks of the old bank no longer matter, so they are set
        // only when there is none.
        bool hasSuccessor = given.successor >= 10000000;
        if (hasSuccessor) {
            bankCodeTextInto(given.successor, r.BankCode);
            r.Flags |= kSuccessorUsed;
        }
        if (given.deletionMark != 0 && !hasSuccessor)
            r.Flags |= kMarkedForDeletion;
        if (given.changeCode == 'D' && !hasSuccessor)
            r.Flags |= kBankDeleted;
    } else {
        r.Flags |= kBankUnknown;
    }

    // 3. The bank actually used: its BIC and IBAN rule.
    const BlzRecord* usedRecord =
        r.BankCode.empty() ? nullptr : bankData_.FindBlzRecord(r.BankCode, scratch_);
    if (usedRecord != nullptr) {
        const BlzRecord& used = *usedRecord;
        r.BlzBic = r.Bic = used.bic;
        r.IbanRule = used.ibanRule;
        w.methodLast = used.methodNumber;
        // IBAN rule 1 means that the bank has no IBANs, so the derivation ends before any account
        // check; the BIC is already set.
        if (used.ibanRule == 1) {
            r.Flags |= kNoIbanAllowed;
            return finish();
        }
    }

    // 4. The account check with the method of the bank as given.
    r.MethodCode = methodCodeGiven;
    // May complete w.account, while AccountGiven keeps the number as entered for the rules that go
    // back to it.
    w.check = check(w.methodGiven, w.bank, w.account);

    // 5. The IBAN rule records: patterns, the bank code, the IBAN rule number.
    const bool rules = bankData_.RulesAvailable();
    if (rules) {
        for (const IbanRuleEntry& rule : bankData_.PatternRules()) {
            std::string_view pattern = konvert::Trimmed(rule.bankPattern);
            // The first character is the marker by which load() chose the pattern; the eight after
            // it are compared with the bank code.
            if (pattern.size() < 2 || !MatchBankCodePattern(w.bank, pattern.substr(1)))
                continue;
            if (!applyRule(w, rule, 1))
                break;
        }
        if (w.bank.size() == 8) {
            for (const IbanRuleEntry& rule :
                 bankData_.RulesOfBankCode(static_cast<int32_t>(numberOf(w.bank))))
                if (!applyRule(w, rule, 0))
                    break;
        }
        // Rules 0 and 1 have no records to apply: 0 is the standard rule and 1 forbids the IBAN.
        if (r.IbanRuleGiven > 1) {
            for (const IbanRuleEntry& rule : bankData_.RulesOfRuleNumber(r.IbanRuleGiven))
                if (!applyRule(w, rule, 1))
                    break;
        }
    }

    // 6. Rules of single banks.
    applyBankRules(w);

    // 7. Account, BIC.
    if (r.Flags == kNoIbanAllowed)
        return finish();
    r.Account = w.account;
    if (w.check < 0)
        r.Flags |= kInvalidAccount;
    r.CheckFlags = checker_.resultFlags();
    if (numberOf(r.BankCode) < 10000000)
        r.Flags |= kBankUnknown;
    if (useUser) {
        std::string bic;
        if (userTables_->FindUserBic(w.bank, bic)) {
            r.Bic = bic;
            r.Flags |= kBicFromUser;
        }
    }
    // The trimmed view points into r.Bic, so a separate string is built before assigning; in the
    // usual case nothing is copied.
    if (std::string_view bic = konvert::Trimmed(r.Bic); bic.size() != r.Bic.size())
        r.Bic = std::string(bic);
    // A BIC of eight characters gets "XXX" to reach eleven. Any other length, an empty one
    // included, is flagged but does not stop the derivation.
    if (r.Bic.size() != 8 && r.Bic.size() != 11) {
        r.Flags |= kNoBic;
    } else if (r.Bic.size() == 8) {
        r.Bic += "XXX";
    }

    // 8. An invalid account gets no IBAN, and neither does an excluded one whose
    // bank carries a further flag (marked for deletion, successor): code "12" must
    // never come with an IBAN.
    if (w.check < 0 || (r.Flags & kNoIbanAllowed) != 0)
        return finish();
    w.completedAccount = w.check == kAccountCompleted;

    // 9. Rule records of the bank's method: how short or ambiguous accounts are taken.
    if (rules) {
        // Rules of the bank itself take precedence; those of its method are read only if none of
        // them has settled the matter.
        if (!w.ruleFlagsCollected) {
            for (const IbanRuleEntry& rule : bankData_.RulesOfMethodCode(r.MethodCode)) {
                bool inRange = (w.value >= rule.accountFrom && w.value <= rule.accountTo) ||
                               MatchAccountPattern(r.AccountGiven, rule.accountPattern);
                if (!inRange)
                    continue;
                if (rule.maxLength != 0 && w.maxLength == 0)
                    w.maxLength = rule.maxLength;
                if (rule.minLength != 0 && w.minLength == 0)
                    w.minLength = rule.minLength;
                r.RuleFlags |= rule.flags & (kRuleAmbiguousAsGiven | kRuleAmbiguousComplete00 |
                                             kRuleEmpirical00 | kRuleAmbiguousEnding00 |
                                             kRuleAmbiguousTakeGiven | kRuleAmbiguousComplete000 |
                                             kRuleAsGiven | kRuleComplete00 | kRuleComplete000);
                if ((rule.flags & kRuleInvalid) != 0) {
                    r.Flags |= kInvalidAccount;
                    w.check = kAccountInvalid;
                }
            }
        }
        const uint64_t rf = r.RuleFlags;
        const std::string& givenAccount = r.AccountGiven;
        // Sets the check to valid, so the tests for an ambiguous account further down no longer
        // hold: of those rules the first that settles it wins.
        auto takeGiven = [&] {
            w.account = givenAccount;
            w.check = kAccountValid;
            w.completedAccount = false;
        };
        // Starts from the given account, not the working one, so that zeros are not appended
        // twice. r.Account follows, because step 10 measures its length.
        auto complete = [&](size_t zeros) {
            w.account = completed(givenAccount, zeros);
            w.check = kAccountValid;
            w.completedAccount = true;
            r.Account = w.account;
        };
        const bool ambiguous = w.check == kAccountAmbiguous;
        if ((rf & kRuleAmbiguousAsGiven) != 0 && w.check == kAccountAmbiguous)
            takeGiven();
        if ((rf & kRuleMethod13Bank) != 0 && r.MethodCode == "13" &&
            (r.CheckFlags == 2 || r.CheckFlags == 3) && upper(r.Bic).substr(0, 8) == "ESSEDE5F" &&
            numberOf(r.Account) < 100000000)
            complete(2);
        if ((rf & kRuleAsGiven) != 0)
            takeGiven();
        if ((rf & kRuleAmbiguousComplete00) != 0 && w.check == kAccountAmbiguous) {
            // An account that does not begin with two zeros stays ambiguous, so that a later rule
            // may still settle it.
            w.account = givenAccount;
            if (startsWith(givenAccount, "00"))
                complete(2);
        }
        if ((rf & kRuleEmpirical00) != 0 && w.check == kAccountAmbiguous) {
            w.account = givenAccount;
            // Completes only when the number does not already end in 00: "0012345678" becomes
            // "1234567800", while "0012345600" is left for the next rules. The flags lead to code
            // "49".
            if (givenAccount.substr(8) != "00" && startsWith(givenAccount, "00")) {
                complete(2);
                r.Flags &= ~kAmbiguous;
                r.Flags |= kEmpiricalCompletion;
            }
        }
        // An account that already ends in 00 is taken as complete, so nothing is appended; code
        // "51" tells that it was ambiguous and used as given.
        if ((rf & kRuleAmbiguousEnding00) != 0 && w.check == kAccountAmbiguous &&
            w.account.substr(8) == "00") {
            takeGiven();
            r.Flags &= ~kAmbiguous;
            r.Flags |= kAmbiguousAsGiven;
        }
        if ((rf & kRuleAmbiguousTakeGiven) != 0 && w.check == kAccountAmbiguous) {
            takeGiven();
            r.Flags &= ~kAmbiguous;
            r.Flags |= kAmbiguousAsGiven;
        }
        if ((rf & kRuleAmbiguousComplete000) != 0 && w.check == kAccountAmbiguous) {
            w.account = givenAccount;
            if (startsWith(givenAccount, "000"))
                complete(3);
        }
        // Unlike the rules above, this does not ask whether the account is ambiguous, so it also
        // replaces what they decided.
        if ((rf & kRuleComplete00) != 0) {
            w.account = givenAccount;
            if (startsWith(givenAccount, "00"))
                complete(2);
        }
        if ((rf & kRuleComplete000) != 0) {
            w.account = givenAccount;
            if (startsWith(givenAccount, "000"))
                complete(3);
        }
        if ((rf & kRuleInvalid) != 0) {
            w.completedAccount = false;
            r.Flags |= kInvalidAccount;
        }
        if ((rf & kRuleNoCompletion) != 0) {
            w.completedAccount = false;
            r.Flags |= kAmbiguous;
        }
        (void)ambiguous;
    }

    // 10. Length limits, the IBAN and the final check of the account used.
    int length = std::max(2, SignificantLength(r.Account));
    if ((w.minLength != 0 && length < w.minLength) || (w.maxLength != 0 && length > w.maxLength))
        r.Flags |= kInvalidAccount;
    if ((r.Flags & kInvalidAccount) == 0) {
        // An ambiguous account that no rule has settled still gets its IBAN, with code "50" as a
        // warning.
        if (w.check == kAccountAmbiguous && !w.completedAccount)
            r.Flags |= kAmbiguous;
        // A bank code that is not in the bank-code file gets no IBAN at all.
        if ((r.Flags & kBankUnknown) == 0)
            ibanInto(r.Iban, "DE", r.BankCode, w.account);
        // A replaced account is exempt, as it need not satisfy the method of the bank.
        if ((r.RuleFlags & kRuleReplacement) == 0) {
            int method = kUnknownMethod;
            if (const BlzRecord* rec = bankData_.FindBlzRecord(r.BankCode, scratch_)) {
                method = rec->methodNumber;
                r.IbanRule = r.IbanRuleGiven;
                r.MethodCode = rec->methodCode;
            } else if ((r.Flags & kBankUnknown) == 0) {
                r.MethodCode.clear();
            }
            // Checked on a copy: the IBAN above already holds the account used.
            std::string copy = w.account;
            w.check = check(method, w.bank, copy);
            r.CheckFlags = checker_.resultFlags();
            // The bank finally used has the last word, so a pass clears the mark again and a
            // failure sets it below.
            if (w.check >= 0)
                r.Flags &= ~kInvalidAccount;
        }
        if (w.check < 0)
            r.Flags |= kInvalidAccount;
        if (w.completedAccount)
            r.Flags |= kCompletedAccount;
        if (useUser) {
            std::string text;
            if (userTables_->FindUserBicByAccount(w.bank, r.AccountGiven, text)) {
                r.Bic = text;
                r.Flags |= kBicFromUser;
            }
            // An IBAN from the user table also clears the invalid mark, or it would be removed
            // again at the end.
            if (userTables_->FindUserIban(w.bank, r.AccountGiven, text)) {
                r.Iban = upper(TrimText(text));
                r.Flags |= kIbanFromUser;
                r.Flags &= ~kInvalidAccount;
            }
        }
        r.Account = w.account;
    }
    // An account found invalid at the end must not leave an IBAN behind.
    if ((r.Flags & kInvalidAccount) != 0)
        r.Iban.clear();
    finish();
}

// Copies what a KONVERT line needs. accountGiven is the replacement if a rule has supplied one,
// since applyRule writes it into AccountGiven; the completed account appears only inside the IBAN.
KonvertLineData KonvertLineOf(const TIbanResult& result) {
    KonvertLineData line;
    line.bankCodeGiven = result.BankCodeGiven;
    line.accountGiven = result.AccountGiven;
    line.bic = result.Bic;
    line.iban = result.Iban;
    line.resultCode = result.ResultCode;
    line.bankCodeUsed = result.BankCode;
    return line;
}

}  // namespace ymo::converter
