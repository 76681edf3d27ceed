#pragma once
// A club's complete, one-time take-over from the older program: persons with their
// ordinary memberships, passes and contacts, second-club memberships, the passes'
// discipline entries, then every step of the selective import. Window-free.

#include <filesystem>
#include <functional>
#include <string>

#include "client/legacyimport/ImportDORVwin.h"

namespace ymo::client::importdorv {

class ImportDORVVerein {
  public:
    ImportDORVVerein(Tdm1& dm, access::AccessOpener opener);

    ImportDORVwin& steps() { return win_; }
    // Called after each step of the selective import and after a failed row, so a
    // window can repaint its log.
    std::function<void()> ProcessMessages;

    void importMitglieder();
    void importPassdaten();
    // Whether a real pass (number 1000 or more) with that number exists; its person.
    bool passExists(std::int64_t passNr, std::int64_t& personId);
    void insertKontakt(const db::Value& text, int KontaktTyp, std::int64_t PersonID);

    // The whole run on the located database, then the log saved to logFile (written
    // under a temporary name and renamed). A failure outside the rows propagates and
    // leaves the log file unwritten.
    void run(const std::string& database, const std::filesystem::path& logFile);

    // The closing message: "Kompletter Importvorgang abgeschlossen." only when every
    // row was taken over, else how many of each kind were not.
    std::string abschlussMeldung() const;
    static constexpr const char* kFertig = "Kompletter Importvorgang abgeschlossen.";

  private:
    // Recalculates the selectivity of every index of the local database.
    void indexStatistikenNeu();
    Tdm1& dm_;
    ImportDORVwin win_;
    void processMessages() {
        if (ProcessMessages)
            ProcessMessages();
    }
};

}  // namespace ymo::client::importdorv
