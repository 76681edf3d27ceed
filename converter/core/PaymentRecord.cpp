#include "converter/core/PaymentRecord.h"

#include <cstring>

#include "converter/core/AnsiText.h"
#include "converter/core/RecordBytes.h"

namespace ymo::converter {

namespace {

// One walk over the layout serves both directions, so reading and writing can
// never disagree about an offset.
class RecordWriter {
  public:
    explicit RecordWriter(std::string& bytes) : b_(bytes) {}
    void text(size_t off, size_t maxLen, const std::string& field) {
        setShortString(b_, off, maxLen, field);
    }
    template <typename T>
    void number(size_t off, const T& field) {
        setLE<T>(b_, off, field);
    }
    void byte(size_t off, const uint8_t& field) { setByte(b_, off, field); }

  private:
    std::string& b_;
};

class RecordReader {
  public:
    explicit RecordReader(std::string_view bytes) : b_(bytes) {}
    void text(size_t off, size_t maxLen, std::string& field) {
        field = getShortString(b_, off, maxLen);
    }
    template <typename T>
    void number(size_t off, T& field) {
        field = getLE<T>(b_, off);
    }
    void byte(size_t off, uint8_t& field) { field = getByte(b_, off); }

  private:
    std::string_view b_;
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
    // document part, the block part and the result.
    PaymentRecord cleared;
    cleared.Kind = Kind;
    cleared.DocTxCount = DocTxCount;
    cleared.DocCtrlSum = DocCtrlSum;
    cleared.MsgId = std::move(MsgId);
    cleared.InitgPtyName = std::move(InitgPtyName);
    cleared.InitgPtyId = std::move(InitgPtyId);
    cleared.IdPrefix = std::move(IdPrefix);
    cleared.PmtInfId = std::move(PmtInfId);
    cleared.BlockTxCount = BlockTxCount;
    cleared.BlockCtrlSum = BlockCtrlSum;
    cleared.SeqTp = std::move(SeqTp);
    cleared.CtgyPurp = std::move(CtgyPurp);
    cleared.ReqdDate = ReqdDate;
    cleared.OrderingName = std::move(OrderingName);
    cleared.OrderingId = std::move(OrderingId);
    cleared.OrderingAddress = std::move(OrderingAddress);
    cleared.OrderingIban = std::move(OrderingIban);
    cleared.OrderingBic = std::move(OrderingBic);
    cleared.LocalInstrument = LocalInstrument;
    cleared.UltimateName = std::move(UltimateName);
    cleared.CreditorId = std::move(CreditorId);
    cleared.OrderingBankCode = std::move(OrderingBankCode);
    cleared.OrderingAccount = std::move(OrderingAccount);
    cleared.OrderingBicMissing = OrderingBicMissing;
    cleared.Urgent = Urgent;
    cleared.SeqNo = SeqNo;
    cleared.ResultCode = ResultCode;
    *this = std::move(cleared);
}

std::string PaymentRecord::Serialize() const {
    std::string bytes(kPaymentRecordSize, '\0');
    RecordWriter io(bytes);
    walk(io, *this);
    return bytes;
}

void PaymentRecord::SerializeTo(char* out) const {
    std::string bytes = Serialize();
    std::memcpy(out, bytes.data(), kPaymentRecordSize);
}

PaymentRecord PaymentRecord::Deserialize(std::string_view bytes) {
    std::string padded(bytes.substr(0, kPaymentRecordSize));
    padded.resize(kPaymentRecordSize, '\0');
    PaymentRecord r;
    RecordReader io(padded);
    walk(io, r);
    return r;
}

void SerializePartyId(const PartyId& id, char* out) {
    std::string bytes(kPartyIdSize, '\0');
    RecordWriter io(bytes);
    walkParty(io, 0, id);
    std::memcpy(out, bytes.data(), kPartyIdSize);
}

PartyId DeserializePartyId(std::string_view bytes) {
    std::string padded(bytes.substr(0, kPartyIdSize));
    padded.resize(kPartyIdSize, '\0');
    PartyId p;
    RecordReader io(padded);
    walkParty(io, 0, p);
    return p;
}

PaymentFields ToPaymentFields(const PaymentRecord& r) {
    PaymentFields f;
    f.kind = r.Kind;
    f.resultCode = r.ResultCode;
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
    return f;
}

// ------------------------------------------------------------------ files

PaymentFileWriter::~PaymentFileWriter() {
    Close();
}

bool PaymentFileWriter::Create(const std::filesystem::path& path) {
    Close();
    failed_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    buffer();
    return file_ != nullptr;
}

// Records are 3760 bytes: with the standard buffer nearly every record would
// cost a system call of its own.
void PaymentFileWriter::buffer() {
    buffer_ = GiveStreamBuffer(file_, 1 << 20);
}

bool PaymentFileWriter::OpenForAppend(const std::filesystem::path& path) {
    Close();
    failed_ = false;
    file_ = std::fopen(path.c_str(), "ab");
    buffer();
    return file_ != nullptr;
}

bool PaymentFileWriter::Append(const PaymentRecord& record) {
    if (file_ == nullptr)
        return false;
    std::string bytes = record.Serialize();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool PaymentFileWriter::Close() {
    if (file_ != nullptr) {
        if (std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
    }
    return !failed_;
}

PaymentFileReader::~PaymentFileReader() {
    Close();
}

bool PaymentFileReader::Open(const std::filesystem::path& path, size_t bufferSize) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    buffer_ = GiveStreamBuffer(file_, bufferSize);
    return file_ != nullptr;
}

bool PaymentFileReader::NextBytes(std::string& bytes) {
    if (file_ == nullptr)
        return false;
    bytes.resize(kPaymentRecordSize);
    return std::fread(bytes.data(), 1, kPaymentRecordSize, file_) == kPaymentRecordSize;
}

bool PaymentFileReader::Next(PaymentRecord& record) {
    std::string bytes;
    if (!NextBytes(bytes))
        return false;
    record = PaymentRecord::Deserialize(bytes);
    return true;
}

void PaymentFileReader::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace ymo::converter
