/*
 * Carries out the decisions taken on a received pool process: accept, reject, discard, pass on or
 * put aside, for first and second members and their passes. An action first asks its questions
 * through replaceable callbacks and returns false on a refusal; only then does it write inside
 * transaktion(), so a cancelled question leaves the database untouched. Edits from the panels go
 * to the pool rows and into the action's own copy of the process, which later steps read. Where
 * importPoolPaket() is called, the steps for the single rows come before it and abschliessen()
 * after it.
 */
#include "client/pool/ImportPoolAktionen.h"

#include <cstdio>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::importpool {

namespace {

long long i64(std::int64_t v) {
    return static_cast<long long>(v);
}

// Gives day, month and year with leading zeros, so 3 July 2009 becomes "03.07.2009"; a missing
// date gives an empty text. The ten characters and the terminator fit the buffer with room to
// spare.
std::string datumText(const std::optional<db::Date>& d) {
    if (!d)
        return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d->day, d->month, d->year);
    return buf;
}

// A missing date becomes a default-constructed Value, so that the same parameter list serves with
// and without a date.
db::Value optDatum(const std::optional<db::Date>& d) {
    return d ? db::Value(*d) : db::Value();
}

}  // namespace

// One line that identifies the person in dialogs and messages, such as "Muster, Eva 03.07.2009 W
// 4711". Any Geschlecht other than 1 is printed as W, and a missing birth date leaves two blanks
// in its place.
std::string ImportPoolVorgang::RecordText() const {
    return Namen + ", " + Vorname + " " + datumText(Geburtsdatum) + " " +
           (Geschlecht == 1 ? "M" : "W") + " " + Passnummer;
}

// True for an empty text and for one made only of blanks, tabs and line breaks, such as " \r\n".
bool NachrichtLeer(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Sets defaults for all callbacks, so that the actions can run before a window replaces them.
// Three of the lambdas use `this`, so the object must stay at its address as long as they can be
// called.
ImportPoolAktionen::ImportPoolAktionen(Tdm1& dm, TdmImport1& imp) : dm_(dm), imp_(imp) {
    // Without a window nobody answers: a question is a No and nothing is written.
    frage = [](const std::string&) { return false; };
    meldung = [this](const std::string& m) {
        if (dm_.App().showMessage)
            dm_.App().showMessage(m);
    };
    // As the dialog answers when it is accepted as it opens: produce, full costs,
    // from today, and the first template below the record text.
    passFreigabe = [this](const PassFreigabeAnfrage& f) -> std::optional<PassFreigabeAntwort> {
        PassFreigabeAntwort a;
        a.FreigabeDatum = heute();
        if (f.NachrichtAnzeigen) {
            // If no template exists, Nachricht stays empty and freigabeAnwenden() sends nothing;
            // the record text alone is never sent from here.
            auto text = conn().scalar(
                "SELECT FIRST 1 TEXT FROM NACHRICHTENVORLAGEN ORDER BY KURZWAHL NULLS LAST, "
                "NACHRICHTENVORLAGEID");
            if (!text.isNull())
                a.Nachricht = f.RecordText + "\r\n\r\n" + text.asString();
        }
        return a;
    };
    // These two defaults make their actions do nothing: 0 days ends VorgangZurueckstellen() and a
    // missing template ends VereinUeberAustrittInformieren(), both with false.
    wiedervorlageTage = [] { return 0; };
    vorlageWaehlen = [](const ImportPoolVorgang&) { return std::optional<std::string>(); };
}

bool ImportPoolAktionen::hatPassFreigabe() const {
    return dm_.LizenzTyp() == ltGau || dm_.LizenzTyp() == ltDORV;
}

template <class F>
void ImportPoolAktionen::transaktion(F&& work) {
    // The connection's transaction rolls back when the work throws; the failure goes
    // on to the window, which shows its text.
    db::inTransaction(conn(), std::forward<F>(work));
}

// ---- common steps --------------------------------------------------------------------------

std::optional<ImportPoolAktionen::Freigabe> ImportPoolAktionen::freigabeFragen(
    bool kosten, bool nachricht, const ImportPoolVorgang& v) {
    // Works out what has to be asked and asks it. std::nullopt means the dialog was cancelled and
    // the action must stop. A result with both flags false means there was nothing to ask, and
    // freigabeAnwenden() then does nothing with it.
    Freigabe f;
    f.antwort.FreigabeDatum = heute();
    if (!hatPassFreigabe())
        return f;
    // Costs are asked only at level ltDORV. At ltGau a call with kosten = true and nachricht =
    // false therefore opens no dialog and goes on with today's date as release date.
    f.kosten = kosten && dm_.LizenzTyp() == ltDORV;
    f.nachricht = nachricht;
    if (!f.kosten && !f.nachricht)
        return f;
    auto antwort = passFreigabe({f.kosten, f.nachricht, v.RecordText()});
    if (!antwort)
        return std::nullopt;
    f.antwort = *antwort;
    return f;
}

// Writes the answers of freigabeFragen() into the pool pass and sends the message. It has to run
// inside the action's transaction, so that a later failure also undoes the update.
void ImportPoolAktionen::freigabeAnwenden(const Freigabe& f, const ImportPoolVorgang& v) {
    if (f.kosten && v.hatPass()) {
        // With PassProduzieren the chosen cost type is stored and PASSSTATUS stays as it is (AB =
        // 0). Without it the cost type becomes 0 and PASSSTATUS becomes 3 (AB = 1). The release
        // date is written in both cases.
        const bool produzieren = f.antwort.PassProduzieren;
        conn().execute(
            "UPDATE IPPASSDATEN SET KOSTENTYP = :KT, FREIGABEDATUM = :FD, PASSSTATUS = "
            "CASE WHEN :AB = 1 THEN 3 ELSE PASSSTATUS END WHERE POOLPAKETID = :K AND "
            "PASSDATENID = :D",
            {{"KT", produzieren ? f.antwort.KostenTyp : 0},
             {"FD", f.antwort.FreigabeDatum},
             {"AB", produzieren ? 0 : 1},
             {"K", v.PoolPaketID},
             {"D", i64(v.PassdatenID)}});
    }
    // An empty text is no message: nothing would reach the sender but a blank mail.
    if (f.nachricht && !f.antwort.Nachricht.empty())
        dm_.sendeNachricht(f.antwort.Nachricht, v.AbsenderNr);
}

// Writes the panel values to the pool person and, if there is one, to the pool pass, which carries
// its own copy of the names and the birth date. Both rows are addressed by their pool IDs, not by
// PersonID.
void ImportPoolAktionen::uebernehmeEdits(ImportPoolVorgang& v, const PanelWerte& w) {
    conn().execute(
        "UPDATE IPPERSONEN SET NAMEN = :N, TITEL = :T, VORNAME = :V, GEBURTSDATUM = :G, "
        "GESCHLECHT = :S, STRASSE = :STR, PLZ = :PLZ, ORT = :O WHERE IPPERSONID = :I",
        {{"N", w.Namen},
         {"T", w.Titel},
         {"V", w.Vorname},
         {"G", optDatum(w.Geburtsdatum)},
         {"S", w.Geschlecht},
         {"STR", w.Strasse},
         {"PLZ", w.PLZ},
         {"O", w.Ort},
         {"I", i64(v.IpPersonID)}});
    if (v.hatPass())
        conn().execute(
            "UPDATE IPPASSDATEN SET VORNAME = :V, NAMEN = :N, GEBURTSDATUM = :G WHERE "
            "IPPASSDATENID = :I",
            {{"V", w.Vorname},
             {"N", w.Namen},
             {"G", optDatum(w.Geburtsdatum)},
             {"I", i64(v.IpPassdatenID)}});
    // The process in memory must follow the rows, because the log texts, the messages and the
    // history row built afterwards read their values from v.
    v.Namen = w.Namen;
    v.Titel = w.Titel;
    v.Vorname = w.Vorname;
    v.Geburtsdatum = w.Geburtsdatum;
    v.Geschlecht = w.Geschlecht;
    v.Strasse = w.Strasse;
    v.PLZ = w.PLZ;
    v.Ort = w.Ort;
}

// Takes over the edits of the reported side, which needs Auswahl 1. With another choice the user
// gets a message and no edit is written, but the calling action goes on; the same holds for
// eigeneEdits() with Auswahl 2.
void ImportPoolAktionen::gemeldeteEdits(ImportPoolVorgang& v, const ImportPoolAuswahl& a) {
    if (a.Auswahl != 1) {
        meldung(kAuswahlFehlt);
        return;
    }
    if (a.gemeldet)
        uebernehmeEdits(v, *a.gemeldet);
}

void ImportPoolAktionen::eigeneEdits(ImportPoolVorgang& v, const ImportPoolAuswahl& a) {
    if (a.Auswahl != 2) {
        meldung(kAuswahlFehlt);
        return;
    }
    // The values of the own person are written into the received pool rows, so the import carries
    // them on. Without a chosen own person nothing is changed.
    if (a.eigen && a.EigenePersonID > 0)
        uebernehmeEdits(v, *a.eigen);
}

// Adds a membership dated today for each listed club in which the person has none yet, so clubs
// already known are left as they are.
void ImportPoolAktionen::zweitmitgliedschaftenAnlegen(std::int64_t PersonID,
                                                      const std::vector<int>& liste) {
    for (int verein : liste) {
        if (dm_.existsMitgliedschaft(PersonID, verein))
            continue;
        Tdm1::TNeueMitgliedschaft m;
        m.VereinID = verein;
        m.PersonID = PersonID;
        m.MitgliedsTypID = 0;
        m.EintrittVerein = heute();
        m.ErfassungGau = heute();
        m.Neuanlage = true;
        m.Interessen = 0;
        dm_.cmInsMitgl(m);
    }
}

void ImportPoolAktionen::abschliessen() {
    imp_.cleanupPoolpakete();
}

// ---- the actions ---------------------------------------------------------------------------

bool ImportPoolAktionen::DatensatzUebernehmen(ImportPoolVorgang v, const ImportPoolAuswahl& a) {
    transaktion([&] {
        gemeldeteEdits(v, a);
        // A critical change reported by a second club goes to the first club too.
        int erstNr = 0;
        std::string name;
        // The order of the conditions matters: getVereinInfoByID() fills erstNr, which is compared
        // only afterwards. No message is sent when the sender is the first club itself.
        if (v.AbsenderTyp == ltVerein && v.ErstVereinID > 0 &&
            dm_.getVereinInfoByID(v.ErstVereinID, erstNr, name) && erstNr != v.AbsenderNr) {
            dm_.sendeNachricht(
                "Ein Zweitverein meldet eine Änderung an kritischen Feldern für:\r\n" + v.Vorname +
                    " " + v.Namen + ", " + datumText(v.Geburtsdatum) + ", " + v.Passnummer +
                    "\r\n Bitte prüfen Sie dies und beantragen Sie gegebenenfalls einen neuen "
                    "Pass.",
                erstNr);
        }
        // The history row: new values from the row, old ones from the own person, the
        // reason of the sender's latest history row where it gave one.
        const std::int64_t eigen = dm_.existsPersonID(v.PersonID) ? v.PersonID : a.EigenePersonID;
        db::Statement alt(conn(),
                          "SELECT NAMEN, VORNAME, GEBURTSDATUM, GESCHLECHT FROM PERSONEN WHERE "
                          "PERSONID = :P");
        alt.set("P", i64(eigen));
        alt.execute();
        // The order is surname, first name, birth date, sex, as in the SELECT. Without a matching
        // person the four values stay default-constructed.
        std::vector<db::Value> altWerte(4);
        if (alt.fetch())
            for (size_t i = 0; i < 4; ++i)
                altWerte[i] = alt.value(i);
        alt.close();
        db::Statement grund(conn(),
                            "SELECT FIRST 1 VORNAMEAENDTYP, NAMENAENDTYP, GEBURTSDATUMAENDTYP "
                            "FROM IPPERSONENHISTORY WHERE POOLPAKETID = :K AND PERSONID = :P "
                            "ORDER BY GEAENDERTAM DESC");
        grund.set("K", v.PoolPaketID);
        grund.set("P", i64(v.PersonID));
        grund.execute();
        std::vector<std::int64_t> gruende(3, 0);
        if (grund.fetch())
            for (size_t i = 0; i < 3; ++i)
                gruende[i] = grund.value(i).asInt64Or(0);
        grund.close();
        // Chooses the reason code for one field: 0 if old and new are equal, else the sender's
        // reason if it is at least 1, else the "Sonstiges" code. With gruende = {2, 0, 0} a
        // changed first name gets 2 and a changed surname gets nnatSonstiges. Note the differing
        // order: gruende starts with the first name, altWerte with the surname.
        auto typ = [&](bool gleich, size_t i, int sonstiges) -> long long {
            if (gleich)
                return 0;
            return gruende[i] >= 1 ? gruende[i] : sonstiges;
        };
        const db::Value neuName(v.Namen), neuVorname(v.Vorname);
        const db::Value neuGeb = optDatum(v.Geburtsdatum);
        conn().execute(
            "INSERT INTO PERSONENHISTORY (PERSONID, NAMENNEU, VORNAMENEU, GEBURTSDATUMNEU, "
            "GESCHLECHTNEU, NAMENALT, VORNAMEALT, GEBURTSDATUMALT, GESCHLECHTALT, "
            "VORNAMEAENDTYP, NAMENAENDTYP, GEBURTSDATUMAENDTYP, GEAENDERTAM, UEBERTRAGEN) "
            "VALUES (:P, :NN, :VN, :GN, :SN, :NA, :VA, :GA, :SA, :VT, :NT, :GT, :AM, 1)",
            {{"P", i64(v.PersonID)},
             {"NN", neuName},
             {"VN", neuVorname},
             {"GN", neuGeb},
             {"SN", v.Geschlecht},
             {"NA", altWerte[0]},
             {"VA", altWerte[1]},
             {"GA", altWerte[2]},
             {"SA", altWerte[3]},
             {"VT", typ(neuVorname == altWerte[1], 0, vnatSonstiges)},
             {"NT", typ(neuName == altWerte[0], 1, nnatSonstiges)},
             {"GT", typ(neuGeb == altWerte[2], 2, aatSonstiges)},
             {"AM", dm_.now()}});
        imp_.WriteImportLog("P3: Person: #" + std::to_string(v.PersonID) + ": " + v.Namen + " " +
                            v.Vorname);
        imp_.poolPersonSchreiben(v.PoolPaketID, v.PersonID, 1);
        if (v.hatMitgliedschaft())
            imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, 0);
        imp_.poolPersonLoeschenWennFertig(v.PoolPaketID, v.PersonID, 0);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        abschliessen();
    });
    return true;
}

// The message comes after transaktion(), so it appears only once the work has gone through; an
// exception skips it.
bool ImportPoolAktionen::AlsNeuesErstmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a) {
    transaktion([&] {
        gemeldeteEdits(v, a);
        imp_.neuesEMausPerson(v.PoolPaketID, v.PersonID, v.ErstVereinID);
    });
    meldung(kNeuesErstmitglied);
    return true;
}

// Discards the process in one transaction. The membership row and the pass are dealt with before
// poolPersonLoeschenWennFertig() is called. An f without a value means there is no release answer
// to apply.
void ImportPoolAktionen::verwerfen(const ImportPoolVorgang& v, const std::optional<Freigabe>& f) {
    transaktion([&] {
        if (f)
            freigabeAnwenden(*f, v);
        if (v.hatMitgliedschaft())
            conn().execute("DELETE FROM IPMITGLIEDSCHAFTEN WHERE IPMITGLIEDSCHAFTID = :I",
                           {{"I", i64(v.IpMitgliedschaftID)}});
        // The application goes back up as rejected.
        if (v.hatPass())
            imp_.insertPersonPass(v.PoolPaketID, v.IpPassdatenID, 0, 3);
        imp_.poolPersonLoeschenWennFertig(v.PoolPaketID, v.PersonID, 0);
        imp_.PersonZumUebertragenMarkieren(v.PersonID);
    });
}

// Asks twice, first for confirmation and then for the message to the sender. Either refusal
// returns false before anything is written.
bool ImportPoolAktionen::VorgangVerwerfen(const ImportPoolVorgang& v) {
    if (!frage("Aktuellen Vorgang verwerfen?"))
        return false;
    auto f = freigabeFragen(false, true, v);
    if (!f)
        return false;
    verwerfen(v, f);
    return true;
}

// Accepts the application for the reported person. The membership comes before the further clubs,
// and the release values are in the pool pass before insertPersonPass() is called for it.
bool ImportPoolAktionen::PassantragUebernehmen(ImportPoolVorgang v, const ImportPoolAuswahl& a) {
    auto f = freigabeFragen(true, false, v);
    if (!f)
        return false;
    transaktion([&] {
        gemeldeteEdits(v, a);
        imp_.WriteImportLog("P3: Person: #" + std::to_string(v.PersonID) + ": " + v.Namen + " " +
                            v.Vorname);
        if (v.hatMitgliedschaft())
            imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, v.PersonID);
        zweitmitgliedschaftenAnlegen(v.PersonID, a.ZVAnlegeListe);
        freigabeAnwenden(*f, v);
        if (v.hatPass())
            imp_.insertPersonPass(v.PoolPaketID, v.IpPassdatenID, 0, 0);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        abschliessen();
    });
    return true;
}

// Shared by the two rejecting actions. Only the pass is refused: the person's edits, the
// membership and the rest of the package are still imported. The log line is written before the
// transaction begins.
bool ImportPoolAktionen::passAblehnen(ImportPoolVorgang& v, const ImportPoolAuswahl& a) {
    auto f = freigabeFragen(false, true, v);
    if (!f)
        return false;
    imp_.WriteImportLog("P3: Passantrag abgelehnt: #Pers: " + std::to_string(v.PersonID) + " " +
                        v.Vorname + " " + v.Namen);
    transaktion([&] {
        freigabeAnwenden(*f, v);
        // Both sides are possible here; anything other than 1 goes to eigeneEdits(), which checks
        // for 2 itself.
        if (a.Auswahl == 1)
            gemeldeteEdits(v, a);
        else
            eigeneEdits(v, a);
        if (v.hatMitgliedschaft())
            imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, v.PersonID);
        if (v.hatPass())
            imp_.insertPersonPass(v.PoolPaketID, v.IpPassdatenID, 0, 3);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        abschliessen();
    });
    return true;
}

bool ImportPoolAktionen::PassantragAblehnen(ImportPoolVorgang v, const ImportPoolAuswahl& a) {
    return passAblehnen(v, a);
}

// Without a pass there is no application to refuse, so the whole process is discarded, with its
// additional confirmation.
bool ImportPoolAktionen::ErstmitgliedAblehnen(ImportPoolVorgang v, const ImportPoolAuswahl& a) {
    return v.hatPass() ? passAblehnen(v, a) : VorgangVerwerfen(v);
}

// Auswahl 2 means that the received person is the chosen own person. ltGau must confirm this, and
// an own person ID above 0 is required. The pass and the further clubs are then assigned to that
// ID, otherwise to the received one.
bool ImportPoolAktionen::ErstmitgliedAlsErstmitglied(ImportPoolVorgang v,
                                                     const ImportPoolAuswahl& a) {
    const bool eigen = a.Auswahl == 2;
    if (eigen) {
        if (dm_.LizenzTyp() == ltGau && !frage(kSelbePerson))
            return false;
        if (a.EigenePersonID <= 0)
            return false;
    }
    auto f = freigabeFragen(true, false, v);
    if (!f)
        return false;
    transaktion([&] {
        std::int64_t P = v.PersonID;
        if (eigen) {
            P = a.EigenePersonID;
            eigeneEdits(v, a);
        } else {
            gemeldeteEdits(v, a);
        }
        imp_.WriteImportLog("P3: Person: #" + std::to_string(P) + ": " + v.Namen + " " + v.Vorname);
        freigabeAnwenden(*f, v);
        if (v.hatPass())
            imp_.insertPersonPass(v.PoolPaketID, v.IpPassdatenID, P, 0);
        if (v.hatMitgliedschaft())
            imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, 0);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        zweitmitgliedschaftenAnlegen(P > 0 ? P : v.PersonID, a.ZVAnlegeListe);
        abschliessen();
    });
    return true;
}

bool ImportPoolAktionen::ErstmitgliedAlsZweitmitglied(ImportPoolVorgang v,
                                                      const ImportPoolAuswahl& a) {
    // The received person becomes a second member of the own person only when that
    // person is an active member of its own first club.
    bool aktiv = false;
    // Without an own person, or if that person has no first club, aktiv stays false and the action
    // ends with a message before any question is asked.
    if (a.EigenePersonID > 0) {
        auto erst = conn().scalar("SELECT ERSTVEREINID FROM PERSONEN WHERE PERSONID = :P",
                                  {{"P", i64(a.EigenePersonID)}});
        aktiv = !erst.isNull() &&
                imp_.existsAktiveMitgliedschaft(static_cast<int>(erst.asInt64()), a.EigenePersonID);
    }
    if (!aktiv) {
        meldung(kKeineAktiveMitgliedschaft);
        return false;
    }
    if (dm_.LizenzTyp() == ltGau && !frage(kSelbePerson))
        return false;
    auto f = freigabeFragen(false, true, v);
    if (!f)
        return false;
    imp_.WriteImportLog("P3: Passantrag abgelehnt: #Pers: " + std::to_string(v.PersonID) + " " +
                        v.Vorname + " " + v.Namen);
    transaktion([&] {
        freigabeAnwenden(*f, v);
        eigeneEdits(v, a);
        // The pass is passed on under the own person's ID and as rejected, while the membership
        // below is still taken over.
        if (v.hatPass())
            imp_.insertPersonPass(v.PoolPaketID, v.IpPassdatenID, a.EigenePersonID, 3);
        if (v.hatMitgliedschaft())
            imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, 0);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        abschliessen();
    });
    return true;
}

bool ImportPoolAktionen::ZweitmitgliedAlsErstmitglied(ImportPoolVorgang v,
                                                      const ImportPoolAuswahl& a) {
    if (!v.hatMitgliedschaft())
        return false;
    const bool eigen = a.Auswahl == 2;
    if (eigen && dm_.LizenzTyp() == ltGau && !frage(kSelbePerson))
        return false;
    auto f = freigabeFragen(true, true, v);
    if (!f)
        return false;
    // The release values go to the new pass directly, not into a pool pass.
    const bool produzieren = !hatPassFreigabe() || f->antwort.PassProduzieren;
    // Has to be read before kosten is cleared in the next line. Clearing it makes
    // freigabeAnwenden() skip the pool pass and send only the message.
    const bool mitDialog = f->kosten || f->nachricht;
    f->kosten = false;
    transaktion([&] {
        std::int64_t P = v.PersonID;
        if (eigen && a.EigenePersonID > 0) {
            // The returned ID replaces the received one in P and in v, so that all later calls
            // work with the same person.
            P = imp_.updateIpPersonID(v.PoolPaketID, P, a.EigenePersonID);
            v.PersonID = P;
            eigeneEdits(v, a);
        } else {
            gemeldeteEdits(v, a);
        }
        // Levels without a pass release create the pass with -1 and no date in place of release
        // values. The others use the answer from the dialog, and if production was declined they
        // create no pass.
        if (!hatPassFreigabe())
            imp_.createPassZmPerson(v.PoolPaketID, v.AbsenderTyp, v.VereinID, P, v.MitgliedschaftID,
                                    -1, std::nullopt);
        else if (produzieren)
            imp_.createPassZmPerson(
                v.PoolPaketID, v.AbsenderTyp, v.VereinID, P, v.MitgliedschaftID,
                mitDialog ? f->antwort.KostenTyp : -1,
                mitDialog ? std::optional<db::Date>(f->antwort.FreigabeDatum) : std::nullopt);
        freigabeAnwenden(*f, v);
    });
    if (!produzieren)
        meldung(kNichtsUebernommen);
    return produzieren;
}

// Takes the membership over as a second one, without pass or release dialog. As above, the pool
// person is moved to the own person's ID before the edits and the import call.
bool ImportPoolAktionen::ZweitmitgliedAlsZweitmitglied(ImportPoolVorgang v,
                                                       const ImportPoolAuswahl& a) {
    if (!v.hatMitgliedschaft())
        return false;
    const bool eigen = a.Auswahl == 2;
    if (eigen && dm_.LizenzTyp() == ltGau && !frage(kSelbePerson))
        return false;
    transaktion([&] {
        std::int64_t P = v.PersonID;
        if (eigen && a.EigenePersonID > 0) {
            P = imp_.updateIpPersonID(v.PoolPaketID, P, a.EigenePersonID);
            v.PersonID = P;
            eigeneEdits(v, a);
        } else {
            gemeldeteEdits(v, a);
        }
        imp_.insertPersonZM(v.PoolPaketID, v.AbsenderTyp, v.MitgliedschaftID, P);
    });
    return true;
}

bool ImportPoolAktionen::AustrittUebernehmen(const ImportPoolVorgang& v) {
    if (!v.hatMitgliedschaft())
        return false;
    transaktion([&] {
        imp_.insertMitgliedschaft(v.PoolPaketID, v.MitgliedschaftID, v.PersonID);
        imp_.importPoolPaket(v.PoolPaketID, v.AbsenderTyp);
        abschliessen();
    });
    return true;
}

// Sends a chosen text to the club with the given number. No club number, a cancelled choice or a
// text of blanks ends with false; only the blank text is reported to the user.
bool ImportPoolAktionen::VereinUeberAustrittInformieren(const ImportPoolVorgang& v, int VereinNr) {
    if (VereinNr <= 0)
        return false;
    auto text = vorlageWaehlen(v);
    if (!text)
        return false;
    if (NachrichtLeer(*text)) {
        meldung(kNachrichtLeer);
        return false;
    }
    transaktion([&] { dm_.sendeNachricht(*text, VereinNr); });
    return true;
}

bool ImportPoolAktionen::DorvSollEntscheiden(const ImportPoolVorgang& v) {
    transaktion([&] { imp_.weiterreichen(v.PoolPaketID, v.PersonID); });
    return true;
}

// Puts the process aside until a later day. It needs a pass or a membership to carry the date, and
// a number of days above 0; 0 or less counts as cancelled.
bool ImportPoolAktionen::VorgangZurueckstellen(const ImportPoolVorgang& v) {
    if (!v.hatPass() && !v.hatMitgliedschaft())
        return false;
    const int tage = wiedervorlageTage();
    if (tage <= 0)
        return false;
    // Adding to the day count carries over the ends of months and years: 20 March plus 14 days
    // gives 3 April.
    const auto datum = db::Date::fromFirebirdDays(heute().toFirebirdDays() + tage);
    // Whichever of the two pool rows the process has gets the date, so the process
    // is put aside whatever its kind.
    transaktion([&] {
        if (v.hatPass())
            conn().execute("UPDATE IPPASSDATEN SET WIEDERVORLAGEAM = :W WHERE IPPASSDATENID = :I",
                           {{"W", datum}, {"I", i64(v.IpPassdatenID)}});
        if (v.hatMitgliedschaft())
            conn().execute(
                "UPDATE IPMITGLIEDSCHAFTEN SET WIEDERVORLAGEAM = :W WHERE IPMITGLIEDSCHAFTID = :I",
                {{"W", datum}, {"I", i64(v.IpMitgliedschaftID)}});
    });
    return true;
}

}  // namespace ymo::client::importpool
