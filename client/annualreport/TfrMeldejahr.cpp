/*
 * Lays out a dialog with a year spin box and two buttons, and hands out the year once the dialog
 * was accepted.
 */
#include "client/annualreport/TfrMeldejahr.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "client/annualreport/Vereinsmeldung.h"

namespace ymo::client::jahresmeldung {

TfrMeldejahr::TfrMeldejahr(int aktuellesJahr, QWidget* parent) : QDialog(parent) {
    setObjectName("frMeldejahr");
    setWindowTitle(QStringLiteral("Hauptmeldung Verein"));
    jahr_ = new QSpinBox(this);
    jahr_->setObjectName("sbMeldejahr");
    // The range has to come before the value: a new spin box ends at 99 and would cut 2024 down to
    // that. With 2024 as the current year, 2025 is the highest choice.
    jahr_->setRange(kErstesBeitragsjahr, aktuellesJahr + 1);
    jahr_->setValue(aktuellesJahr);
    jahr_->setAccelerated(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Meldejahr:"), jahr_);
    auto* knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    knoepfe->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Vorschau"));
    knoepfe->button(QDialogButtonBox::Ok)->setObjectName("btVorschau");
    knoepfe->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    knoepfe->button(QDialogButtonBox::Cancel)->setObjectName("btAbbrechen");
    connect(knoepfe, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(knoepfe);
}

int TfrMeldejahr::Meldejahr() const {
    // Takes over text that is still being typed, so that value() does not return the number from
    // before the edit.
    jahr_->interpretText();
    return jahr_->value();
}

}  // namespace ymo::client::jahresmeldung
