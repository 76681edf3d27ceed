/*
 * Lists documents and lets the user edit the current one's head, groups and positions, or its
 * member lines, on further tabs. ladeListe() fills the list and then the head, groups and member
 * lines of the current row; ladeGruppen() goes on to the positions. Edits go to b_ through
 * ausfuehren(), which turns exceptions into messages, and the tables are then read again, so the
 * screen shows what is stored. fuellt_ is set during each fill so that the widgets' change signals
 * are not taken for user input. Built with auswahl, the same window is a modal picker.
 */
#include "client/documents/TfrBeleg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/documents/BelegDruck.h"
#include "client/documents/SqlHilfen.h"
#include "client/print/TdmFRPrint.h"
#include "platform/db/Statement.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::belege {

namespace {

// Read-only unless asked otherwise. The flag is cleared per item, so one table can mix editable
// and fixed columns, as the positions table does with its package number.
QTableWidgetItem* zelle(const QString& text, bool editierbar = false) {
    auto* i = new QTableWidgetItem(text);
    if (!editierbar)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// "1,5" and "1.5" alike; nothing for anything else.
std::optional<double> zahl(QString t) {
    bool ok = false;
    // Every comma becomes a point before parsing, so thousands separators are not accepted:
    // "1.234,5" turns into "1.234.5" and gives nothing. Empty text gives nothing as well.
    double d = t.trimmed().replace(',', '.').toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// The progress of a run over many documents: the window keeps repainting and the
// progress moves while the run goes on; input waits for its end.
class Fortschritt {
  public:
    // The total is unknown until the first report, so the range starts as 0 to 0. Closing and
    // resetting by itself are switched off, because the dialog would otherwise go away on reaching
    // the maximum, before bis() has ended the run.
    Fortschritt(QWidget* parent, const QString& titel, const QString& text)
        : dlg_(text + QStringLiteral(" ..."), QString(), 0, 0, parent), text_(text) {
        dlg_.setWindowTitle(titel);
        dlg_.setWindowModality(Qt::ApplicationModal);
        dlg_.setAutoClose(false);
        dlg_.setAutoReset(false);
        dlg_.setMinimumDuration(0);
        takt_.start();
    }
    void operator()(std::size_t fertig, std::size_t gesamt) {
        if (gesamt > 1 && !dlg_.isVisible())
            dlg_.show();
        dlg_.setMaximum(static_cast<int>(gesamt));
        dlg_.setValue(static_cast<int>(fertig));
        dlg_.setLabelText(QStringLiteral("%1: %2 von %3").arg(text_).arg(fertig).arg(gesamt));
        // This call is limited to one per 40 ms, measured from the last one. With documents taking
        // 1 ms each, about every fortieth report gets here, so short steps are not slowed by event
        // handling.
        if (takt_.elapsed() >= 40) {
            QCoreApplication::processEvents();
            takt_.restart();
        }
    }
    // Runs the work with the progress; it is gone before a message about the outcome.
    void bis(const std::function<void()>& arbeit) {
        // The dialog has to end on both paths. After a failure it must be gone before the rethrow,
        // because ausfuehren() further out catches the exception and opens a message box.
        try {
            arbeit();
        } catch (...) {
            ende();
            throw;
        }
        ende();
    }
    // reset() also stops the dialog's own timer, which would show it again later.
    void ende() {
        dlg_.reset();
        dlg_.hide();
    }

  private:
    QProgressDialog dlg_;
    QString text_;
    QElapsedTimer takt_;
};

// Column of BELEGE and label of its field. The column name is also the key in kopf_, by which
// ladeKopf() reads and kopfSpeichern() writes, so an entry must name an existing column. The order
// decides the layout: the first eight go to the left form.
const char* kKopfFelder[][2] = {
    {"TITEL", "Titel"},
    {"VORNAME", "Vorname"},
    {"NAMEN", "Nachname"},
    {"ZUSATZ", "Zusatz"},
    {"STRASSE", "Straße"},
    {"PLZ", "PLZ"},
    {"ORT", "Ort"},
    {"BANKNAME", "Bankname"},
    {"IBAN", "IBAN"},
    {"BIC", "BIC"},
    {"KONTOINHABER", "Kontoinhaber"},
    {"VERWENDUNGSZWECK", "Verwendungszweck"},
    {"NOTIZ", "Notiz"},
    {"KOPFTEXT", "Kopftext"},
    {"FUSSTEXT", "Fußtext"},
    {"WERBETEXT", "Werbetext"},
};

}  // namespace

// With auswahl the window is the picker that acImportAus() opens: a normal form instead of an MDI
// child, with most actions hidden further down.
TfrBeleg::TfrBeleg(Tdm1& dm, QWidget* parent, bool auswahl)
    : ui::Form(auswahl ? ui::FormStyle::Normal : ui::FormStyle::MdiChild, parent),
      dm_(dm),
      b_(dm),
      auswahl_(auswahl) {
    setObjectName("frBeleg");
    auto* l = new QVBoxLayout(this);
    auto* leiste = new QHBoxLayout;
    // leiste is captured by reference, so the same helper fills the second row once leiste points
    // to a new layout. f is copied into the slot, because the slot outlives this constructor.
    // knoepfe_ lets knopf(text) find the button later by its label.
    auto knopf = [&](const QString& t, std::function<void()> f) {
        auto* k = new QPushButton(t);
        connect(k, &QPushButton::clicked, this, [f] { f(); });
        leiste->addWidget(k);
        knoepfe_.push_back(k);
        return k;
    };
    auto menueKnopf = [&](const QString& t) {
        auto* k = new QPushButton(t);
        auto* m = new QMenu(k);
        k->setMenu(m);
        leiste->addWidget(k);
        knoepfe_.push_back(k);
        return m;
    };
    knopf(QStringLiteral("Neu"), [this] { acNeu(); });
    // Which address source is offered depends on the licence: persons with ltVerein, clubs with
    // ltGau, and neither button with another type.
    knopf(QStringLiteral("von Person"), [this] {
        acAnschriftPerson();
    })->setVisible(dm.LizenzTyp() == ltVerein);
    knopf(QStringLiteral("vom Verein"), [this] {
        acAnschriftVerein();
    })->setVisible(dm.LizenzTyp() == ltGau);
    knopf(QStringLiteral("aus Adresspool"), [this] { acAnschriftAdresse(); });
    knopf(QStringLiteral("Artikel hinzufügen"), [this] { acArtikelHinzu(); });
    // The three buttons differ only in the article id passed on to b_.porto().
    knopf(QStringLiteral("Porto1"), [this] { acPorto(-4); });
    knopf(QStringLiteral("Porto2"), [this] { acPorto(-5); });
    knopf(QStringLiteral("Porto3"), [this] { acPorto(-6); });
    // Two rows, so the window fits beside the main window's ribbon.
    leiste->addStretch();
    l->addLayout(leiste);
    leiste = new QHBoxLayout;
    // "Vorschau" itself previews the current document; its arrow offers both.
    vorschau_ = new QToolButton;
    vorschau_->setText(QStringLiteral("Vorschau"));
    vorschau_->setPopupMode(QToolButton::MenuButtonPopup);
    vorschau_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* vorschauMenue = new QMenu(vorschau_);
    vorschauMenue->addAction(QStringLiteral("Aktueller Beleg"), this,
                             [this] { acVorschau(false); });
    vorschauMenue->addAction(QStringLiteral("Alle Belege"), this, [this] { acVorschau(true); });
    vorschau_->setMenu(vorschauMenue);
    connect(vorschau_, &QToolButton::clicked, this, [this] { acVorschau(false); });
    leiste->addWidget(vorschau_);
    QMenu* drucken = menueKnopf(QStringLiteral("Drucken"));
    drucken->addAction(QStringLiteral("Aktueller Beleg"), this, [this] { acDrucken(false); });
    drucken->addAction(QStringLiteral("Alle Belege"), this, [this] { acDrucken(true); });
    // No mail leaves the program: the two entries print as "Drucken" does.
    QMenu* email = menueKnopf(QStringLiteral("E-Mail"));
    email->addAction(QStringLiteral("Aktueller Beleg"), this, [this] { acEMail(false); });
    email->addAction(QStringLiteral("Alle Belege"), this, [this] { acEMail(true); });
    knopf(QStringLiteral("SepaExport"), [this] { acSepaExport(); });
    QMenu* funktionen = menueKnopf(QStringLiteral("Funktionen"));
    QMenu* importAus = funktionen->addMenu(QStringLiteral("Import aus"));
    importAusLieferschein_ =
        importAus->addAction(QStringLiteral("Lieferschein"), this, [this] { acImportAus(0); });
    importAusRechnung_ =
        importAus->addAction(QStringLiteral("Rechnung"), this, [this] { acImportAus(1); });
    importAusGutschrift_ =
        importAus->addAction(QStringLiteral("Gutschrift"), this, [this] { acImportAus(2); });
    undoPaket_ = funktionen->addAction(QStringLiteral("BelegPaket rückgängig machen"), this,
                                       [this] { acUndoBelegPaketNr(); });
    funktionen->addAction(QStringLiteral("Alle Belege löschen"), this,
                          [this] { acAlleBelegeLoeschen(); });
    knopf(QStringLiteral("Auswahl übernehmen"), [this] {
        acAuswahlUebernehmen();
    })->setVisible(auswahl);
    leiste->addStretch();
    nurOffeneBox_ = new QCheckBox(QStringLiteral("Nur offene Belege anzeigen"));
    // Ticked before the signal is connected: the slot reloads the list, and liste_ does not exist
    // yet at this point.
    nurOffeneBox_->setChecked(true);
    connect(nurOffeneBox_, &QCheckBox::toggled, this, [this](bool on) { setNurOffene(on); });
    leiste->addWidget(nurOffeneBox_);
    knopf(QStringLiteral("Beenden"), [this] { close(); });
    l->addLayout(leiste);
    // Buttons are told apart by their label, so renaming either of these two here or above must be
    // done in both places. zeigeArt() sets the visibility of SepaExport again later and therefore
    // checks auswahl_ itself.
    if (auswahl)
        for (auto* k : knoepfe_)
            if (k->text() != QStringLiteral("Auswahl übernehmen") &&
                k->text() != QStringLiteral("Beenden"))
                k->setVisible(false);

    seiten_ = new QTabWidget;
    liste_ = new BelegTabelle("grBelege",
                              {"BelegNr", "Belegdatum", "Belegstatus", "Titel", "Nachname",
                               "Vorname", "Zusatz", "PLZ", "Ort"},
                              QStringLiteral("<keine Belege>"));
    liste_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list itself is read-only: editing a document means its head page.
    auto* listenLeiste =
        new TabellenLeiste("tbBelege", liste_,
                           {[this] { acNeu(); }, [this] { acBelegLoeschen(); },
                            [this] { seiten_->setCurrentIndex(1); },
                            [this] {
                                // Saving from the list's bar stores the head fields, since the
                                // list has no editable cells of its own. Cancelling reads the head
                                // again from the database and so drops what was typed.
                                if (!fuellt_)
                                    kopfSpeichern();
                            },
                            [this] { ladeKopf(); }, [this] { ladeListe(aktuellerBeleg()); }});
    leisten_.push_back(listenLeiste);
    auto* listenSeite = new QWidget;
    auto* ll = new QVBoxLayout(listenSeite);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(listenLeiste);
    ll->addWidget(liste_);
    seiten_->addTab(listenSeite, QStringLiteral("  Belege  "));

    auto* kopfSeite = new QWidget;
    auto* kl = new QHBoxLayout(kopfSeite);
    auto* f1 = new QFormLayout;
    auto* f2 = new QFormLayout;
    // Counts the fields to split them over two forms: TITEL to BANKNAME are numbers 0 to 7 and go
    // left, IBAN and the rest go right, followed by the payment kind.
    int i = 0;
    for (const auto& [spalte, titel] : kKopfFelder) {
        auto* e = new QLineEdit;
        e->setObjectName(QStringLiteral("te") + spalte);
        kopf_[spalte] = e;
        (i++ < 8 ? f1 : f2)->addRow(QString::fromUtf8(titel), e);
        // Leaving one field stores the whole head, not just that column.
        connect(e, &QLineEdit::editingFinished, this, [this] {
            if (!fuellt_)
                kopfSpeichern();
        });
    }
    zahlungsart_ = new QComboBox;
    // The index in the box is the value stored in ZAHLUNGSART, so the entries must stay in the
    // order 0 to 3. They are added before the connect below because the first one already changes
    // the current index.
    for (int z = 0; z < 4; ++z)
        zahlungsart_->addItem(q(zahlungsartText(z)));
    f2->addRow(QStringLiteral("Zahlungsart"), zahlungsart_);
    // This signal also fires when ladeKopf() sets the index from the database; without the check,
    // merely moving through the list would save documents.
    connect(zahlungsart_, &QComboBox::currentIndexChanged, this, [this] {
        if (!fuellt_)
            kopfSpeichern();
    });
    kl->addLayout(f1);
    kl->addLayout(f2);
    seiten_->addTab(kopfSeite, QStringLiteral("Beleg-Kopfdaten"));

    auto* posSeite = new QWidget;
    auto* pl = new QVBoxLayout(posSeite);
    pl->setContentsMargins(0, 0, 0, 0);
    gruppen_ = new BelegTabelle("grGruppen", {"Sortierung", "Gruppe"},
                                QStringLiteral("<keine Beleggruppen definiert>"));
    positionen_ = new BelegTabelle(
        "grPositionen", {"ArtikelNr", "Bezeichnung", "Anzahl", "Preis", "MwStSatz", "RgPaketNr"},
        QStringLiteral("<keine Positionen vorhanden>"));
    auto* gruppenLeiste =
        new TabellenLeiste("tbGruppen", gruppen_,
                           {[this] {
                                // Without a current document nothing is inserted and the groups
                                // are just read again. Selecting the last row happens after the
                                // fill, so it also loads that group's positions.
                                if (auto b = aktuellerBeleg())
                                    ausfuehren([&] { b_.gruppeEinfuegen(*b, ""); });
                                ladeGruppen();
                                if (gruppen_->rowCount() > 0)
                                    gruppen_->setCurrentCell(gruppen_->rowCount() - 1, 1);
                            },
                            [this] { acGruppeLoeschen(); }, [this] { gruppen_->bearbeiten(); },
                            [this] { gruppen_->speichern(); }, [this] { gruppen_->verwerfen(); },
                            [this] { ladeGruppen(); }});
    auto* positionsLeiste =
        new TabellenLeiste("tbPositionen", positionen_,
                           {[this] {
                                // A position needs a group to hang on; without a current one the
                                // action ends here. The insert passes default values, which the
                                // user then overwrites in the cells.
                                auto g = aktuelleGruppe();
                                if (!g)
                                    return;
                                ausfuehren([&] { b_.positionEinfuegen(*g, {}); });
                                ladePositionen();
                                if (positionen_->rowCount() > 0)
                                    positionen_->setCurrentCell(positionen_->rowCount() - 1, 0);
                            },
                            [this] { acPositionLoeschen(); }, [this] { positionen_->bearbeiten(); },
                            [this] { positionen_->speichern(); },
                            [this] { positionen_->verwerfen(); }, [this] { ladePositionen(); }});
    leisten_.push_back(gruppenLeiste);
    leisten_.push_back(positionsLeiste);
    pl->addWidget(gruppenLeiste);
    pl->addWidget(gruppen_, 1);
    pl->addWidget(positionsLeiste);
    pl->addWidget(positionen_, 2);

    // Kind 3 bills clubs by member counts: one line per club instead of positions.
    auto* mitglSeite = new QWidget;
    auto* ml = new QVBoxLayout(mitglSeite);
    ml->setContentsMargins(0, 0, 0, 0);
    mitglieder_ = new BelegTabelle(
        "grBelegPosMitgl",
        {"Bezeichnung", "S", "Jun", "J", "Sch", "S/2", "Jun/2", "J/2", "Sch/2", "EM", "ZM", "D",
         "SchJ27", "KVQ", "Beiträge", "Gauanteil", "PositionGesamt"},
        QStringLiteral("<keine Positionen vorhanden>"));
    mitglieder_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only deleting and refreshing have an action here. The empty entries keep the other places in
    // the bar's fixed order.
    auto* mitglLeiste = new TabellenLeiste(
        "tbBelegPosMitgl", mitglieder_,
        {{}, [this] { acMitgliedZeileLoeschen(); }, {}, {}, {}, [this] { ladeMitgliedZeilen(); }});
    leisten_.push_back(mitglLeiste);
    ml->addWidget(mitglLeiste);
    ml->addWidget(mitglieder_);

    // The page numbers matter: 0 holds groups and positions, 1 the member lines. zeigeArt()
    // switches by them and zeigtMitgliedZeilen() compares with them.
    posStapel_ = new QStackedWidget;
    posStapel_->addWidget(posSeite);
    posStapel_->addWidget(mitglSeite);
    seiten_->addTab(posStapel_, QStringLiteral("Beleg-Positionen"));
    l->addWidget(seiten_);
    resize(900, 600);
    // The picker may browse but not change: the list and the member lines keep a reduced bar,
    // while the bars for groups and positions disappear.
    if (auswahl) {
        listenLeiste->nurBlaettern();
        gruppenLeiste->setVisible(false);
        positionsLeiste->setVisible(false);
        mitglLeiste->nurBlaettern();
    }

    // Moving to another row loads everything that hangs on the document. ladeListe() holds fuellt_
    // while it fills and selects, then makes these three calls itself, so the details are loaded
    // once and not for each step of the fill.
    connect(liste_, &QTableWidget::currentCellChanged, this, [this] {
        if (!fuellt_) {
            ladeKopf();
            ladeGruppen();
            ladeMitgliedZeilen();
        }
    });
    // A double click opens the head page; in the picker it stays on the list.
    connect(liste_, &QTableWidget::cellDoubleClicked, this,
            [this] { seiten_->setCurrentIndex(auswahl_ ? 0 : 1); });
    connect(gruppen_, &QTableWidget::currentCellChanged, this, [this] {
        if (!fuellt_)
            ladePositionen();
    });
    // itemChanged fires for setItem() too, so fills are ignored. The row check protects the lookup
    // in gruppenIds_, whose entries run parallel to the table rows.
    connect(gruppen_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (fuellt_ || it->row() >= static_cast<int>(gruppenIds_.size()))
            return;
        const int r = it->row();
        // The sort order is cut to a whole number, so "2,7" is stored as 2. Text that is no number
        // is passed on as no sort order at all, without a message.
        auto sort = zahl(gruppen_->item(r, 0) ? gruppen_->item(r, 0)->text() : QString());
        const std::string g =
            gruppen_->item(r, 1) ? gruppen_->item(r, 1)->text().toStdString() : "";
        ausfuehren([&] {
            b_.gruppeSpeichern(gruppenIds_[static_cast<size_t>(r)], g,
                               sort ? std::optional<int>(static_cast<int>(*sort)) : std::nullopt);
        });
        // Also needed after a failed save, to bring back the stored values. The first group
        // becomes current again.
        ladeGruppen();
    });
    connect(positionen_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (fuellt_ || it->row() >= static_cast<int>(positionIds_.size()))
            return;
        const int r = it->row();
        auto wert = [&](int c) {
            return positionen_->item(r, c) ? positionen_->item(r, c)->text() : QString();
        };
        // The number is handed over as a string of its own, since the reload inside replaces the
        // table's items, including the one that sent this signal.
        if (it->column() == 0) {
            // A typed article number fills the position from the article list.
            artikelNummerEingegeben(r, it->text().trimmed().toStdString());
            return;
        }
        BelegBearbeitung::PositionsWerte w;
        w.artikelNr = wert(0).toStdString();
        w.bezeichnung = wert(1).toStdString();
        // The price is parsed apart from the other two, as a decimal in German notation and
        // without its currency sign: "12,50 €" becomes "12,50" first. That way the text shown by
        // ladePositionen() can be edited and read back.
        auto anzahl = zahl(wert(2)), satz = zahl(wert(4));
        auto preis = db::Decimal::tryParseGerman(
            wert(3).remove(QStringLiteral("€")).trimmed().toStdString());
        // One unreadable number rejects the whole row, an empty cell included. The reload puts the
        // stored values back, so the typed text is lost.
        if (!anzahl || !satz || !preis) {
            melde("Bitte Anzahl, Preis und MwSt-Satz als Zahl eingeben.");
            ladePositionen();
            return;
        }
        w.anzahl = *anzahl;
        w.preis = *preis;
        w.mwstSatz = *satz;
        // All five values of the row are written, whichever cell was changed. The package number
        // in the sixth column is not among them.
        ausfuehren([&] { b_.positionSpeichern(positionIds_[static_cast<size_t>(r)], w); });
        ladePositionen();
    });
    // Until a kind is set the window lists the documents of every kind; what is
    // inserted here is a delivery note.
    zeigeArt(btLieferschein);
    // zeigeArt() has just put the delivery note's caption in the title, which would not fit a list
    // of all kinds.
    setWindowTitle(QStringLiteral("Belege"));
    ladeListe();
}

TfrBeleg::~TfrBeleg() = default;

// Gives null for a column that is not in kKopfFelder.
QLineEdit* TfrBeleg::kopfFeld(const std::string& spalte) const {
    auto it = kopf_.find(spalte);
    return it == kopf_.end() ? nullptr : it->second;
}

BelegTabelle* TfrBeleg::tabelle(const char* name) const {
    for (BelegTabelle* t : {liste_, gruppen_, positionen_, mitglieder_})
        if (t->objectName() == QLatin1String(name))
            return t;
    return nullptr;
}

TabellenLeiste* TfrBeleg::leiste(const char* name) const {
    for (TabellenLeiste* l : leisten_)
        if (l->objectName() == QLatin1String(name))
            return l;
    return nullptr;
}

bool TfrBeleg::zeigtMitgliedZeilen() const {
    return posStapel_->currentIndex() == 1;
}

// An answer function in frage_ takes the place of the message box. Deleting groups, positions,
// member lines or all documents asks through here; deleting a single document does not.
bool TfrBeleg::frage(const QString& text) {
    if (frage_)
        return frage_(text);
    return ui::confirm(text, ui::Answer::No, this);
}

QPushButton* TfrBeleg::knopf(const QString& t) const {
    for (auto* k : knoepfe_)
        if (k->text() == t)
            return k;
    return nullptr;
}

bool TfrBeleg::canClose() {
    // Every finished edit is stored at once; a cell still open in its editor is not.
    for (BelegTabelle* t : {liste_, gruppen_, positionen_, mitglieder_})
        if (t->bearbeitet()) {
            melde(ui::kSaveChangesFirst);
            return false;
        }
    return true;
}

// The text is kept in meldung_ before the box opens, so it can be read while the box is still on
// screen.
void TfrBeleg::melde(const std::string& t, bool warnung) {
    meldung_ = t;
    if (warnung)
        ui::showWarning(q(t), this);
    else
        ui::showInformation(q(t), this);
}

// Reports a selection that has no function set in auswahlen_. It returns void so that callers can
// report and leave in one return statement.
void TfrBeleg::fehlt(const char* was) {
    melde(std::string("„") + was + "“ ist in dieser Programmversion noch nicht enthalten.");
}

// Runs a step and reports what it throws: a BelegFehler as a plain message, other standard
// exceptions as an error. Nothing is rethrown and the caller is not told, so code after the call
// runs either way. Results set inside f must therefore have a sensible start value, such as the
// empty list in ladeListe().
void TfrBeleg::ausfuehren(const std::function<void()>& f) {
    try {
        f();
    } catch (const BelegFehler& e) {
        melde(e.what());
    } catch (const std::exception& e) {
        meldung_ = e.what();
        ui::showError(QString::fromUtf8(e.what()), this);
    }
}

// From this call on the list is filtered by kind and acNeu() creates documents of that kind. The
// current document is looked up before the reload clears the rows, and stays selected if it is
// still listed.
void TfrBeleg::setBelegTyp(int typ) {
    typGesetzt_ = true;
    zeigeArt(typ);
    ladeListe(aktuellerBeleg());
}

// Adapts title, actions and positions page to a kind without reloading or setting typGesetzt_. The
// constructor relies on that to show the delivery note's actions over a list of all kinds.
void TfrBeleg::zeigeArt(int typ) {
    typ_ = typ;
    const BelegTypInfo& info = belegTypInfo(typ);
    setWindowTitle(QString::fromUtf8(info.beschriftung));
    const bool sepa = typ == btRechnung || typ == btDORVRechnungMitgl || typ == btRechnungMitgl ||
                      typ == btRechnungPass || typ == btRechnungSport;
    // The picker hid this button in the constructor; without the second condition it would come
    // back for the invoice kinds.
    knopf(QStringLiteral("SepaExport"))->setVisible(sepa && !auswahl_);
    // A run's package exists only for the invoice kinds; copies only between the
    // kinds where they make sense (a credit note only into a credit note).
    undoPaket_->setVisible(sepa);
    // For a delivery note this leaves only delivery notes as source, for an invoice delivery notes
    // and invoices, for a credit note invoices and credit notes.
    importAusLieferschein_->setVisible(typ != btGutschrift);
    importAusRechnung_->setVisible(typ != btLieferschein);
    importAusGutschrift_->setVisible(typ == btGutschrift);
    posStapel_->setCurrentIndex(typ == btDORVRechnungMitgl ? 1 : 0);
}

void TfrBeleg::setNurOffene(bool on) {
    nurOffene_ = on;
    // Called from code, setChecked() fires the box's signal and enters this method again. The box
    // then matches, so it goes no deeper. Called from the box itself, it already matches.
    if (nurOffeneBox_->isChecked() != on)
        nurOffeneBox_->setChecked(on);
    ladeListe(aktuellerBeleg());
}

std::optional<std::int64_t> TfrBeleg::aktuellerBeleg() const {
    const int r = liste_->currentRow();
    // currentRow() is -1 without a selection, and during a fill the table can have more rows than
    // zeilen_. Both count as no document.
    if (r < 0 || r >= static_cast<int>(zeilen_.size()))
        return std::nullopt;
    return zeilen_[static_cast<size_t>(r)].belegId;
}

// Each table has a vector with the ids of its rows, filled in the same order. A row outside it, or
// no current row, gives nothing.
std::optional<std::int64_t> TfrBeleg::zeilenId(const QTableWidget* t,
                                               const std::vector<std::int64_t>& ids) {
    const int r = t->currentRow();
    if (r < 0 || r >= static_cast<int>(ids.size()))
        return std::nullopt;
    return ids[static_cast<size_t>(r)];
}

std::optional<std::int64_t> TfrBeleg::aktuelleGruppe() const {
    return zeilenId(gruppen_, gruppenIds_);
}

// Selecting the row fires the list's signal, which loads the details. An id that is not listed
// leaves the selection as it is.
void TfrBeleg::belegWaehlen(std::int64_t belegId) {
    for (size_t i = 0; i < zeilen_.size(); ++i)
        if (zeilen_[i].belegId == belegId)
            liste_->setCurrentCell(static_cast<int>(i), 0);
}

void TfrBeleg::ladeListe(std::optional<std::int64_t> waehlen) {
    fuellt_ = true;
    zeilen_.clear();
    // If the query fails, zeilen_ stays empty after the message, and the window goes on with an
    // empty list.
    ausfuehren([&] {
        zeilen_ = b_.liste(typGesetzt_ ? std::optional<int>(typ_) : std::nullopt, nurOffene_);
    });
    liste_->setRowCount(static_cast<int>(zeilen_.size()));
    // The first row is the fallback: it becomes current when no document is asked for or the
    // wanted one has dropped out, for example because it no longer passes the filter.
    int aktuell = zeilen_.empty() ? -1 : 0;
    for (int r = 0; r < static_cast<int>(zeilen_.size()); ++r) {
        const auto& z = zeilen_[static_cast<size_t>(r)];
        // A document without a number gets an empty cell.
        liste_->setItem(r, 0, zelle(z.belegNr ? QString::number(*z.belegNr) : QString()));
        liste_->setItem(r, 1, zelle(q(z.belegDatum.toGerman())));
        liste_->setItem(r, 2, zelle(q(belegStatusText(z.status))));
        liste_->setItem(r, 3, zelle(q(z.titel)));
        liste_->setItem(r, 4, zelle(q(z.namen)));
        liste_->setItem(r, 5, zelle(q(z.vorname)));
        liste_->setItem(r, 6, zelle(q(z.zusatz)));
        liste_->setItem(r, 7, zelle(q(z.plz)));
        liste_->setItem(r, 8, zelle(q(z.ort)));
        if (waehlen && z.belegId == *waehlen)
            aktuell = r;
    }
    // Done while fuellt_ is still set, so the selection triggers no loading of its own. The calls
    // below do it once, also for an empty list, where they clear the old details.
    if (aktuell >= 0)
        liste_->setCurrentCell(aktuell, 0);
    fuellt_ = false;
    ladeKopf();
    ladeGruppen();
    ladeMitgliedZeilen();
}

// Reads the head from the database again instead of using zeilen_, which holds only the list's
// columns. The fields are cleared first, so no text of the previous document remains when there is
// no current one.
void TfrBeleg::ladeKopf() {
    fuellt_ = true;
    auto b = aktuellerBeleg();
    for (auto& [spalte, e] : kopf_)
        e->clear();
    if (b) {
        db::Statement s(dm_.FDConnection1(), "SELECT * FROM BELEGE WHERE BELEGID = :ID");
        s.set("ID", static_cast<long long>(*b));
        s.execute();
        if (s.fetch()) {
            // SELECT * together with the keys of kopf_ means that a new entry in kKopfFelder needs
            // no change here.
            for (auto& [spalte, e] : kopf_)
                e->setText(q(text(s.value(spalte))));
            zahlungsart_->setCurrentIndex(static_cast<int>(s.value("ZAHLUNGSART").asInt64()));
            // A status below bsAbgeschlossen can still be edited. The fields of a closed document
            // are locked together, and kopfSpeichern() takes this lock as its sign not to write.
            const bool offen = s.value("BELEGSTATUS").asInt64() < bsAbgeschlossen;
            for (auto& [spalte, e] : kopf_)
                e->setReadOnly(!offen);
            zahlungsart_->setEnabled(offen);
        }
    }
    fuellt_ = false;
}

void TfrBeleg::kopfSpeichern() {
    auto b = aktuellerBeleg();
    if (!b)
        return;
    std::vector<std::pair<std::string, db::Value>> felder;
    for (const auto& [spalte, e] : kopf_) {
        // ladeKopf() locks the fields all alike, so the first locked one is enough to stop the
        // save.
        if (e->isReadOnly())
            return;
        felder.emplace_back(spalte, e->text().toStdString());
    }
    felder.emplace_back("ZAHLUNGSART", zahlungsart_->currentIndex());
    ausfuehren([&] { b_.kopfSpeichern(*b, felder); });
    // The list shows some of the head's columns, such as name and town, so it has to be read
    // again. Passing b keeps the same document current, and after a failed save the fields return
    // to the stored values.
    ladeListe(b);
}

void TfrBeleg::ladeGruppen() {
    fuellt_ = true;
    gruppenIds_.clear();
    // The rows are collected first because the table's row count must be set before its cells.
    // gruppenIds_ grows in the same loop, which keeps row and id in step.
    std::vector<std::pair<db::Value, std::string>> werte;
    if (auto b = aktuellerBeleg()) {
        db::Statement s(dm_.FDConnection1(),
                        "SELECT BELEGGRPID, SORTIERUNG, GRUPPE FROM BELEGGRP WHERE BELEGID = :B "
                        "ORDER BY VBELEGGRPID, SORTIERUNG, BELEGGRPID");
        s.set("B", static_cast<long long>(*b));
        s.execute();
        while (s.fetch()) {
            gruppenIds_.push_back(s.value(0).asInt64());
            werte.emplace_back(s.value(1), text(s.value(2)));
        }
    }
    gruppen_->setRowCount(static_cast<int>(werte.size()));
    for (int r = 0; r < static_cast<int>(werte.size()); ++r) {
        const auto& [sort, g] = werte[static_cast<size_t>(r)];
        gruppen_->setItem(r, 0, zelle(sort.isNull() ? QString() : q(sort.asString()), true));
        gruppen_->setItem(r, 1, zelle(q(g), true));
    }
    if (!werte.empty())
        gruppen_->setCurrentCell(0, 1);
    // fuellt_ is a simple flag and not a counter: ladePositionen() sets it and clears it at its
    // own end. The group fill must therefore be finished before that call.
    fuellt_ = false;
    ladePositionen();
}

void TfrBeleg::ladePositionen() {
    fuellt_ = true;
    // Remembered before the row count changes, so editing or deleting keeps the place. After
    // deleting the last of four rows, 3 is limited to 2; with no row current before, -1 becomes 0.
    const int vorher = positionen_->currentRow();
    positionIds_.clear();
    std::vector<std::vector<QString>> werte;
    if (auto g = aktuelleGruppe()) {
        db::Statement s(dm_.FDConnection1(),
                        "SELECT BELEGPOSID, ARTIKELNR, BEZEICHNUNG, ANZAHL, PREIS, MWSTSATZ, "
                        "BELEGPAKETNR FROM BELEGPOS WHERE BELEGGRPID = :G ORDER BY BELEGPOSID");
        s.set("G", static_cast<long long>(*g));
        s.execute();
        while (s.fetch()) {
            positionIds_.push_back(s.value(0).asInt64());
            // Count and tax rate are shown with a decimal comma, which zahl() turns back into a
            // point when the cell is edited.
            werte.push_back({q(text(s.value(1))), q(text(s.value(2))),
                             QString::number(s.value(3).asDouble()).replace('.', ','),
                             q(s.value(4).asDecimal().toGerman(true)),
                             QString::number(s.value(5).asDouble()).replace('.', ','),
                             s.value(6).isNull() ? QString() : q(s.value(6).asString())});
        }
    }
    positionen_->setRowCount(static_cast<int>(werte.size()));
    for (int r = 0; r < static_cast<int>(werte.size()); ++r)
        for (int c = 0; c < 6; ++c)
            positionen_->setItem(
                r, c, zelle(werte[static_cast<size_t>(r)][static_cast<size_t>(c)], c < 5));
    // A row is always current, so the bar's actions have a position to work on.
    if (!werte.empty())
        positionen_->setCurrentCell(std::clamp(vorher, 0, static_cast<int>(werte.size()) - 1),
                                    std::max(positionen_->currentColumn(), 0));
    fuellt_ = false;
}

void TfrBeleg::ladeMitgliedZeilen() {
    fuellt_ = true;
    mitgliedZeilenIds_.clear();
    std::vector<MitgliedZeilenWerte> zeilen;
    // Only btDORVRechnungMitgl has member lines. For the other kinds the query is left out and the
    // table is emptied.
    if (auto b = aktuellerBeleg(); b && typ_ == btDORVRechnungMitgl)
        ausfuehren([&] { zeilen = b_.mitgliedZeilen(*b); });
    mitglieder_->setRowCount(static_cast<int>(zeilen.size()));
    for (int r = 0; r < static_cast<int>(zeilen.size()); ++r) {
        const auto& z = zeilen[static_cast<size_t>(r)];
        mitgliedZeilenIds_.push_back(z.id);
        int c = 0;
        mitglieder_->setItem(r, c++, zelle(q(z.bezeichnung)));
        // The columns are filled by running on with c, so the counts must match the headings: 1
        // name, 13 counts and 3 amounts make the 17 columns. One count more or less would shift
        // the amounts under the wrong headings.
        for (std::int64_t n : z.anzahlen)
            mitglieder_->setItem(r, c++, zelle(QString::number(n)));
        for (const db::Decimal* d : {&z.beitraege, &z.gauanteil, &z.positionGesamt})
            mitglieder_->setItem(r, c++, zelle(q(d->toGerman(true))));
    }
    if (!zeilen.empty())
        mitglieder_->setCurrentCell(0, 0);
    fuellt_ = false;
}

void TfrBeleg::acBelegLoeschen() {
    // Asks nothing, as the head's delete always did; what still hangs on the
    // document keeps it.
    auto b = aktuellerBeleg();
    if (!b)
        return;
    ausfuehren([&] { b_.belegLoeschen(*b); });
    ladeListe();
}

// Without a current row nobody is asked anything. The callers reload their table afterwards in any
// case, whether the user agreed or not.
void TfrBeleg::nachFrageLoeschen(std::optional<std::int64_t> id,
                                 const std::function<void(std::int64_t)>& loeschen) {
    if (id && frage(QStringLiteral("Wollen Sie wirklich löschen?")))
        ausfuehren([&] { loeschen(*id); });
}

void TfrBeleg::acGruppeLoeschen() {
    nachFrageLoeschen(aktuelleGruppe(), [this](std::int64_t g) { b_.gruppeLoeschen(g); });
    ladeGruppen();
}

void TfrBeleg::acPositionLoeschen() {
    nachFrageLoeschen(zeilenId(positionen_, positionIds_),
                      [this](std::int64_t p) { b_.positionLoeschen(p); });
    ladePositionen();
}

void TfrBeleg::acMitgliedZeileLoeschen() {
    nachFrageLoeschen(zeilenId(mitglieder_, mitgliedZeilenIds_),
                      [this](std::int64_t l) { b_.mitgliedZeileLoeschen(l); });
    ladeMitgliedZeilen();
}

// Copies the person's address into the current document. Without one only the list is read again.
void TfrBeleg::setPersonID(std::int64_t personId) {
    if (auto b = aktuellerBeleg())
        ausfuehren([&] { b_.anschriftPerson(*b, personId); });
    ladeListe(aktuellerBeleg());
}

void TfrBeleg::acNeu() {
    // Set inside the lambda, because ausfuehren() itself returns nothing.
    std::int64_t id = 0;
    ausfuehren([&] { id = b_.neuerBeleg(typGesetzt_ ? typ_ : btLieferschein); });
    ladeListe(id);
    seiten_->setCurrentIndex(1);
}

void TfrBeleg::acAnschriftPerson() {
    if (!auswahlen_.person)
        return fehlt("Mitgliederauswahl");
    if (auto p = auswahlen_.person())
        setPersonID(*p);
}

void TfrBeleg::acAnschriftVerein() {
    if (!auswahlen_.verein)
        return fehlt("Vereinsauswahl");
    // The current document is taken before the selection opens and used for both the change and
    // the reload, so the same row is current afterwards.
    auto b = aktuellerBeleg();
    if (auto v = auswahlen_.verein(); v && b)
        ausfuehren([&] { b_.anschriftVerein(*b, *v); });
    ladeListe(b);
}

void TfrBeleg::acAnschriftAdresse() {
    if (!auswahlen_.adresse)
        return fehlt("Adresspool");
    auto b = aktuellerBeleg();
    if (auto a = auswahlen_.adresse(); a && b)
        ausfuehren([&] { b_.anschriftAdresse(*b, *a); });
    ladeListe(b);
}

void TfrBeleg::acArtikelHinzu() {
    auto b = aktuellerBeleg();
    if (!b)
        return;
    if (!auswahlen_.artikel)
        return fehlt("Artikelauswahl");
    auto a = auswahlen_.artikel();
    // An article id of 0 counts as no choice, just like an empty answer.
    if (!a || *a == 0)
        return;
    ausfuehren([&] { b_.artikelHinzufuegen(*b, *a, aktuelleGruppe()); });
    // Reloading the groups covers the positions too, as ladeGruppen() ends with them.
    ladeGruppen();
}

// Swaps the typed row for the article with that number, provided exactly one matches. With no
// match or several, the row gets its stored values back and the article selection opens instead.
void TfrBeleg::artikelNummerEingegeben(int zeile, const std::string& nummer) {
    auto b = aktuellerBeleg();
    if (!b || nummer.empty())
        return;
    auto treffer = b_.artikelZuNummer(nummer);
    if (treffer.size() == 1) {
        // Deleting and adding share one call, so if the old position cannot be deleted, the
        // exception also skips the adding.
        ausfuehren([&] {
            if (zeile >= 0 && zeile < static_cast<int>(positionIds_.size()))
                b_.positionLoeschen(positionIds_[static_cast<size_t>(zeile)]);
            b_.artikelHinzufuegen(*b, treffer[0].artikelId, aktuelleGruppe());
        });
        ladePositionen();
        return;
    }
    ladePositionen();
    acArtikelHinzu();
}

void TfrBeleg::acPorto(int artikelId) {
    auto b = aktuellerBeleg();
    if (!b)
        return;
    ausfuehren([&] { b_.porto(*b, artikelId); });
    ladeGruppen();
}

void TfrBeleg::acImportAus(int quellTyp) {
    auto b = aktuellerBeleg();
    if (!b)
        return;
    std::optional<std::int64_t> quelle;
    // A function in belegAuswahl_ answers instead of the picker window.
    if (belegAuswahl_) {
        quelle = belegAuswahl_(quellTyp);
    } else {
        // The picker is a second window of this class. Its kind is set before it is shown, so it
        // lists only documents of the source kind. It is destroyed at the end of this block,
        // before the copying starts.
        TfrBeleg picker(dm_, this, true);
        picker.setBelegTyp(quellTyp);
        if (picker.showModal(this) == ui::ModalResult::Ok)
            quelle = picker.gewaehlt();
    }
    if (!quelle)
        return;
    ausfuehren([&] { b_.kopiereBeleg(*b, *quelle); });
    ladeGruppen();
}

void TfrBeleg::acUndoBelegPaketNr(const std::optional<std::string>& eingabe) {
    std::string t;
    // A given text replaces the input box. Otherwise the box suggests the current package number,
    // and Cancel ends the action.
    if (eingabe) {
        t = *eingabe;
    } else {
        bool ok = false;
        QString s = QInputDialog::getText(
            this, QStringLiteral("BelegPaketNr"), QStringLiteral("Bitte Paket-Nr eingeben: "),
            QLineEdit::Normal, QString::number(dm_.getCurBelegPaketNr()), &ok);
        if (!ok)
            return;
        t = s.toStdString();
    }
    // Text that yields no package number ends the action without a message.
    auto nr = BelegBearbeitung::paketNummer(t);
    if (!nr)
        return;
    ausfuehren([&] { b_.paketZuruecknehmen(*nr); });
    ladeListe(aktuellerBeleg());
}

void TfrBeleg::acAlleBelegeLoeschen() {
    if (!frage(QStringLiteral("Wollen Sie wirklich alle Belege löschen ?")))
        return;
    // Thousands of documents take a while: the window shows how far it got.
    Fortschritt fortschritt(this, QStringLiteral("Alle Belege löschen"),
                            QStringLiteral("Belege werden gelöscht"));
    // Stays 0 if the deletion throws, so after the error no second message about kept documents
    // appears.
    int behalten = 0;
    ausfuehren([&] {
        fortschritt.bis([&] {
            // The kind alone decides what is deleted, not the rows shown: the filter for open
            // documents has no influence.
            b_.alleBelegeLoeschen(typ_, [&](int fertig, int gesamt) {
                fortschritt(static_cast<std::size_t>(fertig), static_cast<std::size_t>(gesamt));
            });
        });
        behalten = b_.abgeschlosseneBelege(typ_);
    });
    // Read again before the message, so the kept documents are already visible behind it.
    ladeListe();
    // The closed ones stay; the user learns why they are still listed.
    if (behalten > 0)
        melde(belegeBehaltenText(behalten), false);
}

// "All" means the rows now in the list, in their order, so the filter for open documents applies
// to previewing and printing as well.
std::vector<std::int64_t> TfrBeleg::belegeFuer(bool alle) const {
    std::vector<std::int64_t> ids;
    if (alle)
        for (const auto& z : zeilen_)
            ids.push_back(z.belegId);
    else if (auto b = aktuellerBeleg())
        ids.push_back(*b);
    return ids;
}

void TfrBeleg::acVorschau(bool alle) {
    const std::vector<std::int64_t> ids = belegeFuer(alle);
    if (dmFRPrint == nullptr || ids.empty())
        return;
    Fortschritt fortschritt(this, QStringLiteral("Belege anzeigen"),
                            QStringLiteral("Vorschau wird erstellt"));
    ausfuehren([&] {
        // fortschritt is passed with std::ref because the callback would otherwise need a copy,
        // and a class holding a QProgressDialog cannot be copied.
        fortschritt.bis(
            [&] { BelegDruck(dm_).vorschau(*dmFRPrint, typ_, ids, std::ref(fortschritt)); });
    });
}

void TfrBeleg::acDrucken(bool alle) {
    const std::vector<std::int64_t> ids = belegeFuer(alle);
    if (dmFRPrint == nullptr)
        return;
    BelegDruck druck(dm_);
    Fortschritt fortschritt(this, QStringLiteral("Belege drucken"),
                            QStringLiteral("Belege werden gedruckt"));
    // The pages of each archived PDF, shown together afterwards without laying the
    // documents out a second time.
    std::map<std::int64_t, report::Document> seiten;
    ausfuehren([&] {
        // Each PDF in its own document's form, whatever kind the window shows.
        auto pdf = [&](std::int64_t beleg, const std::string& datei) {
            // typ_ cannot be used here: until a kind is set the list mixes kinds, and a PDF owed
            // from an earlier run may belong to another one.
            const int art =
                static_cast<int>(dm_.FDConnection1()
                                     .scalar("SELECT BELEGTYP FROM BELEGE WHERE BELEGID = :B",
                                             {{"B", static_cast<long long>(beleg)}})
                                     .asInt64());
            report::Document d;
            const bool ok = druck.pdf(*dmFRPrint, art, beleg, datei, &d);
            // Pages are kept only for PDFs that were made, so a failed one is missing from the
            // preview. The result goes back to druckeBelege().
            if (ok)
                seiten[beleg] = std::move(d);
            return ok;
        };
        // An empty list still makes the PDFs an interrupted run owes.
        BelegBearbeitung::DruckLauf lauf;
        fortschritt.bis([&] { lauf = b_.druckeBelege(typ_, ids, pdf, {}, std::ref(fortschritt)); });
        if (lauf.keineOffenen)
            melde("Keine offenen Rechnungen.");
        // The preview follows the order of lauf.gedruckt, not that of the map, which sorts by id.
        // PDFs made for documents outside that list are archived but not shown.
        Sammelvorschau vorschau;
        for (std::int64_t id : lauf.gedruckt)
            if (auto it = seiten.find(id); it != seiten.end())
                vorschau.anhaengen(std::move(it->second));
        // Frees what was not moved into the preview before the preview window opens.
        seiten.clear();
        if (!vorschau.leer())
            dmFRPrint->ShowPreview(vorschau.dokument(), BelegDruck::jobVorschau(typ_));
    });
    ladeListe(aktuellerBeleg());
}

void TfrBeleg::acEMail(bool alle) {
    acDrucken(alle);
}

void TfrBeleg::acSepaExport() {
    if (!auswahlen_.sepa)
        return fehlt("SEPA-Lastschrift");
    // The calculation comes before the export function, which reads the documents afterwards; the
    // list is reloaded once that function has returned.
    ausfuehren([&] { dm_.calcBelege(); });
    auswahlen_.sepa(typ_);
    ladeListe(aktuellerBeleg());
}

void TfrBeleg::acAuswahlUebernehmen() {
    if (auto b = aktuellerBeleg()) {
        // Stored before closing, because closing ends the modal wait in acImportAus(), which then
        // reads the choice. Without a current row the picker stays open.
        gewaehlt_ = b;
        closeWithResult(ui::ModalResult::Ok);
    }
}

}  // namespace ymo::client::belege
