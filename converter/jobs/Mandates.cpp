#include "converter/jobs/Mandates.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/RecordBytes.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// Log numbers of the mandate store's errors.
constexpr int kErrorStoreNotOpened = 25;
constexpr int kErrorStoreNotWritten = 26;
constexpr int kErrorFileNotCreated = 27;

// The open store and the two files of one run. The run context has no slot of
// its own for them, so they live here, keyed by the run, from the opening until
// the ending closes them.
struct MandateState {
    std::unique_ptr<FileBlock> block;
    bool failed = false;  // asked for, but not usable in this run
    AnsiTextFile csv, forms;
    // Mandates this run created (or took over from a killed run), by record
    // number; false once their debit was refused.
    std::map<int64_t, bool> created;
    // New mandates go into the store in batches under one writer lock: a
    // commit per mandate costs a sync of the disk each. A batch ends after a
    // short while so runs sharing the store take turns.
    std::chrono::steady_clock::time_point batchStart, lastTurnEnded, readStart;
    bool turnEnded = false;
    // Bank names by bank code: a run's new customers bank with a few banks.
    std::map<std::string, std::string> bankNames;
    // Runs that ended without settling their mandates: whether the document
    // they noted is in place, by process id.
    std::map<int32_t, bool> deadRunDocuments;
    bool filesComplete = true;

    // true when both files were complete (or never opened), now and before.
    bool closeFiles() {
        bool a = csv.close();
        bool b = forms.close();
        filesComplete = filesComplete && a && b;
        return filesComplete;
    }
};

std::mutex g_statesMutex;
std::map<const RunContext*, std::unique_ptr<MandateState>> g_states;

MandateState& stateOf(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto& s = g_states[&ctx];
    if (!s)
        s = std::make_unique<MandateState>();
    return *s;
}

MandateState* existingState(RunContext& ctx) {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto it = g_states.find(&ctx);
    return it == g_states.end() ? nullptr : it->second.get();
}

// Holds the store's writer lock for one look-up-and-add, whatever NETZ says:
// two runs on one store (a second start, a scheduler) must never both find a
// customer missing and both add a mandate.
class UpdateLock {
  public:
    explicit UpdateLock(FileBlock* block) : block_(block) {
        if (block_->isReading())
            block_->endRead();
        wasLocked_ = block_->isLocked();
        held_ = wasLocked_ || block_->lock();
    }
    ~UpdateLock() {
        if (held_ && !wasLocked_)
            block_->unlock();
    }
    bool held() const { return held_; }

  private:
    FileBlock* block_;
    bool wasLocked_ = false;
    bool held_ = false;
};

// A process that may still be the run holding a pending mandate.
bool runStillAlive(int32_t pid) {
    if (pid <= 0)
        return false;
    if (pid == static_cast<int32_t>(::getpid()))
        return true;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A reused process id belongs to some other program.
    std::string comm;
    if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "rb")) {
        char buf[64];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        comm.assign(buf, n);
    }
    return comm.rfind("Zahllauf", 0) == 0;
}

// The store's note of the document a run is putting in place: its final path
// and the identity of the file that becomes it.
std::string documentNoteName(int32_t pid) {
    return "document-" + std::to_string(pid);
}

std::string fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size);
}

// Whether the run `pid`, which is gone, put its noted document in place: then
// its pending mandates went out with it.
bool deadRunSentItsDocument(MandateState& s, int32_t pid) {
    auto known = s.deadRunDocuments.find(pid);
    if (known != s.deadRunDocuments.end())
        return known->second;
    std::string note;
    bool inPlace = false;
    if (s.block->readInfo(documentNoteName(pid), note)) {
        const size_t nl = note.find('\n');
        if (nl != std::string::npos) {
            const std::string identity = fileIdentity(note.substr(0, nl));
            inPlace = !identity.empty() && identity == note.substr(nl + 1);
        }
    }
    s.deadRunDocuments.emplace(pid, inPlace);
    return inPlace;
}

// Writes a record (unscrambled in memory) back under its number.
bool storeRecord(FileBlock& block, int64_t ref, std::string record) {
    const size_t length = record.size();
    setByte(record, mandate::kScrambled, 0);
    ScrambleRecord(record, length);
    setByte(record, mandate::kScrambled, 1);
    return block.replaceRecord(ref, record);
}

using Clock = std::chrono::steady_clock;
constexpr auto kBatchLength = std::chrono::milliseconds(250);
// After a batch that ended because its time was up, the run waits this long
// before it locks again, so a run waiting for the store gets its turn.
constexpr auto kTurnGap = std::chrono::milliseconds(3);

// The writer lock for the next additions; held until the batch ends.
bool beginBatch(MandateState& s) {
    if (s.block->isLocked())
        return true;
    s.block->endRead();
    if (s.turnEnded) {
        auto wait = kTurnGap - (Clock::now() - s.lastTurnEnded);
        if (wait.count() > 0)
            ::usleep(static_cast<useconds_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(wait).count()));
        s.turnEnded = false;
    }
    if (!s.block->lock())
        return false;
    s.batchStart = Clock::now();
    return true;
}

bool commitBatch(MandateState& s) {
    if (!s.block)
        return true;
    s.block->endRead();
    if (!s.block->isLocked())
        return true;
    return s.block->unlock();
}

// Ends a batch or a read transaction whose time is up.
void endBatchWhenDue(MandateState& s) {
    if (s.block && s.block->isReading() && Clock::now() - s.readStart >= kBatchLength)
        s.block->endRead();
    if (s.block && s.block->isLocked() && Clock::now() - s.batchStart >= kBatchLength) {
        commitBatch(s);
        s.turnEnded = true;
        s.lastTurnEnded = Clock::now();
    }
}

// The form of key 1 the store's keys were last written in.
constexpr const char* kKeyFormName = "mandate_key";
constexpr const char* kKeyForm = "upper-umlauts-reference";

// A store written when key 1 was the customer number as given, or before key 2
// held the reference, gets its keys rewritten once, in one transaction: the
// records stay as they are, and two mandates whose numbers now give one key
// both keep it (the older one is found first).
bool migrateKeys(MandateState& s) {
    FileBlock& b = *s.block;
    std::string form;
    if ((b.readInfo(kKeyFormName, form) && form == kKeyForm) || b.readOnly())
        return true;
    UpdateLock lock(&b);
    if (!lock.held())
        return false;
    if (b.readInfo(kKeyFormName, form) && form == kKeyForm)
        return true;
    std::vector<std::pair<std::string, int64_t>> entries;
    std::string key;
    int64_t ref = 0;
    for (bool more = b.searchKey(1, key, ref); more; more = b.nextKey(1, key, ref))
        entries.emplace_back(key, ref);
    // Key 2 entries of an interrupted older form go; every record gets its own.
    std::vector<std::pair<std::string, int64_t>> oldReferences;
    key.clear();
    for (bool more = b.searchKey(2, key, ref); more; more = b.nextKey(2, key, ref))
        oldReferences.emplace_back(key, ref);
    for (const auto& [k, r] : oldReferences)
        if (!b.deleteKey(2, r, k)) {
            b.rollback();
            return false;
        }
    bool ok = true;
    for (const auto& [oldKey, r] : entries) {
        std::string record;
        if (!b.readRecord(r, record)) {
            ok = false;
            break;
        }
        if (getByte(record, mandate::kScrambled) == 1)
            ScrambleRecord(record, record.size());
        std::string newKey = MakeMandateKey(record, 1);
        if (newKey != oldKey && !(b.deleteKey(1, r, oldKey) && b.addKey(1, r, newKey))) {
            ok = false;
            break;
        }
        const std::string key2 = MakeMandateKey(record, 2);
        if (!key2.empty() && !b.addKey(2, r, key2)) {
            ok = false;
            break;
        }
    }
    ok = ok && b.writeInfo(kKeyFormName, kKeyForm);
    if (!ok)
        b.rollback();
    return ok;
}

std::string fileNameWithoutExtension(const std::string& path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void logError(RunContext& ctx, bool box, int number, const std::string& utf8Text) {
    ctx.log.LogError(box, RunLog::NumberedLine(number, ansi(utf8Text)));
}

}  // namespace

// ------------------------------------------------------------ records

void InitMandateRecord(int kind, std::string& record) {
    record.assign(mandate::kMandateRecordLength, '\0');
    setByte(record, mandate::kKind, static_cast<uint8_t>(kind));
}

size_t MandateRecordLength(std::string_view record) {
    switch (getByte(record, mandate::kKind)) {
        case mandate::kKindMandate:
            return mandate::kMandateRecordLength;
        case 0:
            return 25;
        default:
            return 15;
    }
}

std::string MakeMandateKey(std::string_view record, int keyNr) {
    if (keyNr == 2) {
        // The reference, so that no reference is given to a second customer.
        const std::string reference =
            TrimText(getShortString(record, mandate::kReference, mandate::kReferenceLen));
        if (reference.empty())
            return {};
        return std::string(1, static_cast<char>(getByte(record, mandate::kKind))) +
               UpperCaseDE(reference);
    }
    if (keyNr != 1)
        return {};
    std::string key(1, static_cast<char>(getByte(record, mandate::kKind)));
    std::string customer =
        getShortString(record, mandate::kCustomerFull, mandate::kCustomerFullLen);
    if (customer.empty())
        customer = getShortString(record, mandate::kCustomer, mandate::kCustomerLen);
    key += UpperCaseDE(ReplaceUmlauts(TrimText(customer)));
    return key.substr(0, mandate::kKeyLength);
}

std::string EncodeMandate(const MandateData& d) {
    using namespace mandate;
    std::string r;
    InitMandateRecord(kKindMandate, r);
    std::string customer = CutText(TrimText(d.customerNumber), kCustomerFullLen);
    setShortString(r, kCustomer, kCustomerLen, customer);
    setShortString(r, kCustomerFull, kCustomerFullLen, customer);
    setShortString(r, kHolder, kHolderLen, d.accountHolder);
    setShortString(r, kIban, kIbanLen, d.iban);
    setShortString(r, kBic, kBicLen, d.bic);
    setByte(r, kSequence, d.sequenceCode);
    setShortString(r, kReference, kReferenceLen, d.reference);
    setLE<int32_t>(r, kDate, d.mandateDate);
    setShortString(r, kBankName, kBankNameLen, d.bankName);
    return r;
}

MandateData DecodeMandate(std::string_view r) {
    using namespace mandate;
    MandateData d;
    d.customerNumber = getShortString(r, kCustomerFull, kCustomerFullLen);
    if (d.customerNumber.empty())
        d.customerNumber = getShortString(r, kCustomer, kCustomerLen);
    d.accountHolder = getShortString(r, kHolder, kHolderLen);
    d.iban = getShortString(r, kIban, kIbanLen);
    d.bic = getShortString(r, kBic, kBicLen);
    d.sequenceCode = getByte(r, kSequence);
    d.reference = getShortString(r, kReference, kReferenceLen);
    d.mandateDate = getLE<int32_t>(r, kDate);
    d.bankName = getShortString(r, kBankName, kBankNameLen);
    return d;
}

std::string MandateReferenceText(std::string_view text) {
    static constexpr std::string_view signs = "+-./:?";
    std::string r;
    for (char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    signs.find(c) != std::string_view::npos;
        if (keep && r.size() < mandate::kReferenceLen)
            r += c;
    }
    return r;
}

// ------------------------------------------------------------ store

bool OpenMandateStore(RunContext& ctx) {
    BatchParams& p = ctx.params();
    std::string db = TrimText(p.DATENBANK);
    if (db.empty())
        return false;
    MandateState& s = stateOf(ctx);
    if (s.block)
        return true;
    if (s.failed)
        return false;
    std::string folder = ExtractFileDir(db);
    std::string base = fileNameWithoutExtension(db);
    if (TrimText(base).empty())
        base = "BatchMandate";
    std::string stem = folder.empty() ? base : IncludeBackslash(folder) + base;
    std::string name = stem + ".dat;" + stem + ".idx";

    RecordStore& store = ctx.store;
    if (!store.started())
        InitRecordStore(store, ctx.networkMode);
    s.block = store.open(name, false, store.networkMode());
    if (!s.block) {
        std::vector<KeyDef> keys(3, KeyDef{mandate::kKeyLength, true});
        // create() refuses to make a store over files that exist: a store that
        // is there but unreadable stays as it is and is reported. A second run
        // creating the same store at the same moment wins or loses as a whole;
        // the loser opens the winner's store once both its files are in place.
        if (store.create(name, 128, keys)) {
            s.block = store.open(name, false, store.networkMode());
        } else {
            // Waiting makes sense only while the other run's files appear.
            s.block = store.open(name, false, store.networkMode());
            for (int i = 0; i < 100 && !s.block && store.lastError() == "file missing"; ++i) {
                ::usleep(50000);
                s.block = store.open(name, false, store.networkMode());
            }
        }
    }
    if (s.block && !migrateKeys(s))
        s.block.reset();
    if (!s.block) {
        s.failed = true;
        p.mandateStoreOpen = 0;
        std::string dataPath, indexPath;
        store.resolveNames(name, dataPath, indexPath);
        std::error_code ec;
        const bool there = std::filesystem::exists(dataPath, ec);
        logError(ctx, false, kErrorStoreNotOpened,
                 "Die Mandatsdatenbank \"" + utf8(stem) + "\" konnte nicht " +
                     (there ? "gelesen" : "angelegt") +
                     " werden. Die Lastschriften werden ohne Mandatsdatenbank umgesetzt: "
                     "Kundennummern bleiben unbeachtet, es werden keine Mandate gespeichert, "
                     "aufgelistet oder gedruckt.");
        return false;
    }
    p.mandateStoreOpen = 1;
    return true;
}

bool MandateStoreIsOpen(RunContext& ctx) {
    MandateState* s = existingState(ctx);
    return s != nullptr && s->block != nullptr;
}

void CreateMandateFiles(RunContext& ctx) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return;
    s->closeFiles();
    const BatchParams& p = ctx.params();
    for (auto [file, name] : {std::pair{&s->csv, &p.MANDATE_CSV}, {&s->forms, &p.MANDATE_TXT}}) {
        // Each line and form goes out at once, as the lists always did.
        file->setFlushEachLine(true);
        if (!file->create(ansiPath(*name)))
            logError(ctx, false, kErrorFileNotCreated,
                     "Die Datei \"" + utf8(*name) + "\" konnte nicht erzeugt werden.");
    }
}

void MandateDebitRefused(RunContext& ctx, int64_t recordRef) {
    MandateState* s = existingState(ctx);
    if (s == nullptr)
        return;
    if (auto it = s->created.find(recordRef); it != s->created.end())
        it->second = false;
}

void CommitMandates(RunContext& ctx) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return;
    s->block->endRead();
    if (!s->block->isLocked())
        return;
    StoreStatusGuard status(ctx.store);
    if (!commitBatch(*s))
        logError(ctx, false, kErrorStoreNotWritten,
                 "Die neuen Mandate konnten nicht in der Mandatsdatenbank gespeichert werden.");
}

std::string GeneratedMandateReference(RunContext& ctx, bool withNumber, int32_t& counter) {
    std::string reference = TrimText(ctx.params().MANDAT_ID);
    if (withNumber)
        reference += std::to_string(counter++);
    return reference;
}

void CloseMandateStore(RunContext& ctx) {
    std::unique_ptr<MandateState> s;
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        auto it = g_states.find(&ctx);
        if (it == g_states.end())
            return;
        s = std::move(it->second);
        g_states.erase(it);
    }
    ctx.params().mandateStoreOpen = 0;
    if (s->block && s->block->isLocked() && !commitBatch(*s))
        logError(ctx, false, kErrorStoreNotWritten,
                 "Die neuen Mandate konnten nicht in der Mandatsdatenbank gespeichert werden.");
    // Mandates still pending here were not settled with a document.
    s->closeFiles();
    if (s->block && s->block->isLocked())
        s->block->unlock();
    // The fileblock closes with the state.
}

namespace {
std::mutex g_settlementMutex;
}  // namespace

void WaitForMandateSettlement() {
    // Never released: the process ends right after.
    g_settlementMutex.lock();
}

MandateSettlement::MandateSettlement(RunContext& ctx, std::string documentPath)
    : ctx_(ctx), document_(std::move(documentPath)) {}

MandateSettlement::~MandateSettlement() {
    if (holding_)
        g_settlementMutex.unlock();
}

void MandateSettlement::beforeRename(const std::string& temporaryPath) {
    g_settlementMutex.lock();
    holding_ = true;
    MandateState* s = existingState(ctx_);
    if (s == nullptr || !s->block)
        return;
    // The list and the forms are complete before the document they belong to.
    const bool filesComplete = s->closeFiles();
    bool anySent = false;
    for (const auto& [ref, sent] : s->created)
        anySent = anySent || sent;
    if (!filesComplete || !anySent)
        return;
    StoreStatusGuard status(ctx_.store);
    if (!commitBatch(*s))
        return;
    const std::string identity = fileIdentity(temporaryPath);
    if (identity.empty())
        return;
    UpdateLock lock(s->block.get());
    noted_ = lock.held() && s->block->writeInfo(documentNoteName(static_cast<int32_t>(::getpid())),
                                                document_ + "\n" + identity);
}

void MandateSettlement::documentInPlace() {
    if (!noted_)
        return;
    // Tests stop the run here, between the document and its settlement, to end
    // it from outside at the worst moment.
    if (const char* halt = std::getenv("ZAHLLAUF_TEST_HALT_NACH_DOKUMENT"); halt && *halt == '1')
        ::raise(SIGSTOP);
    MandateState* s = existingState(ctx_);
    if (s == nullptr || !s->block)
        return;
    StoreStatusGuard status(ctx_.store);
    UpdateLock lock(s->block.get());
    if (!lock.held())
        return;
    bool ok = true;
    for (const auto& [ref, sent] : s->created) {
        std::string record;
        if (!sent || !s->block->readRecord(ref, record))
            continue;
        if (getByte(record, mandate::kScrambled) == 1)
            ScrambleRecord(record, record.size());
        setByte(record, mandate::kPending, 0);
        setLE<int32_t>(record, mandate::kPendingPid, 0);
        ok = storeRecord(*s->block, ref, record) && ok;
    }
    // Without the note a later run would take the mandates for unsent; with it
    // they stay sent, so it goes only with the settled marks.
    if (ok)
        s->block->writeInfo(documentNoteName(static_cast<int32_t>(::getpid())), "");
}

bool AddMandate(RunContext& ctx, std::string& record, int64_t& ref) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return false;
    StoreStatusGuard status(ctx.store);
    UpdateLock lock(s->block.get());
    if (!lock.held())
        return false;
    size_t length = MandateRecordLength(record);
    record.resize(length, '\0');
    setLE<uint32_t>(record, mandate::kChain, 0);
    setByte(record, mandate::kMarker, mandate::kMarkerValue);
    setLE<uint16_t>(record, mandate::kVersion, mandate::kVersionValue);
    setByte(record, mandate::kScrambled, 0);
    const std::string key1 = MakeMandateKey(record, 1);
    const std::string key2 = MakeMandateKey(record, 2);
    std::string stored = record;
    ScrambleRecord(stored, length);
    setByte(stored, mandate::kScrambled, 1);
    // Record and keys go in together or not at all.
    return s->block->addRecordWithKeys(
        stored,
        [&key1, &key2](std::string_view, int nr) {
            return nr == 1 ? key1 : nr == 2 ? key2 : std::string();
        },
        ref);
}

bool DeleteMandate(RunContext& ctx, std::string& record) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return false;
    StoreStatusGuard status(ctx.store);
    UpdateLock lock(s->block.get());
    if (!lock.held())
        return false;
    const std::string key1 = MakeMandateKey(record, 1);
    int64_t ref = 0;
    if (!s->block->findKey(1, key1, ref))
        return false;
    std::string storedRecord;
    if (!ReadMandate(ctx, storedRecord, ref))
        return false;
    const std::string key2 = MakeMandateKey(storedRecord, 2);
    return s->block->deleteRecordWithKeys(ref, [&key1, &key2](std::string_view, int nr) {
        return nr == 1 ? key1 : nr == 2 ? key2 : std::string();
    });
}

bool ReadMandate(RunContext& ctx, std::string& record, int64_t ref) {
    record.clear();
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return false;
    if (!s->block->readRecord(ref, record))
        return false;
    if (getByte(record, mandate::kScrambled) == 1)
        ScrambleRecord(record, record.size());
    setByte(record, mandate::kScrambled, 0);
    return ctx.store.ok();
}

bool FindMandate(RunContext& ctx, std::string_view customerNumber, std::string& record) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return false;
    MandateData probe;
    probe.customerNumber = std::string(customerNumber);
    std::string key1 = MakeMandateKey(EncodeMandate(probe), 1);
    int64_t ref = 0;
    StoreStatusGuard status(ctx.store);
    return s->block->findKey(1, key1, ref) && ReadMandate(ctx, record, ref);
}

// ------------------------------------------------------------ list and forms

void WriteMandateCsvLine(RunContext& ctx, std::string_view record) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return;
    MandateData d = DecodeMandate(record);
    std::string line = TrimText(d.customerNumber) + ";" + TrimText(d.accountHolder) + ";" +
                       TrimText(d.iban) + ";" + TrimText(d.bic) + ";" + TrimText(d.reference) +
                       ";" + DayToDottedDate(d.mandateDate) + ";" + TrimText(d.bankName);
    s->csv.writeLine(line);
}

void WriteMandateForm(RunContext& ctx, std::string_view record) {
    MandateState* s = existingState(ctx);
    if (s == nullptr || !s->block)
        return;
    const BatchParams& p = ctx.params();
    MandateData d = DecodeMandate(record);
    const int margin = p.MANDAT_RAND > 20 ? 0 : p.MANDAT_RAND;
    const std::string left = BlankString(margin);
    const std::string blankField = CharString(30, '_');
    std::string text;
    auto line = [&](const std::string& ansiText) { text += left + ansiText + "\r\n"; };
    auto empty = [&](int n) {
        for (int i = 0; i < n; ++i)
            line("");
    };
    auto label = [](const char* utf8Label, int width) {
        return AlignText(ansi(utf8Label), width, 'L');
    };

    empty(5);
    line(ansi("M A N D A T   F Ü R   L A S T S C H R I F T"));
    empty(2);
    line(p.FIRMA_NAME);
    line(p.FIRMA_STRASSE);
    line(p.FIRMA_ORT);
    empty(1);
    line(label("Gläubiger-Identifikationsnummer:", 35) + p.CI);
    empty(1);
    line(label("Mandatsreferenz:", 35) + d.reference);
    empty(2);
    line("SEPA-Lastschriftmandat");
    empty(1);
    line(ansi("Ich ermächtige ") + p.FIRMA_NAME + " " + p.FIRMA_ZWECK);
    line("von meinem Konto mittels Lastschrift einzuziehen. Zugleich");
    line("weise ich mein Kreditinstitut an, die von " + p.FIRMA_NAME + " auf");
    line(ansi("mein Konto gezogenen Lastschriften einzulösen."));
    empty(1);
    line("Hinweis:");
    empty(1);
    line("Ich kann innerhalb von acht Wochen, beginnend mit dem Belastungs-");
    line("datum, die Erstattung des belasteten Betrags verlangen. Es gelten");
    line("dabei die mit meinem Kreditinstitut vereinbarten Bedingungen.");
    empty(2);
    line(label("Kontoinhaber:", 20) + d.accountHolder);
    empty(1);
    line(label("Straße/Anschrift:", 20) + blankField);
    empty(1);
    line(label("PLZ und Ort:", 20) + blankField);
    empty(1);
    line(label("BIC", 20) + d.bic);
    empty(1);
    line(label("IBAN", 20) + d.iban);
    empty(1);
    line(label("Ort und Datum", 20) + p.FIRMA_ORT + ", " + DayToDottedDate(d.mandateDate));
    line(label("Unterschrift:", 20) + blankField);
    // The next form starts on a new page.
    text += '\f';
    s->forms.write(text);
}

// ------------------------------------------------------------ resolution

namespace {

MandateOutcome refuse(MandateDebit& debit, const std::string& utf8Text) {
    debit.refusal = ansi(utf8Text);
    return MandateOutcome::Refused;
}

MandateOutcome storeFailure(RunContext& ctx, MandateDebit& debit, const std::string& utf8Text) {
    logError(ctx, false, kErrorStoreNotWritten, utf8Text);
    return refuse(debit, utf8Text);
}

}  // namespace

MandateOutcome ResolveMandate(RunContext& ctx, MandateDebit& debit, FirstDebitRule rule) {
    if (TrimText(ctx.params().DATENBANK).empty())
        return MandateOutcome::NotUsed;
    const std::string customer = TrimText(debit.customerNumber);
    if (customer.empty())
        return MandateOutcome::NotUsed;
    // A job that did not open the store for the run gets it opened here, with
    // its list and forms, so no new mandate goes unlisted. A store that cannot
    // be opened was logged: the debit goes out as the line gives it.
    const bool wasOpen = MandateStoreIsOpen(ctx);
    if (!OpenMandateStore(ctx))
        return MandateOutcome::NotUsed;
    if (!wasOpen)
        CreateMandateFiles(ctx);
    const std::string quoted = "\"" + utf8(customer) + "\"";
    // A longer number would be cut to the key and share the mandate of every
    // number that begins alike.
    if (customer.size() > mandate::kCustomerFullLen)
        return refuse(debit, "Die Kundennummer " + quoted + " ist länger als " +
                                 std::to_string(mandate::kCustomerFullLen) +
                                 " Zeichen; die Mandatsdatenbank kann ihr kein eigenes Mandat "
                                 "zuordnen. Die Lastschrift wurde nicht umgesetzt.");
    MandateState& s = stateOf(ctx);
    StoreStatusGuard status(ctx.store);

    std::string record;
    bool created = false;
    MandateData probe;
    probe.customerNumber = customer;
    const std::string key1 = MakeMandateKey(EncodeMandate(probe), 1);
    int64_t ref = 0;
    const int32_t ownPid = static_cast<int32_t>(::getpid());
    const auto notReadable = [&] {
        return storeFailure(ctx, debit,
                            "Das Mandat zur Kundennummer " + quoted +
                                " konnte nicht aus der Mandatsdatenbank gelesen werden; die "
                                "Lastschrift wurde nicht umgesetzt.");
    };
    // A known customer whose mandate went out before needs no lock: mandates
    // are never changed once they are sent. Each look-up is a statement of its
    // own: a read transaction held across the key file and the record file
    // would deadlock with another run committing its batch.
    bool found = s.block->findKey(1, key1, ref);
    if (found && !ReadMandate(ctx, record, ref))
        return notReadable();
    const auto pendingPid = [&record] {
        return getByte(record, mandate::kPending) == 1
                   ? getLE<int32_t>(record, mandate::kPendingPid)
                   : int32_t{0};
    };
    const auto heldByDeadRun = [&] {
        return getByte(record, mandate::kPending) == 1 && !runStillAlive(pendingPid());
    };
    if (!found || heldByDeadRun()) {
        // Look-up and addition under one lock, so two runs sharing the store
        // never create two mandates for one customer.
        if (!beginBatch(s))
            return storeFailure(ctx, debit,
                                "Die Mandatsdatenbank ist durch einen anderen Lauf gesperrt; die "
                                "Lastschrift zur Kundennummer " +
                                    quoted + " wurde nicht umgesetzt.");
        found = s.block->findKey(1, key1, ref);
        if (found) {
            if (!ReadMandate(ctx, record, ref))
                return notReadable();
            if (heldByDeadRun()) {
                if (deadRunSentItsDocument(s, pendingPid())) {
                    // Its run was ended after its document was in place: the
                    // first debit went out with that document.
                    setByte(record, mandate::kPending, 0);
                    setLE<int32_t>(record, mandate::kPendingPid, 0);
                    storeRecord(*s.block, ref, record);
                } else {
                    // Created by a run that ended before its document was in
                    // place: its list line, form and first debit are this run's.
                    setLE<int32_t>(record, mandate::kPendingPid, ownPid);
                    if (storeRecord(*s.block, ref, record)) {
                        created = true;
                        s.created[ref] = true;
                        debit.recordRef = ref;
                    }
                }
            }
        } else {
            MandateData d;
            d.customerNumber = customer;
            // A reference the job generated from its counter becomes the
            // prefix and the customer number, the same in every later run.
            d.reference = MandateReferenceText(
                debit.generated ? TrimText(ctx.params().MANDAT_ID) + customer : debit.reference);
            // Without a reference of the debit or the job there is nothing to store.
            if (d.reference.empty())
                return MandateOutcome::NoReference;
            d.mandateDate = debit.mandateDate;
            d.iban = CutText(debit.iban, mandate::kIbanLen);
            d.bic = CutText(debit.bic, mandate::kBicLen);
            d.sequenceCode = static_cast<uint8_t>(SequenceTypeCode(debit.sequenceType));
            d.accountHolder = CutText(debit.debtorName, mandate::kHolderLen);
            record = EncodeMandate(d);
            // A reference made from the number loses the characters a reference
            // cannot hold and is cut to its length: "K 1" and "K1" would both
            // become one reference, which must name one mandate only.
            if (debit.generated) {
                int64_t otherRef = 0;
                std::string other;
                if (s.block->findKey(2, MakeMandateKey(record, 2), otherRef)) {
                    if (!ReadMandate(ctx, other, otherRef))
                        return notReadable();
                    endBatchWhenDue(s);
                    return refuse(debit,
                                  "Die Mandatsreferenz \"" + utf8(d.reference) +
                                      "\" der Kundennummer " + quoted +
                                      " gehört schon der Kundennummer \"" +
                                      utf8(DecodeMandate(other).customerNumber) +
                                      "\". Die Lastschrift wurde nicht umgesetzt; bitte geben "
                                      "Sie eine eigene Mandatsreferenz an.");
                }
            }
            std::string ibanUpper = UpperCaseDE(TrimText(debit.iban));
            const std::string codeKey = TrimText(debit.bankCode) + "|" +
                                        (ibanUpper.size() >= 12 ? ibanUpper.substr(4, 8) : "");
            auto known = s.bankNames.find(codeKey);
            if (known == s.bankNames.end()) {
                BlzRecord bank;
                std::string name;
                if (ctx.bank.GetBlzRecord(TrimText(debit.bankCode), bank) ||
                    (ibanUpper.size() >= 12 && ctx.bank.GetBlzRecord(ibanUpper.substr(4, 8), bank)))
                    name = CutText(bank.shortName, mandate::kBankNameLen);
                known = s.bankNames.emplace(codeKey, name).first;
            }
            d.bankName = known->second;
            record = EncodeMandate(d);
            setByte(record, mandate::kPending, 1);
            setLE<int32_t>(record, mandate::kPendingPid, ownPid);
            int64_t newRef = 0;
            if (!AddMandate(ctx, record, newRef)) {
                endBatchWhenDue(s);
                return storeFailure(ctx, debit,
                                    "Das Mandat zur Kundennummer " + quoted +
                                        " konnte nicht in der Mandatsdatenbank gespeichert werden; "
                                        "die Lastschrift wurde nicht umgesetzt.");
            }
            created = true;
            s.created[newRef] = true;
            debit.recordRef = newRef;
        }
    }
    endBatchWhenDue(s);

    // Another run that is still working created this mandate and has not sent
    // its first debit yet: a debit here would go out as recurring before the
    // first one, or as a second first debit.
    if (!created && pendingPid() != 0 && pendingPid() != ownPid && runStillAlive(pendingPid()))
        return refuse(debit, "Das Mandat zur Kundennummer " + quoted +
                                 " wird gerade von einem anderen Lauf (Prozess " +
                                 std::to_string(pendingPid()) +
                                 ") angelegt und ist noch nicht versandt. Die Lastschrift wurde "
                                 "nicht umgesetzt; bitte wiederholen Sie sie nach dessen Ende.");

    MandateData stored = DecodeMandate(record);
    debit.reference = stored.reference;
    debit.mandateDate = stored.mandateDate;
    if (created) {
        if (rule == FirstDebitRule::Always || TrimText(debit.sequenceType).empty())
            debit.sequenceType = "FRST";
        WriteMandateCsvLine(ctx, record);
        WriteMandateForm(ctx, record);
        return MandateOutcome::Created;
    }
    if (TrimText(debit.sequenceType).empty())
        debit.sequenceType = "RCUR";
    return MandateOutcome::Found;
}

void RegisterMandateStore(JobRoutines& routines) {
    routines.CloseMandateStore = [](RunContext& ctx) { CloseMandateStore(ctx); };
}

}  // namespace ymo::converter
