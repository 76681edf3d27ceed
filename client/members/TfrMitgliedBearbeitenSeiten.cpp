// The member editor's pages for contacts, billing data, passes, family, additional
// fields and the remark. The rules are in the window-free data classes; here the
// actions are wired to them and their refusals shown.

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/billing/TfrStammdatenAbrechnungen.h"
#include "client/core/TdmSEPA.h"
#include "client/core/VitLibXE.h"
#include "client/members/TfrFamilie.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "client/print/QtPrintUi.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::members {

namespace {

// The bytes are read as UTF-8, which is how fromStdString works, so string literals with umlauts
// or German quotation marks passed through here must be UTF-8 too.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// NULL becomes an empty string, so field values can be joined without a test. Callers that must
// tell NULL from an empty text, such as the header line in kopfZeigen, ask isNull() themselves.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

// The toolbar is made without a parent. It gets one from addWidget, because each layout passed in
// already sits on a page or group box, and that widget then deletes it.
QToolBar* leiste(QVBoxLayout* l) {
    auto* tb = new QToolBar;
    tb->setMovable(false);
    l->addWidget(tb);
    return tb;
}

// Turns a list of number and text into the items of a lookup combo. The number becomes the value
// stored in the bound field, the text is what the user sees, and the order of the list is kept.
std::vector<std::pair<db::Value, QString>> auswahl(
    const std::vector<std::pair<int, std::string>>& liste) {
    std::vector<std::pair<db::Value, QString>> r;
    for (const auto& [k, t] : liste)
        r.emplace_back(db::Value(k), qs(t));
    return r;
}

}  // namespace

// The hook from setFrage wins over the message box. The data classes get this method wrapped in a
// callback for their deletions, so they can ask the user without knowing a window.
bool TfrMitgliedBearbeiten::frage(const std::string& t) {
    return frage_ ? frage_(t) : ui::confirm(qs(t), ui::Answer::Yes, this);
}

// The print service and the default preview are built for each request and end with it. A request
// must therefore finish its work inside the call and must not keep the reference it is given. A
// print interface from setDruckUi is used in place of the preview and stays owned by the caller.
void TfrMitgliedBearbeiten::drucken(const std::function<void(TdmFRPrint&)>& auftrag) {
    QtPrintUi vorschau;
    TdmFRPrint druck(dm_, druckUi_ ? *druckUi_ : static_cast<PrintUi&>(vorschau), GetClientName());
    auftrag(druck);
}

// The second-club entries window: an unsent application edited in place, or a new
// application based on the active pass; the pass page is read again afterwards.
void TfrMitgliedBearbeiten::zveFenster(TZveAuftrag::Art art, const char* was) {
    // Without a window to open, the user gets a message naming the action and nothing is read from
    // the database.
    if (!zveFenster_) {
        nichtEnthalten(was);
        return;
    }
    // Stays false unless the entries window itself reports a change. If a lookup below fails, the
    // assignment is never reached, melde shows the failure and the pass page is not read again.
    bool neuLesen = false;
    melde([&] {
        const auto& p = daten_->qrPerson();
        TZveAuftrag a;
        a.art = art;
        a.PersonID = daten_->PersonID();
        a.VereinID = daten_->VereinID();
        // Editing works on the application in the current row of the pass list, not on the active
        // pass. The row's own first club goes with it: with the editor opened for club 7 and
        // ERSTVEREINID 12 in the row, VereinID becomes 12, and with NULL it stays 7.
        if (art == TZveAuftrag::Bearbeiten) {
            const auto& pd = pass_->qrPassdaten();
            a.PassdatenID = pd.value("PASSDATENID").asInt64();
            a.VereinID = static_cast<int>(pd.value("ERSTVEREINID").asInt64Or(a.VereinID));
        } else {
            // A new application starts from the person's active pass, whatever row is selected in
            // the list.
            a.PassdatenID = dm_.getPassdatenIDByPersonID(a.PersonID);
        }
        // Name and birth date come from the person's record, not from the pass, so an application
        // carries the current data even where the old pass differs.
        a.Vorname = text(p.value("VORNAME"));
        a.Nachname = text(p.value("NAMEN"));
        // A NULL birth date leaves the field of the request at its default, since there is no date
        // to convert.
        if (!p.value("GEBURTSDATUM").isNull())
            a.Geburtsdatum = p.value("GEBURTSDATUM").asDate();
        // A change of entries keeps the pass number and the first club of the active pass. The
        // editor's club is the fallback when the query yields NULL.
        if (art == TZveAuftrag::Aenderung) {
            a.Passnummer = dm_.getPassnummerByPersonID(a.PersonID);
            // The active pass's first club stays the application's first club.
            a.VereinID = static_cast<int>(
                dm_.FDConnection1()
                    .scalar("SELECT ERSTVEREINID FROM PASSDATEN WHERE PASSDATENID = :P",
                            {{"P", a.PassdatenID}})
                    .asInt64Or(a.VereinID));
        } else if (art == TZveAuftrag::Erstvereinswechsel) {
            // For a change of first club VereinID stays the editor's club, as the club the person
            // moves to. Passnummer does not carry a pass number here but the number of that club's
            // Gau as text, so a Gau number of 305 is handed over as "305".
            a.Passnummer = std::to_string(dm_.getGauNrByGauID(dm_.getGauIdByVereinID(a.VereinID)));
        }
        neuLesen = zveFenster_(this, a);
    });
    // The order matters: the data class reads the rows again, the source then tells its controls
    // that the rows were replaced, and last the actions are enabled for the row that is now
    // current.
    if (neuLesen) {
        pass_->aktualisieren();
        passSrc_->sync(true);
        passAktionenFreigeben();
    }
}

// The caption must be UTF-8, because it is joined with the quotation marks and the message text
// before the conversion.
void TfrMitgliedBearbeiten::nichtEnthalten(const char* was) {
    ui::showInformation(qs(std::string("„") + was + "“" + kNochNichtEnthalten), this);
}

// Edit, post, cancel and refresh of a page's list: editing only through these.
void TfrMitgliedBearbeiten::verbinde(ui::DataSource* src, QAction* edit, QAction* post,
                                     QAction* cancel, QAction* refresh, const Poster& poster) {
    // A page may pass no edit action and wire its own, as the remark box does. On an empty list
    // the action does nothing, because there is no row to edit.
    if (edit)
        connect(edit, &QAction::triggered, this, [this, src] {
            melde([src] {
                if (!src->dataset().isEmpty())
                    src->edit();
            });
        });
    // Posting is turned inside out: the page's poster hands the data class a callback, and
    // src->post() runs when the data class calls it. For contacts the path is action, melde,
    // postKontakt, then post. That lets the rules be applied around the save, and a refusal raised
    // on the way is shown by melde.
    connect(post, &QAction::triggered, this,
            [this, src, poster] { melde([src, poster] { poster([src] { src->post(); }); }); });
    connect(cancel, &QAction::triggered, this, [this, src] { melde([src] { src->cancel(); }); });
    // Refresh is ignored while a row is being edited, so that reading the list again cannot throw
    // away unsaved input.
    connect(refresh, &QAction::triggered, this, [this, src] {
        melde([src] {
            if (!src->isEditing())
                src->refresh();
        });
    });
}

// ---- contacts ----------------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::kontaktSeite() {
    // kontaktSrc_ and the data classes must exist before this page is built: the grid, the editors
    // and the actions are given the source's raw pointer here.
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = leiste(l);
    acKontaktIns_ = tb->addAction(QStringLiteral("Einfügen"));
    acKontaktEdit_ = tb->addAction(QStringLiteral("Bearbeiten"));
    acKontaktPost_ = tb->addAction(QStringLiteral("Übernehmen"));
    acKontaktCancel_ = tb->addAction(QStringLiteral("Abbrechen"));
    auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
    acKontaktDel_ = tb->addAction(QStringLiteral("&Löschen"));
    acKontaktDel_->setObjectName("acKontaktLoeschen");
    connect(acKontaktIns_, &QAction::triggered, this, [this] {
        melde([this] {
            // An edit still open in the list is dropped first, so the insert starts from a source
            // at rest. The new row is then made by the data class directly on the dataset, past
            // the source, which is why sync() must follow before the user types into the editors.
            kontaktSrc_->cancel();
            kontakt_->kontaktEinfuegen();
            kontaktSrc_->sync();
            teKontakt_->setFocus();
        });
    });
    // The edit, post, cancel and refresh actions share the common wiring; saving takes the way
    // through postKontakt, so the contact rules cannot be bypassed from this page.
    verbinde(kontaktSrc_.get(), acKontaktEdit_, acKontaktPost_, acKontaktCancel_, refresh,
             [this](const Post& p) { kontakt_->postKontakt(p); });
    // The question is passed along as a callback, so the data class decides whether and with which
    // text the user is asked before the deletion.
    connect(acKontaktDel_, &QAction::triggered, this, [this] {
        melde([this] {
            kontakt_->kontaktLoeschen([this](const std::string& q) { return frage(q); });
        });
    });

    auto* grid = new ui::Grid("TfrMitgliedBearbeiten.grKontakte");
    std::vector<std::pair<int, std::string>> typen;
    // The contact types are read once, while the page is built. The grid column and the combo
    // below both work from this list, so a type added later is not seen by an editor that is
    // already open.
    for (const auto& t : dm_.KontaktTypLu())
        typen.emplace_back(t.Typ, t.TypText);
    // The column shows the text for the stored number. The list is captured by value because the
    // grid calls the function long after this method has returned; a reference to the local list
    // would dangle.
    grid->setColumns({{"KontaktTyp", "KontaktTyp",
                       [typen](const ui::RowView& r) {
                           // NULL is looked up as type 0. A number that is not in the list falls
                           // through to an empty value, so the cell stays blank and no wrong type
                           // is shown.
                           const auto t = r["KONTAKTTYP"].asInt64Or(0);
                           for (const auto& [k, txt] : typen)
                               if (k == t)
                                   return db::Value(txt);
                           return db::Value();
                       },
                       false},
                      {"KONTAKT", "Kontakt", {}, false},
                      {"HINWEIS", "Hinweis", {}, false}});
    grid->setDataSource(kontaktSrc_.get());
    l->addWidget(grid);
    auto* f = new QFormLayout;
    cbKontaktTyp_ = new ui::DbLookupCombo;
    cbKontaktTyp_->setObjectName("cbKontaktTyp");
    cbKontaktTyp_->setItems(auswahl(typen));
    cbKontaktTyp_->bind(kontaktSrc_.get(), "KONTAKTTYP");
    f->addRow(QStringLiteral("Kontakttyp:"), cbKontaktTyp_);
    teKontakt_ = new ui::DbEdit;
    teKontakt_->setObjectName("teKontakt");
    teKontakt_->bind(kontaktSrc_.get(), "KONTAKT");
    f->addRow(QStringLiteral("Kontakt:"), teKontakt_);
    teHinweis_ = new ui::DbEdit;
    teHinweis_->bind(kontaktSrc_.get(), "HINWEIS");
    f->addRow(QStringLiteral("Hinweis:"), teHinweis_);
    l->addLayout(f);
    l->addWidget(hinweis(QStringLiteral("Telefonnummern und E-Mail-Adressen der Person."),
                         QStringLiteral("Ein gelöschter Kontakt bleibt gespeichert und wird als "
                                        "gelöscht an die übergeordnete Stelle übertragen.")));
    return seite;
}

// ---- remark ------------------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::bemerkungBox() {
    auto* box = new QGroupBox(QStringLiteral("Bemerkung(Mitglied)"));
    auto* l = new QVBoxLayout(box);
    auto* tb = leiste(l);
    acBemEdit_ = tb->addAction(QStringLiteral("Bearbeiten"));
    acBemPost_ = tb->addAction(QStringLiteral("Übernehmen"));
    acBemCancel_ = tb->addAction(QStringLiteral("Abbrechen"));
    auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
    // The remark has its own edit handler because the common one does nothing on an empty dataset.
    // The data class prepares the row, sync() brings the memo up to date, and then the focus can
    // go there. Without a membership there is nothing to attach a remark to, so the action does
    // nothing.
    connect(acBemEdit_, &QAction::triggered, this, [this] {
        melde([this] {
            if (daten_->MitgliedschaftID() > 0) {
                kontakt_->bemerkungBearbeiten();
                bemSrc_->sync();
                meBemerkung_->setFocus();
            }
        });
    });
    // The null edit action makes verbinde leave out its own edit wiring; otherwise one click would
    // run two handlers.
    verbinde(bemSrc_.get(), nullptr, acBemPost_, acBemCancel_, refresh,
             [this](const Post& p) { kontakt_->postBemerkung(p); });
    meBemerkung_ = new ui::DbMemo;
    meBemerkung_->setObjectName("meBemerkung");
    // The remark is stored in a column of the same name as on the additional fields page, but it
    // comes through its own source, so editing one does not put the other into edit mode.
    meBemerkung_->bind(bemSrc_.get(), "ZUSATZFELD");
    meBemerkung_->setMaximumHeight(70);
    l->addWidget(meBemerkung_);
    return box;
}

// ---- billing data ------------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::abrechnungSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* gbBank = new QGroupBox(QStringLiteral("Bankdaten"));
    auto* bl = new QVBoxLayout(gbBank);
    auto* tb = leiste(bl);
    acBankIns_ = tb->addAction(QStringLiteral("Ein&fügen"));
    acBankCopy_ = tb->addAction(QStringLiteral("Kopieren"));
    acBankDel_ = tb->addAction(QStringLiteral("Löschen"));
    acBankEdit_ = tb->addAction(QStringLiteral("B&earbeiten"));
    acBankPost_ = tb->addAction(QStringLiteral("Überneh&men"));
    acBankCancel_ = tb->addAction(QStringLiteral("&Abbrechen"));
    auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
    acSepaMandat_ = tb->addAction(QStringLiteral("Sepa-Mandat"));
    // Same order as for contacts: drop an open edit, let the data class insert, sync the controls,
    // then move the focus to the IBAN.
    connect(acBankIns_, &QAction::triggered, this, [this] {
        melde([this] {
            bankSrc_->cancel();
            abrechnung_->bankEinfuegen();
            bankSrc_->sync();
            teIBAN_->setFocus();
        });
    });
    connect(acBankCopy_, &QAction::triggered, this,
            [this] { melde([this] { abrechnung_->kopieren(); }); });
    connect(acBankDel_, &QAction::triggered, this, [this] {
        melde([this] {
            abrechnung_->bankLoeschen([this](const std::string& q) { return frage(q); });
        });
    });
    verbinde(bankSrc_.get(), acBankEdit_, acBankPost_, acBankCancel_, refresh,
             [this](const Post& p) { abrechnung_->postBank(p); });
    // The stored current row as a preview; its dataset closes with the request.
    connect(acSepaMandat_, &QAction::triggered, this, [this] {
        melde([this] {
            // An empty result means there is no mandate to print, and the action ends quietly. The
            // row must outlive the print call, because the report source refers to it and the
            // print service gets a pointer to that source. Declared in this order, both are
            // destroyed after drucken has returned.
            auto zeile = abrechnung_->sepaMandatZeile();
            if (!zeile)
                return;
            report::DatasetSource quelle(*zeile);
            drucken([&](TdmFRPrint& druck) {
                druck.PrintFormular(rfSepaMandat, rsPreview, "Sepa-Mandat", "", false,
                                    {{"frxSepaMandat", &quelle}});
            });
        });
    });

    auto* zeile = new QHBoxLayout;
    auto* grid = new ui::Grid("TfrMitgliedBearbeiten.grBankdaten");
    // The Aktiv column is not stored but worked out for each row from the validity dates and the
    // day given by daten_->heute(). An account valid from 1 January to 30 June shows 1 on 1 May
    // and 0 on 1 August. Using heute() and not the system clock keeps the grid on the same day as
    // the rules.
    grid->setColumns(
        {{"Aktiv", "Aktiv",
          [this](const ui::RowView& r) {
              return db::Value(
                  BankdatenAktiv(r["GUELTIGVON"], r["GUELTIGBIS"], daten_->heute()) ? 1 : 0);
          },
          true},
         {"IBAN", "IBAN", {}, false}});
    grid->setDataSource(bankSrc_.get());
    zeile->addWidget(grid, 1);
    auto* f = new QFormLayout;
    // Builds one labelled field and returns it, so that the caller can keep the ones needed later.
    // The object name is "te" plus the column name as written: IBAN gives teIBAN, but KONTOINHABER
    // gives teKONTOINHABER, unlike the member teKontoinhaber_. Column names are plain ASCII;
    // captions are read as UTF-8 because of their umlauts.
    auto edit = [&](const char* feld, const char* caption) {
        auto* e = new ui::DbEdit;
        e->setObjectName(QStringLiteral("te") + QString::fromLatin1(feld));
        e->bind(bankSrc_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), e);
        return e;
    };
    auto datum = [&](const char* feld, const char* caption) {
        auto* e = new ui::DbDateEdit;
        e->bind(bankSrc_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), e);
    };
    auto combo = [&](const char* feld, const char* caption,
                     const std::vector<std::pair<int, std::string>>& liste) {
        auto* c = new ui::DbLookupCombo;
        c->setItems(auswahl(liste));
        c->bind(bankSrc_.get(), QString::fromLatin1(feld));
        f->addRow(QString::fromUtf8(caption), c);
    };
    // The order of these calls is the order of the rows in the form. Three controls are kept as
    // members, for the focus after an insert, the BIC lookup and the accessors in the header.
    teIBAN_ = edit("IBAN", "IBAN:");
    teBIC_ = edit("BIC", "BIC:");
    teKontoinhaber_ = edit("KONTOINHABER", "Kontoinhaber:");
    combo("MANDATSTYP", "Mandatstyp:", MandatsTypen());
    edit("MANDATNR", "MandatNr.:");
    edit("MANDATNAME", "Bezeichnung:");
    datum("LETZTENUTZUNG", "Letzte Nutzung:");
    combo("MANDATSEQ", "Mandatsequenz:", MandatsSequenzen());
    datum("GUELTIGVON", "Gültig von:");
    datum("GUELTIGBIS", "Gültig bis:");
    zeile->addLayout(f, 1);
    bl->addLayout(zeile);
    l->addWidget(gbBank);
    // editingFinished also comes when the focus merely passes through the field. Without an open
    // edit nothing may be written, so the handler stops at once.
    connect(teIBAN_, &QLineEdit::editingFinished, this, [this] {
        if (!bankSrc_->isEditing())
            return;
        melde([this] {
            // The text is written into the dataset by hand, trimmed, because the lookup works on
            // the row and must see what was just typed, whatever the state of the editor's own
            // write. The BIC found is set on the row by the data class, and sync() makes it
            // visible. bicSuche_ is read at this moment, so a converter set after the page was
            // built is used.
            bankSrc_->setFieldValue("IBAN", teIBAN_->text().trimmed().toStdString());
            abrechnung_->ibanVerlassen(bicSuche_);
            bankSrc_->sync();
        });
    });

    // Billing groups.
    auto* gruppen = new QHBoxLayout;
    // Assigned and available groups are two lists with a source each. The plus and minus buttons
    // pass no group along; which one is meant is settled in the data class.
    auto* zugew = new ui::Grid("TfrMitgliedBearbeiten.grZugewiesen");
    zugew->setColumns({{"BEZEICHNUNG", "zugewiesene Abrechnungsgruppen", {}, false}});
    zugew->setDataSource(zugewSrc_.get());
    auto* verf = new ui::Grid("TfrMitgliedBearbeiten.grVerfuegbar");
    verf->setColumns({{"BEZEICHNUNG", "verfügbare Abrechnungsgruppen", {}, false}});
    verf->setDataSource(verfSrc_.get());
    auto* knoepfe = new QVBoxLayout;
    auto* plus = new QPushButton(QStringLiteral("+"));
    auto* minus = new QPushButton(QStringLiteral("-"));
    // The stretch above and below keeps the two buttons in the middle between the grids.
    knoepfe->addStretch();
    knoepfe->addWidget(plus);
    knoepfe->addWidget(minus);
    knoepfe->addStretch();
    gruppen->addWidget(zugew);
    gruppen->addLayout(knoepfe);
    gruppen->addWidget(verf);
    l->addLayout(gruppen);
    connect(plus, &QPushButton::clicked, this,
            [this] { melde([this] { abrechnung_->gruppeHinzufuegen(); }); });
    connect(minus, &QPushButton::clicked, this,
            [this] { melde([this] { abrechnung_->gruppeEntfernen(); }); });

    // Individual positions.
    auto* gbPos = new QGroupBox(QStringLiteral("Individuelle Abrechnungspoitionen"));
    auto* pl = new QVBoxLayout(gbPos);
    auto* ptb = leiste(pl);
    auto* posAdd = ptb->addAction(QStringLiteral("Hinzufügen"));
    auto* posDel = ptb->addAction(QStringLiteral("&Löschen"));
    auto* posEdit = ptb->addAction(QStringLiteral("B&earbeiten"));
    auto* posPost = ptb->addAction(QStringLiteral("Überneh&men"));
    auto* posCancel = ptb->addAction(QStringLiteral("&Abbrechen"));
    auto* posRefresh = ptb->addAction(QStringLiteral("Aktual&isieren"));
    // A position of the price lists, chosen in their window as picker.
    connect(posAdd, &QAction::triggered, this, [this] {
        // The price list window is a local object and must stay alive until its chosen id has been
        // read after the dialog closes. Two cases end without a new position: the dialog was not
        // confirmed, or it was confirmed with id 0, which stands for no position chosen.
        billing::TfrStammdatenAbrechnungen preislisten(dm_, ui::FormStyle::Normal, this);
        if (preislisten.showModal(this) != ui::ModalResult::Ok ||
            preislisten.MAbrechnungsPosID() == 0)
            return;
        melde([&] { abrechnung_->positionHinzufuegen(preislisten.MAbrechnungsPosID()); });
    });
    connect(posDel, &QAction::triggered, this, [this] {
        melde([this] {
            abrechnung_->positionLoeschen([this](const std::string& q) { return frage(q); });
        });
    });
    // Positions use the common wiring as well, with postPosition as the way to save. The new and
    // delete actions are wired apart, because they need the picker and the question.
    verbinde(posSrc_.get(), posEdit, posPost, posCancel, posRefresh,
             [this](const Post& p) { abrechnung_->postPosition(p); });
    auto* pos = new ui::Grid("TfrMitgliedBearbeiten.grPositionen");
    pos->setColumns({{"MENGE", "Menge", {}, false},
                     {"PREIS", "Preis", {}, false},
                     {"BEZEICHNUNG", "Bezeichnung", {}, false},
                     {"SATZ", "MwSt", {}, false}});
    pos->setDataSource(posSrc_.get());
    pl->addWidget(pos);
    l->addWidget(gbPos);
    l->addWidget(hinweis(QStringLiteral("Konten, Mandate und Abrechnungsgruppen des Mitglieds."),
                         QStringLiteral("Beim Verlassen des IBAN-Feldes wird der BIC über das "
                                        "Umwandlungsprogramm ermittelt. Ein Konto ist aktiv, "
                                        "wenn heute in seinem Gültigkeitszeitraum liegt.")));
    return seite;
}

// ---- passes ------------------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::passSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = leiste(l);
    // Both menus get the window as parent, since setMenu does not take ownership of the menu.
    auto* antrag = new QMenu(this);
    acErstverein_ = antrag->addAction(QStringLiteral("Erstvereinswechsel"));
    acKritFelder_ = antrag->addAction(QStringLiteral("Änderung kritischer Felder"));
    acZweitverein_ = antrag->addAction(QStringLiteral("Zweitvereinseinträge hinzufügen/ändern"));
    acVerlust_ = antrag->addAction(QStringLiteral("wegen Verlust"));
    acBeschaedigung_ = antrag->addAction(QStringLiteral("wegen Beschädigung"));
    auto* acAntrag = tb->addAction(QStringLiteral("Antrag"));
    acAntrag->setMenu(antrag);
    auto* druckMenu = new QMenu(this);
    acAntragDruck_ = druckMenu->addAction(QStringLiteral("Antrag drucken"));
    acVerlustDruck_ = druckMenu->addAction(QStringLiteral("Verlustmeldung drucken"));
    auto* acDrucken = tb->addAction(QStringLiteral("Drucken"));
    acDrucken->setMenu(druckMenu);
    // The two actions have no handler of their own. InstantPopup makes a click anywhere on the
    // button open the menu; in the default mode a click on its main part would trigger the action
    // and nothing would happen.
    for (QAction* a : {acAntrag, acDrucken})
        if (auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
    acAntragEdit_ = tb->addAction(QStringLiteral("Antrag bearbeiten"));
    acAntragDel_ = tb->addAction(QStringLiteral("Antrag löschen"));
    acAnsicht_ = tb->addAction(QStringLiteral("Ansicht wechseln"));

    // Three kinds of application need no further window and are made directly from the person's
    // name and birth date. The sync and the enabling of actions stand outside melde, so the page
    // is brought up to date after a refusal too. The lambda captures just the window pointer and
    // can be copied into each connection.
    auto direkt = [this](TAntragsTyp typ) {
        melde([this, typ] {
            auto& p = daten_->qrPerson();
            pass_->direktAntrag(typ, text(p.value("VORNAME")), text(p.value("NAMEN")),
                                p.value("GEBURTSDATUM"));
        });
        passSrc_->sync(true);
        passAktionenFreigeben();
    };
    connect(acKritFelder_, &QAction::triggered, this, [direkt] { direkt(atAenderungKritFelder); });
    connect(acBeschaedigung_, &QAction::triggered, this, [direkt] { direkt(atErsatzUnlesBesch); });
    connect(acVerlust_, &QAction::triggered, this, [direkt] { direkt(atVerlust); });
    // Returns true when the person page has an open edit, after warning the user; callers take
    // true as the sign to stop. Applications are built from the person's data, so half-entered
    // changes must be saved or cancelled first.
    auto bearbeitetPerson = [this] {
        if (!personSrc_->isEditing())
            return false;
        ui::showWarning(QStringLiteral("Bitte Änderungen zuerst speichern."), this);
        return true;
    };
    // The membership is checked before the open edit, so a person without an active membership
    // gets that reason and is not first asked to save.
    connect(acZweitverein_, &QAction::triggered, this, [this, bearbeitetPerson] {
        if (!pass_->AktiveMitgliedschaft()) {
            ui::showWarning(qs(kKeineAktiveMitgliedschaft), this);
            return;
        }
        if (!bearbeitetPerson())
            zveFenster(TZveAuftrag::Aenderung, "Zweitvereinseinträge hinzufügen/ändern");
    });
    // The checks run from what is already loaded to what needs a query, and the first one that
    // fails gives the message: already first member here, person being edited, no active pass, no
    // active membership. A NULL first club counts as -1 and so does not match the editor's club.
    connect(acErstverein_, &QAction::triggered, this, [this, bearbeitetPerson] {
        const auto& p = daten_->qrPerson();
        if (p.value("ERSTVEREINID").asInt64Or(-1) == daten_->VereinID()) {
            ui::showWarning(
                QStringLiteral("Diese Person ist bereits in diesem Verein Erstmitglied."), this);
            return;
        }
        if (bearbeitetPerson())
            return;
        // An id of 0 means that the person has no active pass. The request built in zveFenster
        // starts from that pass, so it must exist before going on.
        if (dm_.getPassdatenIDByPersonID(daten_->PersonID()) == 0) {
            ui::showWarning(
                QStringLiteral("Es kann kein Erstvereinswechsel durchgeführt werden, da "
                               "kein aktiver Pass vorhanden ist."),
                this);
            return;
        }
        if (!pass_->AktiveMitgliedschaft()) {
            ui::showWarning(qs(kKeineAktiveMitgliedschaft), this);
            return;
        }
        zveFenster(TZveAuftrag::Erstvereinswechsel, "Erstvereinswechsel");
    });
    // The permission is asked again at the click, although passAktionenFreigeben also disables the
    // action with the same test.
    connect(acAntragEdit_, &QAction::triggered, this, [this, bearbeitetPerson] {
        if (!bearbeitetPerson() && pass_->AntragBearbeitenErlaubt())
            zveFenster(TZveAuftrag::Bearbeiten, "Antrag bearbeiten");
    });
    // The deletion may be declined by the user or refused by the rules. The list and the actions
    // are brought up to date in each case, because those two calls stand outside melde.
    connect(acAntragDel_, &QAction::triggered, this, [this] {
        melde([this] { pass_->antragLoeschen([this](const std::string& q) { return frage(q); }); });
        passSrc_->sync(true);
        passAktionenFreigeben();
    });
    // Both forms go through the client's print service (preview).
    connect(acAntragDruck_, &QAction::triggered, this, [this] {
        melde([this] {
            const auto& p = pass_->qrPassdaten();
            if (p.isEmpty())
                return;
            // The id is copied out of the row before printing, so the request does not depend on
            // which row is current while the preview is open.
            const auto id = p.value("PASSDATENID").asInt64();
            drucken([id](TdmFRPrint& druck) { druck.printPassdatenantrag(id); });
        });
    });
    connect(acVerlustDruck_, &QAction::triggered, this, [this] {
        melde([this] {
            const auto& p = pass_->qrPassdaten();
            if (p.isEmpty())
                return;
            // The loss report is printed for the person, not for one pass; the row serves merely
            // as the place to find PERSONID. That is why any row in the list is enough to enable
            // the action.
            const auto id = p.value("PERSONID").asInt64();
            drucken([id](TdmFRPrint& druck) { druck.printVerlustmeldung(id); });
        });
    });

    passAnsicht_ = new QStackedWidget;
    auto* tabelle = new ui::Grid("TfrMitgliedBearbeiten.grPassdaten");
    auto status = [](const ui::RowView& r) { return db::Value(PassStatusText(r["PASSSTATUS"])); };
    tabelle->setColumns(
        {{"PassStatus", "PassStatus", status, false},
         {"PRODUKTIONSDATUM", "Produktionsdatum", {}, false},
         {"VORNAME", "Vorname", {}, false},
         {"NAMEN", "Namen", {}, false},
         {"GEBURTSDATUM", "Geb.datum", {}, false},
         {"PASSNUMMER", "Passnummer", {}, false},
         {"GUELTIGVON", "GültigVon", {}, false},
         {"GUELTIGBIS", "GültigBis", {}, false},
         {"AntragsTyp", "AntragsTyp",
          [](const ui::RowView& r) { return db::Value(AntragsTypText(r["ANTRAGSTYP"], true)); },
          false},
         {"VEREINNR", "VereinNr", {}, false},
         {"VEREINNAME", "Vereinsname", {}, false},
         {"STORNIERTAM", "StorniertAm", {}, false},
         {"TRANSFERID", "TransferID", {}, false}});
    tabelle->setDataSource(passSrc_.get());
    passAnsicht_->addWidget(tabelle);
    // The card view: the current row with every field the table shows and more.
    auto* karte = new QWidget;
    auto* kl = new QVBoxLayout(karte);
    // The label is kept as a member because passAktionenFreigeben fills it. Plain text format
    // matters here: names and club names come from data, and characters such as < must not be
    // taken for markup.
    lbPassKarte_ = new QLabel;
    lbPassKarte_->setObjectName("lbPassKarte");
    lbPassKarte_->setTextFormat(Qt::PlainText);
    lbPassKarte_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* kartenNav = new QHBoxLayout;
    auto* zurueck = new QPushButton(QStringLiteral("<"));
    auto* vor = new QPushButton(QStringLiteral(">"));
    kartenNav->addWidget(zurueck);
    kartenNav->addWidget(vor);
    kartenNav->addStretch();
    kl->addLayout(kartenNav);
    kl->addWidget(lbPassKarte_, 1);
    passAnsicht_->addWidget(karte);
    // The arrows move the source's current row and not the card itself. The card follows through
    // the currentChanged connection below, and the table view stays on the same row.
    connect(zurueck, &QPushButton::clicked, this, [this] { melde([this] { passSrc_->prior(); }); });
    connect(vor, &QPushButton::clicked, this, [this] { melde([this] { passSrc_->next(); }); });
    // Page 0 is the table and page 1 the card, in the order they were added. 1 - 0 gives 1 and 1 -
    // 1 gives 0, so the switch works for exactly two pages.
    connect(acAnsicht_, &QAction::triggered, this,
            [this] { passAnsicht_->setCurrentIndex(1 - passAnsicht_->currentIndex()); });
    l->addWidget(passAnsicht_, 2);

    auto* zv = new ui::Grid("TfrMitgliedBearbeiten.grPassdatenZV");
    zv->setColumns({{"DISZIPLINNR", "DisziplinNr", {}, false},
                    {"DISZIPLIN", "Disziplin", {}, false},
                    {"VEREINNR", "VereinNr", {}, false},
                    {"VEREINNAME", "Vereinsname", {}, false}});
    zv->setDataSource(passZVSrc_.get());
    l->addWidget(zv, 1);
    l->addWidget(hinweis(QStringLiteral("Pässe und Passanträge der Person."),
                         QStringLiteral("Ein Antrag kann gelöscht werden, solange er beantragt "
                                        "und noch nicht übertragen ist.")));
    // Two signals are needed: one for a move to another row, the other for a list that was
    // replaced. Both change what the actions may do and what the card shows.
    connect(passSrc_.get(), &ui::DataSource::currentChanged, this,
            [this] { passAktionenFreigeben(); });
    connect(passSrc_.get(), &ui::DataSource::reset, this, [this] { passAktionenFreigeben(); });
    return seite;
}

// Brings the actions and the card in line with the current pass row. It must run after each change
// of the pass list, of its current row or of the person's first club, since nothing here is worked
// out on demand.
void TfrMitgliedBearbeiten::passAktionenFreigeben() {
    const auto& p = pass_->qrPassdaten();
    acAntragDruck_->setEnabled(pass_->AntragDruckenErlaubt());
    acVerlustDruck_->setEnabled(!p.isEmpty());
    acAntragDel_->setEnabled(pass_->AntragLoeschenErlaubt());
    acAntragEdit_->setEnabled(pass_->AntragBearbeitenErlaubt());
    // True when a person is loaded and this club is the first club. With ERSTVEREINID 12 and the
    // editor opened for club 12, the four applications for the existing pass are offered and the
    // change of first club is not. Opened for club 7, or with a NULL first club, it is the other
    // way round.
    const bool erst = !daten_->qrPerson().isEmpty() &&
                      daten_->qrPerson().value("ERSTVEREINID").asInt64Or(-1) == daten_->VereinID();
    acErstverein_->setEnabled(!erst);
    for (QAction* a : {acKritFelder_, acZweitverein_, acBeschaedigung_, acVerlust_})
        a->setEnabled(erst);
    // The actions are set above this point, so an empty list still gets its buttons right before
    // the method returns. The card is cleared, or it would keep showing the last pass.
    if (p.isEmpty()) {
        lbPassKarte_->clear();
        return;
    }
    // Values that are not plain dates are shown as their text, and NULL as an empty string, so
    // each line of the card keeps its label.
    auto datum = [&](const char* f) {
        return p.value(f).isDate() ? p.value(f).asDate().toGerman() : text(p.value(f));
    };
    // Each entry starts its own line through the leading line break. The type of application is
    // asked for with false here, while the table passes true for the same column.
    std::string k =
        "PassStatus: " + PassStatusText(p.value("PASSSTATUS")) +
        "\nAntragsTyp: " + AntragsTypText(p.value("ANTRAGSTYP"), false) +
        "\nProduktionsdatum: " + datum("PRODUKTIONSDATUM") +
        "\nVorname: " + text(p.value("VORNAME")) + "\nNamen: " + text(p.value("NAMEN")) +
        "\nGeb.datum: " + datum("GEBURTSDATUM") + "\nPassnummer: " + text(p.value("PASSNUMMER")) +
        "\nGültigVon: " + datum("GUELTIGVON") + "\nGültigBis: " + datum("GUELTIGBIS") +
        "\nErstverein: " + text(p.value("VEREINNRNAME")) +
        "\nStorniertAm: " + datum("STORNIERTAM") + "\nTransferID: " + text(p.value("TRANSFERID")) +
        "\nGeändertAm: " + text(p.value("GEAENDERTAM")) +
        "\nGeändertVon: " + text(p.value("GEAENDERTVON")) +
        "\nBearbeitetVerein: " + text(p.value("BEARBEITETVEREIN")) +
        "\nBearbeitetGau: " + text(p.value("BEARBEITETGAU")) +
        "\nBearbeitetDORV: " + text(p.value("BEARBEITETDORV"));
    lbPassKarte_->setText(qs(k));
}

// ---- family ------------------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::familieSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = leiste(l);
    auto* verwalten = tb->addAction(QStringLiteral("Familie verwalten"));
    auto* entfernen = tb->addAction(QStringLiteral("Familienmitglied entfernen"));
    auto* post = tb->addAction(QStringLiteral("Postempfänger"));
    connect(verwalten, &QAction::triggered, this, [this] { familieVerwalten(); });
    // The family list is synced after melde and so also when the user declines or the removal is
    // refused.
    connect(entfernen, &QAction::triggered, this, [this] {
        melde([this] {
            kontakt_->familienmitgliedEntfernen([this](const std::string& q) { return frage(q); });
        });
        familieSrc_->sync(true);
    });
    connect(post, &QAction::triggered, this,
            [this] { melde([this] { kontakt_->postempfaengerUmschalten(); }); });
    auto* grid = new ui::Grid("TfrMitgliedBearbeiten.grFamilie");
    grid->setColumns({{"VORNAME", "Vorname", {}, false},
                      {"NAMEN", "Nachname", {}, false},
                      {"GEBURTSDATUM", "Geburtsdatum", {}, false},
                      {"POSTEMPFAENGER", "Postempfänger", {}, true}});
    grid->setDataSource(familieSrc_.get());
    l->addWidget(grid);
    l->addWidget(hinweis(QStringLiteral("Die Familie der Person."),
                         QStringLiteral("Post an eine Familie geht an ihre Postempfänger; ist "
                                        "keiner markiert, an jedes Mitglied.")));
    return seite;
}

void TfrMitgliedBearbeiten::familieVerwalten() {
    // The dialog is switched to showing one family before the group is set, so the data class
    // already knows the mode when the group is loaded.
    TfrFamilie dlg(dm_, this);
    dlg.daten().setEinFamilienAnzeige(true);
    // Group 0 means the person has no family yet. The dialog then starts with the person's surname
    // as a name to search or begin with; otherwise it opens on the existing family.
    const std::int64_t grp = kontakt_->FamilienGrp();
    melde([&] {
        dlg.setFamilienGrp(grp);
        if (grp == 0)
            dlg.setNamen(text(daten_->qrPerson().value("NAMEN")));
    });
    // The dialog's result is not looked at. The family is read again however it was closed,
    // because changes may have been saved while it was open.
    dlg.exec();
    melde([this] { kontakt_->familieNeuLesen(); });
    familieSrc_->sync(true);
}

// ---- additional fields -------------------------------------------------------------------

QWidget* TfrMitgliedBearbeiten::zusatzfelderSeite() {
    auto* seite = new QWidget;
    auto* l = new QVBoxLayout(seite);
    auto* tb = leiste(l);
    auto* ins = tb->addAction(QStringLiteral("Einfügen"));
    auto* del = tb->addAction(QStringLiteral("&Löschen"));
    auto* edit = tb->addAction(QStringLiteral("Bearbeiten"));
    auto* post = tb->addAction(QStringLiteral("Übernehmen"));
    auto* cancel = tb->addAction(QStringLiteral("Abbrechen"));
    auto* refresh = tb->addAction(QStringLiteral("Aktualisieren"));
    // Additional fields belong to a membership, so without one the insert does nothing. Otherwise
    // the order is the same as for contacts: cancel, insert in the data class, sync.
    connect(ins, &QAction::triggered, this, [this] {
        melde([this] {
            if (daten_->MitgliedschaftID() <= 0)
                return;
            zusatzSrc_->cancel();
            kontakt_->zusatzfeldEinfuegen();
            zusatzSrc_->sync();
        });
    });
    // The sync follows outside melde with the flag for replaced rows, so the list is redrawn
    // whether the field was deleted or kept.
    connect(del, &QAction::triggered, this, [this] {
        melde([this] {
            kontakt_->zusatzfeldLoeschen([this](const std::string& q) { return frage(q); });
        });
        zusatzSrc_->sync(true);
    });
    verbinde(zusatzSrc_.get(), edit, post, cancel, refresh,
             [this](const Post& p) { kontakt_->postZusatzfeld(p); });
    auto* grid = new ui::Grid("TfrMitgliedBearbeiten.grZusatzfelder");
    grid->setColumns(
        {{"ZUSATZFELDNAME", "ZusatzFeldName", {}, false}, {"ZUSATZFELD", "Zusatzfeld", {}, false}});
    grid->setDataSource(zusatzSrc_.get());
    l->addWidget(grid);
    auto* f = new QFormLayout;
    auto* typ = new ui::DbLookupCombo;
    // The combo takes its choices from the list of field types: it shows ZUSATZFELDNAME and stores
    // ZUSATZFELDTYPID in the row. Its list must be loaded through zfTypSrc_, which seitenSync
    // covers along with the other sources.
    typ->setListSource(zfTypSrc_.get(), "ZUSATZFELDTYPID", "ZUSATZFELDNAME");
    typ->bind(zusatzSrc_.get(), "ZUSATZFELDTYPID");
    f->addRow(QStringLiteral("Zusatzfeldname:"), typ);
    auto* memo = new ui::DbMemo;
    memo->bind(zusatzSrc_.get(), "ZUSATZFELD");
    memo->setMaximumHeight(70);
    f->addRow(QStringLiteral("Zusatzfeld:"), memo);
    l->addLayout(f);
    l->addWidget(hinweis(QStringLiteral("Eigene Felder des Vereins zur Mitgliedschaft."),
                         QStringLiteral("Die verfügbaren Zusatzfelder werden im Hauptfenster "
                                        "unter „Zusatzfelder“ angelegt.")));
    return seite;
}

// ---- loading -----------------------------------------------------------------------------

void TfrMitgliedBearbeiten::seitenLaden() {
    // One melde covers the three data classes, so a failure in one skips those after it and gives
    // one message. The sync and the enabling of actions below still run, in that order, because
    // the actions depend on the rows just loaded.
    melde([this] {
        kontakt_->setIDs(daten_->PersonID(), daten_->MitgliedschaftID());
        pass_->setIDs(daten_->PersonID(), daten_->VereinID());
        // Billing data needs a membership that was really read, because the member type comes from
        // its row. A NULL type is passed as 0. An id alone is not enough: the query may have
        // returned no row.
        if (daten_->MitgliedschaftID() > 0 && !daten_->qrMitglied().isEmpty())
            abrechnung_->setIDs(
                daten_->MitgliedschaftID(),
                static_cast<int>(daten_->qrMitglied().value("MITGLIEDSTYPID").asInt64Or(0)));
    });
    seitenSync(true);
    passAktionenFreigeben();
}

// The flag says whether the rows behind the sources were replaced, as after loading, or whether
// the controls merely have to follow the current state. A source added for one of these pages must
// be put into this list, or its controls will not follow a change of person.
void TfrMitgliedBearbeiten::seitenSync(bool ersetzt) {
    for (ui::DataSource* s : {kontaktSrc_.get(), familieSrc_.get(), zusatzSrc_.get(), bemSrc_.get(),
                              zfTypSrc_.get(), bankSrc_.get(), zugewSrc_.get(), verfSrc_.get(),
                              posSrc_.get(), passSrc_.get(), passZVSrc_.get()})
        s->sync(ersetzt);
}

void TfrMitgliedBearbeiten::kopfZeigen() {
    // The panel moves to the top of the page shown.
    if (auto* rolle = qobject_cast<QScrollArea*>(pcMain_->currentWidget())) {
        // There is one header panel for all tabs, so it is moved to the page on show. A page that
        // is not a scroll area with a box layout leaves it where it is.
        auto* ziel = qobject_cast<QBoxLayout*>(rolle->widget()->layout());
        // indexOf gives 0 when the panel already heads this page, and -1 when it is elsewhere;
        // testing for anything but 0 covers both the missing and the misplaced panel and avoids
        // needless moves.
        if (ziel && ziel->indexOf(pnKopf_) != 0) {
            // The panel is taken out of its old layout before it enters the new one, since a
            // widget must not be managed by two layouts at once.
            if (QWidget* alt = pnKopf_->parentWidget(); alt && alt->layout())
                alt->layout()->removeWidget(pnKopf_);
            ziel->insertWidget(0, pnKopf_);
            // A widget becomes hidden when its parent changes, so it has to be shown again after
            // the move.
            pnKopf_->show();
        }
    }
    const auto& p = daten_->qrPerson();
    // Without a person the labels are emptied, so the header cannot go on showing the one loaded
    // before.
    if (p.isEmpty()) {
        for (QLabel* lb : {lbKopf_, lbKopfAdresse_, lbKopfErstverein_, lbKopfMitglied_})
            lb->clear();
        return;
    }
    // The space depends on the number: "0123" and "SV Muster" give "0123 SV Muster", while a NULL
    // number gives "SV Muster" without a leading space.
    const std::string erst = text(p.value("ERSTVEREINNR")) +
                             (p.value("ERSTVEREINNR").isNull() ? "" : " ") +
                             text(p.value("ERSTVEREINNAME"));
    // The title is treated like the club number, with its space added just when there is one. The
    // comma before the birth date is fixed, so a person without a date is shown as "Anna Muster,
    // ".
    lbKopf_->setText(
        qs(text(p.value("TITEL")) + (p.value("TITEL").isNull() ? "" : " ") +
           text(p.value("VORNAME")) + " " + text(p.value("NAMEN")) + ", " +
           (p.value("GEBURTSDATUM").isDate() ? p.value("GEBURTSDATUM").asDate().toGerman()
                                             : std::string())));
    lbKopfAdresse_->setText(
        qs(text(p.value("STRASSE")) + ", " + text(p.value("PLZ")) + " " + text(p.value("ORT"))));
    lbKopfErstverein_->setText(qs("Erstverein: " + erst));
    // Anyone whose first club is another one, or is not set at all, counts as a second member
    // here; NULL becomes -1 and does not match the club.
    lbKopfMitglied_->setText(p.value("ERSTVEREINID").asInt64Or(-1) == daten_->VereinID()
                                 ? QStringLiteral("Erstmitglied")
                                 : QStringLiteral("Zweitmitglied"));
    // Billing pages: cut short above the street, with whether this club is the
    // person's first club.
    QWidget* seite = pcMain_->currentWidget();
    // The test for a null page comes first for a reason: tsAbrechnung_ and tsZusatz_ start as null
    // pointers, and a missing current page would otherwise compare equal to a page not yet built.
    const bool kurz = seite && (seite == tsAbrechnung_ || seite == tsZusatz_);
    // The address and first club lines give way to the member line on the two short pages and come
    // back on the others. This is set on each call, because the same labels travel from page to
    // page.
    lbKopfAdresse_->setVisible(!kurz);
    lbKopfErstverein_->setVisible(!kurz);
    lbKopfMitglied_->setVisible(kurz);
}

}  // namespace ymo::client::members
