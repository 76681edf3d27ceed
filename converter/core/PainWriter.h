#pragma once
// The pain writer: builds one SEPA document (pain.001 credit transfers, pain.008
// direct debits) from payment records, in the German and Austrian flavours of the
// schema versions the converter knows. The document is built in memory (pugixml)
// because the totals of the group header and of each block are only known at the
// end; it is saved as readable UTF-8 with CR LF line ends.
//
// The routines follow the document from the outside in: BeginSepaDocument makes
// the document, its root, the group header and the first block; further blocks
// and transactions are added by the caller's loop (see the pain writer entry of
// the jobs), which sets the totals and saves. A routine that cannot make an
// element returns false (or an empty node) and leaves the document as it is; the
// caller decides. Record fields are ANSI; the writer turns them into UTF-8.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "converter/core/PaymentRecord.h"

namespace ymo::converter {

// The control-file settings the writer reads.
struct PainWriterSettings {
    int versionId = 3;              // VERSION-ID 1..4
    int landId = 0;                 // LAND-ID 0 Germany, 1 Austria
    bool fullNameSpace = false;     // FULL-NAME-SPACE: schema location attributes
    bool numericMsgId = false;      // NUM-MSG-ID: numeric message identification
    std::string initiatingPartyId;  // EINREICH-ID (ANSI)
    std::string schemeProprietary;  // PRTRY
    std::string issuer;             // ISSR
};

// Namespace and schema file of a kind, country and version; false when unknown.
bool SepaNamespace(int kind, int landId, int versionId, std::string& xmlns,
                   std::string& schemaFile);

// Element name of a role (1..11) for a kind (1, 2); empty when unknown.
std::string SepaTagName(int kind, int role);

// Cents as an XML amount: two decimals, a decimal point, no thousands separator
// ("0.01", "1234.56"); a number wider than the width becomes a row of "$".
std::string SepaAmountText(int64_t cents, int width);

// Sets the texts of the element's NbOfTxs and CtrlSum children when they exist.
void SetNbOfTxsCtrlSum(pugi::xml_node element, int64_t sum, int64_t count);

class PainWriter {
  public:
    // LAND-ID 0 with VERSION-ID 4 is written as version 3; the identification
    // settings pass the SEPA text conversion and are cut to 35 characters.
    explicit PainWriter(PainWriterSettings settings);
    ~PainWriter();
    PainWriter(const PainWriter&) = delete;
    PainWriter& operator=(const PainWriter&) = delete;

    const PainWriterSettings& settings() const { return settings_; }

    // Document, root, group header and the first block from the record.
    bool BeginSepaDocument(PaymentRecord& record, pugi::xml_node& paymentInfo);

    bool CreateXmlDocument();
    pugi::xml_node CreateSepaRoot(int kind);
    bool WriteSepaGroupHeader(pugi::xml_node message, PaymentRecord& record, int kind);
    // A new PmtInf block from the record's block part.
    pugi::xml_node WriteSepaPaymentInfo(pugi::xml_node message, PaymentRecord& record, int kind);
    bool WriteSepaTransaction(pugi::xml_node paymentInfo, PaymentRecord& record, int kind);
    // The Id of a party (nothing when there is nothing to identify); false when an
    // element could not be made.
    bool WriteSepaPartyId(pugi::xml_node party, PartyId& id);
    // The amendment of a mandate, when the record names an original value.
    bool WriteSepaAmendment(pugi::xml_node mandate, const PaymentRecord& record);
    // Totals of the group header and, with the flag, of the first block.
    void UpdateDocumentTotals(pugi::xml_node message, bool alsoFirstBlock, int64_t sum,
                              int64_t count);

    // Saves readable UTF-8 with CR LF; false (and no file left) when it cannot be written.
    // beforeRename is called with the complete temporary file just before it is
    // renamed to `file`.
    bool SaveXmlFile(const std::filesystem::path& file,
                     const std::function<void(const std::filesystem::path&)>& beforeRename = {});
    void FreeXmlDocument();

    pugi::xml_document* document() { return doc_.get(); }
    pugi::xml_node messageElement() const { return message_; }

  private:
    PainWriterSettings settings_;
    std::unique_ptr<pugi::xml_document> doc_;
    pugi::xml_node message_;
    std::string creditorCopy_;  // creditor identifier of the block last written
};

}  // namespace ymo::converter
