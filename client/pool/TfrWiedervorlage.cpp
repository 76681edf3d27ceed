/*
 * Modal dialog that asks in how many days a case should come up again: the week buttons pass a
 * fixed number to waehle(), which stores it in fTage and accepts, while the free entry gets there
 * only after inXTagen() has checked it.
 */
#include "client/pool/TfrWiedervorlage.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/MessageBoxes.h"

namespace ymo::client::importpool {

TfrWiedervorlage::TfrWiedervorlage(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Wiedervorlage"));
    setModal(true);
    // inXTagen() calls this without a check, so any replacement must be callable.
    meldung = [this](const QString& t) { ui::showInformation(t, this); };
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Vorgang zur Wiedervorlage vormerken in:")), 0, 0, 1,
                    3);
    const struct {
        const char* text;
        int tage;
    } wochen[] = {{"1 Woche", 7}, {"2 Wochen", 14}, {"3 Wochen", 21}, {"4 Wochen", 28}};
    int zeile = 1;
    for (const auto& w : wochen) {
        auto* b = new QPushButton(QString::fromUtf8(w.text));
        // Buttons in a QDialog are auto-default, so otherwise Enter in the day field could click a
        // week button and close the dialog.
        b->setAutoDefault(false);
        // Copied because the lambda outlives the local table.
        const int tage = w.tage;
        connect(b, &QPushButton::clicked, this, [this, tage] { waehle(tage); });
        grid->addWidget(b, zeile++, 0, 1, 3);
    }
    auto* x = new QPushButton(QStringLiteral("in x Tagen"));
    x->setAutoDefault(false);
    connect(x, &QPushButton::clicked, this, [this] { inXTagen(); });
    grid->addWidget(x, zeile, 0);
    grid->addWidget(new QLabel(QStringLiteral("Tage:")), zeile, 1);
    edTage_ = new QLineEdit(QStringLiteral("10"));
    grid->addWidget(edTage_, zeile, 2);
    adjustSize();
    // Needs the final size from adjustSize() to centre correctly.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

QPushButton* TfrWiedervorlage::knopf(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void TfrWiedervorlage::waehle(int tage) {
    fTage = tage;
    accept();
}

void TfrWiedervorlage::inXTagen() {
    bool ok = false;
    int tage = edTage_->text().trimmed().toInt(&ok);
    if (!ok)
        tage = 0;
    // "abc", an empty field or "-3" end here with the dialog still open; " 14 " goes on as 14.
    if (tage <= 0) {
        fTage = 0;
        meldung(QStringLiteral("Ungültige Anzahl Tage."));
        return;
    }
    waehle(tage);
}

}  // namespace ymo::client::importpool
