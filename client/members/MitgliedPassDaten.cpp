#include "client/members/MitgliedPassDaten.h"

#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/Passantrag.h"

namespace ymo::client::members {

std::string PassStatusText(const db::Value& status) {
    static const char* texte[] = {"beantragt", "aktiv", "ungültig", "abgelehnt", "akzeptiert"};
    if (status.isNull())
        return {};
    const auto s = status.asInt64();
    return s >= 0 && s <= 4 ? texte[s] : std::to_string(s);
}

std::string AntragsTypText(const db::Value& typ, bool tabelle) {
    static const char* karte[] = {"unbekannt",
                                  "Erstausstellung",
                                  "Erstvereinswechsel",
                                  "Änderung",
                                  "Änderung krit. Felder",
                                  "Verlust",
                                  "Ersatz beschädigt / unleserlich"};
    static const char* tab[] = {"Unbekannt",
                                "Erstausstellung",
                                "Erstversinswechsel",
                                "Änderung",
                                "Änderung krit. Felder",
                                "Verlust",
                                "Beschädigt/unleserlich"};
    if (typ.isNull())
        return {};
    const auto t = typ.asInt64();
    if (t < 0 || t > 6)
        return std::to_string(t);
    return tabelle ? tab[t] : karte[t];
}

TMitgliedPassDaten::TMitgliedPassDaten(Tdm1& dm, std::function<db::Date()> heute)
    : dm_(dm), conn_(dm.FDConnection1()), heute_(std::move(heute)) {
    qrPassdaten_ = std::make_unique<db::Dataset>(conn_);
    qrPassdaten_->setSql(
        "SELECT PD.*, V.VEREINNR, V.VEREINNAME, CAST(V.VEREINNR AS VARCHAR(20)) || ' ' || "
        "COALESCE(V.VEREINNAME, '') AS VEREINNRNAME FROM PASSDATEN PD LEFT JOIN VEREINE V ON "
        "V.VEREINID = PD.ERSTVEREINID WHERE PD.PERSONID = :PERSONID ORDER BY CASE WHEN "
        "PD.PASSSTATUS = 1 THEN 0 ELSE 1 END, PD.PRODUKTIONSDATUM DESC NULLS FIRST, "
        "PD.PASSDATENID DESC");
    qrPassdatenZV_ = std::make_unique<db::Dataset>(conn_);
    qrPassdatenZV_->setSql(
        "SELECT Z.PASSDATENZVID, Z.PASSDATENID, Z.VEREINID, Z.DISZIPLINID, D.DISZIPLINNR, "
        "D.DISZIPLIN, V.VEREINNR, V.VEREINNAME FROM PASSDATENZV Z LEFT JOIN DISZIPLINEN D ON "
        "D.DISZIPLINID = Z.DISZIPLINID LEFT JOIN VEREINE V ON V.VEREINID = Z.VEREINID WHERE "
        "Z.PASSDATENID = :PASSDATENID ORDER BY Z.PASSDATENZVID");
    qrPassdatenZV_->setMaster(qrPassdaten_.get(), {{"PASSDATENID", "PASSDATENID"}});
}

TMitgliedPassDaten::~TMitgliedPassDaten() = default;

void TMitgliedPassDaten::setIDs(std::int64_t personID, int vereinID) {
    fPersonID = personID;
    fVereinID = vereinID;
    qrPassdaten_->close();
    qrPassdaten_->setParam("PERSONID", personID);
    qrPassdaten_->open();
    if (!qrPassdatenZV_->isOpen())
        qrPassdatenZV_->open();
}

void TMitgliedPassDaten::aktualisieren() {
    if (qrPassdaten_->isOpen() && qrPassdaten_->state() == db::DatasetState::Browse)
        qrPassdaten_->refresh();
}

namespace {
bool beantragtUndUngesendet(const db::Dataset& p) {
    return !p.isEmpty() && p.value("PASSSTATUS").asInt64Or(-1) == 0 &&
           p.value("TRANSFERID").isNull() && p.value("UEBERTRAGEN").asInt64Or(0) == 1;
}
}  // namespace

bool TMitgliedPassDaten::AntragDruckenErlaubt() const {
    return !qrPassdaten_->isEmpty() && qrPassdaten_->value("PASSSTATUS").asInt64Or(-1) == 0;
}

bool TMitgliedPassDaten::AntragLoeschenErlaubt() const {
    return beantragtUndUngesendet(*qrPassdaten_);
}

bool TMitgliedPassDaten::AntragBearbeitenErlaubt() const {
    if (!beantragtUndUngesendet(*qrPassdaten_))
        return false;
    const auto typ = qrPassdaten_->value("ANTRAGSTYP").asInt64Or(0);
    return typ >= 1 && typ <= 3;
}

bool TMitgliedPassDaten::AktiveMitgliedschaft() {
    return !conn_
                .scalar(
                    "SELECT FIRST 1 MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P "
                    "AND VEREINID = :V AND MITGLIEDSTYPID = 0 AND AUSTRITTVEREIN IS NULL",
                    {{"P", fPersonID}, {"V", fVereinID}})
                .isNull();
}

std::int64_t TMitgliedPassDaten::direktAntrag(TAntragsTyp typ, const std::string& vorname,
                                              const std::string& namen,
                                              const db::Value& geburtsdatum) {
    if (!AktiveMitgliedschaft())
        throw TAblehnung(kKeineAktiveMitgliedschaft);
    std::optional<TPassantragNamen> personNamen;
    if (typ != atVerlust && geburtsdatum.isDate())
        personNamen = TPassantragNamen{namen, vorname, geburtsdatum.asDate()};
    const std::string text =
        vorname + " " + namen + (typ == atVerlust ? kVerlustToDo : kPassantragToDo);
    const std::int64_t neu = db::inTransaction(conn_, [&] {
        const std::int64_t id =
            createPassantrag(conn_, fPersonID, typ, personNamen, dm_.LizenzTyp());
        insertToDo(conn_, 0, text, id, kToDoReferenzPassdaten, std::nullopt, heute_());
        return id;
    });
    dm_.ToDoGeaendert();
    qrPassdaten_->refresh();
    if (neu == 0)
        throw TAblehnung(kKeinAktiverPass);
    qrPassdaten_->locate({{"PASSDATENID", neu}});
    return neu;
}

bool TMitgliedPassDaten::antragLoeschen(const TFrage& frage) {
    if (!AntragLoeschenErlaubt() || !frage(kPassantragLoeschen))
        return false;
    const db::Value id = qrPassdaten_->value("PASSDATENID");
    db::inTransaction(conn_, [&] {
        conn_.execute("DELETE FROM TODO WHERE REFERENZTYP = 2 AND REFERENZID = :ID", {{"ID", id}});
        conn_.execute("DELETE FROM PASSDATENZV WHERE PASSDATENID = :ID", {{"ID", id}});
        conn_.execute("DELETE FROM PASSDATEN WHERE PASSDATENID = :ID", {{"ID", id}});
    });
    dm_.ToDoGeaendert();
    qrPassdaten_->refresh();
    return true;
}

}  // namespace ymo::client::members
