/*
 * Asks questions and shows messages for the organisation windows, through the functions given to
 * setDialoge where set and otherwise through message boxes, and builds their fixed toolbar and
 * help box.
 */
#include "client/orgs/OrgForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "platform/ui/MessageBoxes.h"

namespace ymo::client::orgs {

OrgForm::OrgForm(ui::FormStyle style, QWidget* parent) : ui::Form(style, parent) {}

bool OrgForm::frage(const std::string& text) {
    if (frage_)
        return frage_(text);
    return ui::confirm(QString::fromStdString(text), ui::Answer::Yes, this);
}

void OrgForm::meldung(const std::string& text) {
    if (meldung_)
        return meldung_(text);
    ui::showWarning(QString::fromStdString(text), this);
}

QToolBar* FesteLeiste(QBoxLayout* layout) {
    auto* tb = new QToolBar;
    tb->setMovable(false);
    tb->setFloatable(false);
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(tb);
    return tb;
}

QGroupBox* HinweisBox(const QString& kurz, const QString& lang) {
    auto* box = new QGroupBox(QStringLiteral("Hinweis"));
    auto* l = new QVBoxLayout(box);
    auto* text = new QLabel(kurz);
    text->setWordWrap(true);
    auto* form = new QCheckBox(QStringLiteral("Kurz-/Langform"));
    l->addWidget(text);
    l->addWidget(form);
    // The label is the connection's context object, so the connection ends with it and the
    // captured pointer is not used afterwards. Both texts are captured by value because the
    // parameters end with this call.
    QObject::connect(form, &QCheckBox::toggled, text,
                     [text, kurz, lang](bool an) { text->setText(an ? lang : kurz); });
    return box;
}

}  // namespace ymo::client::orgs
