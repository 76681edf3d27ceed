#include "client/evaluations/ToDoListe.h"

#include <stdexcept>

#include "client/core/Utf8CodePoints.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"

namespace ymo::client::auswertung {

namespace {

// The first row of a query with one id parameter, as the member editor's ids.
MitgliedZiel ersteZeile(db::Connection& conn, const char* sql,
                        const std::vector<std::pair<std::string, db::Value>>& params) {
    // Columns are read by position, so a statement passed in must select person, membership and
    // club id in that order.
    db::Statement st(conn, sql);
    for (const auto& [name, value] : params)
        st.set(name, value);
    st.execute();
    // Without a row the zeros stay, and a null column becomes 0 as well.
    MitgliedZiel z;
    if (st.fetch()) {
        z.PersonID = st.value(0).asInt64Or(0);
        z.MitgliedschaftID = st.value(1).asInt64Or(0);
        z.VereinID = static_cast<int>(st.value(2).asInt64Or(0));
    }
    st.close();
    return z;
}

}  // namespace

ToDoReferenz::ToDoReferenz(db::Connection& connection, TLizenzTyp level, int lizenzVereinID)
    : conn_(connection), level_(level), lizenzVereinID_(lizenzVereinID) {}

MitgliedZiel ToDoReferenz::aufloesen(const db::Value& referenzTyp, const db::Value& referenzId) {
    // Half a reference counts as none; returning here also keeps null values away from the asInt64
    // calls below.
    if (referenzTyp.isNull() || referenzId.isNull())
        return {};
    const std::int64_t id = referenzId.asInt64();
    switch (referenzTyp.asInt64()) {
        case 1: {
            MitgliedZiel z;
            if (level_ == ltVerein) {
                // The own club's latest ordinary membership; without one the editor
                // still opens, on the person alone.
                z = ersteZeile(conn_,
                               "SELECT M.PERSONID, M.MITGLIEDSCHAFTID, M.VEREINID FROM "
                               "MITGLIEDSCHAFTEN M WHERE M.PERSONID = :PERSONID AND M.VEREINID = "
                               ":VEREINID AND M.MITGLIEDSTYPID = 0 ORDER BY M.EINTRITTVEREIN "
                               "DESC NULLS LAST, M.MITGLIEDSCHAFTID DESC",
                               {{"PERSONID", id}, {"VEREINID", lizenzVereinID_}});
                // Set again because an empty result leaves it 0: person 57 without a membership in
                // club 12 gives {57, 0, 12}.
                z.VereinID = lizenzVereinID_;
            } else {
                // At the other levels the person's own first club decides; without an ordinary
                // membership there, club and membership stay 0.
                z = ersteZeile(conn_,
                               "SELECT M.PERSONID, M.MITGLIEDSCHAFTID, M.VEREINID FROM "
                               "MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID "
                               "WHERE M.PERSONID = :PERSONID AND M.VEREINID = P.ERSTVEREINID AND "
                               "M.MITGLIEDSTYPID = 0 ORDER BY M.EINTRITTVEREIN DESC NULLS LAST, "
                               "M.MITGLIEDSCHAFTID DESC",
                               {{"PERSONID", id}});
            }
            z.PersonID = id;
            return z;
        }
        case 2:
            // The pass's holder and his ordinary membership in the pass's first club;
            // a holder without one there leads nowhere.
            return ersteZeile(conn_,
                              "SELECT PD.PERSONID, M.MITGLIEDSCHAFTID, PD.ERSTVEREINID FROM "
                              "PASSDATEN PD JOIN PERSONEN P ON P.PERSONID = PD.PERSONID JOIN "
                              "MITGLIEDSCHAFTEN M ON M.PERSONID = PD.PERSONID AND M.VEREINID = "
                              "PD.ERSTVEREINID AND M.MITGLIEDSTYPID = 0 WHERE PD.PASSDATENID = "
                              ":PASSDATENID ORDER BY M.EINTRITTVEREIN DESC NULLS LAST, "
                              "M.MITGLIEDSCHAFTID DESC",
                              {{"PASSDATENID", id}});
        // The membership row itself supplies person and club; an id that is not found gives the
        // all-zero target.
        case 3:
            return ersteZeile(conn_,
                              "SELECT PERSONID, MITGLIEDSCHAFTID, VEREINID FROM MITGLIEDSCHAFTEN "
                              "WHERE MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID",
                              {{"MITGLIEDSCHAFTID", id}});
        default:
            return {};
    }
}

ToDoListe::ToDoListe(db::Connection& connection, Clock heute)
    : heute_(std::move(heute)), rows_(connection) {
    rows_.setSql("SELECT * FROM TODO ORDER BY TODOID");
    rows_.setUpdateTable("TODO", {"TODOID"});
    // A null text is treated as empty, and so is one of blanks; the trimmed copy serves the check
    // alone and is not written back.
    rows_.setBeforePost([](db::Dataset& ds) {
        const db::Value& t = ds.value("TODOTEXT");
        const std::string text = t.isNull() ? std::string() : t.asString();
        if (text::trim(text).empty())
            throw std::runtime_error(kOhneText);
        // Counts code points, not bytes: 255 umlauts take 510 bytes in UTF-8 and still pass, 256
        // plain letters do not.
        if (decodeUtf8(text).size() > static_cast<size_t>(kMaxZeichen))
            throw std::runtime_error(kTextZuLang);
    });
}

void ToDoListe::oeffnen() {
    if (rows_.isOpen())
        rows_.refresh();
    else
        rows_.open();
}

void ToDoListe::einfuegen() {
    rows_.append();
    rows_.setValue("TODOTYP", 0);
    // The clock is asked at each insert, so a list left open past midnight dates its next row with
    // the new day.
    rows_.setValue("ERSTELLTAM", heute_());
}

}  // namespace ymo::client::auswertung
