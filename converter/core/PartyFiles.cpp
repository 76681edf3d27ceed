/*
 * Keeps two indexed record files, one for payment parties and one for user data, and answers
 * look-ups in them by bank code, account, BIC or IBAN. Each file is opened on first use and
 * created when it cannot be opened. A look-up fills a blank probe record, lets the key routine
 * build the key from it and passes the found reference to the read routine, which returns a plain
 * record of full size. Storing goes the other way: the record is padded, scrambled and added under
 * the update lock. The same key routines serve storing and searching, so a change to a key must
 * suit both, and the files already written.
 */
#include "converter/core/PartyFiles.h"

#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace {
// Offset of the byte that is 1 while a record is scrambled. It lies below byte 6, where scrambling
// starts, so it can be read in either form.
constexpr size_t kScrambledFlag = 5;
// Fixed for every file of an installation: changing them makes existing
// party and user files unreadable.
constexpr uint32_t kScrambleBase = 0x2F6B1D93u;
constexpr uint32_t kScrambleStep = 0x00010DCDu;

// Blanks left after the alignment become zeros, inner ones included, so the key holds a digit in
// those places.
std::string zeroPadded8(std::string_view bankCode) {
    return ReplaceChar(AlignText(TrimText(bankCode), 8, 'R'), ' ', '0');
}

// Capitals and umlauts are settled before the cut, so the 19 characters are counted on the
// replaced text; with the kind byte in front they fill the 20 bytes of keys 2 and 3. Trimming
// comes last and also drops a blank that the cut leaves at the end.
std::string normalisedName(std::string_view text) {
    std::string s = ReplaceUmlauts(UpperCaseDE(text));
    return TrimText(s.substr(0, std::min<size_t>(19, s.size())));
}

// Runs f on the plain form of a record that may be stored scrambled.
template <typename F>
auto withPlainRecord(std::string& record, F f) {
    // Remembered before f runs, so that the record goes back into the form it came in. Scrambling
    // leaves the flag byte itself alone.
    bool scrambled = getByte(record, kScrambledFlag) == 1;
    if (scrambled)
        ScrambleRecord(record, record.size());
    // The result must own its data: a view into the record would show scrambled bytes after the
    // next step.
    auto result = f(static_cast<const std::string&>(record));
    if (scrambled)
        ScrambleRecord(record, record.size());
    return result;
}

// Tells a former place that still holds an account from one that is unused: "0000004711" counts,
// "0000000000" does not.
bool accountAboveZero(std::string_view text) {
    return StrToInt64Def0(TrimText(text)) > 0;
}

// The former place of an account is one byte shorter than the layout suggests:
// its eleventh byte is the length byte of the field behind it (the BIC of a user
// record, the identifier prefix of an ordering party), which must survive.
constexpr size_t kFormerAccountLen = 10;
}  // namespace

bool InitRecordStore(RecordStore& store, bool networkMode) {
    bool ok = store.start(networkMode, 100) && store.ok();
    // Set even when the start failed; the result was fixed before and is not changed by it.
    store.setDefaultExtensions("spa", "spa");
    return ok;
}

void ExitRecordStore(RecordStore& store) {
    store.stop();
}

// Used in a pair with UnlockFileBlockAfterUpdate, which must get the same wasLocked. A lock that
// the caller already held is reported as true and then survives the update; outside network mode
// neither routine does anything.
void LockFileBlockForUpdate(RecordStore& store, FileBlock* block, bool& wasLocked) {
    wasLocked = false;
    if (!store.networkMode() || block == nullptr)
        return;
    wasLocked = block->isLocked();
    if (!wasLocked)
        block->lock();
}

void UnlockFileBlockAfterUpdate(RecordStore& store, FileBlock* block, bool wasLocked) {
    if (!store.networkMode() || block == nullptr || wasLocked)
        return;
    block->unlock();
}

// XORs each byte from offset 6 with a value that depends only on its position, so a second call
// restores the record and a shorter length treats its bytes in the same way. A length beyond the
// record is cut to its size.
void ScrambleRecord(std::string& record, size_t length) {
    if (length > record.size())
        length = record.size();
    if (length < 7)
        return;
    for (size_t i = 6; i < length; ++i) {
        uint32_t seed = kScrambleBase + static_cast<uint32_t>(i) * kScrambleStep;
        seed = seed * 134775813u + 1u;
        // Takes the top byte of the 32-bit seed: 0xAB123456 gives 0xAB. The widening to 64 bits
        // keeps the multiplication from losing it.
        uint8_t b = static_cast<uint8_t>((static_cast<uint64_t>(seed) * 256u) >> 32);
        // A zero would leave the record byte as it is, so 1 is used instead.
        if (b == 0)
            b = 1;
        record[i] = static_cast<char>(static_cast<uint8_t>(record[i]) ^ b);
    }
}

// Both arguments are kept as references and must outlive this object.
PartyFiles::PartyFiles(RecordStore& store, const ProgSettings& settings)
    : store_(store), settings_(settings) {}

// The next open routine finds the pointers empty and opens the files again.
void PartyFiles::close() {
    zv_.reset();
    daten_.reset();
}

// ------------------------------------------------------------ payment parties

bool PartyFiles::OpenZvFileBlock() {
    if (zv_)
        return true;
    store_.setDefaultExtensions("spa", "spa");
    DataFileNames names = SetDataFileNames(settings_);
    std::string name = names.zvDat + ";" + names.zvIdx;
    zv_ = store_.open(name, false, store_.networkMode());
    if (!zv_) {
        std::vector<KeyDef> keys{{15, false}, {20, true}, {20, true}, {20, true}, {20, true}};
        if (store_.create(name, 256, keys))
            zv_ = store_.open(name, false, store_.networkMode());
    }
    return zv_ != nullptr;
}

// Zero bytes make the short strings empty and the scrambled flag 0, so a fresh record can serve at
// once as a plain probe for MakeZvKey.
void PartyFiles::InitZvRecord(int kind, std::string& record) {
    record.assign(kZvRecordSize, '\0');
    setByte(record, zv::kKind, static_cast<uint8_t>(kind));
    if (kind == 1)
        setShortString(record, zv::kPrefix, 7, "Kennung");
}

// Accepts a plain or a scrambled record and leaves it in the form it had. The kind byte leads each
// key, which keeps the kinds apart in the index, and it also selects the offsets for key 5, so it
// must be set first. An unknown key number gives an empty key.
std::string PartyFiles::MakeZvKey(std::string& record, int keyNr) {
    return withPlainRecord(record, [keyNr](const std::string& r) -> std::string {
        uint8_t kind = getByte(r, zv::kKind);
        std::string k(1, static_cast<char>(kind));
        switch (keyNr) {
            case 1:
                return k + LongToKey(getLE<int32_t>(r, zv::kPartyNumber));
            case 2:
                return k + normalisedName(getShortString(r, zv::kName, 30));
            case 3:
                // Only kind 2 has a mandate here; for the others the key is the kind byte alone.
                if (kind == 2)
                    return k + normalisedName(getShortString(r, zv::kMandateId, 35));
                return k;
            case 4:
                return k + getShortString(r, zv::kBic, 11);
            // Kind byte, 8 characters of bank code and 11 of account make up the 20 bytes declared
            // for this key. Bank code 12345678 with account 4711 gives "12345678" and
            // "00000004711" behind the kind.
            case 5: {
                bool k1 = kind == 1;
                std::string bank = getShortString(r, k1 ? zv::kBankCode1 : zv::kBankCode2, 8);
                std::string acct = getShortString(r, k1 ? zv::kAccount1 : zv::kAccount2, 11);
                return k + zeroPadded8(bank) + NumberTo11Digits(acct);
            }
            default:
                return {};
        }
    });
}

// The caller's record is untouched when the open or the read fails. Otherwise it comes back plain,
// with kZvRecordSize bytes, and with the account in its current place.
bool PartyFiles::ReadZvRecord(std::string& record, int64_t ref) {
    if (!OpenZvFileBlock())
        return false;
    std::string bytes;
    if (!zv_->readRecord(ref, bytes))
        return false;
    // A shorter stored record is filled up with zeros and a longer one is cut, so the field
    // offsets are valid in any case.
    record.assign(kZvRecordSize, '\0');
    record.replace(0, std::min(bytes.size(), kZvRecordSize), bytes.substr(0, kZvRecordSize));
    if (getByte(record, kScrambledFlag) == 1)
        ScrambleRecord(record, record.size());
    // The flag must follow the bytes: left at 1, it would make MakeZvKey scramble this plain
    // record before reading its fields.
    setByte(record, kScrambledFlag, 0);
    uint8_t kind = getByte(record, zv::kKind);
    size_t former = kind == 1 ? zv::kFormerAccount1 : zv::kFormerAccount2;
    size_t current = kind == 1 ? zv::kAccount1 : zv::kAccount2;
    if (kind == 1 || kind == 2) {
        std::string old = getShortString(record, former, kFormerAccountLen);
        // An account in the former place wins over the current one and is then cleared there. This
        // changes only the copy in memory, not the file.
        if (accountAboveZero(old)) {
            setShortString(record, current, 11, old);
            setShortString(record, former, kFormerAccountLen, "");
        }
    }
    return store_.ok();
}

// Returns the reference of the first party with this BIC whose trimmed IBAN is equal, or 0 when
// there is none or the file cannot be opened.
int64_t PartyFiles::FindZvParty(std::string_view bicIn, std::string_view ibanIn, int kind) {
    StoreStatusGuard guard(store_);
    if (!OpenZvFileBlock())
        return 0;
    std::string bic = TrimText(bicIn);
    std::string iban = TrimText(ibanIn);
    std::string probe;
    InitZvRecord(kind, probe);
    setShortString(probe, zv::kBic, 11, bic);
    std::string key = MakeZvKey(probe, 4);
    int64_t ref = 0;
    bool found = zv_->findKey(4, key, ref);
    // An 8-character BIC that is not in the index is tried once more as its head office: ABCDDEFF
    // becomes ABCDDEFFXXX. This happens only when the key is missing, not when the IBANs differ.
    if (!found && bic.size() == 8) {
        setShortString(probe, zv::kBic, 11, bic + "XXX");
        key = MakeZvKey(probe, 4);
        found = zv_->findKey(4, key, ref);
    }
    std::string foundKey = key;
    // Several parties can share a BIC, so the walk goes on while the index key still begins with
    // the one searched. A record that cannot be read is passed over.
    while (found && foundKey.compare(0, key.size(), key) == 0) {
        std::string rec;
        if (ReadZvRecord(rec, ref) && TrimText(getShortString(rec, zv::kIban, 35)) == iban)
            return ref;
        found = zv_->nextKey(4, foundKey, ref);
    }
    return 0;
}

bool PartyFiles::FindZvPartyByAccount(int kind, std::string_view bankCode,
                                      std::string_view account, std::string& record) {
    if (!OpenZvFileBlock() || zv_ == nullptr)
        return false;
    // The caller's record serves first as the probe and then as the result. When nothing is found
    // it still holds the probe, so the return value has to be checked.
    InitZvRecord(kind, record);
    if (kind == 1) {
        setShortString(record, zv::kBankCode1, 8, bankCode);
        setShortString(record, zv::kAccount1, 11, account);
    } else {
        setShortString(record, zv::kBankCode2, 8, bankCode);
        setShortString(record, zv::kAccount2, 11, account);
    }
    int64_t ref = 0;
    // Placed after the open, so a failure to open the file remains visible in the store's status.
    StoreStatusGuard guard(store_);
    return zv_->findKey(5, MakeZvKey(record, 5), ref) && ReadZvRecord(record, ref);
}

// Works on its own copy, so the caller's record stays plain. It must come in plain: scrambling it
// a second time would store readable bytes under a flag that says otherwise.
bool PartyFiles::StoreZvRecord(std::string record, int64_t& ref) {
    if (!OpenZvFileBlock())
        return false;
    // Padding comes before scrambling, so that the filler is scrambled too and ReadZvRecord, which
    // works on the full length, gets the zeros back.
    record.resize(kZvRecordSize, '\0');
    setByte(record, kScrambledFlag, 1);
    ScrambleRecord(record, record.size());
    bool wasLocked = false;
    LockFileBlockForUpdate(store_, zv_.get(), wasLocked);
    // The key callback receives the scrambled bytes. MakeZvKey undoes this on a copy, so the index
    // is built from plain values and matches the keys of the look-ups.
    bool ok = zv_->addRecordWithKeys(
        record,
        [](std::string_view r, int k) {
            std::string copy(r);
            return MakeZvKey(copy, k);
        },
        ref);
    // Flushed while the lock is still held, before another station can take its turn.
    zv_->flush();
    UnlockFileBlockAfterUpdate(store_, zv_.get(), wasLocked);
    return ok;
}

// ------------------------------------------------------------ user data

bool PartyFiles::OpenDatenStore() {
    if (daten_)
        return true;
    store_.setDefaultExtensions("spa", "spa");
    DataFileNames names = SetDataFileNames(settings_);
    std::string name = names.datenDat + ";" + names.datenIdx;
    daten_ = store_.open(name, false, store_.networkMode());
    if (!daten_) {
        if (store_.create(name, 128, {KeyDef{15, true}}))
            daten_ = store_.open(name, false, store_.networkMode());
    }
    return daten_ != nullptr;
}

// The group stays 0, so the look-ups below, which start from this record, search group 0 only.
void PartyFiles::InitDatenRecord(int kind, std::string& record) {
    record.assign(kDatenRecordSize, '\0');
    setByte(record, daten::kKind, static_cast<uint8_t>(kind));
}

// Packs 8 digits for a bank code alone, or 19 when an account follows. A blank account is left out
// rather than written as zeros, which is how the keys of kind 5 are made.
std::string PartyFiles::MakeBankAccountKey(std::string_view bankCode, std::string_view account) {
    std::string digits = zeroPadded8(bankCode);
    if (!TrimText(account).empty())
        digits += NumberTo11Digits(account);
    return PackDigitsKey(digits, 10);
}

// Only key 1 exists, and only kinds 5 and 6 have one: kind, group, then the bank code, with the
// account added for kind 6. Anything else gives an empty key.
std::string PartyFiles::MakeDatenKey(std::string& record, int keyNr) {
    if (keyNr != 1)
        return {};
    return withPlainRecord(record, [](const std::string& r) -> std::string {
        uint8_t kind = getByte(r, daten::kKind);
        std::string k(1, static_cast<char>(kind));
        k += WordToKey(getLE<uint16_t>(r, daten::kGroup));
        std::string bank = getShortString(r, daten::kBankCode, 8);
        if (kind == 5)
            return k + MakeBankAccountKey(bank, "");
        if (kind == 6)
            return k + MakeBankAccountKey(bank, getShortString(r, daten::kAccount, 11));
        return {};
    });
}

// Follows the same steps as ReadZvRecord, with the same result on failure.
bool PartyFiles::ReadDatenRecord(std::string& record, int64_t ref) {
    if (!OpenDatenStore())
        return false;
    std::string bytes;
    if (!daten_->readRecord(ref, bytes))
        return false;
    record.assign(kDatenRecordSize, '\0');
    record.replace(0, std::min(bytes.size(), kDatenRecordSize), bytes.substr(0, kDatenRecordSize));
    if (getByte(record, kScrambledFlag) == 1)
        ScrambleRecord(record, record.size());
    setByte(record, kScrambledFlag, 0);
    uint8_t kind = getByte(record, daten::kKind);
    // Only these kinds have the account fields at these offsets. The former one has its length
    // byte at 26 and its text in 27 to 36; the BIC starts at 37 and would be damaged by an
    // eleventh character.
    if (kind == 5 || kind == 6) {
        std::string old = getShortString(record, daten::kFormerAccount, kFormerAccountLen);
        if (accountAboveZero(old)) {
            setShortString(record, daten::kAccount, 11, old);
            setShortString(record, daten::kFormerAccount, kFormerAccountLen, "");
        }
    }
    return store_.ok();
}

// Expects a plain record, like StoreZvRecord, and pads, scrambles and locks in the same order.
bool PartyFiles::StoreDatenRecord(std::string record, int64_t& ref) {
    if (!OpenDatenStore())
        return false;
    record.resize(kDatenRecordSize, '\0');
    setByte(record, kScrambledFlag, 1);
    ScrambleRecord(record, record.size());
    bool wasLocked = false;
    LockFileBlockForUpdate(store_, daten_.get(), wasLocked);
    bool ok = daten_->addRecordWithKeys(
        record,
        [](std::string_view r, int k) {
            std::string copy(r);
            return MakeDatenKey(copy, k);
        },
        ref);
    daten_->flush();
    UnlockFileBlockAfterUpdate(store_, daten_.get(), wasLocked);
    return ok;
}

// Looks for the kind 5 entry, which belongs to a bank code without an account. Status and BIC are
// reset first, so a failure of any step leaves 0 and an empty text.
void PartyFiles::FindUserBic(std::string_view bankCode, int& status, std::string& bic) {
    StoreStatusGuard guard(store_);
    status = 0;
    bic.clear();
    if (!OpenDatenStore())
        return;
    std::string probe;
    InitDatenRecord(5, probe);
    setShortString(probe, daten::kBankCode, 8, TrimText(bankCode));
    int64_t ref = 0;
    std::string rec;
    if (daten_->findKey(1, MakeDatenKey(probe, 1), ref) && ReadDatenRecord(rec, ref)) {
        bic = getShortString(rec, daten::kBic, 11);
        status = kUserTableFound;
    }
}

// Finds the kind 6 entry of a bank code and account. It does not guard the store's status itself;
// its callers do. rec may have been overwritten even when the result is false.
bool PartyFiles::findUserAccount(std::string_view bankCode, std::string_view account,
                                 std::string& rec) {
    if (!OpenDatenStore())
        return false;
    std::string bank = StripToFirstDigit(bankCode);
    std::string acct = NumberTo11Digits(account);
    std::string probe;
    InitDatenRecord(6, probe);
    setShortString(probe, daten::kBankCode, 8, bank);
    setShortString(probe, daten::kAccount, 11, acct);
    int64_t ref = 0;
    if (!daten_->findKey(1, MakeDatenKey(probe, 1), ref) || !ReadDatenRecord(rec, ref))
        return false;
    // The entry read is compared once more with the request. Both sides go through the same
    // conversion, so a different spelling of the same number, such as leading zeros, does not
    // count as a difference.
    return StripToFirstDigit(getShortString(rec, daten::kBankCode, 8)) == bank &&
           NumberTo11Digits(getShortString(rec, daten::kAccount, 11)) == acct;
}

void PartyFiles::FindUserIban(std::string_view bankCode, std::string_view account, int& status,
                              std::string& iban) {
    StoreStatusGuard guard(store_);
    status = 0;
    iban.clear();
    std::string rec;
    if (findUserAccount(bankCode, account, rec)) {
        iban = getShortString(rec, daten::kIban, 35);
        status = kUserTableFound;
    }
}

void PartyFiles::FindUserBicByAccount(std::string_view bankCode, std::string_view account,
                                      int& status, std::string& bic) {
    StoreStatusGuard guard(store_);
    status = 0;
    bic.clear();
    size_t len = TrimText(bankCode).size();
    // Only bank codes of 5 or 8 characters and accounts from 10 upwards are looked up; account 9
    // ends here with status 0. FindUserIban has no such limit.
    if ((len != 5 && len != 8) || StrToInt64Def0(NumberTo11Digits(account)) <= 9)
        return;
    std::string rec;
    if (findUserAccount(bankCode, account, rec)) {
        bic = getShortString(rec, daten::kBic, 11);
        status = kUserTableFound;
    }
}

}  // namespace ymo::converter
