/*
 * Looks up banks and SEPA countries in two keyed files, BLZ and Sepa. A lookup opens its file on
 * first use, builds the key in the form the index holds, gets a record reference for it and
 * decodes the bytes at fixed offsets. BLZ keys depend on the current country mode, Sepa keys on a
 * kind byte that begins the key. Bank names are cached until the BLZ file is opened or closed or
 * the folder changes, and references to them end there too.
 */
#include "converter/core/BankData.h"

#include <algorithm>
#include <cstdio>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace {
// Short texts compared in place (no library call for a few bytes).
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// An 8-character BIC gets the branch part "XXX", so "ABCDDEFF" becomes "ABCDDEFFXXX"; other
// lengths are only trimmed.
std::string completeBic(std::string bic) {
    bic = TrimText(bic);
    if (bic.size() == 8)
        bic += "XXX";
    return bic;
}

// The cut to 16 comes after the umlauts are replaced, so it counts the characters of the replaced
// text.
std::string placeKeyPart(const std::string& place) {
    std::string p = UpperCaseDE(ReplaceUmlauts(place));
    return AlignText(p.substr(0, std::min<size_t>(16, p.size())), 16, 'L');
}
}  // namespace

// ------------------------------------------------------------ BLZ record

BlzRecord BlzRecord::decode(std::string_view raw) {
    // A short string takes one length byte plus its maximum length: shortName at 8 with 27
    // characters ends at 35, and place starts at 36. The offsets must stay the same as in
    // encode().
    BlzRecord r;
    r.bankCode = getLE<int32_t>(raw, 4);
    r.shortName = getShortString(raw, 8, 27);
    r.place = getShortString(raw, 36, 35);
    r.methodNumber = getLE<int16_t>(raw, 104);
    r.methodCode = getShortString(raw, 107, 2);
    r.bic = getShortString(raw, 110, 11);
    r.deletionMark = getByte(raw, 122);
    r.successor = getLE<int32_t>(raw, 123);
    r.changeCode = static_cast<char>(getByte(raw, 128));
    r.ibanRule = getLE<int16_t>(raw, 129);
    return r;
}

std::string BlzRecord::encode() const {
    // Bytes that no field covers, such as 72 to 103, stay zero, so encoding a decoded record does
    // not bring back what stood there.
    std::string raw(kBlzRecordSize, '\0');
    setLE<int32_t>(raw, 4, bankCode);
    setShortString(raw, 8, 27, shortName);
    setShortString(raw, 36, 35, place);
    setLE<int16_t>(raw, 104, methodNumber);
    setShortString(raw, 107, 2, methodCode);
    setShortString(raw, 110, 11, bic);
    setByte(raw, 122, deletionMark);
    setLE<int32_t>(raw, 123, successor);
    setByte(raw, 128, static_cast<uint8_t>(changeCode));
    setLE<int16_t>(raw, 129, ibanRule);
    return raw;
}

// ------------------------------------------------------------ files

BankDataFiles::BankDataFiles(RecordStore& store) : store_(store) {}

// The folder is read only when a file is opened. Set it before the first lookup, or close both
// files first.
void BankDataFiles::setDataFolder(std::string ansiFolder) {
    dataFolder_ = std::move(ansiFolder);
    forgetBankNames();
}

void BankDataFiles::forgetBankNames() {
    bankNames_.clear();
    // lastName_ may point into bankNames_, so it must be reset together with the clearing. The
    // raised generation number shows that references handed out earlier are stale.
    lastName_ = nullptr;
    ++namesGeneration_;
}

// Keeps only the address of name, which therefore must live until forgetBankNames(); a temporary
// must not be passed.
void BankDataFiles::RememberBankName(std::string_view bankCode, const std::string& name) {
    lastNameMode_ = CountryMode();
    lastNameCode_.assign(bankCode);
    lastName_ = &name;
}

std::string BankDataFiles::fileBlockName(const char* base) const {
    std::string folder = TrimText(dataFolder_);
    // A folder of two characters or fewer, such as "C:" or none, is ignored and the bare file name
    // is used.
    if (folder.size() > 2)
        return IncludeBackslash(folder) + base;
    return base;
}

bool BankDataFiles::OpenBlzDat() {
    // Set on every call, even with the file open, because OpenSepaDat() leaves other default
    // extensions in the store.
    store_.setDefaultExtensions("DAT", "IDX");
    if (blz_)
        return true;
    // Names handed out before (none while the file could not be opened) are
    // no longer what BankNameOf gives.
    forgetBankNames();
    blz_ = store_.open(fileBlockName("BLZ"), true, store_.networkMode());
    return blz_ != nullptr && store_.ok();
}

void BankDataFiles::CloseBlzDat() {
    blz_.reset();
    forgetBankNames();
}

int32_t BankDataFiles::BankCodeNumber(std::string_view bankCode) {
    // Plain digits, as nearly every bank code comes, are read right here; the
    // rest (blanks, signs, hex forms) takes the general number reading.
    int64_t v = 0;
    if (bankCode.size() > 9 || !PlainDigitsValue(bankCode, v))
        v = StrToInt64Def0(TrimText(bankCode));
    // The limit keeps the key number within 32 bits: 199999999 * 10 + 2 is 1999999992, below
    // 2147483647. Negative or larger values count as bank code 0.
    if (v < 0 || v > 199999999)
        v = 0;
    return static_cast<int32_t>(v);
}

// The suffix becomes the last decimal digit: bank code 12345678 with suffix 1 gives 123456781.
std::string BankDataFiles::MakeBlzKey(std::string_view bankCode, int suffix) {
    return LongToKey(BankCodeNumber(bankCode) * 10 + suffix);
}

// The leading country byte keeps equal bank codes of different countries apart.
std::string BankDataFiles::BlzKey(uint8_t countryMode, std::string_view bankCode, int suffix) {
    return std::string(1, static_cast<char>(countryMode)) + MakeBlzKey(bankCode, suffix);
}

// Pads with blanks on the left, to 5 places in country mode 1 and otherwise to 8: 1234 in mode 1
// becomes " 1234". Longer numbers are not cut.
std::string BankDataFiles::FormatBankCode(int64_t number) {
    char buf[32];
    if (CountryMode() == 1)
        std::snprintf(buf, sizeof buf, "%5lld", static_cast<long long>(number));
    else
        std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(number));
    return buf;
}

// Returns a copy, which stays valid after the cache is cleared, unlike the reference from
// BankNameOf().
std::string BankDataFiles::GetBankName(std::string_view bankCode) {
    return BankNameOf(bankCode);
}

// Tries the last answer first, then the cache, then the file. The reference holds until
// forgetBankNames(), so bankNames_ must not move its strings when it grows.
const std::string& BankDataFiles::BankNameOf(std::string_view bankCode) {
    static const std::string none;
    StoreStatusGuard guard(store_);
    if (!OpenBlzDat())
        return none;
    // A conversion asks for the bank of each account: often the one before.
    if (lastName_ != nullptr && CountryMode() == lastNameMode_ && sameText(bankCode, lastNameCode_))
        return *lastName_;
    const int32_t number = BankCodeNumber(bankCode);
    // Country mode in the upper 32 bits, bank code number in the lower ones, so different
    // spellings of the same number share one entry.
    const uint64_t cacheKey =
        (static_cast<uint64_t>(CountryMode()) << 32) | static_cast<uint32_t>(number);
    const std::string* known = bankNames_.find(cacheKey);
    // An empty name is cached as well, so an unknown bank is searched in the file only once.
    if (known == nullptr)
        known = &bankNames_.insert(cacheKey, readBankName(bankCode));
    lastNameMode_ = CountryMode();
    lastNameCode_.assign(bankCode);
    lastName_ = known;
    return *known;
}

// Needs blz_ to be open. The key with suffix 1 is preferred, suffix 2 is the fallback; a missing
// or unreadable record gives an empty name.
std::string BankDataFiles::readBankName(std::string_view bankCode) {
    int64_t ref = 0;
    bool found = blz_->findKey(1, BlzKey(CountryMode(), bankCode, 1), ref) ||
                 blz_->findKey(1, BlzKey(CountryMode(), bankCode, 2), ref);
    std::string raw;
    std::string name;
    if (found && blz_->readRecord(ref, raw)) {
        name = BlzRecord::decode(raw).shortName;
        name = name.substr(0, std::min<size_t>(30, name.size()));
    }
    return name;
}

bool BankDataFiles::GetBlzRecord(std::string_view bankCode, BlzRecord& record) {
    StoreStatusGuard guard(store_);
    // Reset first, so that the caller gets an empty record and not an earlier bank when the lookup
    // fails.
    record = BlzRecord{};
    if (!OpenBlzDat())
        return false;
    int64_t ref = 0;
    std::string raw;
    // Unlike readBankName(), this accepts only suffix 1.
    if (blz_->findKey(1, BlzKey(CountryMode(), bankCode, 1), ref) && blz_->readRecord(ref, raw)) {
        record = BlzRecord::decode(raw);
        record.bic = completeBic(record.bic);
        // The bank's name is the short name of this very record (BankNameOf
        // looks for the main record first): kept so that it is not looked up
        // a second time.
        const uint64_t cacheKey = (static_cast<uint64_t>(CountryMode()) << 32) |
                                  static_cast<uint32_t>(BankCodeNumber(bankCode));
        // An existing entry is left alone, since lastName_ or a caller may still refer to its
        // string.
        if (bankNames_.find(cacheKey) == nullptr)
            bankNames_.insert(cacheKey, record.shortName.substr(0, 30));
        return true;
    }
    return false;
}

bool BankDataFiles::OpenSepaDat() {
    store_.setDefaultExtensions("dat", "idx");
    bool ok = true;
    if (!sepa_) {
        sepa_ = store_.open(fileBlockName("Sepa"), true, store_.networkMode());
        ok = sepa_ != nullptr && store_.ok();
    }
    // Done after a failed open too, so every call leaves the same default extensions behind.
    store_.setDefaultExtensions("spa", "spa");
    return ok;
}

void BankDataFiles::CloseSepaDat() {
    sepa_.reset();
}

// Gives a zeroed buffer with just the kind set. Filled with the search fields, it serves as input
// for MakeSepaDatKey().
void BankDataFiles::InitSepaDatRecord(int kind, std::string& buffer) {
    buffer.assign(kSepaBufferSize, '\0');
    setByte(buffer, sepa::kKind, static_cast<uint8_t>(kind));
}

// Builds key number keyNr from the fields in the buffer. An empty result means that this kind has
// no such key or that the field does not qualify for one.
std::string BankDataFiles::MakeSepaDatKey(const std::string& b, int keyNr) {
    uint8_t kind = getByte(b, sepa::kKind);
    std::string k(1, static_cast<char>(kind));
    switch (kind) {
        case 1: {
            std::string place = getShortString(b, sepa::kPlace, sepa::kPlaceLen);
            if (keyNr == 1)
                return k + AlignText(completeBic(getShortString(b, sepa::kBic, 11)), 11, 'L');
            if (keyNr == 2)
                return k + AlignText(getShortString(b, sepa::kCountry, 2), 2, 'L') +
                       placeKeyPart(place);
            if (keyNr == 3)
                return k + placeKeyPart(place);
            return {};
        }
        // The key is the kind byte alone, so all records of such a kind share it.
        // SepaDataVersion() fetches one record this way, LoadSepaCountries() walks through all of
        // them.
        case 2:
        case 3:
            return keyNr == 1 ? k : std::string();
        case 5: {
            if (keyNr == 1) {
                int32_t bank = getLE<int32_t>(b, sepa::kRuleBankCode);
                // A bank code of fewer than eight digits gets no key.
                if (bank < 10000000)
                    return {};
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08d", bank);
                return k + buf;
            }
            if (keyNr == 2)
                return k + AlignText(getShortString(b, sepa::kRuleMethodCode, 2), 2, 'L');
            if (keyNr == 3) {
                std::string pattern = getShortString(b, sepa::kRuleBankPattern, 10);
                // The length is tested on the trimmed pattern, but the key takes the pattern as
                // stored.
                if (TrimText(pattern).size() <= 7)
                    return {};
                return k + pattern;
            }
            if (keyNr == 4) {
                int16_t rule = getLE<int16_t>(b, sepa::kRuleNumber);
                if (rule <= 1)
                    return {};
                return k + WordToKey(static_cast<uint16_t>(rule));
            }
            return {};
        }
        case 6:
            if (keyNr != 1)
                return {};
            // The text at 15 takes a length byte and up to 14 characters, 15 to 29, so the single
            // byte at 30 follows directly.
            return k + AlignText(getShortString(b, 15, 14), 10, 'L') +
                   std::string(1, static_cast<char>(getByte(b, 30)));
        default:
            return {};
    }
}

// Copies the part before the names unchanged and stores the four texts without their unused space:
// "Bank" takes 5 bytes, length included. UnpackSepaBankRecord() reads them in the same order, so
// both must change together.
std::string BankDataFiles::PackSepaBankRecord(const std::string& u) {
    std::string packed(u.substr(0, sepa::kName1));
    auto append = [&packed](const std::string& text) {
        packed += static_cast<char>(text.size());
        packed += text;
    };
    append(getShortString(u, sepa::kName1, sepa::kName1Len));
    append(getShortString(u, sepa::kName2, sepa::kName2Len));
    append(getShortString(u, sepa::kStreet, sepa::kStreetLen));
    append(getShortString(u, sepa::kPlace, sepa::kPlaceLen));
    return packed;
}

void BankDataFiles::UnpackSepaBankRecord(std::string& buffer) {
    // A copy is needed because the unpacked fields overwrite the packed bytes in the same buffer.
    std::string stored = buffer;
    size_t pos = sepa::kName1;
    auto next = [&stored, &pos](size_t maxLen) {
        std::string t = getShortString(stored, pos, 255);
        // Moves on by the stored length, not the shortened one, so an overlong text does not shift
        // those behind it.
        pos += 1 + static_cast<size_t>(getByte(stored, pos));
        return t.substr(0, std::min(maxLen, t.size()));
    };
    std::string name1 = next(sepa::kName1Len);
    std::string name2 = next(sepa::kName2Len);
    std::string street = next(sepa::kStreetLen);
    std::string place = next(sepa::kPlaceLen);
    if (TrimText(place) == "o")
        place = ansi("Ort nicht verfügbar");
    if (street.empty())
        street = ansi("Straße nicht verfügbar");
    // Clears the packed remains, which would otherwise show up behind the shorter texts.
    std::fill(buffer.begin() + sepa::kName1, buffer.end(), '\0');
    setShortString(buffer, sepa::kName1, sepa::kName1Len, name1);
    setShortString(buffer, sepa::kName2, sepa::kName2Len, name2);
    setShortString(buffer, sepa::kStreet, sepa::kStreetLen, street);
    setShortString(buffer, sepa::kPlace, sepa::kPlaceLen, place);
}

bool BankDataFiles::ReadSepaDatRecord(std::string& buffer, int64_t ref) {
    if (!OpenSepaDat())
        return false;
    // The buffer is cleared before reading, so after a failed read the caller's search fields are
    // gone.
    buffer.assign(kSepaBufferSize, '\0');
    std::string raw;
    if (!sepa_->readRecord(ref, raw))
        return false;
    // A short record leaves zeros at the end and a long one is cut, so the buffer keeps its fixed
    // size.
    buffer.replace(0, std::min(raw.size(), kSepaBufferSize), raw.substr(0, kSepaBufferSize));
    // Only kind 1 is stored packed.
    if (getByte(buffer, sepa::kKind) == 1)
        UnpackSepaBankRecord(buffer);
    return true;
}

// Expects the kind and BIC in the buffer and replaces it with the record found. The result tells
// whether the bank is reachable. The found mark separates a real hit from the true given when the
// file cannot be opened.
bool BankDataFiles::FindSepaBank(std::string& buffer) {
    StoreStatusGuard guard(store_);
    if (buffer.size() < kSepaBufferSize)
        buffer.resize(kSepaBufferSize, '\0');
    setByte(buffer, sepa::kFoundMark, 0);
    if (!OpenSepaDat())
        return true;  // without the reference data every bank counts
    int64_t ref = 0;
    bool found = sepa_->findKey(1, MakeSepaDatKey(buffer, 1), ref);
    if (!found) {
        std::string bic = getShortString(buffer, sepa::kBic, 11);
        // Second try with the first eight characters: "ABCDDEFF123" is searched again as
        // "ABCDDEFFXXX". The changed BIC stays in the buffer even if this search misses.
        bic = TrimText(bic.substr(0, std::min<size_t>(8, bic.size()))) + "XXX";
        setShortString(buffer, sepa::kBic, 11, bic);
        found = sepa_->findKey(1, MakeSepaDatKey(buffer, 1), ref);
    }
    if (found && ReadSepaDatRecord(buffer, ref)) {
        // Set only after reading, because the record overwrites the whole buffer.
        setByte(buffer, sepa::kFoundMark, 1);
        return getByte(buffer, sepa::kReach) != 0;
    }
    return false;
}

void BankDataFiles::LoadSepaCountries(SepaCountryTable& table) {
    // Every entry gets its full size first, so unused ones are zero and the table can be searched
    // even without the file.
    for (auto& e : table)
        e.assign(kSepaCountrySize, '\0');
    StoreStatusGuard guard(store_);
    if (!OpenSepaDat())
        return;
    std::string probe;
    InitSepaDatRecord(3, probe);
    std::string prefix = MakeSepaDatKey(probe, 1);
    std::string key = prefix;
    int64_t ref = 0;
    bool found = sepa_->searchKey(1, key, ref);
    size_t n = 0;
    // Ends when the table is full or the key no longer begins with kind 3. This relies on
    // searchKey() and nextKey() putting the key they found into key.
    while (found && n < kSepaCountryCount && key.compare(0, prefix.size(), prefix) == 0) {
        std::string rec;
        // n grows only after a successful read, so an unreadable record leaves no gap.
        if (ReadSepaDatRecord(rec, ref))
            table[n++] = rec.substr(sepa::kCountryEntry, kSepaCountrySize);
        found = sepa_->nextKey(1, key, ref);
    }
}

bool BankDataFiles::IsSepaCountry(const SepaCountryTable& table, std::string_view code) {
    std::string c = TrimText(code);
    for (const auto& e : table) {
        // Skips entries that LoadSepaCountries() never sized.
        if (e.size() < kSepaCountrySize)
            continue;
        // The flag must be set too. This also keeps an empty code from matching the zeroed entries
        // at the end of the table.
        if (TrimText(getShortString(e, sepa::kEntryCode, 2)) == c &&
            getByte(e, sepa::kEntryFlag) != 0)
            return true;
    }
    return false;
}

// Reads the version from the kind 2 record; -1 stands for a file that cannot be opened and for a
// missing or unreadable record.
int BankDataFiles::SepaDataVersion() {
    StoreStatusGuard guard(store_);
    if (!OpenSepaDat())
        return -1;
    std::string probe;
    InitSepaDatRecord(2, probe);
    std::string key = MakeSepaDatKey(probe, 1).substr(0, 40);
    int64_t ref = 0;
    std::string rec;
    if (sepa_->findKey(1, key, ref) && ReadSepaDatRecord(rec, ref))
        return getLE<int32_t>(rec, sepa::kVersion);
    return -1;
}

}  // namespace ymo::converter
