#include "converter/core/PaymentRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "converter/core/AnsiText.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace {

// One walk over the layout serves both directions, so reading and writing can
// never disagree about an offset. The writer fills a zeroed buffer of the full
// record size; the reader takes a buffer of the full size as well, so neither
// needs the bounds checks of the general field access.
class RecordWriter {
  public:
    explicit RecordWriter(char* bytes) : b_(bytes) {}
    void text(size_t off, size_t maxLen, const std::string& field) {
        size_t len = field.size() < maxLen ? field.size() : maxLen;
        b_[off] = static_cast<char>(len);
        // Most texts of a record are empty; they cost no copy.
        if (len != 0)
            std::memcpy(b_ + off + 1, field.data(), len);
    }
    template <typename T>
    void number(size_t off, const T& field) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(b_ + off, &field, sizeof(T));
        } else {
            uint64_t v = static_cast<uint64_t>(field);
            for (size_t i = 0; i < sizeof(T); ++i)
                b_[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    void byte(size_t off, const uint8_t& field) { b_[off] = static_cast<char>(field); }

  private:
    char* b_;
};

class RecordReader {
  public:
    explicit RecordReader(const char* bytes) : b_(bytes) {}
    void text(size_t off, size_t maxLen, std::string& field) {
        size_t len = static_cast<unsigned char>(b_[off]);
        if (len > maxLen)
            len = maxLen;
        // assign keeps the field's storage, so a record read over and over
        // allocates nothing once its texts have grown; most texts are empty.
        if (len == 0)
            field.clear();
        else
            field.assign(b_ + off + 1, len);
    }
    template <typename T>
    void number(size_t off, T& field) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&field, b_ + off, sizeof(T));
        } else {
            uint64_t v = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                v |= static_cast<uint64_t>(static_cast<unsigned char>(b_[off + i])) << (8 * i);
            field = static_cast<T>(v);
        }
    }
    void byte(size_t off, uint8_t& field) { field = static_cast<uint8_t>(b_[off]); }

  private:
    const char* b_;
};

// Reads only the kind and the fields of the block part: what the sort key of a
// record is made of.
class BlockPartReader : public RecordReader {
  public:
    using RecordReader::RecordReader;
    static bool wanted(size_t off) {
        return off == 0 || (off >= kBlockPartOffset && off < kTransactionPartOffset);
    }
    void text(size_t off, size_t maxLen, std::string& field) {
        if (wanted(off))
            RecordReader::text(off, maxLen, field);
    }
    template <typename T>
    void number(size_t off, T& field) {
        if (wanted(off))
            RecordReader::number(off, field);
    }
    void byte(size_t off, uint8_t& field) {
        if (wanted(off))
            RecordReader::byte(off, field);
    }
};

template <typename Io, typename P>
void walkParty(Io& io, size_t off, P& p) {
    io.byte(off + 0, p.IsOrganisation);
    io.text(off + 1, 11, p.BicOrBei);
    io.text(off + 13, 35, p.OthrId);
    io.text(off + 49, 35, p.SchemeProprietary);
    io.text(off + 85, 35, p.Issuer);
    io.text(off + 121, 4, p.SchemeCode);
    io.number(off + 126, p.BirthDate);
    io.text(off + 130, 35, p.ProvinceOfBirth);
    io.text(off + 166, 35, p.CityOfBirth);
    io.text(off + 202, 2, p.CountryOfBirth);
}

// The first 74 bytes of an address are not used by any job and stay zero.
template <typename Io, typename A>
void walkAddress(Io& io, size_t off, A& a) {
    io.text(off + 74, 70, a.Line1);
    io.text(off + 145, 70, a.Line2);
    io.text(off + 216, 2, a.Country);
}

template <typename Io, typename R>
void walk(Io& io, R& r) {
    // document part
    io.byte(0, r.Kind);
    io.number(2, r.DocTxCount);
    io.number(10, r.DocCtrlSum);
    io.text(99, 35, r.MsgId);
    io.text(149, 70, r.InitgPtyName);
    walkParty(io, 220, r.InitgPtyId);
    io.text(937, 10, r.IdPrefix);
    // block part
    io.text(1048, 35, r.PmtInfId);
    io.number(1084, r.BlockTxCount);
    io.number(1092, r.BlockCtrlSum);
    io.text(1111, 4, r.SeqTp);
    io.text(1121, 4, r.CtgyPurp);
    io.number(1126, r.ReqdDate);
    io.text(1130, 70, r.OrderingName);
    walkParty(io, 1201, r.OrderingId);
    walkAddress(io, 1406, r.OrderingAddress);
    io.text(1630, 35, r.OrderingIban);
    io.text(1666, 15, r.OrderingBic);
    io.byte(1682, r.LocalInstrument);
    io.text(1683, 70, r.UltimateName);
    io.text(1754, 35, r.CreditorId);
    io.text(1801, 8, r.OrderingBankCode);
    io.text(1810, 11, r.OrderingAccount);
    io.byte(1858, r.OrderingBicMissing);
    io.byte(1859, r.Urgent);
    io.number(1873, r.SeqNo);
    // transaction part
    io.text(1960, 70, r.CounterName);
    walkParty(io, 2031, r.CounterId);
    walkAddress(io, 2236, r.CounterAddress);
    io.text(2455, 35, r.CounterIban);
    io.text(2491, 11, r.CounterBic);
    io.text(2503, 35, r.InstrId);
    io.text(2539, 35, r.EndToEndId);
    io.text(2575, 3, r.Currency);
    io.number(2579, r.Amount);
    io.text(2597, 140, r.RemittanceText);
    io.text(2738, 70, r.RemittanceLine1);
    io.text(2809, 70, r.RemittanceLine2);
    io.text(2884, 4, r.PurposeCode);
    io.text(2889, 70, r.UltimateCounterName);
    io.byte(2965, r.StructuredRef);
    io.text(2966, 25, r.CreditorRef);
    io.text(2992, 35, r.MandateId);
    io.number(3028, r.MandateDate);
    io.text(3045, 8, r.CounterBankCode);
    io.text(3054, 11, r.CounterAccount);
    io.byte(3226, r.CounterBicMissing);
    io.text(3227, 35, r.OrgnlMandateId);
    io.text(3263, 70, r.OrgnlCreditorName);
    io.text(3334, 35, r.OrgnlCreditorId);
    io.text(3370, 35, r.OrgnlDebtorIban);
    io.byte(3406, r.OrgnlDebtorAgentSmnda);
    // result
    io.number(3512, r.ResultCode);
}

}  // namespace

void PaymentRecord::ClearBlockPart() {
    PmtInfId.clear();
    BlockTxCount = 0;
    BlockCtrlSum = 0;
    SeqTp.clear();
    CtgyPurp.clear();
    ReqdDate = 0;
    OrderingName.clear();
    OrderingId = PartyId{};
    OrderingAddress = PostalAddress{};
    OrderingIban.clear();
    OrderingBic.clear();
    LocalInstrument = 0;
    UltimateName.clear();
    CreditorId.clear();
    OrderingBankCode.clear();
    OrderingAccount.clear();
    OrderingBicMissing = 0;
    Urgent = 0;
    SeqNo = 0;
}

void PaymentRecord::ClearTransactionPart() {
    // Everything from the counterparty to the amendment, i.e. all fields but the
    // document part, the block part and the result. Cleared in place, so the
    // texts keep their storage from payment to payment.
    CounterName.clear();
    CounterId = PartyId{};
    CounterAddress.Line1.clear();
    CounterAddress.Line2.clear();
    CounterAddress.Country.clear();
    CounterIban.clear();
    CounterBic.clear();
    InstrId.clear();
    EndToEndId.clear();
    Currency.clear();
    Amount = 0;
    RemittanceText.clear();
    RemittanceLine1.clear();
    RemittanceLine2.clear();
    PurposeCode.clear();
    UltimateCounterName.clear();
    StructuredRef = 0;
    CreditorRef.clear();
    MandateId.clear();
    MandateDate = 0;
    CounterBankCode.clear();
    CounterAccount.clear();
    CounterBicMissing = 0;
    OrgnlMandateId.clear();
    OrgnlCreditorName.clear();
    OrgnlCreditorId.clear();
    OrgnlDebtorIban.clear();
    OrgnlDebtorAgentSmnda = 0;
}

std::string PaymentRecord::Serialize() const {
    std::string bytes(kPaymentRecordSize, '\0');
    SerializeTo(bytes.data());
    return bytes;
}

void PaymentRecord::SerializeTo(char* out) const {
    std::memset(out, 0, kPaymentRecordSize);
    RecordWriter io(out);
    walk(io, *this);
}

PaymentRecord PaymentRecord::Deserialize(std::string_view bytes) {
    PaymentRecord r;
    DeserializeInto(bytes, r);
    return r;
}

namespace {

// Walks a reader over the record's bytes; a shorter input reads as if padded
// with zeros.
template <typename Reader>
void readRecord(std::string_view bytes, PaymentRecord& r) {
    if (bytes.size() >= kPaymentRecordSize) {
        Reader io(bytes.data());
        walk(io, r);
        return;
    }
    char padded[kPaymentRecordSize] = {};
    if (!bytes.empty())
        std::memcpy(padded, bytes.data(), bytes.size());
    Reader io(padded);
    walk(io, r);
}

}  // namespace

void PaymentRecord::DeserializeInto(std::string_view bytes, PaymentRecord& r) {
    readRecord<RecordReader>(bytes, r);
}

void PaymentRecord::DeserializeBlockPart(std::string_view bytes, PaymentRecord& r) {
    readRecord<BlockPartReader>(bytes, r);
}

void SerializePartyId(const PartyId& id, char* out) {
    std::memset(out, 0, kPartyIdSize);
    RecordWriter io(out);
    walkParty(io, 0, id);
}

PartyId DeserializePartyId(std::string_view bytes) {
    char padded[kPartyIdSize] = {};
    if (!bytes.empty())
        std::memcpy(padded, bytes.data(), std::min(bytes.size(), kPartyIdSize));
    PartyId p;
    RecordReader io(padded);
    walkParty(io, 0, p);
    return p;
}

PaymentFields ToPaymentFields(const PaymentRecord& r) {
    PaymentFields f;
    ToPaymentFields(r, f);
    return f;
}

void ToPaymentFields(const PaymentRecord& r, PaymentFields& f) {
    f.kind = r.Kind;
    f.resultCode = r.ResultCode;
    f.errorText.clear();
    f.orderingName = r.OrderingName;
    f.orderingIban = r.OrderingIban;
    f.orderingBic = r.OrderingBic;
    f.orderingBankCode = r.OrderingBankCode;
    f.orderingAccount = r.OrderingAccount;
    f.counterName = r.CounterName;
    f.counterIban = r.CounterIban;
    f.counterBic = r.CounterBic;
    f.counterBankCode = r.CounterBankCode;
    f.counterAccount = r.CounterAccount;
    f.counterCountry = r.CounterAddress.Country;
    f.currency = r.Currency;
    f.amount = r.Amount;
    f.remittanceLine1 = r.RemittanceLine1;
    f.endToEndId = r.EndToEndId;
    f.blockCtrlSum = r.BlockCtrlSum;
    f.reqdDate = r.ReqdDate;
    f.seqTp = r.SeqTp;
}

// ------------------------------------------------------------------ files

// The write system calls copy every record into the page cache, about as
// much work as converting it; a thread of the writer's does them while the
// next buffer fills. Only one buffer is ever in its hands, so the records
// reach the file in the order they were appended.
struct PaymentFileWriter::Background {
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<char[]> data;  // the buffer being written, or a spare one
    size_t size = 0;               // bytes still to write; 0 when idle
    bool stop = false;
    bool failed = false;
    std::thread thread;

    // Waits until the last buffer handed over is written.
    void waitIdle(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return size == 0; });
    }
};

PaymentFileWriter::PaymentFileWriter() = default;

PaymentFileWriter::~PaymentFileWriter() {
    Close();
}

bool PaymentFileWriter::Create(const std::filesystem::path& path) {
    Close();
    failed_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    buffer();
    return fd_ >= 0;
}

// Records are 3760 bytes: they are serialized side by side into a buffer of
// many, which goes to the file in one write.
void PaymentFileWriter::buffer() {
    used_ = 0;
    if (fd_ >= 0 && !buffer_)
        buffer_ = std::make_unique<char[]>(kBufferedRecords * kPaymentRecordSize);
}

bool PaymentFileWriter::OpenForAppend(const std::filesystem::path& path) {
    Close();
    failed_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    buffer();
    return fd_ >= 0;
}

bool PaymentFileWriter::Append(const PaymentRecord& record) {
    if (fd_ < 0)
        return false;
    if (used_ == kBufferedRecords && !handOver())
        return false;
    record.SerializeTo(buffer_.get() + used_ * kPaymentRecordSize);
    ++used_;
    return true;
}

bool PaymentFileWriter::writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool PaymentFileWriter::handOver() {
    const size_t size = used_ * kPaymentRecordSize;
    used_ = 0;
    if (failed_ || size == 0)
        return !failed_;
    if (!background_) {
        auto background = std::make_unique<Background>();
        try {
            background->data = std::make_unique<char[]>(kBufferedRecords * kPaymentRecordSize);
            Background* b = background.get();
            const int fd = fd_;
            background->thread = std::thread([b, fd] {
                std::unique_lock<std::mutex> lock(b->mutex);
                for (;;) {
                    b->changed.wait(lock, [b] { return b->size > 0 || b->stop; });
                    if (b->size == 0)
                        return;  // stopped with nothing left to write
                    const char* data = b->data.get();
                    const size_t n = b->size;
                    const bool skip = b->failed;
                    lock.unlock();
                    // After a failed write the file is lost anyway; the rest
                    // is not written behind a gap.
                    const bool ok = skip || writeAll(fd, data, n);
                    lock.lock();
                    if (!ok)
                        b->failed = true;
                    b->size = 0;
                    b->changed.notify_all();
                }
            });
            background_ = std::move(background);
        } catch (const std::exception&) {
            // No thread (or no memory for a second buffer): written here.
            if (!writeAll(fd_, buffer_.get(), size))
                failed_ = true;
            return !failed_;
        }
    }
    std::unique_lock<std::mutex> lock(background_->mutex);
    background_->waitIdle(lock);
    if (background_->failed) {
        failed_ = true;
        return false;
    }
    std::swap(buffer_, background_->data);
    background_->size = size;
    background_->changed.notify_all();
    return true;
}

void PaymentFileWriter::stopBackground() {
    if (!background_)
        return;
    {
        std::unique_lock<std::mutex> lock(background_->mutex);
        background_->waitIdle(lock);
        background_->stop = true;
        background_->changed.notify_all();
    }
    background_->thread.join();
    if (background_->failed)
        failed_ = true;
    background_.reset();
}

bool PaymentFileWriter::Close() {
    if (fd_ >= 0) {
        // The thread writes what it holds; the rest follows it here.
        stopBackground();
        const size_t size = used_ * kPaymentRecordSize;
        used_ = 0;
        if (!failed_ && size > 0 && !writeAll(fd_, buffer_.get(), size))
            failed_ = true;
        if (::close(fd_) != 0)
            failed_ = true;
        fd_ = -1;
    }
    return !failed_;
}

// Reading a large payment file is mostly the copy of its bytes out of the page
// cache; a thread of the reader's reads the next chunk while the records of the
// current one are taken. Chunks are read whole (only the last one of the file
// is short), so every chunk but the last holds complete records.
struct PaymentFileReader::Background {
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<char[]> data;  // the chunk being read, or read and waiting
    size_t size = 0;               // bytes of the chunk read
    bool ready = false;            // a chunk waits to be taken
    bool stop = false;
    std::thread thread;
};

PaymentFileReader::PaymentFileReader() = default;

PaymentFileReader::~PaymentFileReader() {
    Close();
}

bool PaymentFileReader::Open(const std::filesystem::path& path, size_t bufferSize) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        return false;
    // The reader keeps a chunk of whole records of its own and reads into it
    // directly; the stream itself needs no buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    capacity_ = std::max<size_t>(1, bufferSize / kPaymentRecordSize) * kPaymentRecordSize;
    buffer_ = std::make_unique<char[]>(capacity_);
    pos_ = end_ = 0;
    ended_ = false;
    return true;
}

size_t PaymentFileReader::readFull(std::FILE* file, char* data, size_t capacity) {
    size_t size = 0;
    while (size < capacity) {
        size_t n = std::fread(data + size, 1, capacity - size, file);
        if (n == 0)
            break;  // the end, or a read error: the file ends here
        size += n;
    }
    return size;
}

bool PaymentFileReader::takeChunk() {
    Background& b = *background_;
    std::unique_lock<std::mutex> lock(b.mutex);
    b.changed.wait(lock, [&b] { return b.ready; });
    std::swap(buffer_, b.data);
    pos_ = 0;
    end_ = b.size;
    b.ready = false;
    if (end_ < capacity_)
        ended_ = true;  // the thread has ended
    else
        b.changed.notify_all();  // on to the next chunk
    return end_ > 0;
}

const char* PaymentFileReader::nextRecord() {
    if (file_ == nullptr)
        return nullptr;
    if (end_ - pos_ < kPaymentRecordSize) {
        // Only the last chunk ends with an incomplete record: what is left
        // here is nothing or the end of the file.
        if (ended_)
            return nullptr;
        if (background_) {
            if (!takeChunk() || end_ < kPaymentRecordSize)
                return nullptr;
        } else {
            end_ = readFull(file_, buffer_.get(), capacity_);
            pos_ = 0;
            if (end_ < capacity_) {
                ended_ = true;
            } else {
                // More than one chunk: the rest is read beside the taking.
                auto background = std::make_unique<Background>();
                try {
                    background->data = std::make_unique<char[]>(capacity_);
                    Background* b = background.get();
                    std::FILE* file = file_;
                    const size_t capacity = capacity_;
                    background->thread = std::thread([b, file, capacity] {
                        std::unique_lock<std::mutex> lock(b->mutex);
                        for (;;) {
                            b->changed.wait(lock, [b] { return !b->ready || b->stop; });
                            if (b->stop)
                                return;
                            char* data = b->data.get();
                            lock.unlock();
                            const size_t size = readFull(file, data, capacity);
                            lock.lock();
                            b->size = size;
                            b->ready = true;
                            b->changed.notify_all();
                            if (size < capacity)
                                return;  // the end of the file
                        }
                    });
                    background_ = std::move(background);
                } catch (const std::exception&) {
                    // No thread: the next chunk is read when it is needed.
                }
            }
            if (end_ < kPaymentRecordSize)
                return nullptr;
        }
    }
    const char* record = buffer_.get() + pos_;
    pos_ += kPaymentRecordSize;
    return record;
}

bool PaymentFileReader::NextBytes(std::string& bytes) {
    const char* record = nextRecord();
    if (record == nullptr)
        return false;
    bytes.assign(record, kPaymentRecordSize);
    return true;
}

bool PaymentFileReader::Next(PaymentRecord& record) {
    const char* bytes = nextRecord();
    if (bytes == nullptr)
        return false;
    PaymentRecord::DeserializeInto(std::string_view(bytes, kPaymentRecordSize), record);
    return true;
}

void PaymentFileReader::Close() {
    if (background_) {
        {
            std::lock_guard<std::mutex> lock(background_->mutex);
            background_->stop = true;
        }
        background_->changed.notify_all();
        background_->thread.join();
        background_.reset();
    }
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace ymo::converter
