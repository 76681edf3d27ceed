#include "client/core/TfrMain.h"

#include <QPointer>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "client/core/QtUiServices.h"
#include "client/core/Tdm1.h"
#include "client/core/VitExecFile.h"
#include "client/core/VitLibXE.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client {

TfrMain* frMain = nullptr;

namespace {

using A = MainAction;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// ---- icons ---------------------------------------------------------------------------------

struct Art {
    const char* glyph;
    QRgb color;
};

constexpr QRgb kRed = 0xc0392b, kBlue = 0x2e6bb0, kTeal = 0x1f8a86, kGreen = 0x3c8d3c,
               kOrange = 0xd9822b, kPurple = 0x7b4ea3, kSlate = 0x56606b, kGold = 0xb8912f;

Art artOf(MainAction a) {
    switch (a) {
        case A::acBeenden:
            return {"✕", kRed};
        case A::acMitglieder:
            return {"☺", kBlue};
        case A::acVereine:
            return {"⌂", kBlue};
        case A::acGaue:
            return {"G", kBlue};
        case A::acBezirke:
            return {"B", kBlue};
        case A::acDORVFunktionaere:
            return {"★", kBlue};
        case A::acPassProduktion:
            return {"▤", kTeal};
        case A::acPassVerwaltung:
            return {"☰", kTeal};
        case A::acToDoListe:
            return {"☑", kGreen};
        case A::acTransferDownload:
            return {"↓", kOrange};
        case A::acImportPool:
            return {"⛁", kOrange};
        case A::acTransferUpload:
            return {"↑", kOrange};
        case A::acNachrichtenVorlagen:
            return {"✉", kOrange};
        case A::acMitgliedsTypen:
            return {"☷", kPurple};
        case A::acStammdatenVerein:
        case A::acStammdatenGau:
        case A::acStammdatenBezirk:
            return {"⌂", kPurple};
        case A::acDORVBeitraege:
            return {"€", kPurple};
        case A::acStammdatenFunktionaere:
            return {"★", kPurple};
        case A::acFamilienVerwalten:
            return {"♥", kPurple};
        case A::acZusatzfelder:
            return {"✚", kPurple};
        case A::acJahresmeldung:
            return {"✉", kGold};
        case A::acGauNachmeldung:
        case A::acDORVMitgliederAbrechnung:
        case A::acPassAbrechnung:
        case A::acAbrechnungsErfassung:
            return {"€", kGold};
        case A::acBeitragsKorrektur:
            return {"✎", kGold};
        case A::acStammdatenAbrechnungen:
            return {"☰", kGold};
        case A::acMwStSaetze:
            return {"%", kGold};
        case A::acArtikel:
            return {"▦", kGold};
        case A::acBelege:
        case A::acLieferschein:
            return {"❐", kGreen};
        case A::acRechnungBtn:
        case A::acRechnung:
        case A::acRechnungMitgl:
        case A::acRechnungPass:
        case A::acRechnungSport:
        case A::acRechnungDORVMitgl:
            return {"€", kGreen};
        case A::acGutschrift:
            return {"↺", kGreen};
        case A::acAuswertungen:
            return {"∑", kTeal};
        case A::acImportDORVwin:
        case A::acImportDORVWinVereinDemo:
        case A::acImportBankdatenCsv:
            return {"⇩", kOrange};
        case A::acProtokolle:
            return {"☰", kSlate};
        case A::acArchiv:
            return {"▣", kSlate};
        case A::acTeamViewerQS:
            return {"☎", kSlate};
        case A::acDruckerEinrichten:
            return {"▤", kSlate};
        case A::acEinstellungen:
            return {"⚙", kSlate};
    }
    return {"?", kSlate};
}

// A coloured tile with a white sign; a counter's badge in the upper right corner.
QIcon tileIcon(const QString& glyph, QColor color, int badgeSlot = -1) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, color.lighter(130));
        g.setColorAt(1, color.darker(115));
        QPainterPath path;
        path.addRoundedRect(r, size / 5.0, size / 5.0);
        p.fillPath(path, g);
        p.setPen(QPen(color.darker(150), 1));
        p.drawPath(path);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(int(size * 0.62));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, glyph);
        if (badgeSlot >= 0 && size >= 32) {
            QString text = qs(BadgeText(badgeSlot));
            QFont bf(QStringLiteral("DejaVu Sans"));
            bf.setPixelSize(11);
            bf.setBold(true);
            QFontMetrics fm(bf);
            qreal w = std::max<qreal>(16, fm.horizontalAdvance(text) + 6);
            QRectF b(size - w, 0, w, 16);
            p.setBrush(badgeSlot == 0 ? QColor(0x80, 0x80, 0x80) : QColor(0xd0, 0x21, 0x21));
            p.setPen(QPen(Qt::white, 1.5));
            p.drawRoundedRect(b, 8, 8);
            p.setFont(bf);
            p.drawText(b, Qt::AlignCenter, text);
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon iconOf(MainAction a, int badgeSlot = -1) {
    Art art = artOf(a);
    return tileIcon(QString::fromUtf8(art.glyph), QColor::fromRgb(art.color), badgeSlot);
}

// Long captions are shown in two lines under the icon, short ones with an empty
// second line, so that every button of the ribbon has the same height. The caption
// itself stays as it is.
QString twoLines(const QString& caption) {
    if (caption.size() <= 14)
        return caption + '\n';
    int mid = caption.size() / 2, best = -1;
    for (int i = 0; i < caption.size(); ++i)
        if (caption[i] == ' ' && (best < 0 || std::abs(i - mid) < std::abs(best - mid)))
            best = i;
    if (best < 0)
        return caption + '\n';
    return caption.left(best) + '\n' + caption.mid(best + 1);
}

// ---- skins -----------------------------------------------------------------------------------

struct Skin {
    const char* name;
    QRgb window, base, alternate, text, button, highlight;
};

const std::vector<Skin>& skins() {
    static const std::vector<Skin> all = {
        {"Black", 0x3b3f45, 0x2b2e33, 0x34383e, 0xeceff1, 0x454a51, 0x4a7fc1},
        {"Blue", 0xdbe6f4, 0xffffff, 0xeef3fa, 0x15283c, 0xe6eef8, 0x3d6fb4},
        {"Silver", 0xe9eaec, 0xffffff, 0xf4f5f6, 0x202428, 0xf0f1f2, 0x5b7aa3},
        {"Caramel", 0xefe3cf, 0xfffaf2, 0xf7efe2, 0x3b2a17, 0xf4e9d8, 0xa86b2d},
    };
    return all;
}

// The style the program started with: the platform's own look ("Windows").
QString& nativeStyleName() {
    static QString name = QApplication::style() ? QApplication::style()->name() : QString();
    return name;
}

void applySkin(const std::string& name) {
    QString native = nativeStyleName();
    for (const Skin& s : skins()) {
        if (name != s.name)
            continue;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette p;
        p.setColor(QPalette::Window, QColor::fromRgb(s.window));
        p.setColor(QPalette::WindowText, QColor::fromRgb(s.text));
        p.setColor(QPalette::Base, QColor::fromRgb(s.base));
        p.setColor(QPalette::AlternateBase, QColor::fromRgb(s.alternate));
        p.setColor(QPalette::Text, QColor::fromRgb(s.text));
        p.setColor(QPalette::Button, QColor::fromRgb(s.button));
        p.setColor(QPalette::ButtonText, QColor::fromRgb(s.text));
        p.setColor(QPalette::ToolTipBase, QColor::fromRgb(s.base));
        p.setColor(QPalette::ToolTipText, QColor::fromRgb(s.text));
        p.setColor(QPalette::Highlight, QColor::fromRgb(s.highlight));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgb(s.text).darker(160));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgb(s.text).darker(160));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(s.text).darker(160));
        QApplication::setPalette(p);
        return;
    }
    // The platform's style: the empty name and names of skins this program does not
    // have (a settings file brought from another installation).
    if (QStyle* style = QStyleFactory::create(native)) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
}

// ---- the alert about due to-do entries -----------------------------------------------------

class AlertWindow : public QFrame {
  public:
    explicit AlertWindow(QWidget* owner) : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("ToDoAlert"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFrameShape(QFrame::Box);
        setMinimumSize(300, 150);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        image_ = new QLabel(this);
        layout->addWidget(image_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        caption_ = new QLabel(this);
        caption_->setObjectName(QStringLiteral("AlertCaption"));
        QFont f = caption_->font();
        f.setBold(true);
        caption_->setFont(f);
        text_ = new QLabel(this);
        text_->setObjectName(QStringLiteral("AlertText"));
        text_->setWordWrap(true);
        texts->addWidget(caption_);
        texts->addWidget(text_, 1);
        layout->addLayout(texts, 1);
        hideTimer_.setSingleShot(true);
        hideTimer_.setInterval(10000);
        QObject::connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    }

    std::function<void()> onClick;

    void popUp(const QString& caption, const QString& text, const QIcon& icon) {
        caption_->setText(caption);
        text_->setText(text);
        image_->setPixmap(icon.pixmap(32, 32));
        resize(minimumSize());
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            move(area.right() - width() - 8, area.bottom() - height() - 8);
        }
        show();
        hideTimer_.start();
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            hide();
            if (onClick)
                onClick();
        }
    }

  private:
    QLabel* image_;
    QLabel* caption_;
    QLabel* text_;
    QTimer hideTimer_;
};

// ---- ribbon layout -----------------------------------------------------------------------------

struct GroupDef {
    const char* tab;
    const char* group;
    std::vector<MainAction> actions;
};

const std::vector<GroupDef>& ribbonLayout() {
    static const std::vector<GroupDef> layout = {
        {"Programm",
         "Verwalten",
         {A::acBeenden, A::acMitglieder, A::acVereine, A::acGaue, A::acBezirke,
          A::acDORVFunktionaere, A::acPassProduktion, A::acPassVerwaltung}},
        {"Programm", "Liste", {A::acToDoListe}},
        {"Programm",
         "Transfer",
         {A::acTransferDownload, A::acImportPool, A::acTransferUpload, A::acNachrichtenVorlagen}},
        {"Stammdaten",
         "Stammdaten",
         {A::acBeenden, A::acMitgliedsTypen, A::acStammdatenVerein, A::acStammdatenGau,
          A::acStammdatenBezirk, A::acDORVBeitraege, A::acStammdatenFunktionaere,
          A::acFamilienVerwalten, A::acZusatzfelder}},
        {"Abrechnung",
         "Haupt- / Nachmeldung",
         {A::acBeenden, A::acJahresmeldung, A::acGauNachmeldung, A::acDORVMitgliederAbrechnung,
          A::acBeitragsKorrektur, A::acPassAbrechnung}},
        {"Abrechnung",
         "Vereinsabrechnung",
         {A::acStammdatenAbrechnungen, A::acAbrechnungsErfassung}},
        {"Abrechnung", "Artikel", {A::acMwStSaetze, A::acArtikel}},
        {"Abrechnung",
         "Belege",
         {A::acBelege, A::acLieferschein, A::acRechnungBtn, A::acGutschrift}},
        {"Listen & Auswertungen", "Auswertungen", {A::acBeenden, A::acAuswertungen}},
        {"Import / Export",
         "Import",
         {A::acBeenden, A::acImportDORVwin, A::acImportDORVWinVereinDemo, A::acImportBankdatenCsv}},
        {"Werkzeuge", "Werkzeuge", {A::acBeenden, A::acProtokolle, A::acArchiv, A::acTeamViewerQS}},
        {"Einstellungen", "Drucker", {A::acBeenden, A::acDruckerEinrichten}},
        {"Einstellungen", "Aussehen", {}},
        {"Einstellungen", "Einstellungen", {A::acEinstellungen}},
    };
    return layout;
}

constexpr const char* kFormSection = "frMain";

}  // namespace

// ---- construction ----------------------------------------------------------------------------

TfrMain::TfrMain(Tdm1& dm, QWidget* parent) : TfrMain(dm, Services{}, parent) {}

TfrMain::TfrMain(Tdm1& dm, Services services, QWidget* parent)
    : QMainWindow(parent), dm_(dm), services_(std::move(services)) {
    setObjectName(QStringLiteral("frMain"));
    nativeStyleName();  // remember the platform's style before a skin replaces it
    mdiArea_ = new ui::MdiArea(this);
    setCentralWidget(mdiArea_);
    factory_ = new ui::WindowFactory(mdiArea_, this);
    factory_->setCtrlState([] { return IsCtrlKeyDown(); });
    buildActions();
    buildRibbon();
    setWindowTitle(QStringLiteral("YMO"));

    // What the ribbon depends on and start-up has read already; the invoice settings
    // come from the database when the window is shown.
    if (databaseUsable()) {
        state_.level = dm_.LizenzTyp();
        state_.lizenzId = dm_.LizenzID();
        state_.abrechnungsMethode = dm_.AbrechnungsMethode();
        state_.abrechnungsMethodeGilt = false;
        state_.anonymisiert = dm_.AnonymisierteDB();
    }
    applyVisibility();
    restoreFormState();
    frMain = this;
    dm_.onToDoGeaendert([self = QPointer<TfrMain>(this)] {
        if (!self)
            return;
        try {
            self->UpdateToDoCount(false);
        } catch (const std::exception&) {
            // The badge is refreshed at the next start or transfer as well.
        }
    });
}

TfrMain::~TfrMain() {
    if (frMain == this)
        frMain = nullptr;
    if (alert_)
        delete alert_.data();
}

bool TfrMain::databaseUsable() const {
    return dm_.ConnectionParamsRead() && !dm_.App().Terminated();
}

void TfrMain::buildActions() {
    for (const MainActionInfo& info : MainActions()) {
        auto* act = new QAction(qs(info.caption), this);
        act->setObjectName(QString::fromLatin1(info.name));
        act->setIconText(twoLines(qs(info.caption)));
        act->setIcon(iconOf(info.id));
        MainAction id = info.id;
        connect(act, &QAction::triggered, this, [this, id] { execute(id); });
        actions_[id] = act;
    }
    actions_[A::acToDoListe]->setIcon(iconOf(A::acToDoListe, 0));
    actions_[A::acImportPool]->setIcon(iconOf(A::acImportPool, 0));
}

void TfrMain::buildRibbon() {
    ribbon_ = new ui::Ribbon(this);
    ribbon_->setObjectName(QStringLiteral("Ribbon"));
    setMenuWidget(ribbon_);

    std::map<std::string, ui::RibbonTab*> tabs;
    for (const GroupDef& def : ribbonLayout()) {
        ui::RibbonTab*& tab = tabs[def.tab];
        if (!tab)
            tab = ribbon_->addRibbonTab(QString::fromUtf8(def.tab).replace('&', "&&"));
        ui::RibbonGroup* group = tab->addGroup(QString::fromUtf8(def.group));
        for (MainAction a : def.actions)
            group->addAction(actions_[a], ui::ButtonSize::Large);

        if (std::string(def.group) == "Transfer") {
            // The identity of the installation beside the transfer actions.
            ui::RibbonGroup* id = tab->addGroup(QString());
            auto* box = new QWidget;
            auto* lines = new QVBoxLayout(box);
            lines->setContentsMargins(8, 4, 8, 4);
            identityLabel_ = new QLabel(box);
            identityLabel_->setObjectName(QStringLiteral("lbLizenzLang"));
            QFont f = identityLabel_->font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 1.2);
            identityLabel_->setFont(f);
            versionLabel_ = new QLabel(box);
            versionLabel_->setObjectName(QStringLiteral("lbVersion"));
            lines->addStretch(1);
            lines->addWidget(identityLabel_);
            lines->addWidget(versionLabel_);
            lines->addStretch(1);
            id->addWidget(box);
        }
        if (std::string(def.group) == "Aussehen") {
            auto* gallery = new QToolButton;
            gallery->setObjectName(QStringLiteral("btSkinGalerie"));
            gallery->setText(twoLines(QStringLiteral("auswählen")));
            gallery->setIcon(tileIcon(QStringLiteral("◐"), QColor::fromRgb(kSlate)));
            gallery->setIconSize(QSize(32, 32));
            gallery->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            gallery->setAutoRaise(true);
            gallery->setPopupMode(QToolButton::InstantPopup);
            skinMenu_ = new QMenu(gallery);
            skinGroup_ = new QActionGroup(this);
            skinGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            for (const std::string& name : SkinNames()) {
                QAction* s = skinMenu_->addAction(qs(name));
                s->setCheckable(true);
                skinGroup_->addAction(s);
                connect(s, &QAction::triggered, this, [this, name] { chooseSkin(name); });
            }
            gallery->setMenu(skinMenu_);
            group->addWidget(gallery);
            acWindows_ = new QAction(QStringLiteral("Windows"), this);
            acWindows_->setObjectName(QStringLiteral("acSkinWindows"));
            acWindows_->setIconText(twoLines(acWindows_->text()));
            acWindows_->setIcon(tileIcon(QStringLiteral("▦"), QColor::fromRgb(kSlate)));
            connect(acWindows_, &QAction::triggered, this, [this] { chooseWindowsStyle(); });
            group->addAction(acWindows_, ui::ButtonSize::Large);
        }
    }

    belegeMenu_ = new QMenu(this);
    belegeMenu_->setObjectName(QStringLiteral("pmRechnung"));
    for (MainAction a : {A::acRechnung, A::acRechnungMitgl, A::acRechnungPass, A::acRechnungSport,
                         A::acRechnungDORVMitgl})
        belegeMenu_->addAction(actions_[a]);
}

QAction* TfrMain::action(MainAction a) const {
    auto it = actions_.find(a);
    return it == actions_.end() ? nullptr : it->second;
}

// ---- showing
// -------------------------------------------------------------------------------------

void TfrMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    try {
        FormShow();
    } catch (const std::exception& e) {
        notify(e.what());
    }
}

void TfrMain::FormShow() {
    // A cancelled start-up shows the window disabled until the loop ends; the
    // database is not touched (it may not even have its parameters).
    if (!databaseUsable()) {
        setEnabled(false);
        return;
    }
    state_.level = dm_.LizenzTyp();
    state_.lizenzId = dm_.LizenzID();
    state_.abrechnungsMethode = dm_.AbrechnungsMethode();
    state_.abrechnungsMethodeGilt = false;
    state_.anonymisiert = dm_.AnonymisierteDB();

    mdiArea_->setFrameCaption(qs(MainCaption(state_.level, state_.anonymisiert)));
    ribbon_->setTabText(0, qs(FirstTabCaption(state_.level)));
    identityLabel_->setText(qs(dm_.LizenzLang()));
    versionLabel_->setText(QStringLiteral("Version: ") + qs(GetExeVersion()));
    ribbon_->setCurrentIndex(0);
    applySkin(dm_.Skin());
    markSkin(dm_.Skin());

    UpdateToDoCount(true);
    UpdateImportpoolPaketeCount();
    updateBelegeDropDown();  // reads the invoice settings, then shows by the rules
}

void TfrMain::applyVisibility() {
    for (auto& [id, act] : actions_) {
        act->setVisible(IsVisible(id, state_));
        act->setEnabled(IsEnabled(id, state_));
    }
    if (ui::RibbonGroup* g =
            ribbon_->group(QStringLiteral("Abrechnung"), QStringLiteral("Vereinsabrechnung")))
        g->setGroupVisible(VereinsabrechnungGroupVisible(state_.level));
}

void TfrMain::updateAbrechnungsMethode() {
    state_.abrechnungsMethode = dm_.AbrechnungsMethode();
    state_.abrechnungsMethodeGilt = true;
    actions_[A::acAbrechnungsErfassung]->setVisible(IsVisible(A::acAbrechnungsErfassung, state_));
}

void TfrMain::updateBelegeDropDown() {
    if (!databaseUsable())
        return;
    db::Dataset& q = dm_.qrEinstellungen();
    auto setting = [&q](const char* column) {
        return q.isEmpty() ? -1 : static_cast<int>(q.value(column).asInt64Or(-1));
    };
    state_.rechnungsNrMitgl = setting("RECHNUNGSNRMITGL");
    state_.rechnungsNrPass = setting("RECHNUNGSNRPASS");
    state_.rechnungsNrSport = setting("RECHNUNGSNRSPORT");
    fBelegeRibbonDropdown = BelegeDropDown(state_);
    applyVisibility();
    if (QToolButton* button = ribbon_->buttonFor(actions_[A::acRechnungBtn])) {
        if (fBelegeRibbonDropdown) {
            button->setMenu(belegeMenu_);
            button->setPopupMode(QToolButton::InstantPopup);
        } else {
            button->setMenu(nullptr);
            button->setPopupMode(QToolButton::DelayedPopup);
        }
    }
}

// ---- counters
// ------------------------------------------------------------------------------------

db::Date TfrMain::today() const {
    if (services_.today)
        return services_.today();
    QDate d = QDate::currentDate();
    return db::Date{d.year(), d.month(), d.day()};
}

void TfrMain::UpdateToDoCount(bool showAlert) {
    if (!databaseUsable())
        return;
    db::Value n = dm_.FDConnection1().scalar(
        "SELECT COUNT(*) FROM TODO WHERE WIEDERVORLAGEAM IS NULL OR WIEDERVORLAGEAM <= :HEUTE",
        {{"HEUTE", today()}});
    toDoCount_ = static_cast<int>(n.asInt64Or(0));
    QIcon icon = iconOf(A::acToDoListe, BadgeSlot(toDoCount_));
    actions_[A::acToDoListe]->setIcon(icon);
    if (toDoCount_ > 0 && showAlert) {
        auto* alert = static_cast<AlertWindow*>(alert_.data());
        if (!alert) {
            alert = new AlertWindow(this);
            alert->onClick = [this] { execute(A::acToDoListe); };
            alert_ = alert;
        }
        alert->popUp(QString::fromUtf8(kToDoAlertCaption), qs(ToDoAlertText(toDoCount_)), icon);
    }
}

void TfrMain::UpdateImportpoolPaketeCount() {
    if (!databaseUsable())
        return;
    db::Value n = dm_.FDConnection1().scalar("SELECT COUNT(*) FROM POOLPAKETE");
    importpoolCount_ = static_cast<int>(n.asInt64Or(0));
    actions_[A::acImportPool]->setIcon(iconOf(A::acImportPool, BadgeSlot(importpoolCount_)));
}

// ---- actions
// ---------------------------------------------------------------------------------------

void TfrMain::setOpener(MainAction a, Opener open) {
    openers_[a] = std::move(open);
}

bool TfrMain::hasOpener(MainAction a) const {
    auto it = openers_.find(a);
    return it != openers_.end() && it->second;
}

std::vector<MainAction> TfrMain::waitingActions() const {
    std::vector<MainAction> out;
    for (const MainActionInfo& info : MainActions()) {
        switch (info.id) {
            // Handled by the main window itself.
            case A::acBeenden:
            case A::acRechnungBtn:
            case A::acProtokolle:
            case A::acArchiv:
            case A::acTeamViewerQS:
                continue;
            default:
                if (!hasOpener(info.id))
                    out.push_back(info.id);
        }
    }
    return out;
}

bool TfrMain::execute(MainAction a) {
    // Refused whatever triggered it (button, shortcut, another window): an action
    // works only where the ribbon offers it.
    if (!databaseUsable() && a != A::acBeenden)
        return false;
    if (!MayRun(a, state_))
        return false;
    try {
        switch (a) {
            case A::acBeenden:
                beenden();
                return true;
            case A::acRechnungBtn:
                rechnungBtn();
                return true;
            case A::acProtokolle:
            case A::acArchiv: {
                std::filesystem::path dir = exeDir() / "Archiv";
                if (a == A::acProtokolle)
                    dir = dir / "Import" / "Protokolle";
                // A new installation has no archive yet: an empty folder is shown.
                std::filesystem::create_directories(dir);
                if (services_.openFolder)
                    services_.openFolder(dir);
                else
                    ZeigeOrdner(dir, [](const std::string& text) { BeepMessage(text); });
                return true;
            }
            case A::acTeamViewerQS: {
                std::filesystem::path program = exeDir() / "TeamViewerQS_de";
                try {
                    if (services_.startProgram) {
                        services_.startProgram(program, exeDir());
                    } else {
                        TVitExecFile exec;
                        exec.SetFileName(program.filename().string());
                        exec.SetFilePath(exeDir().string());
                        exec.SetWait(false);
                        exec.Execute();
                    }
                } catch (const std::exception&) {
                    // Remote support is offered, not promised: no message when it fails.
                }
                return true;
            }
            default:
                break;
        }
        auto it = openers_.find(a);
        if (it == openers_.end() || !it->second) {
            notify(NotYetAvailableText(a));
            return false;
        }
        it->second();
        if (a == A::acEinstellungen)
            updateBelegeDropDown();  // the invoice settings may have changed
        return true;
    } catch (const std::exception& e) {
        notify(e.what());
        return false;
    }
}

void TfrMain::beenden() {
    // Each document window is asked; one with unsaved changes may stay open.
    if (!mdiArea_->openForms().isEmpty())
        mdiArea_->closeAllForms();
    else
        close();
}

void TfrMain::rechnungBtn() {
    if (!fBelegeRibbonDropdown) {
        execute(A::acRechnung);
        return;
    }
    QToolButton* button = ribbon_->buttonFor(actions_[A::acRechnungBtn]);
    QPoint at = button && button->isVisible() ? button->mapToGlobal(button->rect().bottomLeft())
                                              : mapToGlobal(QPoint(0, 0));
    belegeMenu_->popup(at);
}

void TfrMain::MitgliedBearbeiten(std::int64_t PersonID, std::int64_t MitgliedschaftID,
                                 int VereinID) {
    if (PersonID <= 0)
        return;
    if (!mitgliedEditor_) {
        notify("Der Mitgliedereditor ist in dieser Programmversion noch nicht enthalten.");
        return;
    }
    try {
        mitgliedEditor_(PersonID, MitgliedschaftID, VereinID);
    } catch (const std::exception& e) {
        notify(e.what());
    }
}

void TfrMain::present(QWidget* form) {
    auto* f = qobject_cast<ui::Form*>(form);
    if (f && f->formStyle() == ui::FormStyle::Normal) {
        f->setAttribute(Qt::WA_DeleteOnClose);
        f->show();
        f->raise();
        f->activateWindow();
    } else {
        mdiArea_->addForm(form);
    }
}

// ---- closing
// -------------------------------------------------------------------------------------

bool TfrMain::closeDocumentWindows() {
    bool allClosed = mdiArea_->closeAllForms();
    // Plain windows of the client (documents, pickers) are asked as well.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* f = qobject_cast<ui::Form*>(w);
        if (f && f != static_cast<QWidget*>(this) && f->isVisible() && !f->isShownModal())
            if (!f->close())
                allClosed = false;
    }
    return allClosed;
}

void TfrMain::closeWithoutQuestions() {
    withoutQuestions_ = true;
    ui::Form::setClosingWithoutQuestions(true);
    close();
}

void TfrMain::closeEvent(QCloseEvent* event) {
    // Nothing typed is lost silently: every editor with unsaved changes is asked,
    // and one that refuses keeps the program running.
    if (!closeDocumentWindows()) {
        event->ignore();
        return;
    }
    if (databaseUsable()) {
        bool askToSend = false;
        try {
            askToSend =
                !withoutQuestions_ && AskToSendOnClose(dm_.App().Terminated(), dm_.LizenzTyp(),
                                                       [this] { return dm_.DatenZumSenden(); });
        } catch (const std::exception& e) {
            notify(e.what());
        }
        if (askToSend && ask(kDatenZumSendenFrage))
            execute(A::acTransferUpload);
        saveFormState();
    }
    if (alert_)
        alert_->hide();
    event->accept();
}

// ---- form state
// ------------------------------------------------------------------------------------

void TfrMain::restoreFormState() {
    // Wide enough for the federation's first ribbon page with its transfer group
    // ("Daten abholen"), which a narrower window folds away behind its "»".
    QSize groesse(1280, 760);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        groesse = groesse.boundedTo(screen->availableGeometry().size());
    resize(groesse);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    normalPos_ = pos();
    normalSize_ = size();
    if (dm_.IniFileName().empty())
        return;
    try {
        IniFile ini(dm_.IniFileName());
        if (!ini.valueExists(kFormSection, "Width"))
            return;
        QRect r(int(ini.readInteger(kFormSection, "Left", x())),
                int(ini.readInteger(kFormSection, "Top", y())),
                int(ini.readInteger(kFormSection, "Width", width())),
                int(ini.readInteger(kFormSection, "Height", height())));
        if (r.width() >= 200 && r.height() >= 150) {
            resize(r.size());
            move(r.topLeft());
            normalPos_ = r.topLeft();
            normalSize_ = r.size();
        }
        if (ini.readInteger(kFormSection, "WindowState", 0) == 2)
            setWindowState(Qt::WindowMaximized);
    } catch (const std::exception&) {
        // A damaged placement is no reason not to start: the default one is used.
    }
}

void TfrMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!isMaximized() && !isMinimized() && !isFullScreen())
        normalPos_ = pos();
}

void TfrMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        normalSize_ = size();
        normalPos_ = pos();
    }
}

void TfrMain::saveFormState() {
    if (dm_.IniFileName().empty())
        return;
    try {
        IniFile ini(dm_.IniFileName());
        // The frame's position (what move() takes) and the inner size (what
        // resize() takes): saving the inner rectangle's position moved the window
        // down by its title bar at every start.
        QRect r(normalPos_, normalSize_);
        if (!r.isValid())
            r = QRect(pos(), size());
        ini.writeInteger(kFormSection, "Left", r.x());
        ini.writeInteger(kFormSection, "Top", r.y());
        ini.writeInteger(kFormSection, "Width", r.width());
        ini.writeInteger(kFormSection, "Height", r.height());
        ini.writeInteger(kFormSection, "WindowState", isMaximized() ? 2 : 0);
    } catch (const std::exception&) {
        // A read-only settings file keeps the last placement.
    }
}

// ---- skins -------------------------------------------------------------------------------------

std::vector<std::string> TfrMain::SkinNames() {
    std::vector<std::string> out;
    for (const Skin& s : skins())
        out.push_back(s.name);
    return out;
}

void TfrMain::chooseSkin(const std::string& name) {
    applySkin(name);
    markSkin(name);
    dm_.saveCurrentSkinNameToIni(name);
}

void TfrMain::chooseWindowsStyle() {
    applySkin(std::string());
    markSkin(std::string());
    dm_.saveCurrentSkinNameToIni(std::string());
}

void TfrMain::markSkin(const std::string& name) {
    for (QAction* s : skinGroup_->actions())
        s->setChecked(s->text() == qs(name));
}

// ---- helpers
// -------------------------------------------------------------------------------------

void TfrMain::notify(const std::string& text) {
    dm_.App().showMessage(text);
}

bool TfrMain::ask(const std::string& question) {
    if (services_.askYesNo)
        return services_.askYesNo(question);
    QString q = qs(question);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return ui::confirm(q, ui::Answer::No, this);
}

std::filesystem::path TfrMain::exeDir() const {
    return dm_.ExePath().parent_path();
}

}  // namespace ymo::client
