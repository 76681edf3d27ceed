#include "converter/core/PaymentSort.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <queue>
#include <system_error>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace fs = std::filesystem;

std::string MakePaymentSortKey(const PaymentRecord& r, bool withNumber) {
    bool debit = r.Kind == kKindDirectDebit;
    std::string key;
    key.reserve(260);
    key += AlignText(UpperCaseDE(ReplaceUmlauts(r.OrderingName)), 70, 'L');
    key += AlignText(r.OrderingBic, 11, 'L');
    key += AlignText(r.OrderingIban, 35, 'L');
    key += debit ? AlignText(r.SeqTp, 4, 'L') : std::string("RCUR");
    std::string dmy = DayToDateText(r.ReqdDate);
    key += dmy.substr(4, 4) + dmy.substr(2, 2) + dmy.substr(0, 2);
    key += debit ? AlignText(std::to_string(r.LocalInstrument), 1, 'L') : std::string("0");
    // Fields of the block that differ between debits must open a block of their own.
    key += AlignText(debit ? r.CreditorId : std::string(), 35, 'L');
    key += AlignText(r.UltimateName, 70, 'L');
    key += AlignText(r.CtgyPurp, 4, 'L');
    if (withNumber)
        key += AlignText(std::to_string(r.SeqNo), 9, 'R');
    return key;
}

namespace {

struct Item {
    std::string key;
    uint64_t order = 0;  // position in the unsorted file: equal keys keep it
    std::string bytes;
};

bool itemLess(const Item& a, const Item& b) {
    int c = a.key.compare(b.key);
    return c != 0 ? c < 0 : a.order < b.order;
}

Item makeItem(std::string bytes, uint64_t order) {
    Item it;
    it.key = MakePaymentSortKey(PaymentRecord::Deserialize(bytes), true);
    it.order = order;
    it.bytes = std::move(bytes);
    return it;
}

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

// Writes records, giving the very first one the kept document part.
class SortedOutput {
  public:
    explicit SortedOutput(std::string documentPart) : documentPart_(std::move(documentPart)) {}
    ~SortedOutput() { close(); }
    bool open(const fs::path& p) {
        file_ = std::fopen(p.c_str(), "wb");
        buffer_ = GiveStreamBuffer(file_, 1 << 20);
        return file_ != nullptr;
    }
    bool write(std::string& bytes) {
        if (first_) {
            bytes.replace(0, kDocumentPartSize, documentPart_);
            first_ = false;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            failed_ = true;
        return !failed_;
    }
    bool close() {
        if (file_ != nullptr && std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
        return !failed_;
    }

  private:
    std::string documentPart_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    bool first_ = true;
    bool failed_ = false;
};

bool writeRun(const fs::path& p, const std::vector<Item>& items) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr)
        return false;
    auto buffer = GiveStreamBuffer(f, 1 << 20);
    bool ok = true;
    for (const Item& it : items)
        ok = ok && std::fwrite(it.bytes.data(), 1, it.bytes.size(), f) == it.bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// One sorted run on disk during the merge. Its index breaks ties: an earlier run
// holds earlier records of the file, and within a run the order is already kept.
struct RunCursor {
    PaymentFileReader reader;
    Item current;
    bool advance() {
        std::string b;
        if (!reader.NextBytes(b))
            return false;
        uint64_t index = current.order;
        current = makeItem(std::move(b), index);
        return true;
    }
};

bool mergeRuns(const std::vector<fs::path>& runs, SortedOutput& out) {
    std::vector<std::unique_ptr<RunCursor>> cursors;
    auto later = [](const RunCursor* a, const RunCursor* b) {
        return itemLess(b->current, a->current);
    };
    std::priority_queue<RunCursor*, std::vector<RunCursor*>, decltype(later)> heap(later);
    for (size_t i = 0; i < runs.size(); ++i) {
        auto c = std::make_unique<RunCursor>();
        if (!c->reader.Open(runs[i], 1 << 16))
            return false;
        c->current.order = i;
        if (c->advance())
            heap.push(c.get());
        cursors.push_back(std::move(c));
    }
    while (!heap.empty()) {
        RunCursor* top = heap.top();
        heap.pop();
        if (!out.write(top->current.bytes))
            return false;
        if (top->advance())
            heap.push(top);
    }
    return true;
}

}  // namespace

bool SortPaymentFile(const fs::path& path, size_t memoryLimit) {
    PaymentFileReader in;
    if (!in.Open(path))
        return false;
    PrivateFolder folder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    if (!folder.ok())
        return false;

    // A record with its key and bookkeeping takes a little more than its bytes.
    size_t perRun = std::max<size_t>(1, memoryLimit / (kPaymentRecordSize + 400));
    std::vector<Item> items;
    std::vector<fs::path> runs;
    std::string documentPart;
    uint64_t order = 0;
    std::string bytes;
    auto flushRun = [&]() {
        std::sort(items.begin(), items.end(), itemLess);
        char name[32];
        std::snprintf(name, sizeof name, "Merge%06zu.tmp", runs.size());
        runs.push_back(folder.path() / name);
        bool ok = writeRun(runs.back(), items);
        items.clear();
        return ok;
    };
    while (in.NextBytes(bytes)) {
        if (order == 0)
            documentPart = bytes.substr(0, kDocumentPartSize);
        items.push_back(makeItem(bytes, order++));
        if (items.size() >= perRun && !flushRun())
            return false;
    }
    in.Close();
    if (order == 0)
        return true;  // nothing to sort

    SortedOutput out(documentPart);
    fs::path sorted = folder.path() / "sortiert.tmp";
    if (!out.open(sorted))
        return false;
    if (runs.empty()) {
        std::sort(items.begin(), items.end(), itemLess);
        for (Item& it : items)
            if (!out.write(it.bytes))
                return false;
    } else {
        if (!items.empty() && !flushRun())
            return false;
        if (!mergeRuns(runs, out))
            return false;
    }
    if (!out.close())
        return false;
    std::error_code ec;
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
