#pragma once
// Anonymises the local database in place, after a backup: the personal values are
// shuffled between persons (every value that occurs afterwards occurred before, but
// no longer with the person it belonged to), the pass numbers of each district are
// permuted among themselves, and every contact gets the contacts of another person.
// What the shuffle cannot hide is replaced as well: phone numbers and e-mail names,
// account numbers, names in the change history, document and address-book
// addressees and photos. Received import-pool packages stay as they came, so the
// pool can still be worked off. Such a database is never uploaded.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/db/Connection.h"

namespace ymo::client {

class TdmAnonymisieren {
  public:
    struct Services {
        std::function<void(const std::string&)> showMessage;  // information beep and box
        // Tdm1.BackupDatabase with the name suffix; the backup's path or nothing when it
        // failed (it has shown why). Empty: the zip backup of TdmDbUpdate.h.
        std::function<std::optional<std::filesystem::path>(const std::string&)> backupDatabase;
        std::function<void()> processMessages;     // keeps the window responsive
        std::function<void()> setAnonymisierteDB;  // tells Tdm1 (property AnonymisierteDB)
    };

    // `seed` fixes the random source (tests); without one it is seeded from the clock.
    TdmAnonymisieren(db::Connection& FDConnection1, Services services,
                     std::optional<std::uint64_t> seed = std::nullopt);

    // The memo that receives the progress lines.
    void setMemo(std::function<void(const std::string&)> memo) { memo_ = std::move(memo); }

    // Runs the whole anonymisation in one transaction; an error rolls it back and
    // passes on.
    void DbAnonymisieren();

    static constexpr const char* kAlreadyDone = "Die Datenbank ist bereits anonymisiert worden.";
    static constexpr const char* kBackupSuffix = "_vor_Anonymisierung";

  private:
    struct PersonRec {
        std::int64_t id = 0;
        std::optional<std::string> titel;
        std::string vorname, namen;
        db::Value geburtsdatum;
        std::int64_t geschlecht = 0;
        std::optional<std::string> strasse, plz, ort;
    };
    struct PassNrRec {
        std::string tmp, neu;
    };
    struct KontaktRec {
        std::int64_t kontaktId = 0, personId = 0, typ = 0;
        std::string kontakt;
        std::optional<std::string> hinweis;
    };

    void line(const std::string& text);
    void pump();
    std::size_t draw(std::size_t n);
    void anonymisePersons(std::vector<PersonRec>& persons);
    void anonymisePassNumbers();
    void anonymiseContacts();
    void anonymiseTheRest(const std::vector<PersonRec>& persons);
    std::string randomIban();
    std::string randomDigitsAfterPrefix(const std::string& phone);

    db::Connection& conn_;
    Services s_;
    std::function<void(const std::string&)> memo_;
    std::mt19937_64 rng_;
};

}  // namespace ymo::client
