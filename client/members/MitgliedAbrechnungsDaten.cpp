#include "client/members/MitgliedAbrechnungsDaten.h"

#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/SeitenPost.h"
#include "platform/db/Statement.h"
#include "platform/text/Text.h"

namespace ymo::client::members {

namespace {

bool leer(const db::Value& v) {
    return v.isNull() || ymo::text::trim(v.asString()).empty();
}

void oeffne(db::Dataset& ds, const char* param, const db::Value& id) {
    ds.close();
    ds.setParam(param, id);
    ds.open();
}

}  // namespace

const std::vector<std::pair<int, std::string>>& MandatsTypen() {
    static const std::vector<std::pair<int, std::string>> t = {
        {0, "Nur Mitgliedsbeiträge"}, {1, "Sonstiges"}, {2, "Alles"}};
    return t;
}

const std::vector<std::pair<int, std::string>>& MandatsSequenzen() {
    static const std::vector<std::pair<int, std::string>> t = {{0, "einmalig (OOFF)"},
                                                               {1, "erstmalig (FRST)"},
                                                               {2, "wiederkehrend (RCUR)"},
                                                               {3, "letztmalig (FNAL)"}};
    return t;
}

bool BankdatenAktiv(const db::Value& gueltigVon, const db::Value& gueltigBis,
                    const db::Date& heute) {
    if (!gueltigVon.isDate() || heute < gueltigVon.asDate())
        return false;
    return !gueltigBis.isDate() || !(gueltigBis.asDate() < heute);
}

TMitgliedAbrechnungsDaten::TMitgliedAbrechnungsDaten(Tdm1& dm, Uhr uhr)
    : dm_(dm), conn_(dm.FDConnection1()), uhr_(std::move(uhr)) {
    auto neu = [this](const char* sql) {
        auto ds = std::make_unique<db::Dataset>(conn_);
        ds->setSql(sql);
        return ds;
    };
    qrBankdaten_ =
        neu("SELECT BANKDATENID, MITGLIEDSCHAFTID, KONTOINHABER, BANKNAME, IBAN, BIC, "
            "MANDATSTYP, MANDATNR, LETZTENUTZUNG, MANDATNAME, MANDATSEQ, GUELTIGVON, GUELTIGBIS, "
            "GELOESCHT, ERSTELLTAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN, TRANSFERID FROM "
            "BANKDATEN WHERE MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID AND GELOESCHT = 0 ORDER BY "
            "GUELTIGVON DESC NULLS FIRST, IBAN, BANKDATENID");
    qrBankdaten_->setUpdateTable("BANKDATEN", {"BANKDATENID"});
    dm_.stampOnPost(*qrBankdaten_, [](db::Dataset& ds) {
        if (leer(ds.value("IBAN")))
            throw TAblehnung(kIbanFehlt);
        if (leer(ds.value("BIC")))
            throw TAblehnung(kBicFehlt);
    });

    qrZugewiesen_ =
        neu("SELECT Z.MABRECHNUNGSGRPZUORDUNGID, Z.MABRECHNUNGSGRPID, Z.MITGLIEDSCHAFTID, "
            "G.BEZEICHNUNG FROM MABRECHNUNGSGRPZUORDNUNG Z JOIN MABRECHNUNGSGRP G ON "
            "G.MABRECHNUNGSGRPID = Z.MABRECHNUNGSGRPID WHERE Z.MITGLIEDSCHAFTID = "
            ":MITGLIEDSCHAFTID ORDER BY G.BEZEICHNUNG");
    qrVerfuegbar_ =
        neu("SELECT G.MABRECHNUNGSGRPID, G.BEZEICHNUNG FROM MABRECHNUNGSGRP G WHERE "
            "G.MITGLIEDSTYPID = :MITGLIEDSTYPID AND G.AUSBLENDEN = 0 AND NOT EXISTS (SELECT 1 "
            "FROM MABRECHNUNGSGRPZUORDNUNG Z WHERE Z.MABRECHNUNGSGRPID = G.MABRECHNUNGSGRPID AND "
            "Z.MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID) ORDER BY G.BEZEICHNUNG");
    qrPositionen_ =
        neu("SELECT I.MABRECHINDIZUORDNUNGID, I.MITGLIEDSCHAFTID, I.MABRECHNUNGSPOSID, I.MENGE, "
            "I.PREIS, P.BEZEICHNUNG, M.SATZ FROM MABRECHINDIZUORDNUNG I JOIN MABRECHNUNGSPOS P ON "
            "P.MABRECHNUNGSPOSID = I.MABRECHNUNGSPOSID LEFT JOIN MWSTSAETZE M ON M.MWSTSATZID = "
            "P.MWSTSATZID WHERE I.MITGLIEDSCHAFTID = :MITGLIEDSCHAFTID ORDER BY "
            "I.MABRECHINDIZUORDNUNGID");
    qrPositionen_->setUpdateTable("MABRECHINDIZUORDNUNG", {"MABRECHINDIZUORDNUNGID"});
}

TMitgliedAbrechnungsDaten::~TMitgliedAbrechnungsDaten() = default;

void TMitgliedAbrechnungsDaten::setIDs(std::int64_t mitgliedschaftID, int mitgliedsTypID) {
    fMitgliedschaftID = mitgliedschaftID;
    fMitgliedsTypID = mitgliedsTypID;
    oeffne(*qrBankdaten_, "MITGLIEDSCHAFTID", mitgliedschaftID);
    oeffne(*qrPositionen_, "MITGLIEDSCHAFTID", mitgliedschaftID);
    gruppenLesen();
}

void TMitgliedAbrechnungsDaten::gruppenLesen() {
    oeffne(*qrZugewiesen_, "MITGLIEDSCHAFTID", fMitgliedschaftID);
    qrVerfuegbar_->close();
    qrVerfuegbar_->setParam("MITGLIEDSTYPID", fMitgliedsTypID);
    qrVerfuegbar_->setParam("MITGLIEDSCHAFTID", fMitgliedschaftID);
    qrVerfuegbar_->open();
}

void TMitgliedAbrechnungsDaten::aktualisieren() {
    if (qrBankdaten_->isOpen() && qrBankdaten_->state() == db::DatasetState::Browse)
        qrBankdaten_->refresh();
}

bool TMitgliedAbrechnungsDaten::Aktiv() const {
    if (qrBankdaten_->isEmpty())
        return false;
    return BankdatenAktiv(qrBankdaten_->value("GUELTIGVON"), qrBankdaten_->value("GUELTIGBIS"),
                          uhr_().date);
}

void TMitgliedAbrechnungsDaten::bankEinfuegen() {
    qrBankdaten_->append();
    qrBankdaten_->setValue("MITGLIEDSCHAFTID", fMitgliedschaftID);
    qrBankdaten_->setValue("ERSTELLTAM", uhr_().date);
    qrBankdaten_->setValue("MANDATSEQ", 0);
}

void TMitgliedAbrechnungsDaten::postBank(const Post& post) {
    PostMitFolgen(conn_, *qrBankdaten_, post);
}

void TMitgliedAbrechnungsDaten::ibanVerlassen(const BicSuche& suche) {
    if (!editiertOderNeu(*qrBankdaten_))
        return;
    const db::Value iban = qrBankdaten_->value("IBAN");
    std::string bic;
    if (suche(iban.isNull() ? std::string() : iban.asString(), bic))
        qrBankdaten_->setValue("BIC", bic.empty() ? db::Value() : db::Value(bic));
}

std::int64_t TMitgliedAbrechnungsDaten::kopieren() {
    if (qrBankdaten_->isEmpty() || editiertOderNeu(*qrBankdaten_))
        return 0;
    const db::Dataset& b = *qrBankdaten_;
    // The copy carries every value of its row, the change stamp included; only its
    // mark sends it up.
    const std::int64_t id = db::inTransaction(conn_, [&]() -> std::int64_t {
        db::Statement ins(
            conn_,
            "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, KONTOINHABER, BANKNAME, IBAN, BIC, "
            "MANDATSTYP, MANDATNR, LETZTENUTZUNG, MANDATNAME, MANDATSEQ, GUELTIGVON, GUELTIGBIS, "
            "GELOESCHT, ERSTELLTAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:M, :INHABER, "
            ":BANK, :IBAN, :BIC, :TYP, :NR, :LETZTE, :NAME, :SEQ, :VON, :BIS, :GEL, :ERST, :AM, "
            ":WER, 1) RETURNING BANKDATENID");
        ins.set("M", fMitgliedschaftID);
        ins.set("INHABER", b.value("KONTOINHABER"));
        ins.set("BANK", b.value("BANKNAME"));
        ins.set("IBAN", b.value("IBAN"));
        ins.set("BIC", b.value("BIC"));
        ins.set("TYP", b.value("MANDATSTYP"));
        ins.set("NR", b.value("MANDATNR"));
        ins.set("LETZTE", b.value("LETZTENUTZUNG"));
        ins.set("NAME", b.value("MANDATNAME"));
        ins.set("SEQ", b.value("MANDATSEQ"));
        ins.set("VON", b.value("GUELTIGVON"));
        ins.set("BIS", b.value("GUELTIGBIS"));
        ins.set("GEL", b.value("GELOESCHT"));
        ins.set("ERST", b.value("ERSTELLTAM"));
        ins.set("AM", b.value("GEAENDERTAM"));
        ins.set("WER", b.value("GEAENDERTVON"));
        ins.execute();
        ins.fetch();
        const std::int64_t neu = ins.value(0).asInt64();
        ins.close();
        return neu;
    });
    qrBankdaten_->refresh();
    qrBankdaten_->locate({{"BANKDATENID", id}});
    return id;
}

std::unique_ptr<db::Dataset> TMitgliedAbrechnungsDaten::sepaMandatZeile() {
    auto& b = *qrBankdaten_;
    if (b.isEmpty() || b.value("BANKDATENID").isNull())
        return nullptr;
    auto ds = std::make_unique<db::Dataset>(conn_);
    ds->setSql(
        "SELECT B.BANKDATENID, B.KONTOINHABER, B.BANKNAME, B.IBAN, B.BIC, B.MANDATNR, "
        "B.MANDATNAME, B.LETZTENUTZUNG, B.GUELTIGVON, P.TITEL, P.VORNAME, P.NAMEN, P.STRASSE, "
        "P.LANDESKENNZEICHEN, P.PLZ, P.ORT, E.CI, CAST(CASE B.MANDATSEQ WHEN 0 THEN "
        "'einmalige Zahlung' ELSE 'wiederkehrende Zahlungen' END AS VARCHAR(30)) AS "
        "ZAHLUNGSART FROM BANKDATEN B JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = "
        "B.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = M.PERSONID LEFT JOIN EINSTELLUNGEN "
        "E ON E.EINSTELLUNGID = 1 WHERE B.BANKDATENID = :ID");
    ds->setParam("ID", b.value("BANKDATENID"));
    ds->open();
    return ds;
}

bool TMitgliedAbrechnungsDaten::bankLoeschen(const TFrage& frage) {
    if (qrBankdaten_->isEmpty() || editiertOderNeu(*qrBankdaten_) || !frage(kKontodatenLoeschen))
        return false;
    SetzeUndPoste(conn_, *qrBankdaten_, {{"GELOESCHT", 1}});
    qrBankdaten_->refresh();
    return true;
}

bool TMitgliedAbrechnungsDaten::gruppeHinzufuegen() {
    if (fMitgliedschaftID <= 0 || qrVerfuegbar_->isEmpty())
        return false;
    db::inTransaction(conn_, [this] {
        conn_.execute(
            "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MITGLIEDSCHAFTID, MABRECHNUNGSGRPID) VALUES "
            "(:M, :G)",
            {{"M", fMitgliedschaftID}, {"G", qrVerfuegbar_->value("MABRECHNUNGSGRPID")}});
    });
    gruppenLesen();
    return true;
}

bool TMitgliedAbrechnungsDaten::gruppeEntfernen() {
    if (qrZugewiesen_->isEmpty())
        return false;
    db::inTransaction(conn_, [this] {
        conn_.execute("DELETE FROM MABRECHNUNGSGRPZUORDNUNG WHERE MABRECHNUNGSGRPZUORDUNGID = :ID",
                      {{"ID", qrZugewiesen_->value("MABRECHNUNGSGRPZUORDUNGID")}});
    });
    gruppenLesen();
    return true;
}

bool TMitgliedAbrechnungsDaten::positionHinzufuegen(int mAbrechnungsPosID) {
    if (fMitgliedschaftID <= 0)
        return false;
    db::Statement pos(conn_,
                      "SELECT MENGE, PREIS FROM MABRECHNUNGSPOS WHERE MABRECHNUNGSPOSID = :ID");
    pos.set("ID", mAbrechnungsPosID);
    pos.execute();
    if (!pos.fetch())
        return false;
    const db::Value menge = pos.value("MENGE"), preis = pos.value("PREIS");
    pos.close();
    db::inTransaction(conn_, [&] {
        conn_.execute(
            "INSERT INTO MABRECHINDIZUORDNUNG (MITGLIEDSCHAFTID, MABRECHNUNGSPOSID, MENGE, PREIS) "
            "VALUES (:M, :P, :MENGE, :PREIS)",
            {{"M", fMitgliedschaftID},
             {"P", mAbrechnungsPosID},
             {"MENGE", menge},
             {"PREIS", preis}});
    });
    qrPositionen_->refresh();
    qrPositionen_->last();
    return true;
}

void TMitgliedAbrechnungsDaten::postPosition(const Post& post) {
    PostMitFolgen(conn_, *qrPositionen_, post);
}

bool TMitgliedAbrechnungsDaten::positionLoeschen(const TFrage& frage) {
    if (qrPositionen_->isEmpty() || editiertOderNeu(*qrPositionen_) || !frage(kPositionLoeschen))
        return false;
    db::inTransaction(conn_, [this] { qrPositionen_->remove(); });
    return true;
}

bool TMitgliedAbrechnungsDaten::abrechnungZuruecksetzen(const TFrage& frage) {
    const db::Value abgerechnet = conn_.scalar(
        "SELECT FIRST 1 ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M AND "
        "ABGERECHNETAM IS NOT NULL",
        {{"M", fMitgliedschaftID}});
    if (abgerechnet.isNull() || !frage(kAbrechnungZuruecksetzen))
        return false;
    db::inTransaction(conn_, [this] {
        conn_.execute(
            "UPDATE MITABRECHNUNG SET ABGERECHNETAM = NULL, BELEGPAKETNR = NULL WHERE "
            "MITGLIEDSCHAFTID = :M",
            {{"M", fMitgliedschaftID}});
    });
    return true;
}

std::string TMitgliedAbrechnungsDaten::OffeneAenderung() const {
    if (editiertOderNeu(*qrBankdaten_))
        return "Bankdaten";
    if (editiertOderNeu(*qrPositionen_))
        return "Positionen";
    return {};
}

}  // namespace ymo::client::members
