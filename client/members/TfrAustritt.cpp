#include "client/members/TfrAustritt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/ui/MessageBoxes.h"

namespace ymo::client::members {

namespace {
// Empty text: no date; otherwise dd.MM.yyyy or an error naming the field.
std::optional<db::Date> datum(const QLineEdit* e, const char* feld) {
    const std::string t = e->text().trimmed().toStdString();
    if (t.empty())
        return std::nullopt;
    try {
        return db::Date::parseGerman(t);
    } catch (const std::exception&) {
        throw std::invalid_argument(std::string("Ungültiges Datum bei \"") + feld + "\": " + t +
                                    " (erwartet TT.MM.JJJJ)");
    }
}
}  // namespace

TfrAustritt::TfrAustritt(db::Connection& c, const db::Date& heute, QWidget* owner)
    : QDialog(owner), c_(c), heute_(heute) {
    setObjectName("frAustritt");
    setWindowTitle(QStringLiteral("Austritt"));
    frage_ = [this](const std::string& q) {
        return ui::confirm(QString::fromStdString(q), ui::Answer::No, this);
    };
    auto* l = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    f->addRow(QStringLiteral("Austrittsdatum:"), edAustritt_ = new QLineEdit);
    f->addRow(QStringLiteral("Verstorben Am:"), edVerstorben_ = new QLineEdit);
    f->addRow(QStringLiteral("Austrittsgrund:"), meGrund_ = new QPlainTextEdit);
    edAustritt_->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    edVerstorben_->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    edAustritt_->setText(QString::fromStdString(heute.toGerman()));
    l->addLayout(f);
    auto* k = new QHBoxLayout;
    k->addStretch();
    btnUebernehmen_ = new QPushButton(QStringLiteral("Übernehmen"));
    auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    k->addWidget(btnUebernehmen_);
    k->addWidget(abbrechen);
    l->addLayout(k);
    connect(btnUebernehmen_, &QPushButton::clicked, this, &TfrAustritt::uebernehmen);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrAustritt::uebernehmen() {
    TAustrittsEingabe e;
    try {
        e.Austritt = datum(edAustritt_, "Austrittsdatum");
        e.Verstorben = datum(edVerstorben_, "Verstorben Am");
    } catch (const std::exception& ex) {
        ui::showWarning(QString::fromUtf8(ex.what()), this);
        return;
    }
    e.Grund = meGrund_->toPlainText().toStdString();
    const TAustrittsErgebnis r = PruefeAustritt(c_, fMitgliedschaftID, e, heute_, frage_);
    if (r.Ergebnis == TAustrittsPruefung::NichtBestaetigt)
        return;
    if (r.Ergebnis == TAustrittsPruefung::Abgelehnt) {
        ui::showWarning(QString::fromStdString(r.Meldung), this);
        return;
    }
    eingabe_ = std::move(e);
    accept();
}

}  // namespace ymo::client::members
