/*
 * Gives one person an office with a start and an optional end date. The choices go into z_, which
 * holds office type and person and does the saving. A person comes either from a search, where
 * TfrMitglieder answers through setPersonID, or from TfrEingabePerson; typGewaehlt shows the
 * button that fits the office type. uebernehmen checks the dates and closes with OK only after z_
 * has accepted them. A preset office type must be set before the first show, which looks it up in
 * the list.
 */
#include "client/orgs/TfrFunktionaer.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/members/TfrMitglieder.h"
#include "client/orgs/TfrEingabePerson.h"
#include "platform/db/Statement.h"

namespace ymo::client::orgs {

namespace {
constexpr const char* kDatumUngueltig = "Bitte ein gültiges Datum im Format TT.MM.JJJJ eingeben.";

std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

TfrFunktionaer::TfrFunktionaer(Tdm1& dm, QWidget* Owner, int ID, TLizenzTyp lTyp)
    : OrgForm(ui::FormStyle::Normal, Owner), dm_(dm), fID(ID), flTyp(lTyp), z_(dm, lTyp, ID) {
    setWindowTitle(QStringLiteral("Funktionär"));
    auto* l = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    cbFunktion_ = new QComboBox;
    f->addRow(QStringLiteral("Funktion:"), cbFunktion_);
    teVon_ = new QLineEdit(qs(dm.now().date.toGerman()));
    f->addRow(QStringLiteral("Von:"), teVon_);
    teBis_ = new QLineEdit;
    f->addRow(QStringLiteral("Bis:"), teBis_);
    l->addLayout(f);
    auto* box = new QGroupBox(QStringLiteral("Person"));
    auto* pf = new QFormLayout(box);
    auto zeile = [&](const char* c) {
        auto* lb = new QLabel;
        pf->addRow(QString::fromUtf8(c), lb);
        return lb;
    };
    lbNachname_ = zeile("Nachname:");
    lbVorname_ = zeile("Vorname:");
    lbGeburtsdatum_ = zeile("Geb.datum:");
    lbGeschlecht_ = zeile("Geschlecht:");
    lbStrasse_ = zeile("Strasse:");
    lbPlzOrt_ = zeile("PLZ,Ort:");
    lbErstverein_ = zeile("Erstverein:");
    l->addWidget(box);
    auto* knoepfe = new QHBoxLayout;
    btnSuchen_ = new QPushButton(QStringLiteral("Suchen"));
    btnEingeben_ = new QPushButton(QStringLiteral("Eingeben"));
    btnEingeben_->setVisible(false);
    btnUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btnAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"));
    for (auto* b : {btnSuchen_, btnEingeben_, btnUebernehmen_, btnAbbrechen_})
        knoepfe->addWidget(b);
    l->addLayout(knoepfe);

    // activated fires for a choice by the user only, not for setCurrentIndex; showEvent therefore
    // calls typGewaehlt itself.
    connect(cbFunktion_, &QComboBox::activated, this, [this](int i) { typGewaehlt(i); });
    connect(btnSuchen_, &QPushButton::clicked, this, [this] {
        std::int64_t p = 0;
        if (suche_) {
            p = suche_();
        } else {
            members::TfrMitglieder picker(dm_, this, ui::FormStyle::Normal);
            picker.setLizenzTyp(flTyp, flTyp == ltDORV ? 0 : fID);
            picker.setCallerForm(this);
            picker.showModal(this);
            return;  // the picker hands the person back through setPersonID
        }
        if (p > 0)
            setPersonID(p);
    });
    connect(btnEingeben_, &QPushButton::clicked, this, [this] {
        std::int64_t p = 0;
        if (eingabe_) {
            p = eingabe_();
        } else {
            TfrEingabePerson dlg(dm_, this);
            // The nested dialog takes over this one's question and message functions, so
            // replacements set here work there too.
            dlg.setDialoge(frageFn(), meldungFn());
            if (dlg.showModal(this) == ui::ModalResult::Ok)
                p = dlg.fPErsonID;
        }
        if (p <= 0)
            return;
        // The entered person is already stored. setAngelegt tells z_ so, which lets it remove the
        // person again if no office follows; the locked controls keep a second person from being
        // entered or another office type from being chosen.
        z_.setAngelegt(p);
        cbFunktion_->setEnabled(false);
        btnEingeben_->setEnabled(false);
        personZeigen();
    });
    connect(btnUebernehmen_, &QPushButton::clicked, this, [this] { uebernehmen(); });
    connect(btnAbbrechen_, &QPushButton::clicked, this, [this] { abbrechen(); });
}

TfrFunktionaer::~TfrFunktionaer() {
    // Whatever way the dialog ends, an entered person that holds no office goes again.
    try {
        // This also runs after a successful save and after canClose, so z_.abbrechen() has to bear
        // repeated calls and keep a person whose office was saved. An exception leaving a
        // destructor would end the program, hence the empty catch.
        z_.abbrechen();
    } catch (...) {
    }
}

void TfrFunktionaer::setFunktTyp(std::int64_t aFunktTypID) {
    z_.setFunktTyp(aFunktTypID);
}

void TfrFunktionaer::setPersonID(std::int64_t PersonID) {
    z_.setPersonID(PersonID);
    personZeigen();
}

void TfrFunktionaer::showEvent(QShowEvent* e) {
    OrgForm::showEvent(e);
    // A window can be shown more than once; filling the box again would throw away the user's
    // choice and reset the modified flag.
    if (gezeigt_)
        return;
    gezeigt_ = true;
    cbFunktion_->clear();
    melde([&] {
        for (const FunktTyp& t : z_.typen())
            cbFunktion_->addItem(qs(t.name), QVariant::fromValue<qlonglong>(t.id));
    });
    // findData gives -1 when no type was preset or the list lacks it; the box then starts without
    // a choice and can be used.
    int i = cbFunktion_->findData(QVariant::fromValue<qlonglong>(z_.FunktTypID()));
    cbFunktion_->setCurrentIndex(i);
    // Replacing keeps the office.
    cbFunktion_->setEnabled(i < 0);
    if (i >= 0)
        typGewaehlt(i);
    // Comes last, because typGewaehlt has just passed the type to z_ again: merely opening the
    // dialog is not to count as a change.
    z_.setModified(false);
}

void TfrFunktionaer::typGewaehlt(int index) {
    if (index < 0)
        return;
    std::int64_t id = cbFunktion_->itemData(index).toLongLong();
    z_.setFunktTyp(id);
    const FunktTyp* t = z_.typ(id);
    bool eingeben = t && t->eingeben;
    btnSuchen_->setVisible(!eingeben);
    btnEingeben_->setVisible(eingeben);
}

void TfrFunktionaer::personZeigen() {
    for (QLabel* lb : {lbNachname_, lbVorname_, lbGeburtsdatum_, lbGeschlecht_, lbStrasse_,
                       lbPlzOrt_, lbErstverein_})
        lb->clear();
    // The labels are blank by now, so no person, or a key without a row, leaves no old data on
    // show.
    if (z_.PersonID() <= 0)
        return;
    melde([&] {
        db::Statement st(dm_.FDConnection1(),
                         "SELECT p.NAMEN, p.VORNAME, p.GEBURTSDATUM, p.GESCHLECHT, p.STRASSE, "
                         "p.PLZ, p.ORT, v.VEREINNR, v.VEREINNAME FROM PERSONEN p LEFT JOIN "
                         "VEREINE v ON v.VEREINID = p.ERSTVEREINID WHERE p.PERSONID = :P");
        st.set("P", z_.PersonID());
        st.execute();
        if (st.fetch()) {
            lbNachname_->setText(qs(text(st.value(0))));
            lbVorname_->setText(qs(text(st.value(1))));
            lbGeburtsdatum_->setText(st.value(2).isNull() ? QString()
                                                          : qs(st.value(2).asDate().toGerman()));
            lbGeschlecht_->setText(!st.value(3).isNull() && st.value(3).asBool()
                                       ? QStringLiteral("männlich")
                                       : QStringLiteral("weiblich"));
            lbStrasse_->setText(qs(text(st.value(4))));
            lbPlzOrt_->setText(qs(text(st.value(5)) + " " + text(st.value(6))));
            // The LEFT JOIN keeps a person without a first club; the club columns are then null
            // and the label stays empty.
            if (!st.value(7).isNull())
                lbErstverein_->setText(qs(text(st.value(7)) + " " + text(st.value(8))));
        }
        st.close();
    });
}

void TfrFunktionaer::uebernehmen() {
    db::Date von;
    std::optional<db::Date> bis;
    try {
        von = db::Date::parseGerman(teVon_->text().trimmed().toStdString());
        // An empty end date is allowed and leaves bis unset; an empty start date still goes to the
        // parser.
        if (!teBis_->text().trimmed().isEmpty())
            bis = db::Date::parseGerman(teBis_->text().trimmed().toStdString());
    } catch (const std::exception&) {
        meldung(kDatumUngueltig);
        return;
    }
    // Catches a date that was parsed without an exception but is not valid, with the same message.
    if (!von.isValid() || (bis && !bis->isValid())) {
        meldung(kDatumUngueltig);
        return;
    }
    std::string hinweis;
    if (!melde([&] { hinweis = z_.uebernehmen(von, bis); }))
        return;  // refused: the dialog stays open with its input
    // A text returned by z_ is a note, not a refusal: the save has succeeded and the dialog closes
    // after showing it.
    if (!hinweis.empty())
        meldung(hinweis);
    closeWithResult(ui::ModalResult::Ok);
}

void TfrFunktionaer::abbrechen() {
    closeWithResult(ui::ModalResult::Cancel);
}

bool TfrFunktionaer::canClose() {
    // A failed clean-up does not hold the window open; the destructor tries again.
    melde([&] { z_.abbrechen(); });
    return true;
}

}  // namespace ymo::client::orgs
