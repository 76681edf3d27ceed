/*
 * Loads one person and one membership into editable datasets and writes changes to them back under
 * the member rules. The constructor hooks personVorPost and mitgliedVorPost into the posts of the
 * two rows, so the checks and side writes run inside the transaction that postImTransaktion or
 * austritt opens. A rule refuses by throwing, which leaves the transaction uncommitted, and the
 * catch blocks then bring the datasets back in line with the database. setIDs has to run first,
 * because the queries and several rules depend on the ids it stores. reaktivieren and
 * NeueMitgliedschaftDurchAuswahl write membership rows past the membership dataset and return the
 * id to show.
 */
#include "client/members/MitgliedBearbeitenDaten.h"

#include <ctime>
#include <initializer_list>

#include "client/members/Passantrag.h"
#include "platform/db/Statement.h"

namespace ymo::client::members {

namespace {

// Default clock. std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0
// becomes January 2024.
db::Timestamp lokaleZeit() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, {tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}

// Null becomes an empty string, so names and club numbers can be joined without a null check at
// each use.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

std::string datumText(const db::Value& v) {
    return v.isDate() ? v.asDate().toGerman() : std::string();
}

// printf-style "%s" places filled in order (the message template of the district).
std::string fuelleVorlage(std::string vorlage, std::initializer_list<std::string> werte) {
    // The search resumes behind each inserted value, so a "%s" inside a name is never taken for
    // the next place. "%s %s, %s" with Anna, Berg and 01.02.1990 gives "Anna Berg, 01.02.1990".
    // Surplus values are dropped, and surplus places stay in the text as they are.
    size_t pos = 0;
    for (const std::string& w : werte) {
        pos = vorlage.find("%s", pos);
        if (pos == std::string::npos)
            break;
        vorlage.replace(pos, 2, w);
        pos += w.size();
    }
    return vorlage;
}

// Insert counts as editing too, so a new row passes the same guards as a changed one.
bool editiert(const db::Dataset& ds) {
    return ds.state() == db::DatasetState::Edit || ds.state() == db::DatasetState::Insert;
}

}  // namespace

// The datasets are only prepared here and stay closed until setIDs supplies their parameters. The
// post hooks capture this, so the object must keep its address for as long as the datasets live.
TMitgliedBearbeitenDaten::TMitgliedBearbeitenDaten(Tdm1& dm)
    : dm_(dm), conn_(dm.FDConnection1()), uhr_(lokaleZeit) {
    auto neu = [this](const char* sql) {
        auto ds = std::make_unique<db::Dataset>(conn_);
        ds->setSql(sql);
        return ds;
    };
    // The left join keeps a person without a first club loadable; ERSTVEREINNR is then null, which
    // personVorPost relies on before it sends a message. Because the select joins a second table,
    // the update table and its key are named explicitly.
    qrPerson_ =
        neu("SELECT P.PERSONID, P.TITEL, P.VORNAME, P.NAMEN, P.GEBURTSDATUM, P.GESCHLECHT, "
            "P.STRASSE, P.LANDESKENNZEICHEN, P.PLZ, P.ORT, P.VERSTORBENAM, P.EINTRITTDORV, "
            "P.EINTRITTDSB, P.STORNIERTAM, P.ERSTVEREINID, P.ZVVORHANDEN, P.GEAENDERTAM, "
            "P.GEAENDERTVON, P.UEBERTRAGEN, P.TRANSFERID, EV.VEREINNR AS ERSTVEREINNR, "
            "EV.VEREINNAME AS ERSTVEREINNAME FROM PERSONEN P LEFT JOIN VEREINE EV ON EV.VEREINID = "
            "P.ERSTVEREINID WHERE P.PERSONID = :PERSONID");
    qrPerson_->setUpdateTable("PERSONEN", {"PERSONID"});
    dm_.stampOnPost(*qrPerson_, [this](db::Dataset& ds) { personVorPost(ds); });

    // MITABRECHNUNG is left-joined so that a membership without a billing row still appears, with
    // ABGERECHNETAM and BELEGPAKETNR null. The club is an inner join, so the membership needs an
    // existing one.
    qrMitglied_ =
        neu("SELECT M.MITGLIEDSCHAFTID, M.VEREINID, M.PERSONID, M.MITGLIEDSTYPID, M.VEREINIDENTNR, "
            "M.GAUIDENTNR, M.EINTRITTVEREIN, M.AUSTRITTVEREIN, M.ERFASSUNGVEREIN, M.ERFASSUNGGAU, "
            "M.ERFASSUNGDORV, M.STORNIERTAM, M.INTERESSEN, M.LOESCHPOOL, M.GEAENDERTAM, "
            "M.GEAENDERTVON, M.AUSTRITTSGRUND, M.ZAHLUNGSART, M.NEUANLAGE, M.UEBERTRAGEN, "
            "M.TRANSFERID, V.VEREINNR, V.VEREINNAME, MA.ABGERECHNETAM, MA.BELEGPAKETNR FROM "
            "MITGLIEDSCHAFTEN M JOIN VEREINE V ON V.VEREINID = M.VEREINID LEFT JOIN MITABRECHNUNG "
            "MA ON MA.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID WHERE M.MITGLIEDSCHAFTID = "
            ":MITGLIEDSCHAFTID");
    qrMitglied_->setUpdateTable("MITGLIEDSCHAFTEN", {"MITGLIEDSCHAFTID"});
    dm_.stampOnPost(*qrMitglied_, [this](db::Dataset& ds) { mitgliedVorPost(ds); });

    // Newest change first, rows without a change date last and the higher id breaking ties:
    // ZukuenftigerEV reads only the first row.
    qrZukunftEV_ = neu(
        "SELECT PD.PASSDATENID, PD.ERSTVEREINID, V.VEREINNR, V.VEREINNAME FROM PASSDATEN PD JOIN "
        "VEREINE V ON V.VEREINID = PD.ERSTVEREINID WHERE PD.PERSONID = :PERSONID AND "
        "PD.PASSSTATUS IN (0, 4) ORDER BY PD.GEAENDERTAM DESC NULLS LAST, PD.PASSDATENID DESC");
    qrHistorieKritFelder_ =
        neu("SELECT * FROM PERSONENHISTORY WHERE PERSONID = :PERSONID ORDER BY GEAENDERTAM DESC, "
            "PERSONHISTORYID DESC");
    qrHistorieErstvereine_ =
        neu("SELECT VEREINNR, VEREINNAME, GUELTIGVON AS \"Von\", GUELTIGBIS AS \"Bis\" FROM "
            "PASSDATEN_HISTORY(:PERSONID)");
    qrEhrungenImport_ =
        neu("SELECT ERHALTENAM AS \"ErhaltenAm\", EHRUNG AS \"Ehrung\", EHRUNGSTEXT AS "
            "\"EhrungsText\" FROM EHRUNGENIMPORT WHERE PERSONID = :PERSONID ORDER BY ERHALTENAM");
}

TMitgliedBearbeitenDaten::~TMitgliedBearbeitenDaten() = default;

db::Timestamp TMitgliedBearbeitenDaten::jetzt() const {
    // An empty function handed to setUhr falls back to local time instead of throwing on the call.
    return uhr_ ? uhr_() : lokaleZeit();
}

void TMitgliedBearbeitenDaten::oeffneOderLese(db::Dataset& ds) {
    if (ds.isOpen() && ds.state() == db::DatasetState::Browse)
        ds.refresh();
    else if (!ds.isOpen())
        ds.open();
}

void TMitgliedBearbeitenDaten::setIDs(std::int64_t personID, std::int64_t mitgliedschaftID,
                                      int vereinID) {
    fPersonID = personID;
    fMitgliedschaftID = mitgliedschaftID;
    fVereinID = vereinID;
    // These five queries share the PERSONID parameter. Each is closed before the parameter changes
    // and reopened, so no rows of the previous person remain.
    for (db::Dataset* ds : {qrPerson_.get(), qrZukunftEV_.get(), qrHistorieKritFelder_.get(),
                            qrHistorieErstvereine_.get(), qrEhrungenImport_.get()}) {
        ds->close();
        ds->setParam("PERSONID", personID);
        ds->open();
    }
    qrMitglied_->close();
    qrMitglied_->setParam("MITGLIEDSCHAFTID", mitgliedschaftID);
    qrMitglied_->open();
}

void TMitgliedBearbeitenDaten::aktualisieren() {
    // Before setIDs the person id is -1, and there is nothing to re-read.
    if (fPersonID <= 0)
        return;
    for (db::Dataset* ds : {qrPerson_.get(), qrMitglied_.get(), qrZukunftEV_.get()})
        if (ds->isOpen() && ds->state() == db::DatasetState::Browse)
            ds->refresh();
}

std::string TMitgliedBearbeitenDaten::Caption() {
    std::string c;
    if (!qrPerson_->isEmpty())
        c = text(qrPerson_->value("VORNAME")) + " " + text(qrPerson_->value("NAMEN"));
    if (!qrMitglied_->isEmpty())
        c += " - " + text(qrMitglied_->value("VEREINNR"));
    return c;
}

std::string TMitgliedBearbeitenDaten::ZukuenftigerEV() {
    if (qrPerson_->isEmpty())
        return {};
    // Queried afresh on each call, since a pending row may have been added or changed since
    // setIDs, for instance by a pass application made in personVorPost.
    qrZukunftEV_->close();
    qrZukunftEV_->setParam("PERSONID", fPersonID);
    qrZukunftEV_->open();
    if (qrZukunftEV_->isEmpty() ||
        qrZukunftEV_->value("ERSTVEREINID") == qrPerson_->value("ERSTVEREINID"))
        return {};
    return text(qrZukunftEV_->value("VEREINNR")) + " " + text(qrZukunftEV_->value("VEREINNAME"));
}

bool TMitgliedBearbeitenDaten::PassantragErlaubt() {
    // The result depends on the licence: a club licence needs its own club to be the person's
    // first club, while a district licence compares the first club with the club this editor was
    // opened for. With either, a person without a first club gets false.
    const db::Value erst = qrPerson_->value("ERSTVEREINID");
    switch (dm_.LizenzTyp()) {
        case ltVerein:
            return !erst.isNull() && erst.asInt64() == dm_.LizenzVereinID();
        case ltGau:
            return !erst.isNull() && erst.asInt64() == fVereinID;
        case ltBezirk:
            return false;
        case ltDORV:
            return true;
    }
    return false;
}

std::string TMitgliedBearbeitenDaten::OffeneAenderung() const {
    // The person is tested first, so when both rows are being edited only "Person" is reported;
    // the membership shows up once the person is posted or cancelled.
    if (editiert(*qrPerson_))
        return "Person";
    if (editiert(*qrMitglied_))
        return "Mitgliedschaften";
    return {};
}

// ---- the person --------------------------------------------------------------------------

void TMitgliedBearbeitenDaten::personVorPost(db::Dataset& ds) {
    if (!editiert(ds))
        return;
    // Critical means that the first name, surname or birth date differs from the stored value. Any
    // other change, such as a new street, skips the question, the history row and the message.
    const bool kritisch = !(ds.value("VORNAME") == ds.oldValue("VORNAME") &&
                            ds.value("NAMEN") == ds.oldValue("NAMEN") &&
                            ds.value("GEBURTSDATUM") == ds.oldValue("GEBURTSDATUM"));
    // Falls back to the id from setIDs when the row itself carries none.
    const std::int64_t personID = ds.value("PERSONID").asInt64Or(fPersonID);
    if (kritisch) {
        TKritAenderungsAnfrage a;
        a.VornameAlt = text(ds.oldValue("VORNAME"));
        a.VornameNeu = text(ds.value("VORNAME"));
        a.NachnameAlt = text(ds.oldValue("NAMEN"));
        a.NachnameNeu = text(ds.value("NAMEN"));
        a.GebDatumAlt = datumText(ds.oldValue("GEBURTSDATUM"));
        a.GebDatumNeu = datumText(ds.value("GEBURTSDATUM"));
        // Tells the dialog whether a pass application may be offered; the same flag is tested
        // again below before one is created.
        a.Erstverein = PassantragErlaubt();
        std::optional<TKritAenderungsAntwort> antwort;
        if (frage_)
            antwort = frage_(a);
        // Without an installed dialog there is no answer either, so a critical change then ends
        // like a cancelled one. The throw comes before the first write of this hook.
        if (!antwort)
            throw TAbbruch();

        // One reading of the clock serves the person row, the history row and the date of the
        // to-do entry, so the three agree.
        const db::Timestamp now = jetzt();
        ds.setValue("GEAENDERTAM", now);
        ds.setValue("GEAENDERTVON", dm_.LizenzLang());
        ds.setValue("UEBERTRAGEN", 1);

        // Holds old and new values side by side, so it must be written while oldValue still
        // returns the stored row, that is before the post completes. The change types come from
        // the dialog's answer.
        conn_.execute(
            "INSERT INTO PERSONENHISTORY (PERSONID, NAMENNEU, VORNAMENEU, GEBURTSDATUMNEU, "
            "GESCHLECHTNEU, NAMENALT, VORNAMEALT, GEBURTSDATUMALT, GESCHLECHTALT, "
            "VORNAMEAENDTYP, NAMENAENDTYP, GEBURTSDATUMAENDTYP, GEAENDERTAM) VALUES (:PERSONID, "
            ":NAMENNEU, :VORNAMENEU, :GEBURTSDATUMNEU, :GESCHLECHTNEU, :NAMENALT, :VORNAMEALT, "
            ":GEBURTSDATUMALT, :GESCHLECHTALT, :VORNAMEAENDTYP, :NAMENAENDTYP, "
            ":GEBURTSDATUMAENDTYP, :GEAENDERTAM)",
            {{"PERSONID", personID},
             {"NAMENNEU", ds.value("NAMEN")},
             {"VORNAMENEU", ds.value("VORNAME")},
             {"GEBURTSDATUMNEU", ds.value("GEBURTSDATUM")},
             {"GESCHLECHTNEU", ds.value("GESCHLECHT")},
             {"NAMENALT", ds.oldValue("NAMEN")},
             {"VORNAMEALT", ds.oldValue("VORNAME")},
             {"GEBURTSDATUMALT", ds.oldValue("GEBURTSDATUM")},
             {"GESCHLECHTALT", ds.oldValue("GESCHLECHT")},
             {"VORNAMEAENDTYP", antwort->VornameAenderung},
             {"NAMENAENDTYP", antwort->NachnameAenderung},
             {"GEBURTSDATUMAENDTYP", antwort->GebDatumAenderung},
             {"GEAENDERTAM", now}});

        // The answer alone is not enough: a ticked application counts only when PassantragErlaubt
        // agreed.
        if (a.Erstverein && antwort->Passantrag) {
            const TPassantragNamen namen{text(ds.value("NAMEN")), text(ds.value("VORNAME")),
                                         ds.value("GEBURTSDATUM").asDate()};
            // The to-do entry refers to the application by this id, so the application has to be
            // created first.
            const std::int64_t antrag =
                createPassantrag(conn_, personID, atAenderungKritFelder, namen, dm_.LizenzTyp());
            insertToDo(conn_, 0, a.VornameNeu + " " + a.NachnameNeu + kPassantragToDo, antrag,
                       kToDoReferenzPassdaten, std::nullopt, now.date);
            // Only noted here, because the transaction can still fail; postImTransaktion passes it
            // on after the commit.
            toDoGeschrieben_ = true;
        }
        // A person without a first club has nobody to tell.
        if (antwort->benachrichtigen && !ds.value("ERSTVEREINNR").isNull())
            dm_.sendeNachricht(
                fuelleVorlage(kGauMeldetAenderung, {a.VornameNeu, a.NachnameNeu, a.GebDatumNeu}),
                static_cast<int>(ds.value("ERSTVEREINNR").asInt64()));
    }
    // Pending applications carry the person's names; they take the new ones with the
    // same post (a loss application keeps the names it was made with).
    if (ds.value("GEBURTSDATUM").isDate())
        updatePassantraege(conn_, personID,
                           {text(ds.value("NAMEN")), text(ds.value("VORNAME")),
                            ds.value("GEBURTSDATUM").asDate()});
}

// Runs one post, with its hooks, in a transaction of its own. A row that is not being edited
// returns at once, without opening a transaction. Errors, including TAblehnung and TAbbruch from
// the hooks, are passed on to the caller.
void TMitgliedBearbeitenDaten::postImTransaktion(db::Dataset& ds, const Post& post) {
    if (!editiert(ds))
        return;
    // Copied by field index before the post, because a successful post ends the edit state and a
    // failing commit would otherwise leave no record of what was entered.
    const std::vector<db::Value> eingegeben = [&] {
        std::vector<db::Value> v;
        for (size_t i = 0; i < ds.fields().size(); ++i)
            v.push_back(ds.value(i));
        return v;
    }();
    bool gepostet = false;
    // Cleared before each post, so an entry from an earlier post is not reported again.
    toDoGeschrieben_ = false;
    try {
        db::Transaction t(conn_);
        if (post)
            post();
        else
            ds.post();
        // Separates the two kinds of failure: if the post itself threw, the row is still being
        // edited and needs no repair; if only the commit failed, the dataset already shows values
        // that were not stored.
        gepostet = true;
        t.commit();
        // The main window's badge counts what is stored: only now is it more.
        if (toDoGeschrieben_)
            dm_.ToDoGeaendert();
    } catch (...) {
        // The row was taken into memory but the transaction did not commit: show the
        // stored row again with the user's values on top, still being edited.
        if (gepostet && !editiert(ds)) {
            // Refreshing before edit makes the stored values the old values again, so a second
            // attempt still sees a changed name as critical. Only fields that differ are set
            // afterwards.
            ds.refresh();
            ds.edit();
            for (size_t i = 0; i < eingegeben.size(); ++i)
                if (!(ds.value(i) == eingegeben[i]))
                    ds.setValue(i, eingegeben[i]);
        }
        throw;
    }
}

void TMitgliedBearbeitenDaten::postPerson(const Post& post) {
    postImTransaktion(*qrPerson_, post);
    // personVorPost inserts the history row directly through the connection, so the open dataset
    // learns of it only by a refresh.
    if (qrHistorieKritFelder_->isOpen())
        qrHistorieKritFelder_->refresh();
}

// ---- the membership ----------------------------------------------------------------------

void TMitgliedBearbeitenDaten::pruefeUeberschneidung(const db::Value& tag) {
    // Looks for another membership of the same person, club and type that covers the given day.
    // Both ends count: one running from 01.01.2020 to 31.12.2020 still matches 31.12.2020, and one
    // without an exit date matches every day from its entry on. The row being edited is excluded
    // by its id; a row without an id uses 0, since a comparison with NULL would match nothing.
    db::Value treffer = conn_.scalar(
        "SELECT FIRST 1 MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :PERSONID AND "
        "VEREINID = :VEREINID AND MITGLIEDSTYPID = :TYP AND MITGLIEDSCHAFTID <> :ID AND "
        "EINTRITTVEREIN <= :TAG AND (AUSTRITTVEREIN IS NULL OR AUSTRITTVEREIN >= :TAG)",
        {{"PERSONID", qrMitglied_->value("PERSONID")},
         {"VEREINID", fVereinID},
         {"TYP", qrMitglied_->value("MITGLIEDSTYPID")},
         {"ID", qrMitglied_->value("MITGLIEDSCHAFTID").asInt64Or(0)},
         {"TAG", tag}});
    if (!treffer.isNull())
        throw TAblehnung(kEintrittUeberschneidung);
}

void TMitgliedBearbeitenDaten::mitgliedVorPost(db::Dataset& ds) {
    // The date checks run only when the entry date itself changed, so other edits to an old
    // membership are not held up by them.
    if (!editiert(ds) || ds.value("EINTRITTVEREIN") == ds.oldValue("EINTRITTVEREIN"))
        return;
    const db::Value eintritt = ds.value("EINTRITTVEREIN");
    const db::Value austritt = ds.value("AUSTRITTVEREIN");
    if (!eintritt.isDate())
        return;
    // Entry and exit on the same day are accepted; only an exit before the entry is refused.
    if (austritt.isDate() && austritt.asDate() < eintritt.asDate())
        throw TAblehnung(kEintrittNachAustritt);
    pruefeUeberschneidung(eintritt);
    if (austritt.isDate())
        pruefeUeberschneidung(austritt);
}

void TMitgliedBearbeitenDaten::postMitglied(const Post& post) {
    postImTransaktion(*qrMitglied_, post);
}

// ---- exit and reactivation ---------------------------------------------------------------

void TMitgliedBearbeitenDaten::austritt(const TAustrittsEingabe& e, const Post& personPost,
                                        const Post& mitgliedPost) {
    // These flags record which rows were already posted, so the catch block knows which datasets
    // show values that were rolled back.
    bool personGepostet = false, mitgliedGepostet = false;
    try {
        db::Transaction t(conn_);
        if (e.Verstorben) {
            // A row already being edited is not restarted, so changes the user has typed go along
            // with this post and pass through the same hook.
            if (!editiert(*qrPerson_))
                qrPerson_->edit();
            qrPerson_->setValue("VERSTORBENAM", *e.Verstorben);
            personPost ? personPost() : qrPerson_->post();
            personGepostet = true;
        }
        if (e.Austritt && !qrMitglied_->isEmpty()) {
            if (!editiert(*qrMitglied_))
                qrMitglied_->edit();
            qrMitglied_->setValue("AUSTRITTVEREIN", *e.Austritt);
            // An empty reason is stored as NULL, not as an empty string.
            qrMitglied_->setValue("AUSTRITTSGRUND",
                                  e.Grund.empty() ? db::Value() : db::Value(e.Grund));
            mitgliedPost ? mitgliedPost() : qrMitglied_->post();
            mitgliedGepostet = true;
        }
        t.commit();
    } catch (...) {
        // Nothing was stored: what the window shows must say so too.
        if (personGepostet && !editiert(*qrPerson_))
            qrPerson_->refresh();
        // A membership still being edited loses its pending changes here, while one already posted
        // is re-read from the database.
        if (editiert(*qrMitglied_))
            qrMitglied_->cancel();
        if (mitgliedGepostet)
            qrMitglied_->refresh();
        throw;
    }
}

std::int64_t TMitgliedBearbeitenDaten::reaktivieren(const TFrage& frage, const Post& personPost) {
    if (qrMitglied_->isEmpty())
        return 0;
    // NULLS FIRST puts a membership without an exit date on top, so a single row answers both
    // questions: whether one is still active and, if not, which one ended last. This may be a
    // different row from the one shown in qrMitglied_.
    db::Statement akt(conn_,
                      "SELECT FIRST 1 MITGLIEDSCHAFTID, AUSTRITTVEREIN, MITGLIEDSTYPID, "
                      "INTERESSEN, ZAHLUNGSART FROM MITGLIEDSCHAFTEN WHERE PERSONID = :PERSONID "
                      "AND VEREINID = :VEREINID AND MITGLIEDSTYPID = :TYP ORDER BY "
                      "AUSTRITTVEREIN DESC NULLS FIRST, EINTRITTVEREIN DESC");
    akt.set("PERSONID", fPersonID);
    akt.set("VEREINID", fVereinID);
    akt.set("TYP", qrMitglied_->value("MITGLIEDSTYPID"));
    akt.execute();
    if (!akt.fetch())
        return 0;
    const std::int64_t id = akt.value("MITGLIEDSCHAFTID").asInt64();
    const db::Value austritt = akt.value("AUSTRITTVEREIN");
    const db::Value typ = akt.value("MITGLIEDSTYPID"), interessen = akt.value("INTERESSEN"),
                    zahlungsart = akt.value("ZAHLUNGSART");
    // The needed values are copied out and the statement closed, so no cursor stays open while the
    // question waits for the user.
    akt.close();
    if (austritt.isNull())
        throw TAblehnung(kAktiveMitgliedschaftVorhanden);
    if (!frage(kReaktivierenFrage))
        return 0;

    // Read after the question, so a dialog left open over midnight does not count; the year test,
    // the stamp and the new entry date all use this value.
    const db::Timestamp now = jetzt();
    bool personGepostet = false;
    try {
        db::Transaction t(conn_);
        // A reactivated member cannot stay marked as deceased, so the date of death is cleared in
        // the same transaction.
        if (!qrPerson_->value("VERSTORBENAM").isNull()) {
            if (!editiert(*qrPerson_))
                qrPerson_->edit();
            qrPerson_->setValue("VERSTORBENAM", db::Value());
            personPost ? personPost() : qrPerson_->post();
            personGepostet = true;
        }
        std::int64_t ergebnis = id;
        // The calendar year decides, not the time passed. An exit on 02.01.2024 reactivated on
        // 30.12.2024 is reopened with the same id; an exit on 31.12.2023 reactivated on 01.01.2024
        // leads to a new membership.
        if (austritt.asDate().year == now.date.year) {
            // This bypasses qrMitglied_ and therefore its post hook, so the change stamp is
            // written by hand.
            conn_.execute(
                "UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = NULL, AUSTRITTSGRUND = NULL, "
                "GEAENDERTAM = :JETZT, GEAENDERTVON = :VON, UEBERTRAGEN = 1 WHERE "
                "MITGLIEDSCHAFTID = :ID",
                {{"JETZT", now}, {"VON", dm_.LizenzLang()}, {"ID", id}});
        } else {
            // The ended membership stays untouched as history. The new one takes over its type,
            // interests and kind of payment, and starts today.
            db::Statement ins(
                conn_,
                "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, "
                "EINTRITTVEREIN, ERFASSUNGVEREIN, INTERESSEN, ZAHLUNGSART, GEAENDERTAM, "
                "GEAENDERTVON, NEUANLAGE) VALUES (:VEREINID, :PERSONID, :TYP, :HEUTE, :HEUTE, "
                ":INTERESSEN, :ZAHLUNGSART, :JETZT, :VON, 1) RETURNING MITGLIEDSCHAFTID");
            ins.set("VEREINID", fVereinID);
            ins.set("PERSONID", fPersonID);
            ins.set("TYP", typ);
            ins.set("HEUTE", now.date);
            ins.set("INTERESSEN", interessen);
            ins.set("ZAHLUNGSART", zahlungsart);
            ins.set("JETZT", now);
            ins.set("VON", dm_.LizenzLang());
            ins.execute();
            ins.fetch();
            ergebnis = ins.value(0).asInt64();
            ins.close();
        }
        t.commit();
        // The id is only returned: qrMitglied_ and the stored membership id still point to the
        // former row, so the caller has to load the result through setIDs.
        return ergebnis;
    } catch (...) {
        if (personGepostet && !editiert(*qrPerson_))
            qrPerson_->refresh();
        throw;
    }
}

std::optional<std::int64_t> NeueMitgliedschaftDurchAuswahl(Tdm1& dm, int vereinID,
                                                           std::int64_t personID,
                                                           const db::Date& heute) {
    // Checked before the transaction, so a refusal writes nothing and returns no id.
    if (dm.existsMitgliedschaft(personID, vereinID))
        return std::nullopt;
    return db::inTransaction(dm.FDConnection1(), [&] {
        Tdm1::TNeueMitgliedschaft m;
        m.VereinID = vereinID;
        m.PersonID = personID;
        m.MitgliedsTypID = 0;
        m.EintrittVerein = heute;
        m.ErfassungGau = heute;
        m.Neuanlage = true;
        m.Interessen = 0;
        return dm.cmInsMitgl(m);
    });
}

}  // namespace ymo::client::members
