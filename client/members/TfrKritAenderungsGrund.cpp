#include "client/members/TfrKritAenderungsGrund.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/MessageBoxes.h"

namespace ymo::client::members {

TfrKritAenderungsGrund::TfrKritAenderungsGrund(TLizenzTyp level, QWidget* owner)
    : QDialog(owner), level_(level) {
    setObjectName("frKritAenderungsGrund");
    setWindowTitle(QStringLiteral("Änderung kritischer Felder"));
    auto* l = new QVBoxLayout(this);
    auto* oben = new QLabel(QStringLiteral(
        "Es wurden Änderungen an Kritischen Feldern vorgenommen. Solche wichtigen Änderungen "
        "müssen Begründet werden. Dazu wählen sie bitte aus den unten stehenden Gründen aus."));
    oben->setWordWrap(true);
    l->addWidget(oben);
    l->addWidget(gbVorname_ = gruppe(QStringLiteral("Vorname"), VornameGruende(), edVornameAlt_,
                                     edVornameNeu_, rgVorname_));
    l->addWidget(gbNachname_ = gruppe(QStringLiteral("Nachname"), NachnameGruende(), edNachnameAlt_,
                                      edNachnameNeu_, rgNachname_));
    l->addWidget(gbGebDatum_ = gruppe(QStringLiteral("Geburtsdatum"), GebDatumGruende(), edGebAlt_,
                                      edGebNeu_, rgGebDatum_));
    l->addWidget(cbPassantrag_ = new QCheckBox(
                     QStringLiteral("Passantrag mit Änderungen gleich mitbeantragen")));
    l->addWidget(cbBenachrichtigen_ =
                     new QCheckBox(QStringLiteral("Erstverein über Änderungen benachrichtigen")));
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    btnUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btnUebernehmen_->setDefault(true);
    auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    knoepfe->addWidget(btnUebernehmen_);
    knoepfe->addWidget(abbrechen);
    l->addLayout(knoepfe);
    connect(btnUebernehmen_, &QPushButton::clicked, this, &TfrKritAenderungsGrund::uebernehmen);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

QGroupBox* TfrKritAenderungsGrund::gruppe(const QString& titel,
                                          const std::vector<std::string>& gruende, QLineEdit*& alt,
                                          QLineEdit*& neu, QButtonGroup*& rg) {
    auto* gb = new QGroupBox(titel);
    auto* g = new QGridLayout(gb);
    g->addWidget(new QLabel(QStringLiteral("alt:")), 0, 0);
    g->addWidget(alt = new QLineEdit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("neu:")), 1, 0);
    g->addWidget(neu = new QLineEdit, 1, 1);
    alt->setReadOnly(true);
    neu->setReadOnly(true);
    auto* grund = new QGroupBox(QStringLiteral("Änderungsgrund"));
    auto* gg = new QGridLayout(grund);
    rg = new QButtonGroup(gb);
    for (size_t i = 0; i < gruende.size(); ++i) {
        auto* rb = new QRadioButton(QString::fromStdString(gruende[i]));
        rg->addButton(rb, static_cast<int>(i));
        gg->addWidget(rb, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    g->addWidget(grund, 0, 2, 2, 1);
    return gb;
}

void TfrKritAenderungsGrund::setData(const TKritAenderungsAnfrage& a) {
    edVornameAlt_->setText(QString::fromStdString(a.VornameAlt));
    edVornameNeu_->setText(QString::fromStdString(a.VornameNeu));
    edNachnameAlt_->setText(QString::fromStdString(a.NachnameAlt));
    edNachnameNeu_->setText(QString::fromStdString(a.NachnameNeu));
    edGebAlt_->setText(QString::fromStdString(a.GebDatumAlt));
    edGebNeu_->setText(QString::fromStdString(a.GebDatumNeu));
    ansicht_ = KritAenderungsAnsicht(a, level_);
    gbVorname_->setVisible(ansicht_.VornameSichtbar);
    gbNachname_->setVisible(ansicht_.NachnameSichtbar);
    gbGebDatum_->setVisible(ansicht_.GebDatumSichtbar);
    cbPassantrag_->setVisible(ansicht_.PassantragSichtbar);
    cbPassantrag_->setChecked(ansicht_.PassantragAngehakt);
    cbBenachrichtigen_->setVisible(ansicht_.BenachrichtigenSichtbar);
    cbBenachrichtigen_->setChecked(ansicht_.BenachrichtigenAngehakt);
    adjustSize();
}

void TfrKritAenderungsGrund::uebernehmen() {
    TKritAenderungsWahl w;
    w.Vorname = rgVorname_->checkedId();
    w.Nachname = rgNachname_->checkedId();
    w.GebDatum = rgGebDatum_->checkedId();
    w.Passantrag = cbPassantrag_->isChecked();
    w.Benachrichtigen = cbBenachrichtigen_->isChecked();
    auto a = KritAenderungUebernehmen(ansicht_, w);
    if (!a) {
        ui::showWarning(QString::fromUtf8(kGrundFehlt), this);
        return;
    }
    antwort_ = *a;
    accept();
}

std::optional<TKritAenderungsAntwort> TfrKritAenderungsGrund::frage(const TKritAenderungsAnfrage& a,
                                                                    TLizenzTyp level,
                                                                    QWidget* owner) {
    TfrKritAenderungsGrund dlg(level, owner);
    dlg.setData(a);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Antwort();
}

}  // namespace ymo::client::members
