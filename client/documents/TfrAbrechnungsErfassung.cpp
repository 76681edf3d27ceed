/*
 * Drives the billing window as a chain of three panes: choosing a run reloads its members, and
 * choosing a member reloads that member's entries. The rows on screen are mirrored in laeufe_,
 * mitgliederZeilen_ and eintragZeilen_, and a table row number is an index into its vector, so
 * both must be refilled together. While the code fills a table, fuellt_ mutes the table signals
 * that would otherwise look like user input. The billing rules live in abr_; the button actions
 * call it through ausfuehren, which turns exceptions into message boxes.
 */
#include "client/documents/TfrAbrechnungsErfassung.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/documents/TfrAbrechnungsGrpAuswahl.h"
#include "client/print/TdmFRPrint.h"
#include "platform/db/Statement.h"
#include "platform/report/DataSources.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::belege {

namespace {

QTableWidget* tabelle(const char* name, const QStringList& spalten) {
    auto* t = new QTableWidget(0, spalten.size());
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(spalten);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Cells are read-only unless the caller asks otherwise; the quantity column is the one that does.
QTableWidgetItem* zelle(const std::string& text, bool editierbar = false) {
    auto* i = new QTableWidgetItem(QString::fromStdString(text));
    if (!editierbar)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Up to ten significant digits without trailing zeros, with a decimal comma: 1.5 gives "1,5" and
// 2.0 gives "2". The itemChanged handler turns the comma back into a point before parsing.
std::string menge(double m) {
    QString s = QString::number(m, 'g', 10);
    return s.replace('.', ',').toStdString();
}

}  // namespace

TfrAbrechnungsErfassung::TfrAbrechnungsErfassung(Tdm1& dm, QWidget* parent, ui::FormStyle style)
    : ui::Form(style, parent), dm_(dm), abr_(dm) {
    setObjectName("frAbrechnungsErfassung");
    setWindowTitle(QStringLiteral("Abrechnung"));
    // The source of a new run's data is held as a callable, so acEinfuegen sees just the result;
    // nothing returned means the user cancelled.
    auswahl_ = [this]() -> std::optional<NeuerLauf> {
        TfrAbrechnungsGrpAuswahl dlg(dm_, this);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return NeuerLauf{dlg.fAbrechnungsJahr, dlg.GetMitgliedsTypen(), dlg.fBezeichnung};
    };

    auto* l = new QVBoxLayout(this);
    auto* werkzeug = new QHBoxLayout;
    // The button text doubles as the key under which the member function knopf finds the button
    // again, so a label changed here must also be changed in sichtbarNachMethode.
    auto knopf = [&](const char* text, void (TfrAbrechnungsErfassung::*f)()) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        connect(b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
        werkzeug->addWidget(b);
        knoepfe_.push_back(b);
    };
    knopf("Einfügen", &TfrAbrechnungsErfassung::acEinfuegen);
    knopf("Aktualisieren", &TfrAbrechnungsErfassung::acAktualisieren);
    knopf("Vorschau", &TfrAbrechnungsErfassung::acVorschau);
    knopf("Echtlauf", &TfrAbrechnungsErfassung::acEchtlauf);
    knopf("Rechnungen erstellen", &TfrAbrechnungsErfassung::acRechnungErstellen);
    knopf("Sepa", &TfrAbrechnungsErfassung::acAbgerechnetMarkieren);
    knopf("Alle abgerechnet markieren", &TfrAbrechnungsErfassung::acAbgerechnetMarkieren);
    knopf("Löschen", &TfrAbrechnungsErfassung::acLoeschen);
    werkzeug->addStretch();
    auto* beenden = new QPushButton(QStringLiteral("Beenden"));
    connect(beenden, &QPushButton::clicked, this, &QWidget::close);
    werkzeug->addWidget(beenden);
    knoepfe_.push_back(beenden);
    l->addLayout(werkzeug);

    auto* pane1 = new QGroupBox(QStringLiteral("1. MitgliedsTyp, Abrechnungsgruppe"));
    auto* p1 = new QHBoxLayout(pane1);
    auto* zurueck = new QPushButton(QStringLiteral("<"));
    auto* vor = new QPushButton(QStringLiteral(">"));
    zaehler_ = new QLabel;
    zaehler_->setObjectName("lbZaehler");
    typen_ = new QLabel;
    paket_ = new QLabel;
    jahr_ = new QLabel;
    zweck_ = new QLabel;
    p1->addWidget(zurueck);
    p1->addWidget(zaehler_);
    p1->addWidget(vor);
    for (auto [titel, feld] : {std::pair{"Mitgliedstypen:", typen_},
                               {"BelegPaketNr:", paket_},
                               {"Abrechnungsjahr:", jahr_},
                               {"Verwendungszweck:", zweck_}}) {
        p1->addWidget(new QLabel(QString::fromUtf8(titel)));
        p1->addWidget(feld);
    }
    p1->addStretch();
    l->addWidget(pane1);
    // Stepping past either end is harmless because laufWaehlen clamps the index: at run 0 this
    // asks for -1, gets 0 again and returns without reloading.
    connect(zurueck, &QPushButton::clicked, this, [this] { laufWaehlen(index_ - 1); });
    connect(vor, &QPushButton::clicked, this, [this] { laufWaehlen(index_ + 1); });

    auto* unten = new QHBoxLayout;
    auto* pane2 = new QGroupBox(QStringLiteral("2. Mitglieder"));
    pane2_ = pane2;
    auto* p2 = new QVBoxLayout(pane2);
    auto* sl = new QHBoxLayout;
    sl->addWidget(new QLabel(QStringLiteral("Suche nach Nachname:")));
    suche_ = new QLineEdit;
    suche_->setObjectName("teSuche");
    sl->addWidget(suche_);
    p2->addLayout(sl);
    mitglieder_ = tabelle("grMitglieder", {QStringLiteral("Vorname"), QStringLiteral("Nachname")});
    mitglieder_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p2->addWidget(mitglieder_);
    unten->addWidget(pane2);
    auto* pane3 = new QGroupBox(QStringLiteral("3. Abrechnungspositionen"));
    pane3_ = pane3;
    auto* p3 = new QVBoxLayout(pane3);
    eintraege_ = tabelle("grEintraege", {QStringLiteral("Menge"), QStringLiteral("Bezeichnung"),
                                         QStringLiteral("Preis")});
    p3->addWidget(eintraege_);
    unten->addWidget(pane3);
    l->addLayout(unten);
    resize(900, 600);

    connect(suche_, &QLineEdit::textChanged, this, [this] { ladeMitglieder(); });
    // Filling the table moves the current cell too; ladeMitglieder then loads the entries itself,
    // once, after the rows are complete.
    connect(mitglieder_, &QTableWidget::currentCellChanged, this, [this] {
        if (!fuellt_)
            ladeEintraege();
    });
    // itemChanged fires for cells set by code as well as for typed ones. Without the fuellt_
    // check, loading the entries would write each quantity straight back to the database.
    connect(eintraege_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (fuellt_ || item->column() != 0)
            return;
        const auto row = static_cast<size_t>(item->row());
        if (row >= eintragZeilen_.size())
            return;
        bool ok = false;
        // "1,5" is read as 1.5, while "1.234,5" becomes "1.234.5", fails to parse and is refused.
        // Zero is accepted, negative values are not.
        double m = item->text().replace(',', '.').toDouble(&ok);
        if (!ok || m < 0) {
            melde("Bitte eine gültige Menge eingeben.", true);
            // Reloading puts the stored quantity back in place of the refused text.
            ladeEintraege();
            return;
        }
        ausfuehren([&] { abr_.mengeAendern(eintragZeilen_[row].eintragId, m); });
    });

    // Needs the buttons and both panes to exist, so it comes after the layout. The first load goes
    // through ausfuehren so that a database error shows a message instead of escaping the
    // constructor.
    sichtbarNachMethode();
    ausfuehren([this] { ladeLaeufe(); });
}

TfrAbrechnungsErfassung::~TfrAbrechnungsErfassung() = default;

// Gives nullptr when no button has exactly this text; sichtbarNachMethode uses the result
// unchecked and so relies on an exact match.
QPushButton* TfrAbrechnungsErfassung::knopf(const QString& text) const {
    for (auto* b : knoepfe_)
        if (b->text() == text)
            return b;
    return nullptr;
}

// The billing method decides which of the three closing actions is offered; their conditions
// exclude one another, so at most one of these buttons shows. Under amNurVorschau the member and
// entry panes are hidden but still filled.
void TfrAbrechnungsErfassung::sichtbarNachMethode() {
    const TAbrechnungsMethode m = dm_.AbrechnungsMethode();
    knopf(QStringLiteral("Echtlauf"))->setVisible(m == amNurVorschau || m == amVorschauMitMenge);
    knopf(QStringLiteral("Rechnungen erstellen"))->setVisible(m == amKomplettMitSepa);
    knopf(QStringLiteral("Sepa"))->setVisible(m == amNurSepaExport);
    pane2_->setVisible(m != amNurVorschau);
    pane3_->setVisible(m != amNurVorschau);
}

// The last text is also kept in meldung_, where it outlives the message box.
void TfrAbrechnungsErfassung::melde(const std::string& text, bool fehler) {
    meldung_ = text;
    if (fehler)
        ui::showWarning(QString::fromStdString(text), this);
    else
        ui::showInformation(QString::fromStdString(text), this);
}

// The refusal type derives from std::exception, so it has to be caught first to appear as a
// warning rather than an error. An exception skips the rest of f, including any success message at
// its end. Calls may nest: a failure inside ladeMitglieder is reported there, and the outer action
// carries on.
void TfrAbrechnungsErfassung::ausfuehren(const std::function<void()>& f) {
    try {
        f();
    } catch (const AbrechnungsFehler& e) {
        melde(e.what(), true);
    } catch (const std::exception& e) {
        meldung_ = e.what();
        ui::showError(QString::fromUtf8(e.what()), this);
    }
}

// Nothing when no run is selected: index_ is -1 for an empty list and -2 for the moment of a
// reload.
std::optional<int> TfrAbrechnungsErfassung::aktuellerLauf() const {
    if (index_ < 0 || index_ >= static_cast<int>(laeufe_.size()))
        return std::nullopt;
    return laeufe_[static_cast<size_t>(index_)].id;
}

// Rereads all runs and selects the one with the id `waehlen`. Without an id, or when it is no
// longer there, the last run is taken, which by the sort order is the one with the latest year.
void TfrAbrechnungsErfassung::ladeLaeufe(std::optional<int> waehlen) {
    laeufe_.clear();
    db::Statement s(dm_.FDConnection1(),
                    "SELECT MABRECHNUNGSERFGRPID, ABRECHNUNGSJAHR, MITGLIEDSTYPEN, BEZEICHNUNG, "
                    "BELEGPAKETNR FROM MABRECHNUNGSERFGRP ORDER BY ABRECHNUNGSJAHR, "
                    "MABRECHNUNGSERFGRPID");
    s.execute();
    while (s.fetch()) {
        Lauf l;
        l.id = static_cast<int>(s.value(0).asInt64());
        l.jahr = static_cast<int>(s.value(1).asInt64());
        l.typen = s.value(2).isNull() ? "" : s.value(2).asString();
        l.bezeichnung = s.value(3).isNull() ? "" : s.value(3).asString();
        if (!s.value(4).isNull())
            l.paket = static_cast<int>(s.value(4).asInt64());
        laeufe_.push_back(l);
    }
    int index = laeufe_.empty() ? -1 : static_cast<int>(laeufe_.size()) - 1;
    for (size_t i = 0; waehlen && i < laeufe_.size(); ++i)
        if (laeufe_[i].id == *waehlen)
            index = static_cast<int>(i);
    // laufWaehlen never arrives at -2 itself, so its check for an unchanged index cannot stop the
    // refresh. If run 1 was shown and is selected again, its labels and members are still redrawn
    // from the new data.
    index_ = -2;
    laufWaehlen(index);
}

// Clamps the index to the list, so with three runs a request for 3 ends at 2. The empty list is
// handled apart because std::clamp needs an upper bound not below the lower one; it gives -1,
// shown as "0 von 0".
void TfrAbrechnungsErfassung::laufWaehlen(int index) {
    if (laeufe_.empty())
        index = -1;
    else
        index = std::clamp(index, 0, static_cast<int>(laeufe_.size()) - 1);
    if (index == index_)
        return;
    index_ = index;
    zaehler_->setText(QStringLiteral("%1 von %2").arg(index + 1).arg(laeufe_.size()));
    if (index < 0) {
        for (auto* f : {typen_, paket_, jahr_, zweck_})
            f->clear();
    } else {
        const Lauf& l = laeufe_[static_cast<size_t>(index)];
        typen_->setText(QString::fromStdString(l.typen));
        paket_->setText(l.paket ? QString::number(*l.paket) : QString());
        jahr_->setText(QString::number(l.jahr));
        zweck_->setText(QString::fromStdString(l.bezeichnung));
    }
    ladeMitglieder();
}

// The vector is emptied before the query, so a failed query or a missing run leaves an empty table
// rather than the members of the previous run.
void TfrAbrechnungsErfassung::ladeMitglieder() {
    fuellt_ = true;
    mitgliederZeilen_.clear();
    if (auto lauf = aktuellerLauf())
        ausfuehren(
            [&] { mitgliederZeilen_ = abr_.mitglieder(*lauf, suche_->text().toStdString()); });
    mitglieder_->setRowCount(static_cast<int>(mitgliederZeilen_.size()));
    for (int r = 0; r < static_cast<int>(mitgliederZeilen_.size()); ++r) {
        mitglieder_->setItem(r, 0, zelle(mitgliederZeilen_[static_cast<size_t>(r)].vorname));
        mitglieder_->setItem(r, 1, zelle(mitgliederZeilen_[static_cast<size_t>(r)].namen));
    }
    if (!mitgliederZeilen_.empty())
        mitglieder_->setCurrentCell(0, 0);
    // Must be cleared before ladeEintraege, which sets and clears the same flag. It is a plain
    // bool, not a counter, so a nested fill would unmute the signals too early.
    fuellt_ = false;
    ladeEintraege();
}

void TfrAbrechnungsErfassung::ladeEintraege() {
    fuellt_ = true;
    eintragZeilen_.clear();
    const int zeile = mitglieder_->currentRow();
    auto lauf = aktuellerLauf();
    // With no members in the list the row check fails, and the entries stay empty.
    if (lauf && zeile >= 0 && zeile < static_cast<int>(mitgliederZeilen_.size()))
        ausfuehren([&] {
            eintragZeilen_ = abr_.eintraege(
                *lauf, mitgliederZeilen_[static_cast<size_t>(zeile)].mitgliedschaftId);
        });
    eintraege_->setRowCount(static_cast<int>(eintragZeilen_.size()));
    for (int r = 0; r < static_cast<int>(eintragZeilen_.size()); ++r) {
        const auto& e = eintragZeilen_[static_cast<size_t>(r)];
        eintraege_->setItem(r, 0, zelle(menge(e.menge), true));
        eintraege_->setItem(r, 1, zelle(e.abezeichnung));
        // The price has four decimals and is shown with two. The cell is read-only, so the rounded
        // text never finds its way back into the data.
        eintraege_->setItem(r, 2, zelle(e.apreis.rescaled(2).toGerman(true) + " €"));
    }
    fuellt_ = false;
}

void TfrAbrechnungsErfassung::acEinfuegen() {
    std::optional<NeuerLauf> n = auswahl_();
    if (!n)
        return;
    ausfuehren([&] {
        // A refusal such as an existing year throws here, so the list and the selection stay as
        // they were.
        int id =
            abr_.neuerLauf(n->jahr, Mitgliederabrechnung::mitgliedstypen(n->typen), n->bezeichnung);
        // The id is passed because a run for an earlier year is not sorted last and would not be
        // selected by default.
        ladeLaeufe(id);
    });
}

void TfrAbrechnungsErfassung::acAktualisieren() {
    if (auto lauf = aktuellerLauf())
        ausfuehren([&] {
            abr_.erfassungAktualisieren(*lauf);
            // The rebuild may remove entries and add new ones, so the entry ids held for editing
            // have to be read again.
            ladeMitglieder();
        });
}

// `lauf` must be the selected run: the positions are queried by its id, but the group header comes
// from laeufe_ at index_.
bool TfrAbrechnungsErfassung::vorschauDrucken(int lauf, const std::string& job) {
    std::vector<AbrechnungsZeile> zeilen = abr_.vorschau(lauf);
    const Lauf& l = laeufe_[static_cast<size_t>(index_)];
    std::vector<std::vector<db::Value>> rows;
    // The values must stand in the same order as the column names of the list below; a new column
    // has to be added at the same place in both. Missing dates go in as empty values.
    for (const auto& z : zeilen)
        rows.push_back({static_cast<long long>(z.mitgliedschaftId), z.zahlungsart,
                        static_cast<long long>(z.personId), z.vorname, z.namen,
                        z.geburtsdatum ? db::Value(*z.geburtsdatum) : db::Value(), z.menge,
                        z.bezeichnung, z.preis, z.anteil, z.neuanlage ? 1 : 0,
                        z.eintritt ? db::Value(*z.eintritt) : db::Value(), z.apreis, z.abezeichnung,
                        z.individuell ? "i" : ""});
    report::ListSource positionen(
        {"MITGLIEDSCHAFTID", "ZAHLUNGSART", "PERSONID", "VORNAME", "NAMEN", "GEBURTSDATUM", "MENGE",
         "BEZEICHNUNG", "PREIS", "ANTEILNEUAUFNAHME", "NEUANLAGE", "EINTRITTVEREIN", "APREIS",
         "ABEZEICHNUNG", "INDIVIDUELLEPOS"},
        std::move(rows));
    report::ListSource gruppe(
        {"MABRECHNUNGSERFGRPID", "ABRECHNUNGSJAHR", "MITGLIEDSTYPEN", "BEZEICHNUNG",
         "BELEGPAKETNR"},
        {{l.id, l.jahr, l.typen, l.bezeichnung, l.paket ? db::Value(*l.paket) : db::Value()}});
    // Without a print module nothing is shown, and the call still returns true.
    if (dmFRPrint == nullptr)
        return true;
    return dmFRPrint->PrintFormular(
        rfRgVorschau, rsPreview, job, "", false,
        {{"frxAbrechnungErfGrp", &gruppe}, {"frxAbrMitglErf", &positionen}});
}

void TfrAbrechnungsErfassung::acVorschau() {
    if (auto lauf = aktuellerLauf())
        ausfuehren([&] { vorschauDrucken(*lauf, "Vorschau Mitgliederabrechnung"); });
}

void TfrAbrechnungsErfassung::acEchtlauf() {
    if (auto lauf = aktuellerLauf())
        ausfuehren([&] {
            // The preview lists unbilled memberships, so it has to be printed before the marking;
            // afterwards they would be missing from it. If building it throws, nothing is marked.
            vorschauDrucken(*lauf, "Echtlauf Mitgliederabrechnung");
            abr_.echtlaufMarkieren(*lauf);
        });
}

void TfrAbrechnungsErfassung::acRechnungErstellen() {
    auto lauf = aktuellerLauf();
    if (!lauf || !ui::confirm(QStringLiteral("Alle Rechnungen erzeugen?"), ui::Answer::Yes, this))
        return;
    ausfuehren([&] {
        std::optional<int> paket = abr_.rechnungenErstellen(*lauf);
        // `lauf` holds the run's id, not its index, so it stays valid while the list is rebuilt
        // and keeps the same run selected.
        ladeLaeufe(*lauf);
        if (paket)
            melde("Alle Rechnungen für PaketNr " + std::to_string(*paket) + " erzeugt.");
        else
            melde("Es gibt keine offenen Abrechnungspositionen. Es wurde keine Rechnung erzeugt.");
    });
}

void TfrAbrechnungsErfassung::acAbgerechnetMarkieren() {
    if (auto lauf = aktuellerLauf())
        ausfuehren([&] {
            int paket = abr_.alleAbgerechnetMarkieren(*lauf);
            // The member pane lists unbilled members, so it is reloaded once the marking has
            // changed who belongs there.
            ladeMitglieder();
            melde("Mitgiedschaften wurden als abgerechnet markiert. BelegPaketNr: " +
                  std::to_string(paket));
        });
}

void TfrAbrechnungsErfassung::acLoeschen() {
    auto lauf = aktuellerLauf();
    if (!lauf || !ui::confirm(QStringLiteral("Soll die aktuelle Erfassungsgruppe mit allen "
                                             "eingegebenen Daten gelöscht werden?"),
                              ui::Answer::No, this))
        return;
    ausfuehren([&] {
        abr_.laufLoeschen(*lauf);
        // The deleted id is gone, so no id is passed and the last remaining run is selected. After
        // the final run is deleted, the labels and both tables are emptied.
        ladeLaeufe();
    });
}

}  // namespace ymo::client::belege
