/*
 * Shows the federation's officials with the photo of the current one, and offers the federation's
 * own installation actions to replace or delete that photo. The embedded page holds the list and
 * signals a change of row; bildZeigen then reads that person's photo from the database. Storing
 * and deleting go through BildSpeichern and BildLoeschen, and after a success the page is read
 * again. The list's current person is the key for all three photo methods.
 */
#include "client/orgs/TfrDORVFunktionaere.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/core/Tdm1.h"
#include "client/orgs/FunktionaerSeite.h"
#include "client/orgs/Funktionaere.h"

namespace ymo::client::orgs {

namespace {
constexpr const char* kBildLoeschenFrage = "Bild für ausgewählten Funktionär löschen ?";
constexpr const char* kDateiUnlesbar = "Die Datei kann nicht gelesen werden.";

// The photo is recognised by its content, whatever the file is called.
bool lesbaresBild(const std::string& bytes) {
    QImage img;
    return img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()));
}
}  // namespace

TfrDORVFunktionaere::TfrDORVFunktionaere(Tdm1& dm, QWidget* aOwner)
    : OrgForm(ui::FormStyle::MdiChild, aOwner), dm_(dm) {
    setWindowTitle(QStringLiteral("DORV Funktionäre"));
    // One flag decides both whether the photo actions are visible and what the page is told, so
    // the two cannot disagree.
    const bool dorv = dm.LizenzTyp() == ltDORV;
    auto* l = new QVBoxLayout(this);
    auto* tb = FesteLeiste(l);
    auto* beenden = tb->addAction(QStringLiteral("Beenden"));
    connect(beenden, &QAction::triggered, this, [this] { close(); });
    acBildEinfuegen_ = tb->addAction(QStringLiteral("Bild einfügen"));
    acBildLoeschen_ = tb->addAction(QStringLiteral("Bild löschen"));
    acBildEinfuegen_->setVisible(dorv);
    acBildLoeschen_->setVisible(dorv);
    connect(acBildEinfuegen_, &QAction::triggered, this, [this] { bildEinfuegen(); });
    connect(acBildLoeschen_, &QAction::triggered, this, [this] { bildLoeschen(); });
    FunktionaerSeite::Optionen opt;
    opt.ersetzen = "Bearbeiten";
    seite_ = new FunktionaerSeite(dm, *this, ltDORV, 0, dorv, opt);
    l->addWidget(seite_, 1);
    auto* box = new QGroupBox(QStringLiteral("Bild"));
    auto* bl = new QVBoxLayout(box);
    bild_ = new QLabel;
    bild_->setMinimumSize(160, 200);
    bild_->setAlignment(Qt::AlignCenter);
    bl->addWidget(bild_);
    l->addWidget(box);
    connect(seite_, &FunktionaerSeite::zeileGewechselt, this, [this] { bildZeigen(); });
    resize(1000, 700);
}

// The page is filled on each show, not in the constructor, so a window shown again reads fresh
// rows.
void TfrDORVFunktionaere::showEvent(QShowEvent* e) {
    OrgForm::showEvent(e);
    seite_->lesen();
}

void TfrDORVFunktionaere::bildZeigen() {
    // Cleared first, so that no person, no photo or undecodable content leaves an empty frame and
    // not the previous person's picture.
    bild_->clear();
    std::int64_t p = seite_->liste().aktuellePerson();
    if (p <= 0)
        return;
    melde([&] {
        db::Value b =
            dm_.FDConnection1().scalar("SELECT BILD FROM PERSONEN WHERE PERSONID = :P", {{"P", p}});
        if (b.isNull())
            return;
        // The column may arrive as bytes or as text; either way the raw content goes to the
        // decoder.
        const std::string& bytes = b.isBytes() ? b.bytes().data : b.text();
        QImage img;
        // Scaled to fit the 160 by 200 frame without distortion: an 800 by 500 photo becomes 160
        // by 100.
        if (img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                             static_cast<int>(bytes.size())))
            bild_->setPixmap(QPixmap::fromImage(img).scaled(
                bild_->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}

void TfrDORVFunktionaere::bildEinfuegen() {
    std::int64_t p = seite_->liste().aktuellePerson();
    if (p <= 0)
        return;
    QString datei =
        dateiWahl_ ? dateiWahl_()
                   : QFileDialog::getOpenFileName(this, QStringLiteral("Bild einfügen"), QString(),
                                                  QStringLiteral("Bilder (*.jpg *.jpeg *.png)"));
    if (datei.isEmpty())
        return;
    QFile f(datei);
    if (!f.open(QIODevice::ReadOnly)) {
        meldung(kDateiUnlesbar);
        return;
    }
    QByteArray inhalt = f.readAll();
    std::string bytes(inhalt.constData(), static_cast<size_t>(inhalt.size()));
    // The decoder check goes along as a function. The page is read again only if melde reports
    // success.
    if (melde([&] { BildSpeichern(dm_, p, bytes, lesbaresBild); }))
        seite_->lesen();
}

void TfrDORVFunktionaere::bildLoeschen() {
    std::int64_t p = seite_->liste().aktuellePerson();
    // The question comes only when a person is current; a no leaves the photo.
    if (p <= 0 || !frage(kBildLoeschenFrage))
        return;
    if (melde([&] { BildLoeschen(dm_, p); }))
        seite_->lesen();
}

}  // namespace ymo::client::orgs
