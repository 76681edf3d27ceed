/*
 * Lists the message templates and, when used as a picker, shows a preview built from a record
 * description and the selected template. The list widget supplies the tool bar, to which this
 * window adds its own actions, and reports each change of template. That signal and both setters
 * lead to vorschauZeigen, which rebuilds the memo from scratch, so the user's edits last only
 * until the next of these events. On saving, the window closes with OK and Nachricht returns the
 * memo as it then stands.
 */
#include "client/exchange/TfrNachrichtenVorlagen.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/ui/DisplayFormat.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::exchange {

TfrNachrichtenVorlagen::TfrNachrichtenVorlagen(db::Connection& conn, Services services,
                                               ui::FormStyle style, QWidget* parent)
    : ui::Form(style, parent), services_(std::move(services)) {
    setObjectName("frNachrichtenVorlagen");
    setWindowTitle(QStringLiteral("Nachrichtenvorlagen"));
    auto* l = new QVBoxLayout(this);
    liste_ = new NachrichtenVorlagenListe(conn, services_.askYesNo, this);
    QToolBar* leiste = liste_->leiste();
    auto* beenden = new QAction(QStringLiteral("Beenden"), this);
    beenden->setObjectName("acBeenden");
    connect(beenden, &QAction::triggered, this, &QWidget::close);
    // Puts "Beenden" in front of the list's own actions. On an empty tool bar value(0) gives a
    // null pointer, and insertAction then simply appends.
    leiste->insertAction(leiste->actions().value(0), beenden);
    acSpeichern_ = new QAction(QStringLiteral("Nachricht speichern"), this);
    acSpeichern_->setObjectName("acNachrichtSpeichern");
    connect(acSpeichern_, &QAction::triggered, this, [this] {
        // A result only makes sense to a caller waiting on a modal window, and a template still
        // being edited must be saved or cancelled before its text is used.
        if (!isShownModal() || ui::refuseWhileEditing({&liste_->qrVorlagen()}, this))
            return;
        // An empty message would reach the recipient as a blank note.
        if (meNachricht_->toPlainText().trimmed().isEmpty()) {
            ui::showInformation(QStringLiteral("Die Nachricht ist leer. Bitte eine Vorlage "
                                               "wählen oder einen Text eingeben."),
                                this);
            return;
        }
        closeWithResult(ui::ModalResult::Ok);
    });
    // Only a picker hands a message back.
    acSpeichern_->setEnabled(style == ui::FormStyle::Normal);
    leiste->addAction(acSpeichern_);
    l->addWidget(liste_, 1);

    gbNachricht_ = new QGroupBox(QStringLiteral("Nachricht:"), this);
    gbNachricht_->setObjectName("gbNachricht");
    auto* gl = new QHBoxLayout(gbNachricht_);
    meNachricht_ = new QPlainTextEdit(gbNachricht_);
    meNachricht_->setObjectName("meNachricht");
    gl->addWidget(meNachricht_, 1);
    // Shown for the caller, who decides where the message goes.
    auto* empfaenger = new QGroupBox(QStringLiteral("Nachrichtenempfänger"), gbNachricht_);
    auto* el = new QVBoxLayout(empfaenger);
    cbAbsender_ = new QCheckBox(QStringLiteral("Absender des Pakets"), empfaenger);
    cbAbsender_->setObjectName("cbAbsenderDesPakets");
    cbAbsender_->setChecked(true);
    cbErstverein_ = new QCheckBox(QStringLiteral("Erstverein"), empfaenger);
    cbErstverein_->setObjectName("cbErstverein");
    el->addWidget(cbAbsender_);
    el->addWidget(cbErstverein_);
    el->addStretch();
    gl->addWidget(empfaenger);
    // Hidden until a query or a record text is set, so the plain template list shows no preview.
    gbNachricht_->setVisible(false);
    l->addWidget(gbNachricht_);

    connect(liste_, &NachrichtenVorlagenListe::vorlageGewechselt, this,
            [this] { vorschauZeigen(); });
    // Wide enough for the whole tool bar: "Nachricht speichern" must not fall into
    // the tool bar's overflow menu.
    resize(900, 520);
    // Opened after the signal is connected and the memo exists, because a change of template
    // reported while opening writes to the memo.
    liste_->oeffnen();
}

TfrNachrichtenVorlagen::~TfrNachrichtenVorlagen() = default;

// The lookup answers nullopt when the dataset is closed or lacks the field, which lets
// VorlageFuellen tell an unknown placeholder from a field with an empty value.
std::string VorlageAusZeile(const std::string& vorlage, const db::Dataset& zeile) {
    return VorlageFuellen(vorlage, [&zeile](const std::string& name) -> std::optional<std::string> {
        if (!zeile.isOpen() || !zeile.hasField(name))
            return std::nullopt;
        return ui::displayText(zeile.value(name)).toStdString();
    });
}

// May be called before or after setRecordText: each of them recomputes visibility and preview from
// both values. Passing null detaches the row and hides the group unless a record text is set.
void TfrNachrichtenVorlagen::setQuery(const db::Dataset* query) {
    query_ = query;
    gbNachricht_->setVisible(query_ != nullptr || !recordText_.empty());
    vorschauZeigen();
}

void TfrNachrichtenVorlagen::setRecordText(const std::string& text) {
    recordText_ = text;
    gbNachricht_->setVisible(query_ != nullptr || !recordText_.empty());
    vorschauZeigen();
}

std::string TfrNachrichtenVorlagen::Nachricht() const {
    return AusMemoText(meNachricht_->toPlainText());
}

void TfrNachrichtenVorlagen::vorschauZeigen() {
    // Without a row there is nothing to fill the placeholders from, and a template in editing is
    // not final, so the memo is emptied rather than left with outdated text.
    if (liste_->bearbeitet() || !query_) {
        meNachricht_->clear();
        return;
    }
    // The two line breaks leave one blank line between description and template: "A" and "B"
    // become "A", an empty line, "B". They are added for an empty record text as well, so the memo
    // then begins with blank lines.
    meNachricht_->setPlainText(
        AlsMemoText(recordText_ + "\r\n\r\n" + VorlageAusZeile(liste_->vorlagenText(), *query_)));
}

bool TfrNachrichtenVorlagen::canClose() {
    // A template being edited is saved or cancelled first.
    return !ui::refuseWhileEditing({&liste_->qrVorlagen()}, this);
}

}  // namespace ymo::exchange
