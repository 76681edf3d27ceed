#include "client/members/MitgliedKontaktDaten.h"

#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/SeitenPost.h"
#include "platform/text/Text.h"

namespace ymo::client::members {

namespace {

bool leer(const db::Value& v) {
    return v.isNull() || ymo::text::trim(v.asString()).empty();
}

void oeffne(db::Dataset& ds, const char* param, std::int64_t id) {
    ds.close();
    ds.setParam(param, id);
    ds.open();
}

}  // namespace

TMitgliedKontaktDaten::TMitgliedKontaktDaten(Tdm1& dm) : dm_(dm), conn_(dm.FDConnection1()) {
    auto neu = [this](const char* sql) {
        auto ds = std::make_unique<db::Dataset>(conn_);
        ds->setSql(sql);
        return ds;
    };
    qrKontakte_ =
        neu("SELECT KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, HINWEIS, GELOESCHT, GEAENDERTAM, "
            "GEAENDERTVON, UEBERTRAGEN, TRANSFERID FROM KONTAKTE WHERE PERSONID = :PERSONID AND "
            "GELOESCHT = 0 ORDER BY KONTAKTTYP, KONTAKTID");
    qrKontakte_->setUpdateTable("KONTAKTE", {"KONTAKTID"});
    dm_.stampOnPost(*qrKontakte_, [](db::Dataset& ds) {
        if (ds.value("KONTAKTTYP").isNull())
            throw TAblehnung(kKontaktTypFehlt);
        if (leer(ds.value("KONTAKT")))
            throw TAblehnung(kKontaktFehlt);
    });

    qrFamilie_ =
        neu("SELECT F.FAMILIEID, F.FAMILIENGRP, F.PERSONID, F.POSTEMPFAENGER, F.GELOESCHT, "
            "F.GEAENDERTAM, F.GEAENDERTVON, F.UEBERTRAGEN, F.TRANSFERID, P.VORNAME, P.NAMEN, "
            "P.GEBURTSDATUM, P.GESCHLECHT FROM FAMILIEN F JOIN PERSONEN P ON P.PERSONID = "
            "F.PERSONID WHERE F.GELOESCHT = 0 AND F.FAMILIENGRP = (SELECT FIRST 1 FAMILIENGRP "
            "FROM FAMILIEN WHERE PERSONID = :PERSONID AND GELOESCHT = 0 ORDER BY FAMILIEID) "
            "ORDER BY P.NAMEN, P.VORNAME, F.FAMILIEID");
    qrFamilie_->setUpdateTable("FAMILIEN", {"FAMILIEID"});
    dm_.stampOnPost(*qrFamilie_);

    qrZusatzFelder_ =
        neu("SELECT Z.ZUSATZFELDID, Z.ZUSATZFELDTYPID, Z.MITGLIEDSCHAFTID, Z.ZUSATZFELD, "
            "Z.GEAENDERTAM, Z.GEAENDERTVON, Z.UEBERTRAGEN, Z.TRANSFERID, T.ZUSATZFELDNAME FROM "
            "ZUSATZFELDER Z LEFT JOIN ZUSATZFELDTYPEN T ON T.ZUSATZFELDTYPID = Z.ZUSATZFELDTYPID "
            "WHERE Z.MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID AND Z.ZUSATZFELDTYPID >= 0 ORDER BY "
            "Z.ZUSATZFELDID");
    qrZusatzFelder_->setUpdateTable("ZUSATZFELDER", {"ZUSATZFELDID"});
    dm_.stampOnPost(*qrZusatzFelder_, [](db::Dataset& ds) {
        if (ds.value("ZUSATZFELDTYPID").isNull() || ds.value("ZUSATZFELDTYPID").asInt64() < 0)
            throw TAblehnung(kZusatzfeldTypFehlt);
        if (leer(ds.value("ZUSATZFELD")))
            throw TAblehnung(kZusatzfeldFehlt);
    });

    qrBemerkung_ =
        neu("SELECT ZUSATZFELDID, ZUSATZFELDTYPID, MITGLIEDSCHAFTID, ZUSATZFELD, GEAENDERTAM, "
            "GEAENDERTVON, UEBERTRAGEN, TRANSFERID FROM ZUSATZFELDER WHERE MITGLIEDSCHAFTID = "
            ":MITGLIEDSCHAFTID AND ZUSATZFELDTYPID = -1 ORDER BY ZUSATZFELDID");
    qrBemerkung_->setUpdateTable("ZUSATZFELDER", {"ZUSATZFELDID"});
    dm_.stampOnPost(*qrBemerkung_, [](db::Dataset& ds) {
        if (leer(ds.value("ZUSATZFELD")))
            throw TAblehnung(kBemerkungFehlt);
    });

    qrZusatzFeldTypen_ = neu(
        "SELECT ZUSATZFELDTYPID, ZUSATZFELDNAME FROM ZUSATZFELDTYPEN WHERE ZUSATZFELDTYPID >= 0 "
        "ORDER BY ZUSATZFELDNAME");
}

TMitgliedKontaktDaten::~TMitgliedKontaktDaten() = default;

void TMitgliedKontaktDaten::setIDs(std::int64_t personID, std::int64_t mitgliedschaftID) {
    fPersonID = personID;
    fMitgliedschaftID = mitgliedschaftID;
    oeffne(*qrKontakte_, "PERSONID", personID);
    oeffne(*qrFamilie_, "PERSONID", personID);
    oeffne(*qrZusatzFelder_, "MITGLIEDSCHAFTID", mitgliedschaftID);
    oeffne(*qrBemerkung_, "MITGLIEDSCHAFTID", mitgliedschaftID);
    qrZusatzFeldTypen_->close();
    qrZusatzFeldTypen_->open();
}

void TMitgliedKontaktDaten::aktualisieren() {
    if (qrKontakte_->isOpen() && qrKontakte_->state() == db::DatasetState::Browse)
        qrKontakte_->refresh();
}

// ---- contacts ------------------------------------------------------------------------

void TMitgliedKontaktDaten::kontaktEinfuegen() {
    qrKontakte_->append();
    qrKontakte_->setValue("PERSONID", fPersonID);
    qrKontakte_->setValue("KONTAKTTYP", 1);
}

void TMitgliedKontaktDaten::postKontakt(const Post& post) {
    PostMitFolgen(conn_, *qrKontakte_, post, [this] {
        // The upload replaces a person's contacts of a type as a whole: the others of
        // that type must travel with the changed one.
        conn_.execute(
            "UPDATE KONTAKTE SET UEBERTRAGEN = 1 WHERE PERSONID = :PERSONID AND KONTAKTTYP = "
            ":KONTAKTTYP AND UEBERTRAGEN = 0",
            {{"PERSONID", qrKontakte_->value("PERSONID")},
             {"KONTAKTTYP", qrKontakte_->value("KONTAKTTYP")}});
    });
}

bool TMitgliedKontaktDaten::kontaktLoeschen(const TFrage& frage) {
    if (qrKontakte_->isEmpty() || editiertOderNeu(*qrKontakte_) || !frage(kWirklichLoeschen))
        return false;
    SetzeUndPoste(conn_, *qrKontakte_, {{"GELOESCHT", 1}, {"UEBERTRAGEN", 1}});
    qrKontakte_->refresh();
    return true;
}

// ---- family page ---------------------------------------------------------------------

std::int64_t TMitgliedKontaktDaten::FamilienGrp() const {
    if (!qrFamilie_->isOpen() || qrFamilie_->isEmpty())
        return 0;
    return qrFamilie_->value("FAMILIENGRP").asInt64Or(0);
}

void TMitgliedKontaktDaten::familieNeuLesen() {
    oeffne(*qrFamilie_, "PERSONID", fPersonID);
}

bool TMitgliedKontaktDaten::familienmitgliedEntfernen(const TFrage& frage) {
    if (qrFamilie_->isEmpty() || !frage(kFamilienmitgliedLoeschen))
        return false;
    SetzeUndPoste(conn_, *qrFamilie_, {{"GELOESCHT", 1}});
    familieNeuLesen();
    return true;
}

void TMitgliedKontaktDaten::postempfaengerUmschalten() {
    if (qrFamilie_->isEmpty())
        return;
    SetzeUndPoste(conn_, *qrFamilie_,
                  {{"POSTEMPFAENGER", qrFamilie_->value("POSTEMPFAENGER").asInt64Or(0) ? 0 : 1}});
}

// ---- additional fields and remark ----------------------------------------------------

void TMitgliedKontaktDaten::zusatzfeldEinfuegen() {
    qrZusatzFelder_->append();
    qrZusatzFelder_->setValue("MITGLIEDSCHAFTID", fMitgliedschaftID);
}

void TMitgliedKontaktDaten::postZusatzfeld(const Post& post) {
    PostMitFolgen(conn_, *qrZusatzFelder_, post);
    qrZusatzFelder_->refresh();  // the type's name comes from the join
}

bool TMitgliedKontaktDaten::zusatzfeldLoeschen(const TFrage& frage) {
    if (qrZusatzFelder_->isEmpty() || editiertOderNeu(*qrZusatzFelder_) ||
        !frage(kWirklichLoeschen))
        return false;
    db::inTransaction(conn_, [this] { qrZusatzFelder_->remove(); });
    return true;
}

void TMitgliedKontaktDaten::bemerkungBearbeiten() {
    if (editiertOderNeu(*qrBemerkung_))
        return;
    if (qrBemerkung_->isEmpty()) {
        qrBemerkung_->append();
        qrBemerkung_->setValue("MITGLIEDSCHAFTID", fMitgliedschaftID);
        qrBemerkung_->setValue("ZUSATZFELDTYPID", -1);
    } else {
        qrBemerkung_->edit();
    }
}

void TMitgliedKontaktDaten::postBemerkung(const Post& post) {
    PostMitFolgen(conn_, *qrBemerkung_, post);
}

std::string TMitgliedKontaktDaten::OffeneAenderung() const {
    if (editiertOderNeu(*qrKontakte_))
        return "Kontakte";
    if (editiertOderNeu(*qrZusatzFelder_))
        return "Zusatzfelder";
    if (editiertOderNeu(*qrBemerkung_))
        return "Bemerkung";
    return {};
}

}  // namespace ymo::client::members
