/*
 * Shows the queued messages grouped by recipient and sends the joined text of one or all of them.
 * Moving in the list ends in empfaengerZeigen, which loads the memo and remembers the recipient in
 * shownNr_ and the unedited text in loadedText_; the two together tell whether a change of
 * recipient would lose edits. Setting shownNr_ to -1 means that the memo belongs to nobody, so the
 * next load happens without a question. still_ silences loading while the window moves the list
 * itself. Sending takes the text from the memo, not from the queue, so user edits go out.
 */
#include "client/exchange/TfrNachrichten.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/exchange/NachrichtenVorlagenListe.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::exchange {

// The dataset is built from u_.conn, which works because u_ is declared before qrEmpfaenger_ and
// is therefore already filled. conn must not be null.
TfrNachrichten::TfrNachrichten(NachrichtenUmgebung umgebung, QWidget* parent)
    : ui::Form(ui::FormStyle::Normal, parent), u_(std::move(umgebung)), qrEmpfaenger_(*u_.conn) {
    setObjectName("frNachrichten");
    setWindowTitle(QStringLiteral("Nachrichten"));
    qrEmpfaenger_.setSql(
        "SELECT EMPFAENGERNR, COUNT(*) AS ANZAHL FROM NACHRICHTEN GROUP BY EMPFAENGERNR "
        "ORDER BY EMPFAENGERNR");
    src_ = std::make_unique<ui::DataSource>(qrEmpfaenger_);
    src_->setReadOnly(true);

    auto* l = new QVBoxLayout(this);
    auto* leiste = new QToolBar(this);
    leiste->setMovable(false);
    leiste->setFloatable(false);
    auto aktion = [&](const char* text, const char* name) {
        auto* a = leiste->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        return a;
    };
    acBeenden_ = aktion("Beenden", "acBeenden");
    acAktualisieren_ = aktion("Aktualisieren", "acAktualisieren");
    acSenden_ = aktion("Senden", "acSenden");
    acAlleSenden_ = aktion("Alle senden", "acAlleSenden");
    l->addWidget(leiste);

    auto* mitte = new QHBoxLayout;
    auto* links = new QVBoxLayout;
    links->addWidget(new QLabel(QStringLiteral("Empfänger:"), this));
    grid_ = new ui::Grid("TfrNachrichten.grEmpfaenger", this);
    grid_->setObjectName("grEmpfaenger");
    grid_->setColumns({{"EMPFAENGERNR", "Empfänger", {}, false}, {"ANZAHL", "Anzahl", {}, false}});
    grid_->setFilterRowVisible(false);
    grid_->setDataSource(src_.get());
    grid_->setMaximumWidth(240);
    links->addWidget(grid_, 1);
    // A child of the grid's viewport, so it floats over the empty list outside any layout and
    // needs its own position and size.
    leer_ = new QLabel(QStringLiteral("<keine Nachrichten>"), grid_->view()->viewport());
    leer_->setObjectName("lbKeineNachrichten");
    // With automatic format detection the angle brackets would be taken for an HTML tag and the
    // text would not appear.
    leer_->setTextFormat(Qt::PlainText);
    leer_->move(12, 12);
    leer_->adjustSize();
    mitte->addLayout(links);

    auto* gb = new QGroupBox(QStringLiteral("Nachricht:"), this);
    auto* gl = new QVBoxLayout(gb);
    auto* boxen = new QHBoxLayout;
    cbMV_ = new QCheckBox(QStringLiteral("Mitgliederverwalter"), gb);
    cbMV_->setObjectName("cbMitgliederverwalter");
    cbKassier_ = new QCheckBox(QStringLiteral("Kassier"), gb);
    cbKassier_->setObjectName("cbKassier");
    cbSM_ = new QCheckBox(QStringLiteral("1. Schützenmeister"), gb);
    cbSM_->setObjectName("cbSchuetzenmeister");
    for (QCheckBox* c : {cbMV_, cbKassier_, cbSM_})
        boxen->addWidget(c);
    boxen->addStretch();
    gl->addLayout(boxen);
    meNachricht_ = new QPlainTextEdit(gb);
    meNachricht_->setObjectName("meNachricht");
    gl->addWidget(meNachricht_, 1);
    mitte->addWidget(gb, 1);
    l->addLayout(mitte, 1);

    connect(acBeenden_, &QAction::triggered, this, &QWidget::close);
    connect(acAktualisieren_, &QAction::triggered, this, [this] { aktualisieren(); });
    connect(acSenden_, &QAction::triggered, this, [this] {
        if (qrEmpfaenger_.isOpen() && !qrEmpfaenger_.isEmpty())
            EmpfaengerSenden(AusMemoText(meNachricht_->toPlainText()), true);
    });
    connect(acAlleSenden_, &QAction::triggered, this, [this] {
        // A missing askYesNo callback counts as "Nein", so nothing is sent without consent.
        if (!qrEmpfaenger_.isOpen() || qrEmpfaenger_.isEmpty() ||
            !(u_.askYesNo && u_.askYesNo(kAlleSendenFrage)))
            return;
        shownNr_ = -1;
        bool alleZugestellt = true;
        // On the first recipient already, the memo and the offices stay as they stand.
        if (qrEmpfaenger_.recNo() != 0)
            src_->first();
        while (true) {
            // The &= evaluates the send every time, so a failed recipient does not keep the later
            // ones from being served; a short-circuiting && would. Passing false holds back the
            // re-read, which could shift the rows while the loop walks over them.
            alleZugestellt &= EmpfaengerSenden(AusMemoText(meNachricht_->toPlainText()), false);
            // The next recipient loads its own messages, whatever happened to this one.
            shownNr_ = -1;
            // recNo counts from 0: with three recipients the loop ends after the one at recNo 2.
            // The check for an empty list above ensures that there is a first one.
            if (qrEmpfaenger_.recNo() + 1 >= static_cast<int>(qrEmpfaenger_.recordCount()))
                break;
            src_->next();
        }
        aktualisieren();
        if (!alleZugestellt && u_.message)
            u_.message(kNichtZugestellt);
    });
    connect(src_.get(), &ui::DataSource::currentChanged, this, [this] { empfaengerZeigen(); });
    connect(src_.get(), &ui::DataSource::reset, this, [this] { empfaengerZeigen(); });
    resize(760, 480);
    // Comes last because it fills the memo and the check boxes, which must exist by then.
    aktualisieren();
}

TfrNachrichten::~TfrNachrichten() = default;

void TfrNachrichten::aktualisieren() {
    // Re-reading moves the list; only the row it ends on counts as the user's choice.
    const bool war = still_;
    still_ = true;
    try {
        qrEmpfaenger_.close();
        qrEmpfaenger_.open();
        // The recipient on the screen stays current, so an edited text is not lost.
        if (shownNr_ != -1 && !qrEmpfaenger_.locate({{"EMPFAENGERNR", shownNr_}}))
            shownNr_ = -1;
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
    }
    // Signals raised by the sync only refresh the label and buttons, since still_ is set. The
    // explicit call below then decides once: if the list is back on the shown recipient, the memo
    // is left alone, otherwise that row's messages are loaded.
    src_->sync(true);
    still_ = war;
    empfaengerZeigen();
}

void TfrNachrichten::zustand() {
    const bool leer = !qrEmpfaenger_.isOpen() || qrEmpfaenger_.isEmpty();
    leer_->setVisible(leer);
    acSenden_->setEnabled(!leer);
    acAlleSenden_->setEnabled(!leer);
}

// Runs on every move or reset of the list. The state of the buttons is refreshed even when loading
// is suppressed or the list is empty.
void TfrNachrichten::empfaengerZeigen() {
    zustand();
    if (still_ || !qrEmpfaenger_.isOpen() || qrEmpfaenger_.isEmpty())
        return;
    const int nr = static_cast<int>(qrEmpfaenger_.value("EMPFAENGERNR").asInt64Or(-1));
    if (nr == shownNr_)
        return;
    // Asks only when the memo differs from what was loaded. On "Nein", or without a callback, the
    // list returns to the shown recipient so that list and memo keep matching.
    if (shownNr_ != -1 && meNachricht_->toPlainText() != loadedText_ &&
        !(u_.askYesNo && u_.askYesNo(kEmpfaengerWechselnFrage))) {
        still_ = true;
        src_->locate({{"EMPFAENGERNR", shownNr_}});
        // Resetting to false is right because a set still_ has already left the method above.
        still_ = false;
        return;
    }
    QString text;
    try {
        text = AlsMemoText(NachrichtenText(*u_.conn, nr));
    } catch (const std::exception& e) {
        ui::showError(QString::fromUtf8(e.what()), this);
        return;
    }
    // Each newly loaded recipient starts with the Mitgliederverwalter alone, so offices ticked for
    // one recipient do not carry over to the next, not even during "Alle senden".
    cbMV_->setChecked(true);
    cbKassier_->setChecked(false);
    cbSM_->setChecked(false);
    meNachricht_->setPlainText(text);
    // Read back from the memo instead of keeping text, because the editor may normalise line
    // breaks and an untouched memo would then count as edited.
    loadedText_ = meNachricht_->toPlainText();
    shownNr_ = nr;
}

std::vector<int> TfrNachrichten::aemter() const {
    std::vector<int> a;
    if (cbMV_->isChecked())
        a.push_back(kAmtMitgliederverwalter);
    if (cbKassier_->isChecked())
        a.push_back(kAmtKassier);
    if (cbSM_->isChecked())
        a.push_back(kAmtSchuetzenmeister);
    return a;
}

bool TfrNachrichten::EmpfaengerSenden(const std::string& text, bool einzeln) {
    const int nr = static_cast<int>(qrEmpfaenger_.value("EMPFAENGERNR").asInt64Or(-1));
    bool zugestellt = false;
    try {
        auto comm = u_.makeComm();
        // The namespace must be spelled out: inside the class the plain name finds this member
        // function and hides the free one.
        zugestellt = ymo::exchange::EmpfaengerSenden(*comm, *u_.conn, u_.lizenz, nr, text, aemter(),
                                                     einzeln);
    } catch (const std::exception& e) {
        // The error is on screen already, so a single send returns without the further "not
        // delivered" message. The false still counts in the summary of "Alle senden".
        ui::showError(QString::fromUtf8(e.what()), this);
        return false;
    }
    // Emptying the memo and loadedText_ together keeps the following reload from taking the sent
    // text for an unsaved edit. After a failed delivery all three stay, and the user's text with
    // them.
    if (zugestellt) {
        shownNr_ = -1;
        loadedText_.clear();
        meNachricht_->clear();
    }
    if (einzeln) {
        aktualisieren();
        if (!zugestellt && u_.message)
            u_.message(kNichtZugestellt);
    }
    return zugestellt;
}

}  // namespace ymo::exchange
