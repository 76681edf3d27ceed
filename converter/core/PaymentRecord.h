#pragma once
// The converter's payment record: one payment of a SEPA job as it lies in the
// temporary payment files ("xml.tmp", "azvtemp.tmp"), 3760 bytes, little-endian,
// texts as counted ANSI strings (length byte, then the characters, rest zero).
// In memory it is a plain struct; Serialize and Deserialize map it to the fixed
// layout field by field, so the file format does not depend on the compiler's
// struct layout. Texts longer than their field are cut silently on writing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "converter/core/PaymentFields.h"

namespace ymo::converter {

inline constexpr size_t kPaymentRecordSize = 3760;
inline constexpr size_t kPartyIdSize = 205;
// The three parts of the record: document (group header), block (payment
// information) and transaction.
inline constexpr size_t kDocumentPartSize = 1048;
inline constexpr size_t kBlockPartOffset = 1048;
inline constexpr size_t kBlockPartSize = 912;
inline constexpr size_t kTransactionPartOffset = 1960;
inline constexpr size_t kTransactionPartSize = 1547;

inline constexpr uint8_t kKindCreditTransfer = 1;
inline constexpr uint8_t kKindDirectDebit = 2;

// Identification of a party: an organisation (OrgId) or a private person (PrvtId).
struct PartyId {
    uint8_t IsOrganisation = 0;
    std::string BicOrBei;           // 11
    std::string OthrId;             // 35
    std::string SchemeProprietary;  // 35
    std::string Issuer;             // 35
    std::string SchemeCode;         // 4
    int32_t BirthDate = 0;          // day number
    std::string ProvinceOfBirth;    // 35
    std::string CityOfBirth;        // 35
    std::string CountryOfBirth;     // 2

    bool operator==(const PartyId&) const = default;
};

// Postal address carried for the jobs and protocols, never written into a document.
struct PostalAddress {
    std::string Line1;    // 70
    std::string Line2;    // 70
    std::string Country;  // 2

    bool operator==(const PostalAddress&) const = default;
};

struct PaymentRecord {
    // ---- document part: feeds the group header ----
    uint8_t Kind = 0;          // 1 credit transfer, 2 direct debit
    int64_t DocTxCount = 0;    // set in memory when the document is finished
    int64_t DocCtrlSum = 0;    // cents
    std::string MsgId;         // 35
    std::string InitgPtyName;  // 70
    PartyId InitgPtyId;
    std::string IdPrefix;  // 10

    // ---- block part: feeds the payment information ----
    // The ordering party is the debtor of a credit transfer, the creditor of a debit.
    std::string PmtInfId;      // 35
    int64_t BlockTxCount = 0;  // set in memory when a block is closed
    int64_t BlockCtrlSum = 0;  // cents
    std::string SeqTp;         // 4: FRST, OOFF, FNAL, RCUR
    std::string CtgyPurp;      // 4
    int32_t ReqdDate = 0;      // day number: execution or collection date
    std::string OrderingName;  // 70
    PartyId OrderingId;
    PostalAddress OrderingAddress;
    std::string OrderingIban;        // 35
    std::string OrderingBic;         // 15
    uint8_t LocalInstrument = 0;     // 1 B2B, 2 COR1, else CORE
    std::string UltimateName;        // 70
    std::string CreditorId;          // 35
    std::string OrderingBankCode;    // 8
    std::string OrderingAccount;     // 11
    uint8_t OrderingBicMissing = 0;  // 1: the ordering party has no BIC
    uint8_t Urgent = 0;              // 1: urgent credit transfer
    int32_t SeqNo = 0;               // running number of the job's payments

    // ---- transaction part ----
    // The counterparty is the creditor of a credit transfer, the debtor of a debit.
    std::string CounterName;  // 70
    PartyId CounterId;
    PostalAddress CounterAddress;
    std::string CounterIban;          // 35
    std::string CounterBic;           // 11
    std::string InstrId;              // 35
    std::string EndToEndId;           // 35
    std::string Currency;             // 3
    int64_t Amount = 0;               // cents
    std::string RemittanceText;       // 140
    std::string RemittanceLine1;      // 70
    std::string RemittanceLine2;      // 70
    std::string PurposeCode;          // 4
    std::string UltimateCounterName;  // 70
    uint8_t StructuredRef = 0;        // 1: creditor reference instead of the text
    std::string CreditorRef;          // 25
    std::string MandateId;            // 35
    int32_t MandateDate = 0;          // day number of the signature
    std::string CounterBankCode;      // 8
    std::string CounterAccount;       // 11
    uint8_t CounterBicMissing = 0;    // 1: the counterparty has no BIC
    std::string OrgnlMandateId;       // 35
    std::string OrgnlCreditorName;    // 70
    std::string OrgnlCreditorId;      // 35
    std::string OrgnlDebtorIban;      // 35
    uint8_t OrgnlDebtorAgentSmnda = 0;

    // ---- result ----
    int64_t ResultCode = 0;  // 0 converted, 1 or 2 converted with a note, < 0 error

    bool operator==(const PaymentRecord&) const = default;

    // The jobs clear these before each payment.
    void ClearBlockPart();
    void ClearTransactionPart();

    // The 3760 bytes of the record.
    std::string Serialize() const;
    void SerializeTo(char* out) const;  // out: kPaymentRecordSize bytes
    // Reads a record; a shorter input reads as if padded with zeros.
    static PaymentRecord Deserialize(std::string_view bytes);
    // The same into an existing record, every field overwritten; the record's
    // texts keep their storage (for loops over many records).
    static void DeserializeInto(std::string_view bytes, PaymentRecord& record);
    // Only the kind and the block part into an existing record (what the sort
    // key is made of); the other fields stay as they are.
    static void DeserializeBlockPart(std::string_view bytes, PaymentRecord& record);
};

// PartyId to and from its 205 bytes.
void SerializePartyId(const PartyId& id, char* out);
PartyId DeserializePartyId(std::string_view bytes);

// The fields the protocols and the accompanying note print.
PaymentFields ToPaymentFields(const PaymentRecord& record);
// The same into fields of the caller's, every one overwritten.
void ToPaymentFields(const PaymentRecord& record, PaymentFields& fields);

// A temporary payment file, written one record after the other.
class PaymentFileWriter {
  public:
    PaymentFileWriter();
    ~PaymentFileWriter();
    PaymentFileWriter(const PaymentFileWriter&) = delete;
    PaymentFileWriter& operator=(const PaymentFileWriter&) = delete;

    // Creates (overwrites) the file; false when it cannot be created.
    bool Create(const std::filesystem::path& path);
    // Opens an existing file for appending; false when it cannot be opened.
    bool OpenForAppend(const std::filesystem::path& path);
    bool IsOpen() const { return fd_ >= 0; }
    bool Append(const PaymentRecord& record);
    // False when a write or the close failed since the file was opened.
    bool Close();

  private:
    static constexpr size_t kBufferedRecords = 256;
    // The thread that writes full buffers while the next one fills.
    struct Background;
    void buffer();
    // Hands the full buffer to the background thread (started with the first
    // one), or writes it here when no thread can be had.
    bool handOver();
    // Waits for the background thread to end; a write it failed counts.
    void stopBackground();
    static bool writeAll(int fd, const char* data, size_t size);
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;  // records in the buffer
    bool failed_ = false;
    std::unique_ptr<Background> background_;
};

// Reads a payment file record by record; an incomplete last record is ignored.
class PaymentFileReader {
  public:
    PaymentFileReader();
    ~PaymentFileReader();
    PaymentFileReader(const PaymentFileReader&) = delete;
    PaymentFileReader& operator=(const PaymentFileReader&) = delete;

    // `bufferSize`: many readers open at once (the runs of a sort) take a smaller one.
    bool Open(const std::filesystem::path& path, size_t bufferSize = 1 << 20);
    bool IsOpen() const { return file_ != nullptr; }
    // The next complete record; false at the end of the file or on a read error.
    bool Next(PaymentRecord& record);
    // The next record's raw bytes (kPaymentRecordSize).
    bool NextBytes(std::string& bytes);
    void Close();

  private:
    // The thread that reads the next chunk while the records of this one are
    // taken.
    struct Background;
    // The next complete record in the chunk, read on when needed; nullptr at the end.
    const char* nextRecord();
    // Reads into the buffer until it is full or the file ends; the bytes read.
    static size_t readFull(std::FILE* file, char* data, size_t capacity);
    // The next chunk from the background thread; false when none came.
    bool takeChunk();
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0, pos_ = 0, end_ = 0;
    bool ended_ = false;  // the file has nothing more to read
    std::unique_ptr<Background> background_;
};

}  // namespace ymo::converter
