/*
 * Builds the shared controls of the billing list windows: a bar that closes its window, a record
 * bar wired to a Navigator, and a help box. The record bar puts its own delete and, on request,
 * its own edit action in front of the Navigator's, so that the caller's rules decide first. Melde
 * runs the delete and turns its exceptions into message boxes.
 */
#include "client/billing/ListenWerkzeug.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/billing/AbrechnungStammdaten.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Navigator.h"

namespace ymo::client::billing {

// Exceptions not derived from std::exception pass through to the caller.
bool Melde(QWidget* parent, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const TAblehnung& e) {
        ui::showWarning(QString::fromUtf8(e.what()), parent);
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), parent);
    }
    return false;
}

// The bar is created without a parent, so whoever places it in a window gives it its owner.
QToolBar* BeendenLeiste(QWidget* fenster) {
    auto* leiste = new QToolBar;
    leiste->setMovable(false);
    leiste->setFloatable(false);
    auto* beenden = leiste->addAction(QStringLiteral("Beenden"));
    beenden->setObjectName("acBeenden");
    QObject::connect(beenden, &QAction::triggered, fenster, &QWidget::close);
    return leiste;
}

QToolBar* DatensatzLeiste(ui::Navigator* nav, const LoeschRegeln& regeln, QWidget* parent,
                          bool navigation, std::function<bool()> bearbeiten) {
    auto* tb = new QToolBar(parent);
    tb->setMovable(false);
    tb->setFloatable(false);
    if (navigation)
        for (QAction* a : {nav->first(), nav->prior(), nav->next(), nav->last()})
            tb->addAction(a);
    tb->addAction(nav->insert());
    auto* loeschen = new QAction(QStringLiteral("Löschen"), tb);
    loeschen->setObjectName("acLoeschen");
    // The own delete action borrows its enabled state from nav->remove() but never triggers it.
    // The signal reports later changes only, hence the direct call below for the initial state.
    QObject::connect(nav->remove(), &QAction::changed, loeschen,
                     [nav, loeschen] { loeschen->setEnabled(nav->remove()->isEnabled()); });
    loeschen->setEnabled(nav->remove()->isEnabled());
    QObject::connect(loeschen, &QAction::triggered, tb, [regeln, parent, nav] {
        if (regeln.darf && !regeln.darf())
            return;
        if (!ui::confirm(QString::fromUtf8(kLoeschFrage), ui::Answer::No, parent))
            return;
        // The result is not looked at: danach and updateStates also run after a refused or failed
        // delete.
        Melde(parent, regeln.loesche);
        if (regeln.danach)
            regeln.danach();
        nav->updateStates();
    });
    tb->addAction(loeschen);
    if (bearbeiten) {
        auto* edit = new QAction(QStringLiteral("Bearbeiten"), tb);
        edit->setObjectName("acBearbeiten");
        QObject::connect(nav->edit(), &QAction::changed, edit,
                         [nav, edit] { edit->setEnabled(nav->edit()->isEnabled()); });
        edit->setEnabled(nav->edit()->isEnabled());
        // The Navigator goes into edit mode only after bearbeiten() returned true.
        QObject::connect(edit, &QAction::triggered, tb, [nav, bearbeiten] {
            if (bearbeiten())
                nav->edit()->trigger();
        });
        tb->addAction(edit);
    } else {
        tb->addAction(nav->edit());
    }
    nav->post()->setText(QStringLiteral("Übernehmen"));
    for (QAction* a : {nav->post(), nav->cancel(), nav->refresh()})
        tb->addAction(a);
    return tb;
}

QWidget* HilfeBox(const QString& kurz, const QString& lang, QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral("Hilfe"), parent);
    box->setObjectName("gbHilfe");
    box->setMaximumWidth(260);
    auto* l = new QVBoxLayout(box);
    auto* text = new QLabel(kurz);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    l->addWidget(text, 1);
    auto* umschalten = new QPushButton(QStringLiteral("Kurz-/Langform"));
    l->addWidget(umschalten);
    // The label's own text is the state, so no flag is needed; with kurz equal to lang a click
    // changes nothing.
    QObject::connect(umschalten, &QPushButton::clicked, box,
                     [text, kurz, lang] { text->setText(text->text() == kurz ? lang : kurz); });
    return box;
}

}  // namespace ymo::client::billing
