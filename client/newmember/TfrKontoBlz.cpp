/*
 * Reads an account number and a bank code and, on confirmation, fills fIBAN, fBIC and fBankname,
 * which the caller reads after the dialog was accepted.
 */
#include "client/newmember/TfrKontoBlz.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "client/newmember/KontoBlz.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::neumitglied {

TfrKontoBlz::TfrKontoBlz(std::string programmOrdner, QWidget* owner)
    : QDialog(owner), programmOrdner_(std::move(programmOrdner)) {
    setWindowTitle(QStringLiteral("Kontonummer und BLZ eingeben"));
    auto* l = new QFormLayout(this);
    teKonto_ = new QLineEdit;
    teBlz_ = new QLineEdit;
    l->addRow(QStringLiteral("Kontonummer:"), teKonto_);
    l->addRow(QStringLiteral("BLZ:"), teBlz_);
    auto* knoepfe = new QHBoxLayout;
    btUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"));
    knoepfe->addStretch();
    knoepfe->addWidget(btUebernehmen_);
    knoepfe->addWidget(btAbbrechen_);
    l->addRow(knoepfe);
    melde = [this](const QString& t) { ui::showWarning(t, this); };
    connect(btUebernehmen_, &QPushButton::clicked, this, &TfrKontoBlz::uebernehmen);
    connect(btAbbrechen_, &QPushButton::clicked, this, &QDialog::reject);
}

// Each failure reports through melde and returns before accept(), so the dialog stays open with
// the typed input and the result fields keep their former values.
void TfrKontoBlz::uebernehmen() {
    std::optional<TKontoErgebnis> r;
    try {
        TdmSEPA sepa(programmOrdner_);
        // The bank code is passed first and the account number second, the reverse of their order
        // on the form; both are strings, so a swap would still compile.
        r = KontoNachIBAN(sepa, teBlz_->text().toStdString(), teKonto_->text().toStdString());
    } catch (const TKonvertFehler& e) {
        melde(QString::fromUtf8(e.what()));
        return;
    }
    if (!r) {
        melde(QString::fromUtf8(kUngueltigeBlz));
        return;
    }
    // The results are stored before accept() because the caller reads them as soon as the modal
    // call returns.
    fIBAN = QString::fromStdString(r->IBAN);
    fBIC = QString::fromStdString(r->BIC);
    fBankname = QString::fromStdString(r->Bankname);
    accept();
}

}  // namespace ymo::client::neumitglied
