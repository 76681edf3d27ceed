/*
 * Builds the editing windows for a club, a district and a region, with their tabs, toolbars and
 * bound input fields. Data objects own the datasets, a ui::DataSource wraps each dataset for the
 * widgets, and toolbar actions run inside melde, whose result tells whether the call went through.
 * Setting an id runs laden, which decides editability, loads the row, drops the old tabs and calls
 * the subclass's seitenBauen for new ones. Pages read bearbeitbar_ and the loaded rows while being
 * built, so that order matters. Code that changes a dataset directly, past its DataSource, must
 * call sync afterwards so that the widgets follow.
 */
#include "client/orgs/TfrOrgBearbeiten.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/core/TdmSEPA.h"
#include "client/members/MitgliedAbrechnungsDaten.h"
#include "client/orgs/FunktionaerSeite.h"
#include "client/orgs/OrgScope.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::orgs {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Wraps the integer keys as db::Value, the type the combos take as item keys, and keeps the order
// of the list, so a combo offers its entries as the list was written.
std::vector<std::pair<db::Value, QString>> auswahl(
    const std::vector<std::pair<int, std::string>>& liste) {
    std::vector<std::pair<db::Value, QString>> r;
    for (const auto& [k, t] : liste)
        r.emplace_back(db::Value(k), qs(t));
    return r;
}

// Built once on the first call and handed out by reference. The keys run from 1 to 12 and are what
// the combo works with in HVMONAT, so March is 3, not 2.
const std::vector<std::pair<int, std::string>>& Monate() {
    static const std::vector<std::pair<int, std::string>> m = {
        {1, "Januar"},    {2, "Februar"},  {3, "März"},      {4, "April"},
        {5, "Mai"},       {6, "Juni"},     {7, "Juli"},      {8, "August"},
        {9, "September"}, {10, "Oktober"}, {11, "November"}, {12, "Dezember"}};
    return m;
}

bool bearbeitet(ui::DataSource* s) {
    return s && s->isEditing();
}

}  // namespace

// ---- bank page ----------------------------------------------------------------------------------

BankSeite::BankSeite(Tdm1& dm, OrgForm& form, OrgArt art, bool bicSuche)
    : dm_(dm), form_(form), bicSuche_(bicSuche) {
    // The date goes in as a function rather than a value, so the bank data can ask for the current
    // day when needed; a window left open past midnight is not tied to the day it was opened.
    daten_ = std::make_unique<OrgBankdaten>(dm, art, [&dm] { return dm.now().date; });
    // src_ refers to the dataset inside daten_. The header declares daten_ before src_, so src_ is
    // destroyed first; swapping the two members would leave the source with a dangling dataset
    // during destruction.
    src_ = std::make_unique<ui::DataSource>(daten_->qr());
    auto* l = new QVBoxLayout(this);
    auto* tb = FesteLeiste(l);
    auto* ins = tb->addAction(QStringLiteral("Einfügen"));
    acKopieren_ = tb->addAction(QStringLiteral("Kopieren"));
    acLoeschen_ = tb->addAction(QStringLiteral("Löschen"));
    auto* edit = tb->addAction(QStringLiteral("Bearbeiten"));
    auto* post = tb->addAction(QStringLiteral("Übernehmen"));
    auto* cancel = tb->addAction(QStringLiteral("Abbrechen"));
    auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
    // The new row is made by daten_, behind the back of src_, so the source has to be synced. This
    // happens only when einfuegen went through; after a failure the widgets keep their state.
    connect(ins, &QAction::triggered, this, [this] {
        if (form_.melde([this] { daten_->einfuegen(); }))
            src_->sync(true);
    });
    // Copying works on the dataset directly, so it is refused while a row is being edited. The
    // sync afterwards runs whether or not the copy succeeded, which brings the widgets back in
    // line with whatever the dataset now holds.
    connect(acKopieren_, &QAction::triggered, this, [this] {
        if (ui::refuseWhileEditing({&daten_->qr()}, this))
            return;
        form_.melde([this] { daten_->kopieren(); });
        src_->sync(true);
    });
    connect(acLoeschen_, &QAction::triggered, this, [this] {
        if (ui::refuseWhileEditing({&daten_->qr()}, this))
            return;
        // The question text comes from the data object and only the asking is done here, through
        // the form. The sync follows in any case, also when the user declines.
        form_.melde(
            [this] { daten_->loeschen([this](const std::string& q) { return form_.frage(q); }); });
        src_->sync(true);
    });
    // With no bank row there is nothing to put into edit state, so the click does nothing.
    connect(edit, &QAction::triggered, this, [this] {
        form_.melde([this] {
            if (!daten_->qr().isEmpty())
                src_->edit();
        });
    });
    connect(post, &QAction::triggered, this, [this] { form_.melde([this] { src_->post(); }); });
    connect(cancel, &QAction::triggered, this, [this] { form_.melde([this] { src_->cancel(); }); });
    // Ignored while a row is being edited, so that a reload cannot run into input that has not
    // been posted yet.
    connect(refresh, &QAction::triggered, this, [this] {
        if (!src_->isEditing())
            form_.melde([this] { src_->refresh(); });
    });

    auto* zeile = new QHBoxLayout;
    auto* grid = new ui::Grid(QStringLiteral("Bankdaten"));
    // "Aktiv" is computed for the row from its validity dates and today's date and gives 1 or 0.
    // It is never written back, so no stored flag can go stale when a mandate expires. The lambda
    // holds dm by reference, which must therefore outlive the page.
    grid->setColumns(
        {{"Aktiv", "Aktiv",
          [&dm](const ui::RowView& r) {
              return db::Value(
                  members::BankdatenAktiv(r["GUELTIGVON"], r["GUELTIGBIS"], dm.now().date) ? 1 : 0);
          },
          true},
         {"IBAN", "IBAN", {}, false}});
    grid->setDataSource(src_.get());
    zeile->addWidget(grid, 1);
    auto* rechts = new QVBoxLayout;
    auto* konto = new QGroupBox(QStringLiteral("Kontodaten"));
    auto* fk = new QFormLayout(konto);
    auto* mandat = new QGroupBox(QStringLiteral("Sepa-Mandat"));
    auto* fm = new QFormLayout(mandat);
    // The object name is "te" plus the column name, so the field IBAN gives "teIBAN". The editor
    // is returned because IBAN and BIC are kept as members; the other callers ignore the result.
    auto edit_ = [&](QFormLayout* f, const char* feld, const char* caption) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(src_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), e);
        return e;
    };
    auto datum = [&](QFormLayout* f, const char* feld, const char* caption) {
        auto* e = new ui::DbDateEdit;
        e->bind(src_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), e);
    };
    // Null is allowed, so mandate type and sequence can be left without a choice; the master-data
    // combos further down do not ask for this.
    auto combo = [&](QFormLayout* f, const char* feld, const char* caption,
                     const std::vector<std::pair<int, std::string>>& liste) {
        auto* c = new ui::DbLookupCombo;
        c->setItems(auswahl(liste));
        c->setAllowNull(true);
        c->bind(src_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), c);
    };
    teIBAN_ = edit_(fk, "IBAN", "IBAN:");
    teBIC_ = edit_(fk, "BIC", "BIC:");
    edit_(fk, "KONTOINHABER", "Kontoinhaber:");
    combo(fm, "MANDATSTYP", "Mandat für:", members::MandatsTypen());
    edit_(fm, "MANDATNAME", "MandatName:");
    datum(fm, "GUELTIGVON", "Gültig von:");
    datum(fm, "GUELTIGBIS", "Gültig bis:");
    edit_(fm, "MANDATNR", "MandatNr.:");
    datum(fm, "LETZTENUTZUNG", "LetzteNutzung:");
    combo(fm, "MANDATSEQ", "MandatSeq:", MandatSeqTexte());
    rechts->addWidget(konto);
    rechts->addWidget(mandat);
    zeile->addLayout(rechts, 1);
    l->addLayout(zeile);
    auto* leer = new QLabel(QStringLiteral("<keine Bankdaten>"));
    l->addWidget(leer);
    // The label is the context object of the connection, so the connection ends with it. A dataset
    // that is not open counts as empty, and isOpen is asked first so that isEmpty is reached only
    // on an open one.
    connect(src_.get(), &ui::DataSource::reset, leer,
            [this, leer] { leer->setVisible(!daten_->qr().isOpen() || daten_->qr().isEmpty()); });
    // Qt emits editingFinished on Enter and on loss of focus, so also when the user merely tabs
    // through the field. The lookup therefore runs only in edit state and only where the page was
    // built with bicSuche, which clubs ask for and districts do not.
    connect(teIBAN_, &QLineEdit::editingFinished, this, [this] {
        if (!bicSuche_ || !src_->isEditing())
            return;
        form_.melde([this] {
            // The typed text goes into the row before ibanVerlassen runs, since that call gets no
            // IBAN as an argument. Only outer blanks are cut: " AB 12 " becomes "AB 12". The
            // closing sync brings what the lookup changed into the fields.
            src_->setFieldValue("IBAN", teIBAN_->text().trimmed().toStdString());
            daten_->ibanVerlassen([this](const std::string& iban, std::string& bic) {
                std::string bank;
                // A TdmSEPA is made for this one lookup, based on the folder that holds the
                // program. The BIC travels back through the reference parameter; the bank name is
                // not used.
                return TdmSEPA(dm_.ExePath().parent_path()).GetBICByIBAN(iban, bic, bank);
            });
            src_->sync();
        });
    });
}

// Defined here and not in the header because ui::DataSource is only forward-declared there, and
// unique_ptr needs the complete type to delete it. The other defaulted destructors in this unit
// follow the same rule.
BankSeite::~BankSeite() = default;

// The sync comes after the load and also after a failed one, so the page shows the state the
// dataset is really in.
void BankSeite::laden(int orgID) {
    form_.melde([&] { daten_->laden(orgID); });
    src_->sync(true);
}

// ---- the editor base
// ------------------------------------------------------------------------------

TfrOrgBearbeiten::TfrOrgBearbeiten(Tdm1& dm, OrgArt art, QWidget* aOwner)
    : OrgForm(ui::FormStyle::MdiChild, aOwner),
      dm_(dm),
      art_(art),
      satz_(std::make_unique<OrgStammsatz>(dm, art)) {
    // The source wraps the dataset of satz_, which exists already from the initialiser list. No
    // tabs are made here: seitenBauen is pure virtual, and during this constructor the subclass
    // with its own data objects does not exist yet.
    src_ = std::make_unique<ui::DataSource>(satz_->qr());
    auto* l = new QVBoxLayout(this);
    auto* tb = FesteLeiste(l);
    auto* beenden = tb->addAction(QStringLiteral("Beenden"));
    acBearbeiten_ = tb->addAction(QStringLiteral("Bearbeiten"));
    acUebernehmen_ = tb->addAction(QStringLiteral("Übernehmen"));
    acAbbrechen_ = tb->addAction(QStringLiteral("Abbrechen"));
    acAktualisieren_ = tb->addAction(QStringLiteral("Aktualisieren"));
    kopf_ = new QLabel;
    tb->addWidget(kopf_);
    connect(beenden, &QAction::triggered, this, [this] { close(); });
    connect(acBearbeiten_, &QAction::triggered, this, [this] {
        melde([this] {
            if (satz_->vorhanden())
                src_->edit();
        });
    });
    connect(acUebernehmen_, &QAction::triggered, this, [this] {
        // A refused post keeps the row as typed, in edit state.
        if (melde([this] { src_->post(); }))
            titelSetzen();
    });
    // Cancelling recomputes title and header unconditionally, whereas posting does so only on
    // success.
    connect(acAbbrechen_, &QAction::triggered, this, [this] {
        melde([this] { src_->cancel(); });
        titelSetzen();
    });
    connect(acAktualisieren_, &QAction::triggered, this, [this] {
        if (!src_->isEditing())
            melde([this] { src_->refresh(); });
        titelSetzen();
    });
    seiten_ = new QTabWidget;
    l->addWidget(seiten_, 1);
    resize(1000, 700);
}

TfrOrgBearbeiten::~TfrOrgBearbeiten() = default;

// Knows just the text fields that stammSeite made for the current record. Before the first load,
// or for a column shown as a combo such as HVMONAT, the result is nullptr. feld itself must not be
// null, as it is turned into a std::string for the search.
ui::DbEdit* TfrOrgBearbeiten::editor(const char* feld) const {
    auto it = editoren_.find(feld);
    return it == editoren_.end() ? nullptr : it->second;
}

// Entry point behind setVereinID, setGauID and setBezirkID, and usable again for another id in the
// same window. bearbeitbar_ must be set first, because the page builders read it to show, hide or
// enable their actions.
void TfrOrgBearbeiten::laden(int id) {
    bearbeitbar_ = Bearbeitbar(dm_, art_, id);
    for (QAction* a : {acBearbeiten_, acUebernehmen_, acAbbrechen_})
        a->setVisible(bearbeitbar_);
    melde([&] { satz_->laden(id); });
    src_->sync(true);
    // removeTab takes a page out of the tab widget but does not delete it. deleteLater puts the
    // deletion off until control is back in the event loop, so a page whose own signal led here is
    // not destroyed under its running handler.
    while (seiten_->count() > 0) {
        QWidget* w = seiten_->widget(0);
        seiten_->removeTab(0);
        w->deleteLater();
    }
    // These point into the pages just scheduled for deletion. They are cleared before the rebuild
    // because not every kind fills them again: a region makes no bank page, so bank_ has to stay
    // null there.
    editoren_.clear();
    funkt_ = nullptr;
    bank_ = nullptr;
    seitenBauen(id);
    seiten_->setCurrentIndex(0);
    titelSetzen();
}

// Without a record the window keeps the title and header it had.
void TfrOrgBearbeiten::titelSetzen() {
    if (!satz_->vorhanden())
        return;
    setWindowTitle(qs(satz_->titel()));
    kopf_->setText(qs(satz_->kopf()));
}

void TfrOrgBearbeiten::stammSeite(const std::vector<std::pair<const char*, const char*>>& felder,
                                  const std::vector<const char*>& nurLesen) {
    // The office address and the further information: the same for every kind.
    static const std::vector<std::pair<const char*, const char*>> gemeinsam = {
        {"STRASSE", "Strasse:"},
        {"PLZ", "Plz:"},
        {"ORT", "Ort:"},
        {"TELEFON", "Telefon:"},
        {"FAX", "Fax:"},
        {"EMAIL", "E-Mail"},
        {"OEFFNUNGSZEITEN", "Öffnungszeiten:"},
        {"HVTURNUS", "Neuwahlen alle (Jahre)"},
        {"GRUENDUNGSJAHR", "Gründungsjahr:"},
        {"AUFNAHMEJAHR", "Aufnahmejahr:"},
        {"HOMEPAGE", "Homepage:"},
        {"HVJAHR", "Letzte Wahlen:"}};
    // A copy, since felder is const and the shared list is static. The fields of the kind come
    // first, then the 12 shared ones: a club has 5 of its own and gets 17 text fields, a region
    // has 2 and gets 14.
    auto alle = felder;
    alle.insert(alle.end(), gemeinsam.begin(), gemeinsam.end());
    auto* seite = new QWidget;
    auto* f = new QFormLayout(seite);
    for (const auto& [feld, caption] : alle) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(src_.get(), QString::fromLatin1(feld));
        // The name is compared as a std::string, by content. Comparing the two char pointers would
        // test addresses, and equal literals need not share one.
        for (const char* n : nurLesen)
            if (std::string(n) == feld)
                e->setFieldReadOnly(true);
        f->addRow(QString::fromUtf8(caption), e);
        editoren_[feld] = e;
    }
    auto* monat = new ui::DbLookupCombo;
    monat->setItems(auswahl(Monate()));
    monat->bind(src_.get(), QStringLiteral("HVMONAT"));
    f->addRow(QStringLiteral("Monat JHV:"), monat);
    // The codes depend on the kind: the organisation's own address is 1 for a club but 0 for
    // district and region, while 2 and 3 mean the same for all. Merging the lists would offer
    // codes the other kind does not use.
    std::vector<std::pair<int, std::string>> post =
        art_ == OrgArt::Verein
            ? std::vector<std::pair<int, std::string>>{{1, "Anschrift Verein"},
                                                       {2, "1. Schützenmeister"},
                                                       {3, "Postempfänger"}}
            : std::vector<std::pair<int, std::string>>{
                  {0, "Geschäftsstelle"}, {2, "1. Schützenmeister"}, {3, "Postempfänger"}};
    auto* pe = new ui::DbLookupCombo;
    pe->setItems(auswahl(post));
    pe->bind(src_.get(), QStringLiteral("POSTEMPFAENGER"));
    f->addRow(QStringLiteral("Postempfänger:"), pe);
    // A region gets no invoice recipient. The codes here are separate from those of the postal
    // recipient: "1. Schützenmeister" is 0 in this list and 2 in the one above.
    if (art_ != OrgArt::Bezirk) {
        auto* re = new ui::DbLookupCombo;
        re->setItems(auswahl({{0, "1. Schützenmeister"}, {1, "1. Kassier"}, {2, "Schützenheim"}}));
        re->bind(src_.get(), QStringLiteral("RECHNUNGSEMPFAENGER"));
        f->addRow(QStringLiteral("Rechnungsempfänger:"), re);
    }
    f->addRow(HinweisBox(QStringLiteral("Stammdaten der Organisation."),
                         QStringLiteral("Mit „Bearbeiten“ werden die Stammdaten geändert und mit "
                                        "„Übernehmen“ gespeichert; jede Änderung wird für die "
                                        "nächste Übertragung markiert.")));
    // The tab title is picked by the numeric value of art_, so the array relies on OrgArt counting
    // Verein as 0, Gau as 1 and Bezirk as 2. Reordering the enum or adding a kind means changing
    // this array too.
    static const char* titel[] = {"Verein", "Gau", "Bezirk"};
    seiten_->addTab(seite, QString::fromUtf8(titel[static_cast<int>(art_)]));
}

void TfrOrgBearbeiten::funktSeite(TLizenzTyp ebene, int id, bool amtEmail, const char* ersetzen,
                                  const char* bearbeiten) {
    FunktionaerSeite::Optionen opt;
    opt.amtEmail = amtEmail;
    opt.ersetzen = ersetzen;
    opt.bearbeiten = bearbeiten;
    // The page receives bearbeitbar_ as it stands at this moment. A change of scope reaches it
    // only through a new laden, which builds a new page.
    funkt_ = new FunktionaerSeite(dm_, *this, ebene, id, bearbeitbar_, opt);
    funkt_->lesen();
    seiten_->addTab(funkt_, QStringLiteral("Funktionäre"));
}

// The page gets this window as its form, so its messages and questions go through the window's own
// melde and frage.
void TfrOrgBearbeiten::bankSeite(int id, bool bicSuche) {
    bank_ = new BankSeite(dm_, *this, art_, bicSuche);
    bank_->laden(id);
    seiten_->addTab(bank_, QStringLiteral("Bankdaten"));
}

// ---- club
// -------------------------------------------------------------------------------------------

TfrVereinBearbeiten::TfrVereinBearbeiten(Tdm1& dm, QWidget* aOwner)
    : TfrOrgBearbeiten(dm, OrgArt::Verein, aOwner), staende_(std::make_unique<VereinStaende>(dm)) {
    srcStaetten_ = std::make_unique<ui::DataSource>(staende_->qrSchiessstaetten());
    srcStaende_ = std::make_unique<ui::DataSource>(staende_->qrStaende());
}

TfrVereinBearbeiten::~TfrVereinBearbeiten() = default;

void TfrVereinBearbeiten::seitenBauen(int id) {
    stammSeite(
        {
            {"VEREINNR", "VereinNr"},
            {"VEREINNAMEKURZ", "Kurzname"},
            {"GAUNR", "GauNr"},
            {"GAUNAME", "GauName"},
            {"VEREINNAME", "Vereinsname"},
        },
        {"VEREINNR", "GAUNR", "GAUNAME"});
    // The stands data must be loaded before staendeSeite runs, because that page copies the stand
    // types into its combo while it is built.
    melde([&] { staende_->laden(id); });
    srcStaetten_->sync(true);
    srcStaende_->sync(true);
    seiten_->addTab(staendeSeite(), QStringLiteral("Schiessstätte"));
    funktSeite(ltVerein, id, true, "Ersetzen", "Funktionär bearbeiten");
    bankSeite(id, true);
    // Another club's accounts are none of this installation's business.
    seiten_->setTabVisible(seiten_->indexOf(bank_), bearbeitbar_);
    auto* aktiv = new QWidget;
    auto* al = new QVBoxLayout(aktiv);
    auto* atb = FesteLeiste(al);
    for (const char* a : {"Einfügen", "Bearbeiten", "Löschen", "Übernehmen", "Abbrechen"})
        atb->addAction(QString::fromUtf8(a))->setEnabled(false);
    al->addWidget(new QLabel(QStringLiteral("<keine Daten>")));
    al->addStretch();
    seiten_->addTab(aktiv, QStringLiteral("Aktive Disziplinen"));
}

QWidget* TfrVereinBearbeiten::staendeSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    // The guard before a row goes into insert or edit state.
    auto guard = [this](auto&& f) {
        // f is copied into the returned closure, because the click comes long after this function
        // has returned. If pruefeBearbeiten throws, f is not reached and the row does not change
        // state.
        return [this, f] {
            melde([&] {
                staende_->pruefeBearbeiten();
                f();
            });
        };
    };
    // Builds one titled box with toolbar and grid for either list. Deleting is passed in because
    // the two lists differ there, and the delete action is returned so the caller can keep it, as
    // is done for the stands.
    auto leiste = [&](const QString& titel, ui::DataSource* src, ui::Grid* grid,
                      std::function<void()> loeschen) {
        auto* box = new QGroupBox(titel);
        auto* bl = new QVBoxLayout(box);
        auto* tb = FesteLeiste(bl);
        tb->setVisible(bearbeitbar_);
        auto* ins = tb->addAction(QStringLiteral("Einfügen"));
        auto* edit = tb->addAction(QStringLiteral("Bearbeiten"));
        auto* del = tb->addAction(QStringLiteral("Löschen"));
        auto* post = tb->addAction(QStringLiteral("Übernehmen"));
        auto* cancel = tb->addAction(QStringLiteral("Abbrechen"));
        auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
        connect(ins, &QAction::triggered, this, guard([src] { src->append(); }));
        connect(edit, &QAction::triggered, this, guard([src] {
                    if (!src->dataset().isEmpty())
                        src->edit();
                }));
        connect(del, &QAction::triggered, this, loeschen);
        connect(post, &QAction::triggered, this, [this, src] { melde([src] { src->post(); }); });
        connect(cancel, &QAction::triggered, this,
                [this, src] { melde([src] { src->cancel(); }); });
        connect(refresh, &QAction::triggered, this, [this, src] {
            if (!src->isEditing())
                melde([src] { src->refresh(); });
        });
        grid->setDataSource(src);
        bl->addWidget(grid);
        l->addWidget(box);
        return del;
    };
    auto* gStaetten = new ui::Grid(QStringLiteral("TfrVereinBearbeiten.Schiessstaetten"));
    gStaetten->setColumns({{"BEZEICHNUNG", "Bezeichnung", {}, false},
                           {"HINWEIS", "Hinweis", {}, false},
                           {"STRASSE", "Strasse", {}, false},
                           {"PLZ", "PLZ", {}, false},
                           {"ORT", "Ort", {}, false},
                           {"TELEFON", "Telefon", {}, false}});
    leiste(QStringLiteral("Schießstätte"), srcStaetten_.get(), gStaetten, [this] {
        // The range is deleted only after a question, and the source is synced only if the
        // deletion really happened. The stands below are deleted without a question from here and
        // synced in any case.
        melde([this] {
            if (staende_->schiessstaetteLoeschen([this](const std::string& q) { return frage(q); }))
                srcStaetten_->sync(true);
        });
    });
    auto* gStaende = new ui::Grid(QStringLiteral("TfrVereinBearbeiten.Staende"));
    auto& typen = staende_->qrStandtypen();
    gStaende->setColumns({{"StandTyp", "StandTyp",
                           [&typen](const ui::RowView& r) {
                               // Translates the stored type number into its name by searching the
                               // stand types: a row with STANDTYPID 3 shows the BEZEICHNUNG of the
                               // type whose STANDTYPID is 3. If no type matches, the cell gets an
                               // empty value.
                               const db::Value& t = r["STANDTYPID"];
                               int i = typen.fieldIndex("STANDTYPID");
                               for (const auto& row : typen.rows())
                                   if (row[i] == t)
                                       return row[typen.fieldIndex("BEZEICHNUNG")];
                               return db::Value();
                           },
                           false},
                          {"ANZAHL", "Anzahl", {}, false},
                          {"ENERGIEWERT", "Energiewert", {}, false},
                          {"UEBERDACHT", "Überdacht", {}, true}});
    acStandLoeschen_ = leiste(QStringLiteral("Stände"), srcStaende_.get(), gStaende, [this] {
        melde([this] { staende_->standLoeschen(); });
        srcStaende_->sync(true);
    });
    // A new stand: its kind by number, as the stand types list them.
    auto* f = new QFormLayout;
    auto* typ = new ui::DbLookupCombo;
    // The choices are copied once, at this point. The grid column above searches the type rows
    // each time it is evaluated, but this combo shows changed types only after the page has been
    // rebuilt. A type without a name appears as an empty text.
    std::vector<std::pair<db::Value, QString>> items;
    for (const auto& row : typen.rows())
        items.emplace_back(row[typen.fieldIndex("STANDTYPID")],
                           qs(row[typen.fieldIndex("BEZEICHNUNG")].asStringOr("")));
    typ->setItems(items);
    typ->bind(srcStaende_.get(), QStringLiteral("STANDTYPID"));
    f->addRow(QStringLiteral("StandTyp:"), typ);
    auto* anzahl = new ui::DbEdit;
    anzahl->bind(srcStaende_.get(), QStringLiteral("ANZAHL"));
    f->addRow(QStringLiteral("Anzahl:"), anzahl);
    auto* energie = new ui::DbEdit;
    energie->bind(srcStaende_.get(), QStringLiteral("ENERGIEWERT"));
    f->addRow(QStringLiteral("Energiewert:"), energie);
    auto* dach = new ui::DbCheckBox(QStringLiteral("Überdacht"));
    dach->bind(srcStaende_.get(), QStringLiteral("UEBERDACHT"));
    f->addRow(QString(), dach);
    l->addLayout(f);
    auto* leer = new QLabel(QStringLiteral("<keine Stände vorhanden>"));
    l->addWidget(leer);
    connect(srcStaende_.get(), &ui::DataSource::reset, leer,
            [this, leer] { leer->setVisible(staende_->qrStaende().isEmpty()); });
    return seite;
}

// ---- district
// ----------------------------------------------------------------------------------------

TfrGauBearbeiten::TfrGauBearbeiten(Tdm1& dm, QWidget* aOwner)
    : TfrOrgBearbeiten(dm, OrgArt::Gau, aOwner), lv_(std::make_unique<Leistungsvereine>(dm)) {
    srcVereine_ = std::make_unique<ui::DataSource>(lv_->qrVereine());
    srcVorgaben_ = std::make_unique<ui::DataSource>(lv_->qrVorgaben());
    srcDisziplinen_ = std::make_unique<ui::DataSource>(lv_->qrDisziplinen());
    // The three lists are for display and selection only; changes go through the methods of lv_,
    // not through typing in a grid.
    for (auto* s : {srcVereine_.get(), srcVorgaben_.get(), srcDisziplinen_.get()})
        s->setReadOnly(true);
}

TfrGauBearbeiten::~TfrGauBearbeiten() = default;

void TfrGauBearbeiten::seitenBauen(int id) {
    stammSeite(
        {
            {"BEZIRKNR", "Bezirk"},
            {"BEZIRKNAME", "Bezriksname"},
            {"GAUNR", "GauNr"},
            {"GAUNAMEKURZ", "Kurzname"},
            {"GAUNAME", "Gauname"},
        },
        {"BEZIRKNR", "BEZIRKNAME", "GAUNR"});
    funktSeite(ltGau, id, true, "Ersetzen", "Funktionär bearbeiten");
    // What counts is the licence of this installation, not the level of the district shown. In the
    // other branch bank_ stays null, so callers of bank() must test it; the empty tab keeps
    // "Leistungsverein" at the same index either way.
    if (dm_.LizenzTyp() == ltDORV) {
        bankSeite(id, false);
    } else {
        // Below the federation the page stays empty.
        seiten_->addTab(new QWidget, QStringLiteral("Bankdaten"));
    }
    // Loaded and synced before the page is built, since leistungsSeite looks at the datasets at
    // once to decide which "empty" labels to show.
    melde([&] { lv_->laden(id); });
    for (auto* s : {srcVereine_.get(), srcVorgaben_.get(), srcDisziplinen_.get()})
        s->sync(true);
    seiten_->addTab(leistungsSeite(), QStringLiteral("Leistungsverein"));
}

QWidget* TfrGauBearbeiten::leistungsSeite() {
    // Each list says so when it is empty, below its grid.
    auto leer = [](QBoxLayout* into, ui::DataSource* src, db::Dataset& ds, const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text));
        into->addWidget(label);
        // Called once by hand and then on each reset. The sources were synced before the label
        // existed, so without the first call it would keep its default visibility until the next
        // reset. ds is held by reference and belongs to lv_, which lives as long as the window.
        auto zeigen = [label, &ds] { label->setVisible(!ds.isOpen() || ds.isEmpty()); };
        zeigen();
        QObject::connect(src, &ui::DataSource::reset, label, zeigen);
    };
    auto* seite = new QWidget;
    auto* l = new QHBoxLayout(seite);
    auto* gv = new QGroupBox(QStringLiteral("Leistungsverein"));
    auto* vl = new QVBoxLayout(gv);
    auto* tb = FesteLeiste(vl);
    tb->setVisible(bearbeitbar_);
    auto* plus = tb->addAction(QStringLiteral("+"));
    plus->setToolTip(QStringLiteral("Leistungsverein hinzufügen"));
    auto* minus = tb->addAction(QStringLiteral("−"));
    minus->setToolTip(QStringLiteral("Leistungsverein entfernen"));
    connect(plus, &QAction::triggered, this, [this] { leistungsvereinHinzufuegen(); });
    connect(minus, &QAction::triggered, this, [this] {
        melde([this] { lv_->entfernen([this](const std::string& q) { return frage(q); }); });
        srcVereine_->sync(true);
    });
    auto* gVereine = new ui::Grid(QStringLiteral("TfrGauBearbeiten.Leistungsvereine"));
    gVereine->setColumns(
        {{"VEREINNR", "VereinsNr", {}, false}, {"VEREINNAME", "Verein", {}, false}});
    gVereine->setDataSource(srcVereine_.get());
    vl->addWidget(gVereine);
    leer(vl, srcVereine_.get(), lv_->qrVereine(), kKeinLeistungsverein);
    l->addWidget(gv, 1);

    auto* gd = new QGroupBox(QStringLiteral("Disziplinen"));
    auto* dl = new QHBoxLayout(gd);
    auto* gVorgaben = new ui::Grid(QStringLiteral("TfrGauBearbeiten.Vorbelegung"));
    gVorgaben->setColumns({{"VEREINNR", "VereinsNr", {}, false},
                           {"DISZIPLINNR", "DisziplinNr", {}, false},
                           {"DISZIPLIN", "Vorbelegung Leistungsverein", {}, false}});
    gVorgaben->setDataSource(srcVorgaben_.get());
    auto* vorgabenSpalte = new QVBoxLayout;
    vorgabenSpalte->addWidget(gVorgaben);
    leer(vorgabenSpalte, srcVorgaben_.get(), lv_->qrVorgaben(), kKeineVorbelegung);
    dl->addLayout(vorgabenSpalte, 1);
    auto* knoepfe = new QVBoxLayout;
    auto* hinzu = new QPushButton(QStringLiteral("Hinzufügen"));
    auto* weg = new QPushButton(QStringLiteral("Entfernen"));
    hinzu->setEnabled(bearbeitbar_);
    weg->setEnabled(bearbeitbar_);
    knoepfe->addStretch();
    knoepfe->addWidget(hinzu);
    knoepfe->addWidget(weg);
    knoepfe->addStretch();
    dl->addLayout(knoepfe);
    auto* gDisz = new ui::Grid(QStringLiteral("TfrGauBearbeiten.Disziplinen"));
    gDisz->setColumns(
        {{"DISZIPLINNR", "DisziplinNr", {}, false}, {"DISZIPLIN", "alle Disziplinen", {}, false}});
    gDisz->setDataSource(srcDisziplinen_.get());
    auto* disziplinSpalte = new QVBoxLayout;
    disziplinSpalte->addWidget(gDisz);
    leer(disziplinSpalte, srcDisziplinen_.get(), lv_->qrDisziplinen(), kKeineDisziplinen);
    dl->addLayout(disziplinSpalte, 1);
    l->addWidget(gd, 2);
    connect(hinzu, &QPushButton::clicked, this, [this] { vorgabeHinzufuegen(); });
    connect(weg, &QPushButton::clicked, this, [this] { vorgabeEntfernen(); });
    // Activating a row is a shortcut for the two buttons. Grids stay usable for reading outside
    // the scope, so there the shortcut is not connected at all, matching the disabled buttons.
    if (bearbeitbar_) {
        connect(gDisz, &ui::Grid::rowActivated, this, [this](int) { vorgabeHinzufuegen(); });
        connect(gVorgaben, &ui::Grid::rowActivated, this, [this](int) { vorgabeEntfernen(); });
    }
    return seite;
}

// Public, so it tests bearbeitbar_ itself instead of relying on the hidden toolbar; the two
// methods for the presets do the same.
void TfrGauBearbeiten::leistungsvereinHinzufuegen() {
    if (!bearbeitbar_)
        return;
    // The input starts with the district's own number, so GAUNR 305 gives "305" for the user to
    // complete. Without a record or with a null number it starts with 0.
    int preset = 0;
    if (satz_->vorhanden())
        preset = static_cast<int>(satz_->qr().value("GAUNR").asInt64Or(0));
    // An empty optional means the user cancelled, and nothing happens. Confirming an empty input
    // is different: it reaches hinzufuegen as an empty string. The number stays text throughout,
    // so leading zeros survive.
    std::optional<std::string> nr;
    if (eingabe_) {
        nr = eingabe_(preset);
    } else {
        bool ok = false;
        QString t = QInputDialog::getText(
            this, QStringLiteral("VereinsNr"),
            QStringLiteral("Bitte Vereinsnummer des Leistungsverins eingeben: "), QLineEdit::Normal,
            QString::number(preset), &ok);
        if (ok)
            nr = t.toStdString();
    }
    if (!nr)
        return;
    melde([&] { lv_->hinzufuegen(*nr); });
    srcVereine_->sync(true);
}

// Passes no club or discipline along; lv_ works that out from its own state. Only the list of
// presets is synced afterwards, and also after a failure.
void TfrGauBearbeiten::vorgabeHinzufuegen() {
    if (!bearbeitbar_)
        return;
    melde([this] { lv_->vorgabeHinzufuegen(); });
    srcVorgaben_->sync(true);
}

void TfrGauBearbeiten::vorgabeEntfernen() {
    if (!bearbeitbar_)
        return;
    melde([this] { lv_->vorgabeEntfernen(); });
    srcVorgaben_->sync(true);
}

// ---- region
// ------------------------------------------------------------------------------------------

TfrBezirkBearbeiten::TfrBezirkBearbeiten(Tdm1& dm, QWidget* aOwner)
    : TfrOrgBearbeiten(dm, OrgArt::Bezirk, aOwner) {}

// The smallest of the three editors: no field is locked, the officials page comes without the
// office e-mail option, and no bank page is made, so bank() returns null for a region.
void TfrBezirkBearbeiten::seitenBauen(int id) {
    stammSeite(
        {
            {"BEZIRKNR", "BezirkNr:"},
            {"BEZIRKNAME", "Bezirkname:"},
        },
        {});
    funktSeite(ltBezirk, id, false, "Funktionär ersetzen", "Funktionär Bearbeiten");
}

}  // namespace ymo::client::orgs
