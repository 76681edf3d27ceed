#pragma once
// Messages to other organisations, without a window: the queue by recipient, the
// joined text of a recipient, who sends and who receives, the send that empties the
// queue only after a delivery, and the filling of message templates.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "client/exchange/TdmComm.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

namespace ymo::exchange {

// The line between two queued messages of one recipient: CR LF CR LF, 71 hyphens,
// CR LF CR LF.
const std::string& NachrichtenTrenner();

inline constexpr const char* kVorlageLoeschenFrage = "Wollen Sie wirklich löschen?";
inline constexpr const char* kNachrichtBetreff = "Nachricht des DORV Nachrichtensystems";
inline constexpr const char* kNichtZugestellt =
    "Die Nachricht konnte keinem Amtsinhaber des Empfängers zugestellt werden. Sie bleibt "
    "gespeichert und kann später erneut gesendet werden.";

// Offices a message goes to.
inline constexpr int kAmtMitgliederverwalter = 17;
inline constexpr int kAmtKassier = 4;
inline constexpr int kAmtSchuetzenmeister = 1;

struct NachrichtenGruppe {
    int empfaengerNr = 0;
    int anzahl = 0;
};
// The queue grouped by recipient number, ordered by it.
std::vector<NachrichtenGruppe> NachrichtenGruppen(ymo::db::Connection& conn);
// The queued texts of one recipient, joined with the separator between them.
std::string NachrichtenText(ymo::db::Connection& conn, int empfaengerNr);

struct Organisation {
    int id = -1;
    int typ = 0;  // club 0, district 1, region 2, federation 3
};
// The installation as sender: its own organisation and level.
Organisation NachrichtenAbsender(const ymo::client::TLizenzRec& lizenz);
// The recipient of a number: club number above 999, district number 10 to 999,
// region number 1 to 9, each looked up locally; id -1 when it is not known.
Organisation NachrichtenEmpfaenger(ymo::db::Connection& conn, int empfaengerNr);

// Sends the text to the offices of the recipient (office 1 when none is given or
// none received it). The recipient's queue is deleted only when the message was
// delivered to at least one office; returns whether it was.
bool EmpfaengerSenden(TdmComm& comm, ymo::db::Connection& conn,
                      const ymo::client::TLizenzRec& lizenz, int empfaengerNr,
                      const std::string& text, const std::vector<int>& aemter, bool einzeln);

// Fills a template: every "[NAME]" is replaced by the field of that name ("NACHNAME"
// stands for NAMEN), a name without a field by one blank; inserted values are never
// searched again; an "[" without "]" leaves the rest unchanged.
std::string VorlageFuellen(
    const std::string& vorlage,
    const std::function<std::optional<std::string>(const std::string&)>& feld);

// The message templates (NACHRICHTENVORLAGEN), by short-dial code with the templates
// without one last. A new template takes its key from the table's generator when it
// is stored, so it can be found again in the re-read list; a short-dial code that
// another template has is refused in plain words before the unique index would.
class NachrichtenVorlagen {
  public:
    explicit NachrichtenVorlagen(ymo::db::Connection& conn);
    ymo::db::Dataset& qrVorlagen() { return qr_; }
    // Opens the list, or reads it again staying on the current template.
    void oeffnen();
    bool bearbeitet() const;

  private:
    ymo::db::Connection& conn_;
    ymo::db::Dataset qr_;
};

}  // namespace ymo::exchange
