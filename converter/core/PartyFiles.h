#pragma once
// The record store's start and stop, the update lock of network mode, the record
// scrambler, and the two fileblocks the converter reads but another program
// maintains: the payment-party file (ZV) and the user data file (Daten), with
// the user replacement tables kept in the latter.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "converter/core/ConverterSettings.h"
#include "converter/core/RecordStore.h"

namespace ymo::converter {

inline constexpr size_t kZvRecordSize = 1575;
inline constexpr size_t kDatenRecordSize = 23548;
// Status of the user tables: found / not found.
inline constexpr int kUserTableFound = 60;

bool InitRecordStore(RecordStore& store, bool networkMode);
void ExitRecordStore(RecordStore& store);
void LockFileBlockForUpdate(RecordStore& store, FileBlock* block, bool& wasLocked);
void UnlockFileBlockAfterUpdate(RecordStore& store, FileBlock* block, bool wasLocked);

// Scrambles bytes 6.. of a record (7 bytes or more); applying it twice restores it.
void ScrambleRecord(std::string& record, size_t length);

class PartyFiles {
  public:
    PartyFiles(RecordStore& store, const ProgSettings& settings);

    // ---- payment-party file ----
    bool OpenZvFileBlock();
    static void InitZvRecord(int kind, std::string& record);
    static std::string MakeZvKey(std::string& record, int keyNr);
    bool ReadZvRecord(std::string& record, int64_t ref);
    int64_t FindZvParty(std::string_view bic, std::string_view iban, int kind);
    // The party of a kind by its bank code and account (key 5) into record; the
    // store's status is left as the look-up found it.
    bool FindZvPartyByAccount(int kind, std::string_view bankCode, std::string_view account,
                              std::string& record);
    // Adds a plain (unscrambled) record with its keys under the update lock.
    bool StoreZvRecord(std::string record, int64_t& ref);

    // ---- user data file ----
    bool OpenDatenStore();
    static void InitDatenRecord(int kind, std::string& record);
    static std::string MakeDatenKey(std::string& record, int keyNr);
    bool ReadDatenRecord(std::string& record, int64_t ref);
    static std::string MakeBankAccountKey(std::string_view bankCode, std::string_view account);
    bool StoreDatenRecord(std::string record, int64_t& ref);

    // ---- user replacement tables (status kUserTableFound or 0) ----
    void FindUserBic(std::string_view bankCode, int& status, std::string& bic);
    void FindUserBicByAccount(std::string_view bankCode, std::string_view account, int& status,
                              std::string& bic);
    void FindUserIban(std::string_view bankCode, std::string_view account, int& status,
                      std::string& iban);

    FileBlock* zvBlock() { return zv_.get(); }
    FileBlock* datenBlock() { return daten_.get(); }
    void close();

  private:
    bool findUserAccount(std::string_view bankCode, std::string_view account, std::string& record);

    RecordStore& store_;
    const ProgSettings& settings_;
    std::unique_ptr<FileBlock> zv_;
    std::unique_ptr<FileBlock> daten_;
};

// Field offsets of the payment-party record.
namespace zv {
inline constexpr size_t kKind = 6, kPartyNumber = 15, kName = 19, kBic = 50, kIban = 62,
                        kCreditorId = 98, kMandateId = 139, kBankCode1 = 175, kMandateDate = 175,
                        kBankCode2 = 179, kFormerAccount1 = 184, kFormerAccount2 = 188,
                        kPrefix = 195, kAccount2 = 295, kAccount1 = 302;
}
// Field offsets of the user data record (kinds 5 and 6).
namespace daten {
inline constexpr size_t kKind = 6, kGroup = 15, kBankCode = 17, kFormerAccount = 26, kBic = 37,
                        kIban = 49, kAccount = 85;
}

}  // namespace ymo::converter
