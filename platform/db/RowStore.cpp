#include "platform/db/RowStore.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ymo::db {

namespace {

// Unique over the whole process, so a dataset that caches a decoded row can tell a
// replaced store from the one it decoded, even after a move.
std::uint64_t nextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

enum Tag : unsigned char {
    kNull,
    kInt,
    kDecimal,
    kDouble,
    kFalse,
    kTrue,
    kDate,
    kTime,
    kTimestamp,
    kText,
    kBytes,
};

void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void putSigned(std::string& out, std::int64_t v) {
    putVarint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

std::uint64_t getVarint(const char*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

std::int64_t getSigned(const char*& p) {
    std::uint64_t u = getVarint(p);
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

int getInt(const char*& p) {
    return static_cast<int>(getSigned(p));
}

void encodeDate(std::string& out, const Date& d) {
    putSigned(out, d.year);
    putSigned(out, d.month);
    putSigned(out, d.day);
}

void encodeTime(std::string& out, const Time& t) {
    putSigned(out, t.hour);
    putSigned(out, t.minute);
    putSigned(out, t.second);
    putSigned(out, t.fraction);
}

Date decodeDate(const char*& p) {
    Date d;
    d.year = getInt(p);
    d.month = getInt(p);
    d.day = getInt(p);
    return d;
}

Time decodeTime(const char*& p) {
    Time t;
    t.hour = getInt(p);
    t.minute = getInt(p);
    t.second = getInt(p);
    t.fraction = getInt(p);
    return t;
}

void encodeValue(std::string& out, const Value& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.push_back(kInt);
                putSigned(out, x);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                out.push_back(kDecimal);
                putSigned(out, x.value);
                putSigned(out, x.scale);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kDouble);
                char b[sizeof(double)];
                std::memcpy(b, &x, sizeof b);
                out.append(b, sizeof b);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(x ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, Date>) {
                out.push_back(kDate);
                encodeDate(out, x);
            } else if constexpr (std::is_same_v<T, Time>) {
                out.push_back(kTime);
                encodeTime(out, x);
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                out.push_back(kTimestamp);
                encodeDate(out, x.date);
                encodeTime(out, x.time);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kText);
                putVarint(out, x.size());
                out.append(x);
            } else {
                static_assert(std::is_same_v<T, Bytes>);
                out.push_back(kBytes);
                putVarint(out, x.data.size());
                out.append(x.data);
            }
        },
        v.storage());
}

void decodeValue(const char*& p, Value& v) {
    switch (static_cast<unsigned char>(*p++)) {
        case kNull:
            v = Value();
            return;
        case kInt:
            v = Value(static_cast<long long>(getSigned(p)));
            return;
        case kDecimal: {
            std::int64_t n = getSigned(p);
            v = Value(Decimal(n, getInt(p)));
            return;
        }
        case kDouble: {
            double d;
            std::memcpy(&d, p, sizeof d);
            p += sizeof d;
            v = Value(d);
            return;
        }
        case kFalse:
            v = Value(false);
            return;
        case kTrue:
            v = Value(true);
            return;
        case kDate:
            v = Value(decodeDate(p));
            return;
        case kTime:
            v = Value(decodeTime(p));
            return;
        case kTimestamp: {
            Timestamp ts;
            ts.date = decodeDate(p);
            ts.time = decodeTime(p);
            v = Value(ts);
            return;
        }
        case kText: {
            auto n = static_cast<size_t>(getVarint(p));
            v = Value(std::string(p, n));
            p += n;
            return;
        }
        case kBytes: {
            auto n = static_cast<size_t>(getVarint(p));
            v = Value(Bytes{std::string(p, n)});
            p += n;
            return;
        }
        default:
            throw std::logic_error("RowStore: unknown value tag");
    }
}

void skipValue(const char*& p) {
    switch (static_cast<unsigned char>(*p++)) {
        case kNull:
        case kFalse:
        case kTrue:
            return;
        case kInt:
            getVarint(p);
            return;
        case kDecimal:
            getVarint(p);
            getVarint(p);
            return;
        case kDouble:
            p += sizeof(double);
            return;
        case kDate:
            for (int i = 0; i < 3; ++i)
                getVarint(p);
            return;
        case kTime:
            for (int i = 0; i < 4; ++i)
                getVarint(p);
            return;
        case kTimestamp:
            for (int i = 0; i < 7; ++i)
                getVarint(p);
            return;
        case kText:
        case kBytes:
            p += getVarint(p);
            return;
        default:
            throw std::logic_error("RowStore: unknown value tag");
    }
}

// A row's bytes: its total length, its value count, then the values. Encoded behind
// room for the length, which is then written just in front of the values, so a row
// costs no allocation once the scratch buffer has grown.
constexpr size_t kLengthRoom = 10;

std::string_view encodeRow(const RowStore::Row& row) {
    thread_local std::string out;
    out.assign(kLengthRoom, '\0');
    putVarint(out, row.size());
    for (const auto& v : row)
        encodeValue(out, v);
    std::string length;
    putVarint(length, out.size() - kLengthRoom);
    size_t start = kLengthRoom - length.size();
    std::memcpy(out.data() + start, length.data(), length.size());
    return std::string_view(out).substr(start);
}

// Total bytes of the encoded row starting at p.
size_t encodedSize(const char* p) {
    const char* q = p;
    size_t body = static_cast<size_t>(getVarint(q));
    return static_cast<size_t>(q - p) + body;
}

const char* bodyOf(const char* p) {
    getVarint(p);
    return p;
}

constexpr size_t kFirstBlock = 1024;
constexpr size_t kLargestBlock = size_t{1} << 20;

}  // namespace

RowStore::RowStore(std::initializer_list<Row> rows) {
    index_.reserve(rows.size());
    for (const auto& r : rows)
        push_back(r);
}

RowStore::RowStore(const std::vector<Row>& rows) {
    index_.reserve(rows.size());
    for (const auto& r : rows)
        push_back(r);
}

RowStore::RowStore(const RowStore& other) {
    index_.reserve(other.index_.size());
    for (const char* p : other.index_)
        index_.push_back(place(p, encodedSize(p)));
    generation_ = nextGeneration();
}

RowStore::RowStore(RowStore&& other) noexcept {
    *this = std::move(other);
}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        index_ = std::move(other.index_);
        blockUsed_ = std::exchange(other.blockUsed_, 0);
        blockSize_ = std::exchange(other.blockSize_, 0);
        liveBytes_ = std::exchange(other.liveBytes_, 0);
        deadBytes_ = std::exchange(other.deadBytes_, 0);
        other.blocks_.clear();
        other.index_.clear();
        generation_ = nextGeneration();
        other.generation_ = nextGeneration();
    }
    return *this;
}

RowStore& RowStore::operator=(const RowStore& other) {
    if (this != &other) {
        RowStore copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void RowStore::clear() {
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    index_.clear();
    liveBytes_ = deadBytes_ = 0;
    generation_ = nextGeneration();
}

const char* RowStore::place(const char* bytes, size_t n) {
    if (blocks_.empty() || blockSize_ - blockUsed_ < n) {
        // Blocks grow with the store: a small dataset stays small, a large one is
        // not split into many little allocations.
        size_t size = blocks_.empty() ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
        size = std::max(size, n);
        blocks_.push_back(std::make_unique<char[]>(size));
        blockSize_ = size;
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::memcpy(at, bytes, n);
    blockUsed_ += n;
    liveBytes_ += n;
    return at;
}

void RowStore::insert(size_t at, const Row& row) {
    if (at > index_.size())
        throw std::out_of_range("RowStore::insert");
    std::string_view bytes = encodeRow(row);
    const char* p = place(bytes.data(), bytes.size());
    index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(at), p);
    generation_ = nextGeneration();
}

void RowStore::retire(size_t r) {
    size_t n = encodedSize(index_[r]);
    liveBytes_ -= n;
    deadBytes_ += n;
}

void RowStore::set(size_t r, const Row& row) {
    if (r >= index_.size())
        throw std::out_of_range("RowStore::set");
    std::string_view bytes = encodeRow(row);
    retire(r);
    index_[r] = place(bytes.data(), bytes.size());
    generation_ = nextGeneration();
    compactIfWasteful();
}

void RowStore::erase(size_t r) {
    if (r >= index_.size())
        throw std::out_of_range("RowStore::erase");
    retire(r);
    index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(r));
    generation_ = nextGeneration();
    compactIfWasteful();
}

void RowStore::compactIfWasteful() {
    // Rows stored again or removed leave their old bytes behind; once they outweigh
    // the live rows, the live rows move into fresh blocks.
    if (deadBytes_ < 64 * 1024 || deadBytes_ < liveBytes_)
        return;
    RowStore fresh(*this);
    *this = std::move(fresh);
}

void RowStore::read(size_t r, Row& out) const {
    if (r >= index_.size())
        throw std::out_of_range("RowStore::read");
    const char* p = bodyOf(index_[r]);
    auto n = static_cast<size_t>(getVarint(p));
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
        decodeValue(p, out[i]);
}

Value RowStore::at(size_t r, size_t field) const {
    if (r >= index_.size())
        throw std::out_of_range("RowStore::at");
    const char* p = bodyOf(index_[r]);
    auto n = static_cast<size_t>(getVarint(p));
    if (field >= n)
        throw std::out_of_range("RowStore::at");
    for (size_t i = 0; i < field; ++i)
        skipValue(p);
    Value v;
    decodeValue(p, v);
    return v;
}

size_t RowStore::width(size_t r) const {
    if (r >= index_.size())
        throw std::out_of_range("RowStore::width");
    const char* p = bodyOf(index_[r]);
    return static_cast<size_t>(getVarint(p));
}

std::vector<RowStore::Row> RowStore::toVectors() const {
    std::vector<Row> out(index_.size());
    for (size_t r = 0; r < index_.size(); ++r)
        read(r, out[r]);
    return out;
}

bool operator==(const RowStore& a, const RowStore& b) {
    if (a.size() != b.size())
        return false;
    RowStore::Row x, y;
    for (size_t r = 0; r < a.size(); ++r) {
        a.read(r, x);
        b.read(r, y);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace ymo::db
