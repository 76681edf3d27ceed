#include "client/members/TfraSchuetzenausweis.h"

#include <QLabel>

#include "client/members/SchuetzenausweisText.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

namespace {
QLabel* label(QWidget* parent, int x, int y, int w, int h, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setGeometry(x, y, w, h);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}
int feld(const db::Dataset& ds, const char* name) {
    const QString n = QString::fromLatin1(name);
    for (size_t i = 0; i < ds.fields().size(); ++i)
        if (QString::fromStdString(ds.fields()[i].name).compare(n, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
}  // namespace

TfraSchuetzenausweis::TfraSchuetzenausweis(QWidget* owner) : QFrame(owner) {
    setObjectName("fraSchuetzenausweis");
    setFixedSize(325, 200);
    setFrameShape(QFrame::Box);
    // The card's own colours: a pale green ground like the printed card.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xE8, 0xF3, 0xE0));
    // Dark print on the pale card whatever the skin: a dark skin's light text
    // would vanish on it.
    setPalette(p);
    setStyleSheet(QStringLiteral("QLabel { color: #1A1A1A; }"));
    auto* titel = label(this, 10, 6, 200, 20, true);
    titel->setText(QStringLiteral("Schützenausweis"));
    auto* verband = label(this, 10, 24, 305, 16);
    verband->setText(QStringLiteral("DORV"));
    lbNamen_ = label(this, 10, 48, 305, 18, true);
    lbVerein_ = label(this, 10, 68, 305, 18);
    lbPassnummer_ = label(this, 10, 90, 150, 18, true);
    lbGeburtsdatum_ = label(this, 170, 90, 90, 18);
    lbProduktion_ = label(this, 265, 90, 55, 18);
    lbZVE1_ = label(this, 10, 114, 150, 80);
    lbZVE2_ = label(this, 170, 114, 150, 80);
    lbNamen_->setObjectName("lbNamen");
    lbPassnummer_->setObjectName("lbPassnummer");
    lbZVE1_->setObjectName("lbZVE1");
    lbZVE2_->setObjectName("lbZVE2");
}

void TfraSchuetzenausweis::setData(const QString& Namen, const QString& Verein,
                                   const QString& Passnummer,
                                   const std::optional<db::Date>& Geburtsdatum,
                                   const std::optional<db::Date>& Produktionsdatum,
                                   db::Dataset* zve) {
    lbNamen_->setText(Namen);
    lbVerein_->setText(Verein);
    lbPassnummer_->setText(Passnummer);
    lbGeburtsdatum_->setText(Geburtsdatum ? QString::fromStdString(Geburtsdatum->toGerman())
                                          : QString());
    lbProduktion_->setText(
        Produktionsdatum ? QString::fromStdString(ProduktionsMonat(*Produktionsdatum)) : QString());
    setZVE(zve);
}

void TfraSchuetzenausweis::setZVE(db::Dataset* zve) {
    if (!zve) {
        lbZVE1_->clear();
        lbZVE2_->clear();
        return;
    }
    if (!zve->isOpen())
        return;
    std::vector<TZveEintrag> eintraege;
    const int disz = feld(*zve, "DISZIPLINNR"), verein = feld(*zve, "VEREINNR");
    for (const auto& row : zve->rows()) {
        TZveEintrag e;
        if (disz >= 0)
            e.DisziplinNr = row[static_cast<size_t>(disz)].asStringOr("");
        if (verein >= 0)
            e.VereinNr = row[static_cast<size_t>(verein)].asStringOr("");
        eintraege.push_back(std::move(e));
    }
    auto [b1, b2] = ZveBloecke(eintraege);
    lbZVE1_->setText(QString::fromStdString(b1));
    lbZVE2_->setText(QString::fromStdString(b2));
    if (!zve->isEmpty())
        zve->first();
}

}  // namespace ymo::client::members
