#include "client/members/Passantrag.h"

#include <vector>

#include "platform/db/Statement.h"

namespace ymo::client::members {

namespace {

// Runs `work` in the caller's transaction, or in one of its own.
template <class F>
auto imTransaktion(db::Connection& c, F&& work) {
    if (c.inTransaction())
        return work();
    return db::inTransaction(c, std::forward<F>(work));
}

}  // namespace

std::int64_t createPassantrag(db::Connection& c, std::int64_t personID, TAntragsTyp typ,
                              const std::optional<TPassantragNamen>& personNamen,
                              TLizenzTyp level) {
    return imTransaktion(c, [&]() -> std::int64_t {
        db::Statement aktiv(c,
                            "SELECT FIRST 1 PASSDATENID, ERSTVEREINID, NAMEN, VORNAME, "
                            "GEBURTSDATUM, PASSNUMMER FROM PASSDATEN WHERE PERSONID = :PERSONID "
                            "AND PASSSTATUS = 1 ORDER BY PASSDATENID");
        aktiv.set("PERSONID", personID);
        aktiv.execute();
        if (!aktiv.fetch())
            return 0;
        const std::int64_t aktivID = aktiv.value("PASSDATENID").asInt64();
        const db::Value erstverein = aktiv.value("ERSTVEREINID");
        db::Value namen = aktiv.value("NAMEN"), vorname = aktiv.value("VORNAME"),
                  geburtsdatum = aktiv.value("GEBURTSDATUM");
        const db::Value passnummer = aktiv.value("PASSNUMMER");
        aktiv.close();
        if (personNamen) {
            namen = personNamen->Namen;
            vorname = personNamen->Vorname;
            geburtsdatum = personNamen->Geburtsdatum;
        }

        db::Statement ins(c,
                          "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                          "GEBURTSDATUM, PASSNUMMER, GUELTIGVON, GUELTIGBIS, ANTRAGSTYP, "
                          "PASSSTATUS) VALUES (:PERSONID, :ERSTVEREINID, :NAMEN, :VORNAME, "
                          ":GEBURTSDATUM, :PASSNUMMER, NULL, NULL, :ANTRAGSTYP, :PASSSTATUS) "
                          "RETURNING PASSDATENID");
        ins.set("PERSONID", personID);
        ins.set("ERSTVEREINID", erstverein);
        ins.set("NAMEN", namen);
        ins.set("VORNAME", vorname);
        ins.set("GEBURTSDATUM", geburtsdatum);
        ins.set("PASSNUMMER", passnummer);
        ins.set("ANTRAGSTYP", static_cast<int>(typ));
        ins.set("PASSSTATUS", level == ltDORV ? 4 : 0);
        ins.execute();
        ins.fetch();
        const std::int64_t neu = ins.value(0).asInt64();
        ins.close();

        c.execute(
            "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) SELECT :NEU, "
            "VEREINID, DISZIPLINID FROM PASSDATENZV WHERE PASSDATENID = :AKTIV ORDER BY "
            "PASSDATENZVID",
            {{"NEU", neu}, {"AKTIV", aktivID}});
        return neu;
    });
}

void insertToDo(db::Connection& c, int todoTyp, const std::string& text, std::int64_t referenzID,
                int referenzTyp, const std::optional<db::Date>& wiedervorlage,
                const db::Date& heute) {
    imTransaktion(c, [&] {
        c.execute(
            "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, WIEDERVORLAGEAM, REFERENZTYP, "
            "REFERENZID) VALUES (:TYP, :TEXT, :HEUTE, :WV, :RTYP, :RID)",
            {{"TYP", todoTyp},
             {"TEXT", text},
             {"HEUTE", heute},
             {"WV", wiedervorlage ? db::Value(*wiedervorlage) : db::Value()},
             {"RTYP", referenzID > 0 ? referenzTyp : 0},
             {"RID", referenzID > 0 ? db::Value(referenzID) : db::Value()}});
    });
}

void updatePassantraege(db::Connection& c, std::int64_t personID, const TPassantragNamen& namen) {
    // An application without a kind is no loss application either.
    imTransaktion(c, [&] {
        c.execute(
            "UPDATE PASSDATEN SET NAMEN = :NAMEN, VORNAME = :VORNAME, GEBURTSDATUM = "
            ":GEBURTSDATUM WHERE PERSONID = :PERSONID AND PASSSTATUS = 0 AND UEBERTRAGEN = 1 "
            "AND COALESCE(ANTRAGSTYP, 0) <> 5",
            {{"NAMEN", namen.Namen},
             {"VORNAME", namen.Vorname},
             {"GEBURTSDATUM", namen.Geburtsdatum},
             {"PERSONID", personID}});
    });
}

}  // namespace ymo::client::members
