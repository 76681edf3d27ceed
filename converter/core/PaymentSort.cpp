#include "converter/core/PaymentSort.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <queue>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

// Text cut to the width and padded with blanks on the right, appended.
void appendLeft(std::string& key, std::string_view text, size_t width) {
    size_t n = std::min(text.size(), width);
    key.append(text.data(), n);
    key.append(width - n, ' ');
}

}  // namespace

void MakePaymentSortKey(const PaymentRecord& r, bool withNumber, std::string& key) {
    bool debit = r.Kind == kKindDirectDebit;
    key.clear();
    // The ordering name with its umlauts replaced and upper-cased.
    size_t start = key.size();
    AppendReplacedUmlauts(key, r.OrderingName);
    for (size_t i = start; i < key.size(); ++i)
        key[i] = UpperCaseCharDE(key[i]);
    if (key.size() - start > 70)
        key.resize(start + 70);
    key.append(start + 70 - key.size(), ' ');
    appendLeft(key, r.OrderingBic, 11);
    appendLeft(key, r.OrderingIban, 35);
    if (debit)
        appendLeft(key, r.SeqTp, 4);
    else
        key += "RCUR";
    char dmy[8];
    DayToDateText(r.ReqdDate, dmy);
    key.append(dmy + 4, 4);
    key.append(dmy + 2, 2);
    key.append(dmy, 2);
    key += debit ? std::to_string(r.LocalInstrument).front() : '0';
    // Fields of the block that differ between debits must open a block of their own.
    appendLeft(key, debit ? std::string_view(r.CreditorId) : std::string_view(), 35);
    appendLeft(key, r.UltimateName, 70);
    appendLeft(key, r.CtgyPurp, 4);
    if (withNumber) {
        std::string number = std::to_string(r.SeqNo);
        size_t n = std::min<size_t>(number.size(), 9);
        key.append(9 - n, ' ');
        key.append(number, 0, n);
    }
}

bool SameGroupingBytes(std::string_view a, std::string_view b) {
    return a.size() >= kPaymentRecordSize && b.size() >= kPaymentRecordSize && a[0] == b[0] &&
           a.substr(kGroupingBytesBegin, kGroupingBytesEnd - kGroupingBytesBegin) ==
               b.substr(kGroupingBytesBegin, kGroupingBytesEnd - kGroupingBytesBegin);
}

// Exactly the fields MakePaymentSortKey reads without the number.
void GroupingFields::take(const PaymentRecord& r) {
    taken_ = true;
    kind_ = r.Kind;
    localInstrument_ = r.LocalInstrument;
    reqdDate_ = r.ReqdDate;
    seqTp_ = r.SeqTp;
    orderingIban_ = r.OrderingIban;
    orderingBic_ = r.OrderingBic;
    creditorId_ = r.CreditorId;
    orderingName_ = r.OrderingName;
    ultimateName_ = r.UltimateName;
    ctgyPurp_ = r.CtgyPurp;
}

bool GroupingFields::matches(const PaymentRecord& r) const {
    return taken_ && r.Kind == kind_ && r.ReqdDate == reqdDate_ &&
           r.LocalInstrument == localInstrument_ && r.SeqTp == seqTp_ &&
           r.OrderingIban == orderingIban_ && r.OrderingBic == orderingBic_ &&
           r.CreditorId == creditorId_ && r.OrderingName == orderingName_ &&
           r.UltimateName == ultimateName_ && r.CtgyPurp == ctgyPurp_;
}

std::string MakePaymentSortKey(const PaymentRecord& r, bool withNumber) {
    std::string key;
    key.reserve(260);
    MakePaymentSortKey(r, withNumber, key);
    return key;
}

namespace {

// Only the keys are sorted: a record is many times the size of its key, and
// its place in the unsorted file is its position times the record size. An
// item is a whole key as a run on disk holds it.
struct Item {
    std::string key;
    uint64_t order = 0;  // position in the unsorted file: equal keys keep it
};

bool itemLess(const Item& a, const Item& b) {
    int c = a.key.compare(b.key);
    return c != 0 ? c < 0 : a.order < b.order;
}

// The width of the running number at the end of the sort key.
constexpr size_t kNumberWidth = 9;

// The running number as the end of the sort key has it: right-aligned in nine.
void numberText(int32_t seqNo, char (&out)[kNumberWidth]) {
    std::string number = std::to_string(seqNo);
    size_t n = std::min(number.size(), kNumberWidth);
    std::memset(out, ' ', kNumberWidth - n);
    std::memcpy(out + kNumberWidth - n, number.data(), n);
}

// The keys of the records held in memory. The key with the number is the
// grouping key of the record's block followed by the number, and the records
// of a file share a handful of blocks: each grouping key is kept once, and a
// record keeps its number, the number of its grouping key and its position.
class KeyTable {
  public:
    struct Entry {
        uint32_t group = 0;  // by number; after rank() by rank among the keys
        char number[kNumberWidth] = {};
        uint64_t order = 0;
    };

    // The record's grouping key and number; what the table takes in memory grows.
    void add(const std::string& groupKey, int32_t seqNo, uint64_t order) {
        Entry e;
        if (!groups_.empty() && groupKey == *groups_[lastGroup_]) {
            e.group = lastGroup_;
        } else {
            auto [it, added] = ids_.try_emplace(groupKey, static_cast<uint32_t>(groups_.size()));
            if (added) {
                groups_.push_back(&it->first);
                used_ += sizeof(std::string) + it->first.capacity() + 64;
            }
            e.group = lastGroup_ = it->second;
        }
        numberText(seqNo, e.number);
        e.order = order;
        entries_.push_back(e);
        used_ += sizeof(Entry);
    }
    size_t used() const { return used_; }
    bool empty() const { return entries_.empty(); }

    // Sorts by grouping key, number and position: the order of the whole keys.
    void sort() {
        std::vector<uint32_t> byKey(groups_.size());
        for (uint32_t i = 0; i < byKey.size(); ++i)
            byKey[i] = i;
        std::sort(byKey.begin(), byKey.end(),
                  [this](uint32_t a, uint32_t b) { return *groups_[a] < *groups_[b]; });
        rankOf_.assign(groups_.size(), 0);
        for (uint32_t r = 0; r < byKey.size(); ++r)
            rankOf_[byKey[r]] = r;
        for (Entry& e : entries_)
            e.group = rankOf_[e.group];
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            if (a.group != b.group)
                return a.group < b.group;
            int c = std::memcmp(a.number, b.number, kNumberWidth);
            return c != 0 ? c < 0 : a.order < b.order;
        });
        // Ranks back to keys, for the whole key of an entry.
        for (uint32_t r = 0; r < byKey.size(); ++r)
            rankOf_[r] = byKey[r];
    }
    const std::vector<Entry>& entries() const { return entries_; }
    // The whole key of a sorted entry.
    void keyOf(const Entry& e, std::string& key) const {
        key = *groups_[rankOf_[e.group]];
        key.append(e.number, kNumberWidth);
    }
    void clear() {
        entries_.clear();
        groups_.clear();
        ids_.clear();
        rankOf_.clear();
        lastGroup_ = 0;
        used_ = 0;
    }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<const std::string*> groups_;  // the keys of ids_ by number
    std::vector<uint32_t> rankOf_;
    uint32_t lastGroup_ = 0;
    size_t used_ = 0;
};

// The sort's own folder: no other process can place or read files in it.
class PrivateFolder {
  public:
    explicit PrivateFolder(const fs::path& near) {
        for (const fs::path& base : {near, fs::temp_directory_path()}) {
            std::string pattern = (base / "Sortierung-XXXXXX").string();
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            if (mkdtemp(buf.data()) != nullptr) {
                path_ = fs::path(buf.data());
                return;
            }
        }
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Copies records of the unsorted file (mapped into memory) in the sorted
// order, giving the very first one the kept document part. The records go to
// the file straight from the mapping, a batch at a time.
class SortedOutput {
  public:
    SortedOutput(std::string documentPart, const char* source, uint64_t count)
        : documentPart_(std::move(documentPart)), source_(source), count_(count) {
        first_.resize(kPaymentRecordSize);
    }
    ~SortedOutput() { close(); }
    bool open(const fs::path& p) {
        fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    bool write(uint64_t order) {
        if (order >= count_)
            failed_ = true;
        if (failed_)
            return false;
        const char* record = source_ + order * kPaymentRecordSize;
        if (!firstDone_) {
            first_.assign(record, kPaymentRecordSize);
            first_.replace(0, kDocumentPartSize, documentPart_);
            record = first_.data();
            firstDone_ = true;
        }
        iov_[used_].iov_base = const_cast<char*>(record);
        iov_[used_].iov_len = kPaymentRecordSize;
        if (++used_ == kBatch)
            flush();
        return !failed_;
    }
    bool close() {
        flush();
        if (fd_ >= 0 && ::close(fd_) != 0)
            failed_ = true;
        fd_ = -1;
        return !failed_;
    }

  private:
    static constexpr int kBatch = 256;
    void flush() {
        struct iovec* next = iov_;
        int left = used_;
        used_ = 0;
        while (!failed_ && left > 0) {
            ssize_t n = ::writev(fd_, next, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            // Past what was written, also within a record cut short.
            size_t done = static_cast<size_t>(n);
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
    }
    std::string documentPart_;
    const char* source_;
    uint64_t count_;
    std::string first_;
    struct iovec iov_[kBatch];
    int used_ = 0;
    int fd_ = -1;
    bool firstDone_ = false;
    bool failed_ = false;
};

// A run of sorted keys on disk: length, key, position, one after the other.
bool writeRun(const fs::path& p, const KeyTable& keys) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr)
        return false;
    auto buffer = GiveStreamBuffer(f, 1 << 20);
    bool ok = true;
    std::string key;
    for (const KeyTable::Entry& e : keys.entries()) {
        keys.keyOf(e, key);
        uint32_t length = static_cast<uint32_t>(key.size());
        ok = ok && std::fwrite(&length, sizeof length, 1, f) == 1 &&
             std::fwrite(key.data(), 1, length, f) == length &&
             std::fwrite(&e.order, sizeof e.order, 1, f) == 1;
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// One sorted run during the merge; positions are unique, so they also break ties.
struct RunCursor {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;
    Item current;
    bool failed = false;
    ~RunCursor() {
        if (file != nullptr)
            std::fclose(file);
    }
    bool open(const fs::path& p) {
        file = std::fopen(p.c_str(), "rb");
        buffer = GiveStreamBuffer(file, 1 << 16);
        return file != nullptr;
    }
    bool advance() {
        uint32_t length = 0;
        if (std::fread(&length, sizeof length, 1, file) != 1)
            return false;  // the end of the run
        current.key.resize(length);
        if (std::fread(current.key.data(), 1, length, file) != length ||
            std::fread(&current.order, sizeof current.order, 1, file) != 1) {
            failed = true;
            return false;
        }
        return true;
    }
};

bool mergeRuns(const std::vector<fs::path>& runs, SortedOutput& out) {
    std::vector<std::unique_ptr<RunCursor>> cursors;
    auto later = [](const RunCursor* a, const RunCursor* b) {
        return itemLess(b->current, a->current);
    };
    std::priority_queue<RunCursor*, std::vector<RunCursor*>, decltype(later)> heap(later);
    for (const fs::path& run : runs) {
        auto c = std::make_unique<RunCursor>();
        if (!c->open(run))
            return false;
        if (c->advance())
            heap.push(c.get());
        else if (c->failed)
            return false;
        cursors.push_back(std::move(c));
    }
    while (!heap.empty()) {
        RunCursor* top = heap.top();
        heap.pop();
        if (!out.write(top->current.order))
            return false;
        if (top->advance())
            heap.push(top);
        else if (top->failed)
            return false;
    }
    return true;
}

// The unsorted file mapped into memory, complete records only.
class SourceFile {
  public:
    explicit SourceFile(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0)
            return;
        count_ = static_cast<uint64_t>(st.st_size) / kPaymentRecordSize;
        size_ = static_cast<size_t>(count_ * kPaymentRecordSize);
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
        if (m == MAP_FAILED)
            return;
        data_ = static_cast<const char*>(m);
        ::madvise(m, size_, MADV_SEQUENTIAL);
        ok_ = true;
    }
    ~SourceFile() {
        if (data_ != nullptr)
            ::munmap(const_cast<char*>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    uint64_t count() const { return count_; }
    std::string_view record(uint64_t i) const {
        return std::string_view(data_ + i * kPaymentRecordSize, kPaymentRecordSize);
    }
    const char* data() const { return data_; }

  private:
    int fd_;
    const char* data_ = nullptr;
    size_t size_ = 0;
    uint64_t count_ = 0;
    bool ok_ = false;
};

}  // namespace

bool SortPaymentFile(const fs::path& path, size_t memoryLimit) {
    SourceFile source(path);
    if (!source.ok())
        return false;
    PrivateFolder folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    if (!folder.ok())
        return false;

    KeyTable keys;
    std::vector<fs::path> runs;
    std::string documentPart;
    PaymentRecord record;
    auto flushRun = [&]() {
        keys.sort();
        char name[32];
        std::snprintf(name, sizeof name, "Merge%06zu.tmp", runs.size());
        runs.push_back(folder.path() / name);
        bool ok = writeRun(runs.back(), keys);
        keys.clear();
        return ok;
    };
    const uint64_t count = source.count();
    std::string groupKey;
    groupKey.reserve(260);
    for (uint64_t order = 0; order < count; ++order) {
        std::string_view bytes = source.record(order);
        if (order == 0)
            documentPart = std::string(bytes.substr(0, kDocumentPartSize));
        // Neighbouring records mostly share their block: where the bytes the
        // grouping key is made of equal those of the record before, so does
        // the key, and only the running number is read.
        if (order > 0 && SameGroupingBytes(bytes, source.record(order - 1))) {
            keys.add(groupKey, getLE<int32_t>(bytes, kSeqNoOffset), order);
        } else {
            PaymentRecord::DeserializeBlockPart(bytes, record);
            MakePaymentSortKey(record, false, groupKey);
            keys.add(groupKey, record.SeqNo, order);
        }
        if (keys.used() >= memoryLimit && !flushRun())
            return false;
    }
    if (count == 0)
        return true;  // nothing to sort

    SortedOutput out(documentPart, source.data(), count);
    fs::path sorted = folder.path() / "sortiert.tmp";
    if (!out.open(sorted))
        return false;
    if (runs.empty()) {
        keys.sort();
        for (const KeyTable::Entry& e : keys.entries())
            if (!out.write(e.order))
                return false;
    } else {
        if (!keys.empty() && !flushRun())
            return false;
        if (!mergeRuns(runs, out))
            return false;
    }
    if (!out.close())
        return false;
    std::error_code ec;
    // The sorted copy and the file change places in one step, and the unsorted
    // file goes with the private folder. A plain rename over the file would do
    // as well, but ext4 then writes the whole new file to the disk at once
    // (it guards replaced files that way), although it is thrown away when
    // the run ends.
    if (::renameat2(AT_FDCWD, sorted.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
        fs::rename(sorted, path, ec);
    if (ec) {
        // The fallback folder may lie on another file system.
        ec.clear();
        fs::copy_file(sorted, path, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return false;
    }
    return true;
}

}  // namespace ymo::converter
