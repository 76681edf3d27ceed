#pragma once
// The to-do entries without a window: the rows of TODO as the list edits them, the
// checks before a row is written, and where an entry's reference leads (person,
// membership and club for the member editor).

#include <cstdint>
#include <functional>
#include <string>

#include "client/core/YmoDefs.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/db/Value.h"

namespace ymo::client::auswertung {

// The member editor's three ids; PersonID 0 means that the entry leads nowhere.
struct MitgliedZiel {
    std::int64_t PersonID = 0;
    std::int64_t MitgliedschaftID = 0;
    int VereinID = 0;
};

// REFERENZTYP 1 a person, 2 a pass row, 3 a membership; anything else no member.
class ToDoReferenz {
  public:
    ToDoReferenz(db::Connection& connection, TLizenzTyp level, int lizenzVereinID);
    MitgliedZiel aufloesen(const db::Value& referenzTyp, const db::Value& referenzId);

  private:
    db::Connection& conn_;
    TLizenzTyp level_;
    int lizenzVereinID_;
};

// All rows of TODO, editable; a new row is an entry of this window (TODOTYP 0)
// created today. A row without text or with a text longer than the column is
// refused before it reaches the database, with a message the user understands.
class ToDoListe {
  public:
    using Clock = std::function<db::Date()>;
    ToDoListe(db::Connection& connection, Clock heute);

    db::Dataset& rows() { return rows_; }
    // Opens the rows, or reads them again when they are open.
    void oeffnen();
    // A new row at the end with its defaults (not posted).
    void einfuegen();

    static constexpr int kMaxZeichen = 255;
    static constexpr const char* kOhneText = "Bitte einen Text für den ToDo-Eintrag eingeben.";
    static constexpr const char* kTextZuLang =
        "Der Text eines ToDo-Eintrags darf höchstens 255 Zeichen lang sein.";

  private:
    Clock heute_;
    db::Dataset rows_;
};

}  // namespace ymo::client::auswertung
