/*
 * Groups the queued messages by recipient number, joins one recipient's texts, sends a text and
 * then clears that recipient's queue. A send turns the licence into the sending organisation and
 * the recipient number into an id and type, both on the same type scale, and touches the queue
 * only after the server call reports a delivery. Separately it fills message templates through a
 * caller's field lookup and keeps the template table editable, with a check and key creation
 * hooked in before each post.
 */
#include "client/exchange/Nachrichten.h"

#include <stdexcept>

#include "platform/db/Statement.h"

namespace ymo::exchange {

const std::string& NachrichtenTrenner() {
    static const std::string t = "\r\n\r\n" + std::string(71, '-') + "\r\n\r\n";
    return t;
}

std::vector<NachrichtenGruppe> NachrichtenGruppen(db::Connection& conn) {
    db::Statement st(conn,
                     "SELECT EMPFAENGERNR, COUNT(*) FROM NACHRICHTEN GROUP BY EMPFAENGERNR "
                     "ORDER BY EMPFAENGERNR");
    st.execute();
    std::vector<NachrichtenGruppe> g;
    while (st.fetch())
        g.push_back(
            {static_cast<int>(st.value(0).asInt64()), static_cast<int>(st.value(1).asInt64())});
    return g;
}

std::string NachrichtenText(db::Connection& conn, int empfaengerNr) {
    db::Statement st(conn,
                     "SELECT NACHRICHT FROM NACHRICHTEN WHERE EMPFAENGERNR = :NR ORDER BY "
                     "NACHRICHTID");
    st.set("NR", empfaengerNr);
    st.execute();
    std::string text;
    // The flag decides on the separator, not text.empty(): a NULL or empty first message followed
    // by "B" still gives the separator and then "B".
    bool first = true;
    while (st.fetch()) {
        if (!first)
            text += NachrichtenTrenner();
        first = false;
        text += st.value(0).asStringOr("");
    }
    return text;
}

Organisation NachrichtenAbsender(const ymo::client::TLizenzRec& lizenz) {
    switch (ymo::client::LevelOf(lizenz)) {
        case ymo::client::ltVerein:
            return {lizenz.VereinID, 0};
        case ymo::client::ltGau:
            return {lizenz.GauID, 1};
        case ymo::client::ltBezirk:
            return {lizenz.BezirkID, 2};
        case ymo::client::ltDORV:
            return {0, 3};
    }
    // A level outside the four cases gives the default id -1; the federation's id 0 is a real
    // sender.
    return {};
}

Organisation NachrichtenEmpfaenger(db::Connection& conn, int nr) {
    const char* sql = nr > 999   ? "SELECT VEREINID FROM VEREINE WHERE VEREINNR = :NR"
                      : nr >= 10 ? "SELECT GAUID FROM GAUE WHERE GAUNR = :NR"
                      : nr >= 1  ? "SELECT BEZIRKID FROM BEZIRKE WHERE BEZIRKNR = :NR"
                                 : nullptr;
    if (!sql)
        return {-1, 0};
    // Repeats the bounds of the query choice above and must change with them: 1000 is a club (0),
    // 999 and 10 are districts (1), 9 is a region (2).
    const int typ = nr > 999 ? 0 : nr >= 10 ? 1 : 2;
    db::Value id = conn.scalar(sql, {{"NR", nr}});
    return {id.isNull() ? -1 : static_cast<int>(id.asInt64()), typ};
}

bool EmpfaengerSenden(TdmComm& comm, db::Connection& conn, const ymo::client::TLizenzRec& lizenz,
                      int empfaengerNr, const std::string& text, const std::vector<int>& aemter,
                      bool einzeln) {
    const Organisation von = NachrichtenAbsender(lizenz);
    const Organisation an = NachrichtenEmpfaenger(conn, empfaengerNr);
    // Stays 0 for an unknown recipient, so that case ends like an undelivered message: false is
    // returned and the queue is kept.
    int antwort = 0;
    if (an.id >= 0)
        antwort =
            comm.SendNachricht(von.id, von.typ, kAmtMitgliederverwalter, an.id, an.typ, aemter,
                               kAmtSchuetzenmeister, "", kNachrichtBetreff, text, einzeln);
    if (antwort <= 0)
        return false;
    db::inTransaction(conn, [&] {
        conn.execute("DELETE FROM NACHRICHTEN WHERE EMPFAENGERNR = :NR", {{"NR", empfaengerNr}});
    });
    return true;
}

std::string VorlageFuellen(
    const std::string& vorlage,
    const std::function<std::optional<std::string>(const std::string&)>& feld) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t open = vorlage.find('[', pos);
        if (open == std::string::npos)
            break;
        // The first "]" after the "[" ends the name, so "[A[B]" looks up "A[B".
        size_t close = vorlage.find(']', open + 1);
        if (close == std::string::npos)
            break;
        out.append(vorlage, pos, open - pos);
        std::string name = vorlage.substr(open + 1, close - open - 1);
        if (name == "NACHNAME")
            name = "NAMEN";
        auto wert = feld ? feld(name) : std::nullopt;
        // A field that exists but is empty inserts nothing; only a missing one, or an empty feld
        // function, gives the blank.
        out += wert ? *wert : " ";
        pos = close + 1;
    }
    out.append(vorlage, pos, std::string::npos);
    return out;
}

NachrichtenVorlagen::NachrichtenVorlagen(db::Connection& conn) : conn_(conn), qr_(conn) {
    qr_.setSql(
        "SELECT NACHRICHTENVORLAGEID, KURZWAHL, TEXT FROM NACHRICHTENVORLAGEN ORDER BY "
        "KURZWAHL NULLS LAST, NACHRICHTENVORLAGEID");
    qr_.setUpdateTable("NACHRICHTENVORLAGEN", {"NACHRICHTENVORLAGEID"});
    qr_.setBeforePost([this](db::Dataset& ds) {
        const db::Value kurzwahl = ds.value("KURZWAHL");
        if (!kurzwahl.isNull()) {
            db::Value eigene = ds.value("NACHRICHTENVORLAGEID");
            // A new template has no key yet; IS DISTINCT FROM treats NULL as different from every
            // stored key, so all rows with the code count, whereas <> would match none.
            const auto andere = conn_.scalar(
                "SELECT COUNT(*) FROM NACHRICHTENVORLAGEN WHERE KURZWAHL = :K AND "
                "NACHRICHTENVORLAGEID IS DISTINCT FROM :ID",
                {{"K", kurzwahl}, {"ID", eigene}});
            if (andere.asInt64() > 0)
                throw std::runtime_error("Die Kurzwahl " + kurzwahl.asString() +
                                         " ist bereits einer anderen Vorlage zugeordnet.");
        }
        // Runs after the check, so a refused code draws no generator number.
        if (ds.state() == db::DatasetState::Insert && ds.value("NACHRICHTENVORLAGEID").isNull())
            ds.setValue("NACHRICHTENVORLAGEID",
                        conn_.scalar("SELECT GEN_ID(GEN_NACHRICHTENVORLAGEN_ID, 1) FROM "
                                     "RDB$DATABASE"));
    });
}

void NachrichtenVorlagen::oeffnen() {
    if (!qr_.isOpen()) {
        qr_.open();
        return;
    }
    // The key must be read before close(); an empty list gives NULL and skips the search after
    // reopening.
    const db::Value key = qr_.isEmpty() ? db::Value() : qr_.value("NACHRICHTENVORLAGEID");
    qr_.close();
    qr_.open();
    if (!key.isNull())
        qr_.locate({{"NACHRICHTENVORLAGEID", key}});
}

bool NachrichtenVorlagen::bearbeitet() const {
    return qr_.state() == db::DatasetState::Edit || qr_.state() == db::DatasetState::Insert;
}

}  // namespace ymo::exchange
