/*
 * Builds the page in the constructor and keeps its parts in step with the list's current row. The
 * constructor runs no query; lesen() must be called before rows appear. Data goes from the two
 * datasets inside liste_ through src_ and srcKontakte_ into the grids, while e-mail and address
 * are copied by hand in zeileGeaendert(). Changes run through liste_ or the assignment dialog,
 * after which the sources are synced and zeileGeaendert() refreshes the details and emits the
 * signal.
 */
#include "client/orgs/FunktionaerSeite.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/orgs/OrgDaten.h"
#include "client/orgs/OrgForm.h"
#include "client/orgs/TfrFunktionaer.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"

namespace ymo::client::orgs {

namespace {
// Turns a NULL column into an empty text, so an official without a street or e-mail shows a blank.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}
}  // namespace

FunktionaerSeite::FunktionaerSeite(Tdm1& dm, OrgForm& form, TLizenzTyp ebene, int orgID,
                                   bool bearbeitbar, Optionen opt)
    : dm_(dm), form_(form), ebene_(ebene), orgID_(orgID), bearbeitbar_(bearbeitbar) {
    // The date is passed as a function and asked for at each read or removal, so a page left open
    // past midnight works with the new day. The list must exist before the two sources below,
    // which are built from its datasets.
    liste_ = std::make_unique<FunktionaerListe>(dm, ebene, orgID, [&dm] { return dm.now().date; });
    src_ = std::make_unique<ui::DataSource>(liste_->qrFunktionaere());
    src_->setReadOnly(true);
    srcKontakte_ = std::make_unique<ui::DataSource>(liste_->qrKontakte());
    srcKontakte_->setReadOnly(true);

    auto* l = new QHBoxLayout(this);
    auto* links = new QVBoxLayout;
    auto* tb = FesteLeiste(links);
    leiste_ = tb;
    acHinzufuegen_ = tb->addAction(QStringLiteral("Hinzufügen"));
    acErsetzen_ = tb->addAction(QString::fromUtf8(opt.ersetzen));
    acEntfernen_ = tb->addAction(QStringLiteral("Entfernen"));
    acBearbeiten_ = tb->addAction(QString::fromUtf8(opt.bearbeiten));
    acHistorie_ = tb->addAction(QStringLiteral("Funktionärshistorie"));
    acHistorie_->setCheckable(true);
    // History is left out here: readers without edit rights can still switch between current and
    // past terms.
    for (QAction* a : {acHinzufuegen_, acErsetzen_, acEntfernen_, acBearbeiten_})
        a->setVisible(bearbeitbar_);
    connect(acHinzufuegen_, &QAction::triggered, this, [this] { hinzufuegen(); });
    connect(acErsetzen_, &QAction::triggered, this, [this] { ersetzen(); });
    connect(acEntfernen_, &QAction::triggered, this, [this] { entfernen(); });
    // Only a club page hands its organisation's id on; the other levels pass -1. An empty list
    // gives person 0, which stops the call.
    connect(acBearbeiten_, &QAction::triggered, this, [this] {
        std::int64_t p = liste_->aktuellePerson();
        if (p > 0 && frMain)
            frMain->MitgliedBearbeiten(p, 0, ebene_ == ltVerein ? orgID_ : -1);
    });
    // The list is read again first, then the columns follow the mode. With history on, rows are
    // grouped by office, so the gendered title is hidden and the start and end dates appear.
    connect(acHistorie_, &QAction::toggled, this, [this](bool an) {
        form_.melde([&] { liste_->setHistorie(an); });
        src_->sync(true);
        grid_->setGroupColumn(an ? QStringLiteral("Amt") : QString());
        grid_->setColumnVisible(QStringLiteral("Bezeichnung"), !an);
        grid_->setColumnVisible(QStringLiteral("VON"), an);
        grid_->setColumnVisible(QStringLiteral("BIS"), an);
        zeileGeaendert();
    });

    grid_ = new ui::Grid(QStringLiteral("Funktionaere.") +
                         QString::fromStdString(EbeneVon(ebene).praefix));
    // Computed per row from the holder's gender, so two holders of one office can show different
    // titles.
    auto bez = [](const ui::RowView& r) {
        return db::Value(Bezeichnung(r["GESCHLECHT"], r["FUNKTNAME"], r["FUNKTNAMEW"]));
    };
    // "Amt" takes FUNKTNAME whatever the gender. As the group column it must be the same for male
    // and female holders, or one office would split into two groups.
    grid_->setColumns({{"Bezeichnung", "Bezeichnung", bez, false},
                       {"Amt", "Amt", [](const ui::RowView& r) { return r["FUNKTNAME"]; }, false},
                       {"VORNAME", "Vorname", {}, false},
                       {"NAMEN", "Nachname", {}, false},
                       {"VON", "Von", {}, false},
                       {"BIS", "Bis", {}, false}});
    grid_->setDataSource(src_.get());
    grid_->setColumnVisible(QStringLiteral("Amt"), false);
    grid_->setColumnVisible(QStringLiteral("VON"), false);
    grid_->setColumnVisible(QStringLiteral("BIS"), false);
    links->addWidget(grid_, 1);
    auto* leer = new QLabel(QStringLiteral("<keine Funktionäre erfasst>"));
    links->addWidget(leer);
    // The hint is re-evaluated at each reset of the source, not on row changes, since only a new
    // result can become empty or filled.
    connect(src_.get(), &ui::DataSource::reset, leer,
            [this, leer] { leer->setVisible(liste_->qrFunktionaere().isEmpty()); });
    l->addLayout(links, 3);

    auto* rechts = new QVBoxLayout;
    // Without this option teEmail_ and its four actions stay null, so code outside this block must
    // test teEmail_ before using it.
    if (opt.amtEmail) {
        auto* box = new QGroupBox(QStringLiteral("E-Mail (Funktionärsamt)"));
        auto* bl = new QVBoxLayout(box);
        auto* etb = FesteLeiste(bl);
        acEmailEdit_ = etb->addAction(QStringLiteral("Bearbeiten"));
        acEmailPost_ = etb->addAction(QStringLiteral("Übernehmen"));
        acEmailCancel_ = etb->addAction(QStringLiteral("Abbrechen"));
        acEmailRefresh_ = etb->addAction(QStringLiteral("Aktualisieren"));
        etb->setVisible(bearbeitbar_);
        auto* zeile = new QHBoxLayout;
        zeile->addWidget(new QLabel(QStringLiteral("E-Mail (Amt):")));
        teEmail_ = new QLineEdit;
        teEmail_->setReadOnly(true);
        zeile->addWidget(teEmail_);
        bl->addLayout(zeile);
        rechts->addWidget(box);
        // The field's read-only flag is the only record of an edit in progress: this clears it,
        // and zeileGeaendert() sets it again.
        connect(acEmailEdit_, &QAction::triggered, this, [this] {
            if (liste_->aktuellePerson() > 0)
                teEmail_->setReadOnly(false);
        });
        connect(acEmailCancel_, &QAction::triggered, this, [this] { zeileGeaendert(); });
        connect(acEmailRefresh_, &QAction::triggered, this, [this] { lesen(); });
        connect(acEmailPost_, &QAction::triggered, this, [this] {
            // Read-only means that no edit was started, so there is nothing to save.
            if (teEmail_->isReadOnly() || liste_->aktuellePerson() <= 0)
                return;
            // The key is taken before saving because lesen() reopens the query and the current row
            // is lost with it.
            auto id = liste_->qrFunktionaere().value("FUNKTIONAERID").asInt64();
            if (form_.melde([&] {
                    AmtEmailSpeichern(dm_, ebene_, orgID_, id,
                                      teEmail_->text().trimmed().toStdString());
                })) {
                // Order matters: read the saved value, go back to the edited official, sync the
                // source to that row, then refill the fields. Without the last call they would
                // still show the row that was current after the reread.
                lesen();
                liste_->qrFunktionaere().locate({{"FUNKTIONAERID", id}});
                src_->sync();
                zeileGeaendert();
            }
        });
    }
    auto* kbox = new QGroupBox(QStringLiteral("Kontaktdaten:"));
    auto* kl = new QVBoxLayout(kbox);
    kontakte_ = new ui::Grid(QStringLiteral("Funktionaere.Kontakte"));
    kontakte_->setColumns({{"Typ", "Typ",
                            [&dm](const ui::RowView& r) {
                                // Looks the type number up in the contact types; NULL or an
                                // unknown number leaves the cell empty.
                                const db::Value& t = r["KONTAKTTYP"];
                                for (const auto& k : dm.KontaktTypLu())
                                    if (!t.isNull() && k.Typ == t.asInt64())
                                        return db::Value(k.TypText);
                                return db::Value();
                            },
                            false},
                           {"KONTAKT", "Kontakt", {}, false},
                           {"HINWEIS", "Hinweis", {}, false}});
    kontakte_->setDataSource(srcKontakte_.get());
    kl->addWidget(kontakte_);
    rechts->addWidget(kbox, 1);
    auto* abox = new QGroupBox(QStringLiteral("Anschrift:"));
    auto* al = new QVBoxLayout(abox);
    anschrift_ = new QLabel;
    anschrift_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    al->addWidget(anschrift_);
    rechts->addWidget(abox);
    l->addLayout(rechts, 2);
    // The contacts depend on the current official, so their source is synced on each row change
    // before the details are refilled.
    connect(src_.get(), &ui::DataSource::currentChanged, this, [this](int) {
        srcKontakte_->sync(true);
        zeileGeaendert();
    });
}

FunktionaerSeite::~FunktionaerSeite() = default;

// Also drops an unsaved e-mail edit, since zeileGeaendert() reloads the field and locks it.
void FunktionaerSeite::lesen() {
    form_.melde([&] { liste_->oeffnen(); });
    src_->sync(true);
    srcKontakte_->sync(true);
    zeileGeaendert();
}

// Must run after each change of row or content. It doubles as the cancel of an e-mail edit by
// restoring the stored text. The signal comes last, so listeners find the page already updated.
void FunktionaerSeite::zeileGeaendert() {
    auto& q = liste_->qrFunktionaere();
    bool da = q.isOpen() && !q.isEmpty();
    acBearbeiten_->setEnabled(da);
    if (teEmail_) {
        teEmail_->setText(da ? QString::fromStdString(text(q.value("EMAIL"))) : QString());
        teEmail_->setReadOnly(true);
    }
    // Two lines, the street above postcode and town; NULL parts become blanks.
    anschrift_->setText(da ? QString::fromStdString(text(q.value("STRASSE")) + "\n" +
                                                    text(q.value("PLZ")) + " " +
                                                    text(q.value("ORT")))
                           : QString());
    emit zeileGewechselt();
}

// When replacing, the current holder is set both as the chosen and as the old person: the first
// may be changed in the dialog, the second still tells whose term ends. On an empty list replacing
// starts like adding. The list is reread however the dialog was closed.
void FunktionaerSeite::zuweisen(bool ersetzen) {
    TfrFunktionaer dlg(dm_, &form_, orgID_, ebene_);
    dlg.setDialoge(form_.frageFn(), form_.meldungFn());
    if (ersetzen && liste_->aktuellePerson() > 0) {
        dlg.setFunktTyp(liste_->aktuellerTyp());
        dlg.setPersonID(liste_->aktuellePerson());
        dlg.setPersonIDalt(liste_->aktuellePerson());
    }
    dlg.showModal(&form_);
    lesen();
}

void FunktionaerSeite::hinzufuegen() {
    zuweisen(false);
}

void FunktionaerSeite::ersetzen() {
    zuweisen(true);
}

void FunktionaerSeite::entfernen() {
    auto& q = liste_->qrFunktionaere();
    // Tested before the question, so nobody is asked to confirm a removal with no row selected.
    if (!q.isOpen() || q.isEmpty())
        return;
    if (!form_.frage(kEntfernenFrage))
        return;
    form_.melde([&] { liste_->entfernen(); });
    // liste_->entfernen() has already reread the rows, so syncing the sources is enough here.
    src_->sync(true);
    srcKontakte_->sync(true);
    zeileGeaendert();
}

}  // namespace ymo::client::orgs
