/*
 * Runs a two-page dialog in which the ticked member types decide which price lists page one shows.
 * Taking over page one fixes the year and the run's name from that state, then looks for members
 * without a billing group. If there are none the dialog accepts at once; otherwise page two lists
 * them and can print them, and its own button accepts. The constructor fills the ticks before it
 * connects the signals, and later tick changes refresh the price lists through the event loop.
 */
#include "client/documents/TfrAbrechnungsGrpAuswahl.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/print/TdmFRPrint.h"
#include "platform/report/DataSources.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::belege {

TfrAbrechnungsGrpAuswahl::TfrAbrechnungsGrpAuswahl(Tdm1& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), daten_(dm.FDConnection1()) {
    setObjectName("frAbrechnungsGrpAuswahl");
    setWindowTitle(QStringLiteral("Abrechnungsgruppe auswählen"));
    auto* l = new QVBoxLayout(this);
    seiten_ = new QStackedWidget;
    l->addWidget(seiten_);

    auto* eins = new QWidget;
    auto* el = new QVBoxLayout(eins);
    el->addWidget(new QLabel(QStringLiteral("MitgliedsTypen")));
    typen_ = new QListWidget;
    typen_->setObjectName("grMitgliedsTypen");
    el->addWidget(typen_);
    auto* jl = new QHBoxLayout;
    jl->addWidget(new QLabel(QStringLiteral("Abrechnungsjahr")));
    jahr_ = new QLineEdit(QString::number(dm.now().date.year));
    jahr_->setObjectName("teAbrechnungsjahr");
    jl->addWidget(jahr_);
    el->addLayout(jl);
    el->addWidget(new QLabel(QStringLiteral("Vom Mitgliedstyp verwendete Preislisten")));
    preislisten_ = new QListWidget;
    preislisten_->setObjectName("grPreislisten");
    el->addWidget(preislisten_);
    auto* k1 = new QHBoxLayout;
    uebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    k1->addStretch();
    k1->addWidget(uebernehmen_);
    k1->addWidget(abbrechen);
    el->addLayout(k1);
    seiten_->addWidget(eins);

    auto* zwei = new QWidget;
    auto* zl = new QVBoxLayout(zwei);
    zl->addWidget(
        new QLabel(QStringLiteral("Mitglieder ohne Zuordnung zu einer Abrechnungsgruppe")));
    ohne_ = new QTableWidget(0, 3);
    ohne_->setObjectName("grOhneZuordnung");
    ohne_->setHorizontalHeaderLabels(
        {QStringLiteral("Vorname"), QStringLiteral("Nachname"), QStringLiteral("Geburtsdatum")});
    ohne_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ohne_->horizontalHeader()->setStretchLastSection(true);
    zl->addWidget(ohne_);
    auto* k2 = new QHBoxLayout;
    drucken_ = new QPushButton(QStringLiteral("Liste Drucken"));
    uebernehmen2_ = new QPushButton(QStringLiteral("Übernehmen"));
    auto* abbrechen2 = new QPushButton(QStringLiteral("Abbrechen"));
    k2->addWidget(drucken_);
    k2->addStretch();
    k2->addWidget(uebernehmen2_);
    k2->addWidget(abbrechen2);
    zl->addLayout(k2);
    seiten_->addWidget(zwei);
    resize(480, 520);

    // Each type starts ticked and carries its id in UserRole, where angehakt() reads it. The
    // signals are connected only after this loop, so filling the list sets off no refresh.
    for (const auto& t : daten_.mitgliedsTypen()) {
        auto* item = new QListWidgetItem(QString::fromStdString(t.name), typen_);
        item->setData(Qt::UserRole, t.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The first load has to be called directly, as no tick has changed yet. letzteListe_ starts as
    // "?", which no list of ids such as "0,3" equals, so the comparison lets this call through.
    UpdatePreislisten();

    connect(typen_, &QListWidget::itemChanged, this, [this] {
        // After the tick has settled, like the grid's own posted refresh.
        QMetaObject::invokeMethod(
            this, [this] { UpdatePreislisten(); }, Qt::QueuedConnection);
    });
    connect(uebernehmen_, &QPushButton::clicked, this, [this] { acUebernehmen(); });
    // Accepting is enough here: page two appears only after acUebernehmen() has stored the year,
    // the name and the members.
    connect(uebernehmen2_, &QPushButton::clicked, this, &QDialog::accept);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(abbrechen2, &QPushButton::clicked, this, &QDialog::reject);
    connect(drucken_, &QPushButton::clicked, this, [this] { drucken(); });
}

TfrAbrechnungsGrpAuswahl::~TfrAbrechnungsGrpAuswahl() = default;

std::vector<int> TfrAbrechnungsGrpAuswahl::angehakt() const {
    std::vector<int> r;
    for (int i = 0; i < typen_->count(); ++i)
        if (typen_->item(i)->checkState() == Qt::Checked)
            r.push_back(typen_->item(i)->data(Qt::UserRole).toInt());
    return r;
}

// Read from the ticks at the time of the call, not stored on OK, so the caller has to ask while
// the dialog still exists.
std::string TfrAbrechnungsGrpAuswahl::GetMitgliedsTypen() const {
    return AbrechnungsGrpAuswahl::typListe(angehakt());
}

void TfrAbrechnungsGrpAuswahl::UpdatePreislisten() {
    const std::string liste = GetMitgliedsTypen();
    // itemChanged also fires for changes other than ticks, and several queued refreshes can arrive
    // with the same ticks. An unchanged list skips the query and leaves the shown names alone.
    if (liste == letzteListe_)
        return;
    letzteListe_ = liste;
    preislisten_->clear();
    for (const auto& p : daten_.preislisten(angehakt()))
        preislisten_->addItem(QString::fromStdString(p));
}

void TfrAbrechnungsGrpAuswahl::acUebernehmen() {
    // A tick change may still be waiting in the event queue. Refreshing here makes the names
    // collected below match the ticks that ohneZuordnung() is asked about.
    UpdatePreislisten();
    if (preislisten_->count() == 0)
        return;
    fAbrechnungsJahr =
        AbrechnungsGrpAuswahl::jahr(jahr_->text().toStdString(), dm_.now().date.year);
    std::vector<std::string> namen;
    for (int i = 0; i < preislisten_->count(); ++i)
        namen.push_back(preislisten_->item(i)->text().toStdString());
    fBezeichnung = AbrechnungsGrpAuswahl::bezeichnung(namen);
    // Only with ltVerein does the query get the licence's club id; otherwise it gets 0.
    const int verein = dm_.LizenzTyp() == ltVerein ? dm_.LizenzVereinID() : 0;
    ohneListe_ = daten_.ohneZuordnung(angehakt(), fAbrechnungsJahr, verein);
    if (ohneListe_.empty()) {
        accept();
        return;
    }
    ohne_->setRowCount(static_cast<int>(ohneListe_.size()));
    for (int r = 0; r < static_cast<int>(ohneListe_.size()); ++r) {
        const auto& m = ohneListe_[static_cast<size_t>(r)];
        ohne_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(m.vorname)));
        ohne_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(m.namen)));
        // The birth date is optional; a member without one gets an empty cell.
        ohne_->setItem(r, 2,
                       new QTableWidgetItem(QString::fromStdString(
                           m.geburtsdatum ? m.geburtsdatum->toGerman() : std::string())));
    }
    seiten_->setCurrentIndex(1);
}

// Prints the members found by the last acUebernehmen(), not the table's cells. While dmFRPrint is
// null the button does nothing.
void TfrAbrechnungsGrpAuswahl::drucken() {
    if (dmFRPrint == nullptr)
        return;
    // The values in each row must stand in the order of the column names given to ListSource
    // below. A missing birth date becomes a default db::Value, not an empty text.
    std::vector<std::vector<db::Value>> rows;
    for (const auto& m : ohneListe_)
        rows.push_back({static_cast<long long>(m.mitgliedschaftId),
                        static_cast<long long>(m.personId), m.vorname, m.namen,
                        m.geburtsdatum ? db::Value(*m.geburtsdatum) : db::Value()});
    report::ListSource liste({"MITGLIEDSCHAFTID", "PERSONID", "VORNAME", "NAMEN", "GEBURTSDATUM"},
                             std::move(rows));
    // The report gets a pointer to the local liste, which lives only until this method returns.
    dmFRPrint->PrintFormular(rfMitglListeOhneGrp, rsPreview,
                             "Liste Mitglieder ohne Abechnungsgruppe", "", false,
                             {{"frxMitglOhneGrp", &liste}});
}

}  // namespace ymo::client::belege
