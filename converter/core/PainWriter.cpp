/*
 * Builds a SEPA payment message as a pugixml tree, credit transfers (kind 1, pain.001) or direct
 * debits (kind 2, pain.008), and saves it. BeginSepaDocument makes the tree, the message element,
 * the group header and a payment block; WriteSepaTransaction then appends payments to that block,
 * UpdateDocumentTotals replaces the placeholder totals, and SaveXmlFile writes the result. The
 * steps share the tree, the settings and the creditor identifier remembered from the last block,
 * so a block has to be written before its transactions. Helpers report a failed node by throwing;
 * the member functions that build the tree catch it and return false or an empty node.
 */
#include "converter/core/PainWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/SepaIdentifiers.h"

namespace ymo::converter {

namespace {

// Written where a party name is blank and, from version 3 on, as the agent's identification when
// its BIC is missing.
constexpr const char* kNotProvided = "NOTPROVIDED";

// An element that could not be made; caught by the routine that was called.
struct XmlFailure {};

// ANSI record text to the UTF-8 of the document. Control characters and the
// bytes Windows-1252 leaves undefined have no place in an XML text.
std::string xmlText(std::string_view ansiText) {
    std::string clean;
    clean.reserve(ansiText.size());
    for (char ch : ansiText) {
        // Without the cast a byte such as 0xE4 would be negative where char is signed, pass the
        // test for being below 0x20 and be dropped. Unwanted bytes are left out, not replaced by a
        // blank: "A", tab, "B" becomes "AB".
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            continue;
        clean += ch;
    }
    return utf8(clean);
}

// Always appends a new child.
pugi::xml_node add(pugi::xml_node parent, const char* name) {
    // pugixml gives an empty node when the parent is empty or memory runs out, so this one test
    // covers both and nested calls need no checks of their own.
    pugi::xml_node n = parent.append_child(name);
    if (!n)
        throw XmlFailure{};
    return n;
}
pugi::xml_node add(pugi::xml_node parent, const std::string& name) {
    return add(parent, name.c_str());
}

// The child of that name, appended when there is none yet.
pugi::xml_node child(pugi::xml_node parent, const char* name) {
    // Finds the first child of that name, so a second call returns the same element. Elements that
    // may repeat, such as payment blocks and transactions, have to go through add instead.
    pugi::xml_node n = parent.child(name);
    return n ? n : add(parent, name);
}

// Printable ASCII is the same in ANSI and UTF-8 and needs no clean-up: most
// texts of a document go in as they are.
bool plainAscii(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // DEL (0x7F) is ASCII but is refused here, so that text takes the path through xmlText,
        // which removes it.
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// The plain path hands over the length because a view need not end in a zero byte. The converted
// string is a temporary, which is enough because pugixml copies the text during the call.
void setText(pugi::xml_node node, std::string_view ansiText) {
    bool ok = plainAscii(ansiText) ? node.text().set(ansiText.data(), ansiText.size())
                                   : node.text().set(xmlText(ansiText).c_str());
    if (!ok)
        throw XmlFailure{};
}

// Writes a child with a text: found or appended, then its text set. An empty
// text still makes the element.
pugi::xml_node childText(pugi::xml_node parent, const char* name, std::string_view ansiText) {
    pugi::xml_node n = child(parent, name);
    setText(n, ansiText);
    return n;
}

// Overwrites an attribute that is already there, so calling it twice does not produce a duplicate,
// which would make the XML ill-formed.
void setAttribute(pugi::xml_node node, const char* name, std::string_view ansiText) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    if (!a)
        throw XmlFailure{};
    bool ok = plainAscii(ansiText) ? a.set_value(ansiText.data(), ansiText.size())
                                   : a.set_value(xmlText(ansiText).c_str());
    if (!ok)
        throw XmlFailure{};
}

// TrimText without the copy.
std::string_view trimView(std::string_view s) {
    return TrimTextView(s);
}

// A text that trimming reduces to nothing counts as empty, so a field of blanks produces no
// optional element.
bool nonEmpty(std::string_view s) {
    return !trimView(s).empty();
}

// Writes through a FILE, turning every line end into CR LF. The document's text
// is taken in pieces of a megabyte; a thread of the writer's turns each into
// CR LF lines and writes it while the next piece is being made.
class CrLfFileWriter : public pugi::xml_writer {
  public:
    // The thread is started in the body, after the members are initialised, because run() uses the
    // mutex and the condition variable at once, and both are declared after thread_. The line
    // buffer holds twice a piece since a text of nothing but line feeds doubles in length.
    explicit CrLfFileWriter(std::FILE* f) : file_(f) {
        filling_.reserve(kPieceSize + (64 << 10));
        handed_.reserve(kPieceSize + (64 << 10));
        lines_.reserve(2 * kPieceSize + (128 << 10));
        thread_ = std::thread([this] { run(); });
    }
    // Hands over the rest and waits before asking the thread to stop. The result of flush is lost
    // here, so a caller who needs it calls flush first. The file has to stay open until this has
    // joined the thread.
    ~CrLfFileWriter() override {
        flush();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // The piece size is a threshold, not a maximum: a chunk is appended whole and the piece goes
    // out once it has reached a megabyte.
    void write(const void* data, size_t size) override {
        filling_.append(static_cast<const char*>(data), size);
        if (filling_.size() >= kPieceSize)
            handOver();
    }
    // Writes what was taken and waits until it is in the file; false once a
    // write failed.
    bool flush() {
        if (!filling_.empty())
            handOver();
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting for busy_ to clear makes failed_ cover the piece just handed over, not only the
        // earlier ones.
        changed_.wait(lock, [this] { return !busy_; });
        return !failed_;
    }

  private:
    static constexpr size_t kPieceSize = 1 << 20;

    // Waits for the previous piece to be finished, so at most two pieces are held and a slow disk
    // slows down the producer. The swap passes the text on without copying it and gives back the
    // other buffer with its capacity.
    void handOver() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        filling_.swap(handed_);
        filling_.clear();
        busy_ = true;
        changed_.notify_all();
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || busy_; });
            // A waiting piece is tested for before the stop request, so text already handed over
            // is still written when both are set.
            if (busy_) {
                // The piece is written without the lock. That works because busy_ stays true
                // meanwhile, and handOver does not touch handed_ until it is false again.
                lock.unlock();
                bool ok = writeLines(handed_);
                lock.lock();
                failed_ = failed_ || !ok;
                busy_ = false;
                changed_.notify_all();
            } else if (stop_) {
                return;
            }
        }
    }
    // Replaces each line feed by CR LF: "a\nb" becomes "a", CR LF, "b". A piece that ends in the
    // middle of a line gets no line end, so the next piece continues that line and the cut leaves
    // no trace in the file.
    bool writeLines(const std::string& text) {
        lines_.clear();
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* stop = nl != nullptr ? nl : end;
            lines_.append(p, stop);
            if (nl != nullptr)
                lines_.append("\r\n", 2);
            p = nl != nullptr ? nl + 1 : end;
        }
        // A short count from fwrite is a failure. The sync object is told of the bytes before ok
        // is looked at, so that call is made after a failed write too.
        bool ok =
            lines_.empty() || std::fwrite(lines_.data(), 1, lines_.size(), file_) == lines_.size();
        // The document is synced before it is renamed into place.
        return sync_.written(file_, lines_.size()) && ok;
    }

    // Not owned: the caller opens it and closes it after the writer is gone.
    std::FILE* file_;
    BackgroundSync sync_;  // joined before the file is closed
    std::string filling_;  // what the document gives, on this side
    std::string handed_;   // the piece the thread works on
    std::string lines_;    // the thread's: the piece with CR LF line ends
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;  // under the mutex: a piece waits or is being written
    // Under the mutex: set once, by the destructor.
    bool stop_ = false;
    // Under the mutex: stays true after the first failed piece, whatever later pieces do.
    bool failed_ = false;
};

}  // namespace

// ------------------------------------------------------------------ tables

bool SepaNamespace(int kind, int landId, int versionId, std::string& xmlns,
                   std::string& schemaFile) {
    // The key is kind, land and version together. Land 0 ends at version 3; for land 1, versions 1
    // to 3 are the Austrian schemas and version 4 is the plain ISO one.
    struct Entry {
        int kind, land, version;
        const char* ns;
        const char* file;
    };
    static const Entry table[] = {
        {1, 0, 1, "urn:swift:xsd:$pain.001.002.02", "pain.001.002.02.xsd"},
        {1, 0, 2, "urn:iso:std:iso:20022:tech:xsd:pain.001.002.03", "pain.001.002.03.xsd"},
        {1, 0, 3, "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03", "pain.001.003.03.xsd"},
        {1, 1, 1, "APC:STUZZA:payments:ISO:pain:001:001:02:austrian:002",
         "ISO.pain.001.001.02.austrian.002a.xsd"},
        {1, 1, 2, "ISO:pain.001.001.03:APC:STUZZA:payments:002",
         "ISO.pain.001.001.03.austrian.002.xsd"},
        {1, 1, 3, "ISO:pain.001.001.03:APC:STUZZA:payments:003",
         "ISO.pain.001.001.03.austrian.003.xsd"},
        {1, 1, 4, "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03", "pain.001.001.03.xsd"},
        {2, 0, 1, "urn:swift:xsd:$pain.008.002.01", "pain.008.002.01.xsd"},
        {2, 0, 2, "urn:iso:std:iso:20022:tech:xsd:pain.008.002.02", "pain.008.002.02.xsd"},
        {2, 0, 3, "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", "pain.008.003.02.xsd"},
        {2, 1, 1, "APC:STUZZA:payments:ISO:pain:008:001:01:austrian:002",
         "ISO.pain.008.001.01.austrian.002a.xsd"},
        {2, 1, 2, "ISO:pain.008.001.02:APC:STUZZA:payments:002",
         "ISO.pain.008.001.02.austrian.002.xsd"},
        {2, 1, 3, "ISO:pain.008.001.02:APC:STUZZA:payments:003",
         "ISO.pain.008.001.02.austrian.003.xsd"},
        {2, 1, 4, "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02", "pain.008.001.02.xsd"},
    };
    for (const Entry& e : table) {
        if (e.kind == kind && e.land == landId && e.version == versionId) {
            xmlns = e.ns;
            schemaFile = e.file;
            return true;
        }
    }
    // Without a match both output strings keep what they held.
    return false;
}

namespace {

// The element name of a role as a literal; empty when unknown.
const char* tagName(int kind, int role) {
    // The position in both lists is the role less one. Roles 2 to 4 are the ordering party with
    // its account and bank, 6 to 8 the counterparty, 10 and 11 the ultimate parties. The two lists
    // mirror each other because the orderer pays in a transfer and collects in a debit: role 2 is
    // "Dbtr" for kind 1 and "Cdtr" for kind 2. Role 9 is not an element name but the text of
    // PmtMtd.
    static const char* const transfer[] = {"ReqdExctnDt", "Dbtr",      "DbtrAcct", "DbtrAgt",
                                           "CdtTrfTxInf", "CdtrAgt",   "Cdtr",     "CdtrAcct",
                                           "TRF",         "UltmtDbtr", "UltmtCdtr"};
    static const char* const debit[] = {"ReqdColltnDt", "Cdtr",      "CdtrAcct", "CdtrAgt",
                                        "DrctDbtTxInf", "DbtrAgt",   "Dbtr",     "DbtrAcct",
                                        "DD",           "UltmtCdtr", "UltmtDbtr"};
    // Keeps role - 1 inside the eleven entries.
    if (role < 1 || role > 11)
        return "";
    if (kind == 1)
        return transfer[role - 1];
    if (kind == 2)
        return debit[role - 1];
    return "";
}

}  // namespace

std::string SepaTagName(int kind, int role) {
    return tagName(kind, role);
}

// XML decimals need a point and no padding, so the formatted text is trimmed and its comma
// replaced: "1234,56" becomes "1234.56".
std::string SepaAmountText(int64_t cents, int width) {
    std::string text = TrimText(FormatCents(width, 0, cents));
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// Fills only elements that already exist and adds none. A version 1 payment block has neither, so
// it passes through unchanged, as does an empty node.
void SetNbOfTxsCtrlSum(pugi::xml_node element, int64_t sum, int64_t count) {
    if (pugi::xml_node n = element.child("NbOfTxs"))
        n.text().set(std::to_string(count).c_str());
    if (pugi::xml_node s = element.child("CtrlSum"))
        s.text().set(SepaAmountText(sum, 30).c_str());
}

// ------------------------------------------------------------------ writer

PainWriter::PainWriter(PainWriterSettings settings) : settings_(std::move(settings)) {
    // Land 0 has no version 4 in the namespace table; without this step CreateSepaRoot would find
    // no entry and fail.
    if (settings_.landId == 0 && settings_.versionId == 4)
        settings_.versionId = 3;
    // Cut after the conversion, so that the limit of 35 applies to the converted text. The body
    // has to read settings_, since the parameter has been moved from.
    settings_.initiatingPartyId = ToSepaText(settings_.initiatingPartyId).substr(0, 35);
    settings_.schemeProprietary = ToSepaText(settings_.schemeProprietary).substr(0, 35);
    settings_.issuer = ToSepaText(settings_.issuer).substr(0, 35);
}

PainWriter::~PainWriter() = default;

bool PainWriter::BeginSepaDocument(PaymentRecord& record, pugi::xml_node& paymentInfo) {
    // Cleared first because the next step discards the previous tree. After a failure the caller
    // then holds an empty node and not a handle into freed memory.
    paymentInfo = pugi::xml_node();
    if (!CreateXmlDocument())
        return false;
    message_ = CreateSepaRoot(record.Kind);
    if (!message_)
        return false;
    if (!WriteSepaGroupHeader(message_, record, record.Kind))
        return false;
    paymentInfo = WriteSepaPaymentInfo(message_, record, record.Kind);
    return static_cast<bool>(paymentInfo);
}

bool PainWriter::CreateXmlDocument() {
    try {
        // Replacing the document frees the old tree and invalidates the node handles taken from
        // it, which is why message_ is reset right after.
        doc_ = std::make_unique<pugi::xml_document>();
        message_ = pugi::xml_node();
        pugi::xml_node decl = doc_->append_child(pugi::node_declaration);
        if (!decl)
            throw XmlFailure{};
        decl.append_attribute("version").set_value("1.0");
        decl.append_attribute("encoding").set_value("UTF-8");
        add(*doc_, "Document");
        return true;
    } catch (...) {
        // With no document left, CreateSepaRoot and SaveXmlFile refuse to work.
        doc_.reset();
        return false;
    }
}

// Returns the message element below Document, the one that takes the group header and the payment
// blocks. An unknown kind, or a land and version without a table entry, gives an empty node before
// anything is changed.
pugi::xml_node PainWriter::CreateSepaRoot(int kind) {
    if (!doc_ || (kind != 1 && kind != 2))
        return {};
    std::string ns, file;
    if (!SepaNamespace(kind, settings_.landId, settings_.versionId, ns, file))
        return {};
    try {
        pugi::xml_node root = doc_->child("Document");
        if (!root)
            throw XmlFailure{};
        setAttribute(root, "xmlns", ns);
        if (settings_.fullNameSpace) {
            setAttribute(root, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
            // schemaLocation is a pair: the namespace, a blank, then the schema file that
            // describes it.
            setAttribute(root, "xsi:schemaLocation", ns + " " + file);
        }
        const char* name;
        // The version 1 schemas name this element after the message itself; later ones use a
        // descriptive name.
        if (settings_.versionId == 1)
            name = kind == 1 ? "pain.001.001.02" : "pain.008.001.01";
        else
            name = kind == 1 ? "CstmrCdtTrfInitn" : "CstmrDrctDbtInitn";
        return add(root, name);
    } catch (...) {
        return {};
    }
}

bool PainWriter::WriteSepaGroupHeader(pugi::xml_node message, PaymentRecord& record, int kind) {
    (void)kind;
    try {
        // An identification in the settings takes precedence over the one in the record and is
        // always written as an organisation. The record is changed, so the caller sees the new
        // values afterwards.
        if (!settings_.initiatingPartyId.empty()) {
            record.InitgPtyId.OthrId = settings_.initiatingPartyId;
            record.InitgPtyId.SchemeProprietary = settings_.schemeProprietary;
            record.InitgPtyId.Issuer = settings_.issuer;
            record.InitgPtyId.IsOrganisation = 1;
        }
        pugi::xml_node hdr = add(message, "GrpHdr");
        childText(hdr, "MsgId",
                  settings_.numericMsgId ? MakeNumericMsgId() : trimView(record.MsgId));
        childText(hdr, "CreDtTm", IsoDateTime());
        // Placeholders, since the totals are known only after the last transaction. They have to
        // be created here, in their place in the sequence, because SetNbOfTxsCtrlSum fills
        // existing elements only.
        childText(hdr, "NbOfTxs", "0");
        childText(hdr, "CtrlSum", "0.00");
        if (settings_.versionId == 1)
            childText(hdr, "Grpg", "MIXD");
        pugi::xml_node party = add(hdr, "InitgPty");
        // The substitute name is stored in the record as well, so it remains there for later use.
        if (!nonEmpty(record.InitgPtyName))
            record.InitgPtyName = kNotProvided;
        childText(party, "Nm", trimView(record.InitgPtyName));
        if (!WriteSepaPartyId(party, record.InitgPtyId))
            throw XmlFailure{};
        return true;
    } catch (...) {
        return false;
    }
}

pugi::xml_node PainWriter::WriteSepaPaymentInfo(pugi::xml_node message, PaymentRecord& record,
                                                int kind) {
    const int version = settings_.versionId;
    try {
        // Version 1 writes no ultimate party. Clearing the name makes the test further down skip
        // the element, and the caller's record loses it too.
        if (version < 2)
            record.UltimateName.clear();
        // Kept for WriteSepaTransaction: in version 1 the creditor identifier belongs to the
        // single debit and not to the block.
        creditorCopy_ = trimView(record.CreditorId);

        // Appended, so a further call starts another block beside the first.
        pugi::xml_node pmt = add(message, "PmtInf");
        childText(pmt, "PmtInfId", record.PmtInfId);
        childText(pmt, "PmtMtd", tagName(kind, 9));
        // Version 1 blocks carry no totals of their own; from version 2 on these are placeholders
        // like those of the group header.
        if (version >= 2) {
            childText(pmt, "NbOfTxs", "0");
            childText(pmt, "CtrlSum", "0");
        }

        pugi::xml_node tp = add(pmt, "PmtTpInf");
        std::string service = "SEPA";
        // Urgency counts only for transfers from version 3 on. An urgent transfer gets "SDVA" for
        // land 1 and "URGP" otherwise; an urgent debit, or a transfer in version 2, stays "SEPA".
        if (record.Urgent != 0 && kind == 1 && version >= 3)
            service = settings_.landId == 1 ? "SDVA" : "URGP";
        childText(child(tp, "SvcLvl"), "Cd", service);
        bool category = nonEmpty(record.CtgyPurp);
        if (kind == 2) {
            const char* instrument = "CORE";
            // Value 2 gives "COR1" only from version 3 on; in version 2 the same record is written
            // as "CORE".
            if (record.LocalInstrument == 1)
                instrument = "B2B";
            else if (record.LocalInstrument == 2 && version >= 3)
                instrument = "COR1";
            childText(child(tp, "LclInstrm"), "Cd", instrument);
            if (nonEmpty(record.SeqTp))
                childText(tp, "SeqTp", trimView(record.SeqTp));
        }
        // The schemas put the category purpose after the sequence type.
        if (category)
            childText(child(tp, "CtgyPurp"), "Cd", record.CtgyPurp);

        childText(pmt, tagName(kind, 1), IsoDate(record.ReqdDate));

        if (!nonEmpty(record.OrderingName))
            record.OrderingName = kNotProvided;
        pugi::xml_node party = add(pmt, tagName(kind, 2));
        childText(party, "Nm", trimView(record.OrderingName));
        if (!WriteSepaPartyId(party, record.OrderingId))
            throw XmlFailure{};

        childText(child(add(pmt, tagName(kind, 3)), "Id"), "IBAN", trimView(record.OrderingIban));

        pugi::xml_node fin = add(add(pmt, tagName(kind, 4)), "FinInstnId");
        // OrderingBicMissing decides, not whether the BIC text is empty. From version 3 on a
        // missing BIC is stated as NOTPROVIDED below Othr.
        if (record.OrderingBicMissing == 0)
            childText(fin, "BIC", trimView(record.OrderingBic));
        else if (version >= 3)
            childText(child(fin, "Othr"), "Id", kNotProvided);

        if (nonEmpty(record.UltimateName))
            childText(add(pmt, tagName(kind, 10)), "Nm", trimView(record.UltimateName));

        childText(pmt, "ChrgBr", "SLEV");

        // From version 2 on the creditor identifier is given once for the block; version 1 repeats
        // it in each debit.
        if (kind == 2 && version >= 2) {
            pugi::xml_node othr =
                child(child(child(add(pmt, "CdtrSchmeId"), "Id"), "PrvtId"), "Othr");
            childText(othr, "Id", trimView(record.CreditorId));
            childText(child(othr, "SchmeNm"), "Prtry", "SEPA");
        }
        // The handle that WriteSepaTransaction expects as its parent.
        return pmt;
    } catch (...) {
        return {};
    }
}

// Appends one payment to a block made by WriteSepaPaymentInfo. The elements are added in schema
// order, so moving a step makes the document invalid even though its content is the same. Totals
// are not touched here.
bool PainWriter::WriteSepaTransaction(pugi::xml_node paymentInfo, PaymentRecord& record, int kind) {
    const int version = settings_.versionId;
    try {
        if (version < 2)
            record.UltimateCounterName.clear();

        pugi::xml_node tx = add(paymentInfo, tagName(kind, 5));
        pugi::xml_node pmtId = add(tx, "PmtId");
        if (nonEmpty(record.InstrId))
            childText(pmtId, "InstrId", trimView(record.InstrId));
        if (nonEmpty(record.EndToEndId))
            childText(pmtId, "EndToEndId", trimView(record.EndToEndId));

        std::string amount = SepaAmountText(record.Amount, 15);
        // The two messages nest the amount differently: a transfer has InstdAmt inside Amt, a
        // debit has it directly below the transaction, followed by the mandate data.
        if (kind == 1) {
            pugi::xml_node a = childText(child(tx, "Amt"), "InstdAmt", amount);
            setAttribute(a, "Ccy", record.Currency);
        } else {
            pugi::xml_node a = childText(tx, "InstdAmt", amount);
            setAttribute(a, "Ccy", record.Currency);
            pugi::xml_node ddt = add(tx, "DrctDbtTx");
            pugi::xml_node mandate = add(ddt, "MndtRltdInf");
            childText(mandate, "MndtId", trimView(record.MandateId));
            childText(mandate, "DtOfSgntr", IsoDate(record.MandateDate));
            if (!WriteSepaAmendment(mandate, record))
                throw XmlFailure{};
            // The identifier comes from the block's record, not from this transaction's, so it is
            // the same for the debits of one block.
            if (version == 1) {
                pugi::xml_node othr =
                    child(child(child(add(ddt, "CdtrSchmeId"), "Id"), "PrvtId"), "OthrId");
                childText(othr, "Id", creditorCopy_);
                childText(othr, "IdTp", "SEPA");
            }
        }

        bool bicMissing = record.CounterBicMissing != 0;
        // A transfer without a BIC leaves out the bank element from version 3 on, while a debit
        // keeps it and states NOTPROVIDED. With kind 1, a missing BIC and version 3 both sides of
        // the condition are false, so nothing is written.
        if (kind == 2 || !(bicMissing && version >= 3)) {
            pugi::xml_node fin = add(add(tx, tagName(kind, 6)), "FinInstnId");
            if (!bicMissing)
                childText(fin, "BIC", trimView(record.CounterBic));
            else if (version >= 3)
                childText(child(fin, "Othr"), "Id", kNotProvided);
        }

        if (!nonEmpty(record.CounterName))
            record.CounterName = kNotProvided;
        pugi::xml_node party = add(tx, tagName(kind, 7));
        childText(party, "Nm", trimView(record.CounterName));
        if (!WriteSepaPartyId(party, record.CounterId))
            throw XmlFailure{};
        childText(child(add(tx, tagName(kind, 8)), "Id"), "IBAN", trimView(record.CounterIban));

        if (nonEmpty(record.UltimateCounterName))
            childText(add(tx, tagName(kind, 11)), "Nm", trimView(record.UltimateCounterName));

        std::string_view purpose = trimView(record.PurposeCode);
        // A purpose code has exactly four characters; one of another length is left out without an
        // error.
        if (purpose.size() == 4)
            childText(child(tx, "Purp"), "Cd", purpose);

        // A structured reference and free text exclude each other: when the reference is flagged,
        // RemittanceText is ignored even if it is filled.
        if (record.StructuredRef != 0) {
            pugi::xml_node ref = add(add(add(tx, "RmtInf"), "Strd"), "CdtrRefInf");
            childText(child(child(ref, "Tp"), "CdOrPrtry"), "Cd", "SCOR");
            childText(ref, "Ref", record.CreditorRef);
        } else if (nonEmpty(record.RemittanceText)) {
            childText(add(tx, "RmtInf"), "Ustrd", record.RemittanceText);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Adds the optional Id element of a party. Having nothing to write is a success: the party then
// has only its name, and false means a node could not be made.
bool PainWriter::WriteSepaPartyId(pugi::xml_node party, PartyId& id) {
    try {
        // Captures the identification by reference because it changes it: a valid scheme code
        // clears the proprietary scheme in the caller's record.
        auto writeOther = [&id](pugi::xml_node othr) {
            childText(othr, "Id", ToSepaText(id.OthrId));
            bool code = trimView(id.SchemeCode).size() == 4;
            if (nonEmpty(id.SchemeProprietary) || code) {
                pugi::xml_node scheme = add(othr, "SchmeNm");
                // Cd and Prtry are alternatives in the schema. The code wins, and clearing the
                // proprietary text keeps the next test from writing the second one.
                if (code) {
                    childText(scheme, "Cd", id.SchemeCode);
                    id.SchemeProprietary.clear();
                }
                if (nonEmpty(id.SchemeProprietary))
                    childText(scheme, "Prtry", ToSepaText(id.SchemeProprietary));
            }
            if (nonEmpty(id.Issuer))
                childText(othr, "Issr", ToSepaText(id.Issuer));
        };

        bool other = nonEmpty(id.OthrId);
        if (id.IsOrganisation == 1) {
            size_t bicLength = trimView(id.BicOrBei).size();
            // A BIC has 8 or 11 characters; another length is treated as no BIC.
            bool bic = bicLength == 8 || bicLength == 11;
            // Returns before Id is created, since an Id without content would not fit the schema.
            if (!bic && !other)
                return true;
            pugi::xml_node org = add(add(party, "Id"), "OrgId");
            // The other identification takes precedence over the BIC when both are filled.
            if (other)
                writeOther(add(org, "Othr"));
            else
                childText(org, "BICOrBEI", id.BicOrBei);
            return true;
        }
        // Date, city and country of birth are required together, the country as a two-letter code.
        // If one is absent the whole group is dropped; only the province is optional.
        bool birth = id.BirthDate != kEmptyDay && IsValidDay(id.BirthDate) &&
                     nonEmpty(id.CityOfBirth) && trimView(id.CountryOfBirth).size() == 2;
        if (other) {
            writeOther(add(add(add(party, "Id"), "PrvtId"), "Othr"));
        } else if (birth) {
            pugi::xml_node b = add(add(add(party, "Id"), "PrvtId"), "DtAndPlcOfBirth");
            childText(b, "BirthDt", IsoDate(id.BirthDate));
            if (nonEmpty(id.ProvinceOfBirth))
                childText(b, "PrvcOfBirth", ToSepaText(id.ProvinceOfBirth));
            childText(b, "CityOfBirth", ToSepaText(id.CityOfBirth));
            childText(b, "CtryOfBirth", ToSepaText(id.CountryOfBirth));
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Writes what changed in a mandate since it was last used. It runs after the signature date
// because the schema puts the amendment there.
bool PainWriter::WriteSepaAmendment(pugi::xml_node mandate, const PaymentRecord& r) {
    try {
        bool mandateId = nonEmpty(r.OrgnlMandateId);
        bool creditorName = nonEmpty(r.OrgnlCreditorName);
        bool creditorId = nonEmpty(r.OrgnlCreditorId);
        bool debtorIban = nonEmpty(r.OrgnlDebtorIban);
        bool smnda = r.OrgnlDebtorAgentSmnda != 0;
        // Without a change even the indicator is left out.
        if (!mandateId && !creditorName && !creditorId && !debtorIban && !smnda)
            return true;
        childText(mandate, "AmdmntInd", "true");
        pugi::xml_node details = add(mandate, "AmdmntInfDtls");
        if (mandateId)
            childText(details, "OrgnlMndtId", trimView(r.OrgnlMandateId));
        // Old name and old identifier share one element, so it is created when either is present
        // and holds only the parts that are filled.
        if (creditorName || creditorId) {
            pugi::xml_node scheme = add(details, "OrgnlCdtrSchmeId");
            if (creditorName)
                childText(scheme, "Nm", trimView(r.OrgnlCreditorName));
            if (creditorId) {
                // The first schema version names the identification like the creditor
                // identifier of its transactions.
                pugi::xml_node prvt = child(add(scheme, "Id"), "PrvtId");
                if (settings_.versionId == 1) {
                    pugi::xml_node othr = child(prvt, "OthrId");
                    childText(othr, "Id", trimView(r.OrgnlCreditorId));
                    childText(othr, "IdTp", "SEPA");
                } else {
                    pugi::xml_node othr = child(prvt, "Othr");
                    childText(othr, "Id", trimView(r.OrgnlCreditorId));
                    childText(child(othr, "SchmeNm"), "Prtry", "SEPA");
                }
            }
        }
        if (debtorIban)
            childText(child(add(details, "OrgnlDbtrAcct"), "Id"), "IBAN",
                      trimView(r.OrgnlDebtorIban));
        // The fixed code takes the place of a bank's identification; version 1 has a differently
        // named element for it.
        if (smnda) {
            pugi::xml_node fin = child(add(details, "OrgnlDbtrAgt"), "FinInstnId");
            childText(child(fin, settings_.versionId == 1 ? "PrtryId" : "Othr"), "Id", "SMNDA");
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Call it after the last transaction and before saving. The sum is in cents. Header and block get
// the same figures, so alsoFirstBlock fits a document with a single block; the look-up finds only
// the first PmtInf.
void PainWriter::UpdateDocumentTotals(pugi::xml_node message, bool alsoFirstBlock, int64_t sum,
                                      int64_t count) {
    SetNbOfTxsCtrlSum(message.child("GrpHdr"), sum, count);
    if (alsoFirstBlock)
        SetNbOfTxsCtrlSum(message.child("PmtInf"), sum, count);
}

bool PainWriter::SaveXmlFile(
    const std::filesystem::path& file,
    const std::function<void(const std::filesystem::path&)>& beforeRename) {
    if (!doc_ || file.empty())
        return false;
    // Written beside the target and renamed when complete, so a killed run never
    // leaves a truncated document under the final name.
    TempFileBeside temp(file);
    if (temp.path().empty())
        return false;
    // Binary mode, because the writer makes the CR LF itself; in text mode Windows would add a
    // second CR.
    std::FILE* f = std::fopen(temp.path().c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = true;
    try {
        // Lives only inside the try block, so its thread is joined before fclose, also when saving
        // throws.
        CrLfFileWriter writer(f);
        doc_->save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
        // Asked for explicitly because the destructor cannot report a failed write.
        ok = writer.flush();
    } catch (...) {
        ok = false;
    }
    // fclose writes out what the C library still buffers, so a full disk may show up only here.
    if (std::fclose(f) != 0)
        ok = false;
    // Called with the temporary path once the file is complete and closed, and not at all after a
    // failure.
    if (ok && beforeRename)
        beforeRename(temp.path());
    // After a failure commit is not reached, so a file already under the final name is not
    // replaced.
    return ok && temp.commit();
}

void PainWriter::FreeXmlDocument() {
    doc_.reset();
    // Reset together with the document, as the handle would otherwise point into the freed tree.
    message_ = pugi::xml_node();
}

}  // namespace ymo::converter
