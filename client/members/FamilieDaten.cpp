#include "client/members/FamilieDaten.h"

#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/SeitenPost.h"

namespace ymo::client::members {

std::string FamilienSuchtext(const std::string& namen) {
    const size_t p = namen.find_first_of("- ");
    return p == std::string::npos ? namen : namen.substr(0, p);
}

TFamilieDaten::TFamilieDaten(Tdm1& dm) : dm_(dm), conn_(dm.FDConnection1()) {
    qrAlleFamilien_ = std::make_unique<db::Dataset>(conn_);
    qrAlleFamilien_->setSql(
        "SELECT OFAMILIENGRP, OFNAME AS \"Familienname\" FROM ALLEFAMILIEN ORDER BY OFNAME, "
        "OFAMILIENGRP");
    qrFamilie_ = std::make_unique<db::Dataset>(conn_);
    qrFamilie_->setSql(
        "SELECT F.FAMILIEID, F.FAMILIENGRP, F.PERSONID, F.POSTEMPFAENGER, F.GELOESCHT, "
        "F.GEAENDERTAM, F.GEAENDERTVON, F.UEBERTRAGEN, F.TRANSFERID, P.VORNAME, P.NAMEN, "
        "P.GEBURTSDATUM, P.GESCHLECHT FROM FAMILIEN F JOIN PERSONEN P ON P.PERSONID = F.PERSONID "
        "WHERE F.FAMILIENGRP = :FAMILIENGRP AND F.GELOESCHT = 0 ORDER BY F.FAMILIEID");
    qrFamilie_->setUpdateTable("FAMILIEN", {"FAMILIEID"});
    dm_.stampOnPost(*qrFamilie_);
    qrSuche_ = std::make_unique<db::Dataset>(conn_);
    // The text is a bound parameter; STARTING WITH keeps "%" and "_" literal.
    qrSuche_->setSql(
        "SELECT P.PERSONID, P.VORNAME, P.NAMEN, P.GEBURTSDATUM, P.STRASSE, P.PLZ, P.ORT FROM "
        "PERSONEN P WHERE P.NAMEN STARTING WITH :SUCHE AND EXISTS (SELECT 1 FROM "
        "MITGLIEDSCHAFTEN M WHERE M.PERSONID = P.PERSONID) ORDER BY P.NAMEN, P.PLZ, P.STRASSE, "
        "P.PERSONID");
}

TFamilieDaten::~TFamilieDaten() = default;

void TFamilieDaten::mitgliederLesen() {
    qrFamilie_->close();
    qrFamilie_->setParam("FAMILIENGRP", fFamilienGrp);
    qrFamilie_->open();
}

void TFamilieDaten::listeLesen() {
    if (!qrAlleFamilien_->isOpen())
        return;
    qrAlleFamilien_->refresh();
    if (fFamilienGrp > 0)
        qrAlleFamilien_->locate({{"OFAMILIENGRP", fFamilienGrp}});
}

void TFamilieDaten::setFamilienGrp(std::int64_t grp) {
    fFamilienGrp = grp;
    if (qrAlleFamilien_->isOpen() && !qrAlleFamilien_->isEmpty() &&
        qrAlleFamilien_->value("OFAMILIENGRP").asInt64Or(0) != grp)
        qrAlleFamilien_->locate({{"OFAMILIENGRP", grp}});
    mitgliederLesen();
    if (!qrFamilie_->isEmpty()) {
        const db::Value n = qrFamilie_->value("NAMEN");
        setNamen(n.isNull() ? std::string() : n.asString());
    }
}

void TFamilieDaten::setEinFamilienAnzeige(bool on) {
    fEinfamilienAnzeige = on;
    if (on)
        qrAlleFamilien_->close();
}

void TFamilieDaten::setNamen(const std::string& namen) {
    setSuchtext(FamilienSuchtext(namen));
}

void TFamilieDaten::setSuchtext(const std::string& text) {
    fSuchtext = text;
    qrSuche_->close();
    qrSuche_->setParam("SUCHE", text);
    qrSuche_->open();
}

void TFamilieDaten::oeffnen() {
    if (!fEinfamilienAnzeige) {
        qrAlleFamilien_->isOpen() ? qrAlleFamilien_->refresh() : qrAlleFamilien_->open();
        if (fFamilienGrp > 0)
            qrAlleFamilien_->locate({{"OFAMILIENGRP", fFamilienGrp}});
        else if (!qrAlleFamilien_->isEmpty())
            familieGewaehlt();
    }
    if (!qrFamilie_->isOpen())
        mitgliederLesen();
    if (!qrSuche_->isOpen())
        setSuchtext(fSuchtext);
}

void TFamilieDaten::familieGewaehlt() {
    if (!qrAlleFamilien_->isOpen() || qrAlleFamilien_->isEmpty())
        return;
    setFamilienGrp(qrAlleFamilien_->value("OFAMILIENGRP").asInt64Or(0));
}

void TFamilieDaten::hinzufuegen() {
    if (qrSuche_->isEmpty())
        return;
    const db::Value person = qrSuche_->value("PERSONID");
    if (!qrFamilie_->isOpen())
        mitgliederLesen();
    for (const auto& row : qrFamilie_->rows())
        if (row[static_cast<size_t>(qrFamilie_->fieldIndex("PERSONID"))] == person)
            return;
    const db::Value grp = conn_.scalar(
        "SELECT FIRST 1 FAMILIENGRP FROM FAMILIEN WHERE PERSONID = :P AND GELOESCHT = 0 ORDER BY "
        "FAMILIEID",
        {{"P", person}});
    if (!grp.isNull()) {
        if (fEinfamilienAnzeige)
            throw TAblehnung(kAndereFamilie);
        setFamilienGrp(grp.asInt64());
        return;
    }
    const bool gruender = fFamilienGrp <= 0;
    qrFamilie_->append();
    qrFamilie_->setValue("PERSONID", person);
    if (!gruender)
        qrFamilie_->setValue("FAMILIENGRP", fFamilienGrp);
    qrFamilie_->setValue("POSTEMPFAENGER", gruender ? 1 : 0);
    try {
        PostMitFolgen(conn_, *qrFamilie_, {});
    } catch (...) {
        if (editiertOderNeu(*qrFamilie_))
            qrFamilie_->cancel();
        throw;
    }
    fFamilienGrp = qrFamilie_->value("FAMILIENGRP").asInt64Or(0);
    listeLesen();
    mitgliederLesen();
}

void TFamilieDaten::entfernen() {
    if (qrFamilie_->isEmpty())
        return;
    const db::Value person = qrFamilie_->value("PERSONID");
    SetzeUndPoste(conn_, *qrFamilie_, {{"GELOESCHT", 1}});
    mitgliederLesen();
    if (qrSuche_->isOpen())
        qrSuche_->locate({{"PERSONID", person}});
    listeLesen();
}

void TFamilieDaten::neueFamilie() {
    fFamilienGrp = 0;
    mitgliederLesen();
    setSuchtext("");
}

void TFamilieDaten::postempfaengerUmschalten() {
    if (qrFamilie_->isEmpty())
        return;
    SetzeUndPoste(conn_, *qrFamilie_,
                  {{"POSTEMPFAENGER", qrFamilie_->value("POSTEMPFAENGER").asInt64Or(0) ? 0 : 1}});
}

}  // namespace ymo::client::members
