#include "platform/ui/Ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ymo::ui {

namespace {
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kSmallPerColumn = 3;
}  // namespace

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(caption) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    bar_ = new QToolBar(caption, this);
    // The ribbon keeps its arrangement: its bars cannot be dragged or undocked.
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setIconSize(QSize(kLargeIcon, kLargeIcon));
    bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    layout->addWidget(bar_, 1);
    captionLabel_ = new QLabel(caption, this);
    captionLabel_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(captionLabel_);
}

QToolButton* RibbonGroup::addAction(QAction* action, ButtonSize size) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    Item item;
    item.action = action;
    item.widget = button;
    if (size == ButtonSize::Large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        item.holder = bar_->addWidget(button);
        smallColumn_ = nullptr;
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(kSmallIcon, kSmallIcon));
        if (!smallColumn_ || smallInColumn_ >= kSmallPerColumn) {
            smallColumn_ = new QWidget;
            auto* col = new QVBoxLayout(smallColumn_);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            col->addStretch(1);
            smallColumnHolder_ = bar_->addWidget(smallColumn_);
            smallInColumn_ = 0;
        }
        auto* col = static_cast<QVBoxLayout*>(smallColumn_->layout());
        col->insertWidget(smallInColumn_++, button);
        item.column = smallColumn_;
        item.holder = smallColumnHolder_;
    }
    items_.push_back(item);
    connect(action, &QAction::changed, this, [this, action] { actionChanged(action); });
    actionChanged(action);
    return button;
}

QLabel* RibbonGroup::addLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addWidget(label);
    return label;
}

void RibbonGroup::addWidget(QWidget* widget) {
    Item item;
    item.widget = widget;
    item.holder = bar_->addWidget(widget);
    items_.push_back(item);
    smallColumn_ = nullptr;
    updateVisibility();
}

QToolButton* RibbonGroup::buttonFor(const QAction* action) const {
    for (const Item& i : items_)
        if (i.action == action)
            return static_cast<QToolButton*>(i.widget);
    return nullptr;
}

QList<QAction*> RibbonGroup::ribbonActions() const {
    QList<QAction*> out;
    for (const Item& i : items_)
        if (i.action)
            out.append(i.action);
    return out;
}

void RibbonGroup::actionChanged(QAction* action) {
    for (Item& i : items_) {
        if (i.action != action)
            continue;
        i.widget->setVisible(action->isVisible());
        if (!i.column)
            i.holder->setVisible(action->isVisible());
    }
    // A column of small buttons shows while one of its buttons does.
    for (Item& i : items_) {
        if (!i.column)
            continue;
        bool any = std::any_of(items_.begin(), items_.end(), [&](const Item& o) {
            return o.column == i.column && o.action->isVisible();
        });
        i.holder->setVisible(any);
    }
    updateVisibility();
}

bool RibbonGroup::hasVisibleItems() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const Item& i) { return i.action ? i.action->isVisible() : true; });
}

void RibbonGroup::setGroupVisible(bool visible) {
    wanted_ = visible;
    updateVisibility();
}

void RibbonGroup::setOverflowed(bool overflowed) {
    overflowed_ = overflowed;
    setVisible(wantsToShow() && !overflowed_);
}

void RibbonGroup::updateVisibility() {
    setVisible(wantsToShow() && !overflowed_);
    emit contentChanged();
}

RibbonTab::RibbonTab(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addStretch(1);
    overflow_ = new QToolButton(this);
    overflow_->setObjectName(QStringLiteral("RibbonOverflow"));
    overflow_->setText(QStringLiteral("»"));
    overflow_->setToolTip(QStringLiteral("Weitere Gruppen"));
    overflow_->setAutoRaise(true);
    overflow_->setPopupMode(QToolButton::InstantPopup);
    overflow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    overflowMenu_ = new QMenu(overflow_);
    overflow_->setMenu(overflowMenu_);
    connect(overflowMenu_, &QMenu::aboutToShow, this, [this] { fillOverflowMenu(); });
    overflow_->hide();
    layout->addWidget(overflow_);
    // The groups' widths must not become the window's minimum width.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
}

QSize RibbonTab::minimumSizeHint() const {
    int h = 0;
    for (RibbonGroup* g : groups_)
        h = std::max(h, g->sizeHint().height());
    const QMargins m = layout()->contentsMargins();
    return {overflow_->sizeHint().width() + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize RibbonTab::sizeHint() const {
    QSize s = QWidget::sizeHint();
    return {s.width(), std::max(s.height(), minimumSizeHint().height())};
}

void RibbonTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeGroups();
}

void RibbonTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arrangeGroups();
}

void RibbonTab::arrangeGroups() {
    if (arranging_)
        return;
    arranging_ = true;
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int available = width() - m.left() - m.right();
    int needed = 0;
    for (RibbonGroup* g : groups_)
        if (g->wantsToShow())
            needed += g->sizeHint().width() + spacing;
    const bool overflowing = needed > available;
    // Room for the arrow is only taken when something has to go behind it.
    int room = overflowing ? available - overflow_->sizeHint().width() - spacing : available;
    bool full = false;
    for (RibbonGroup* g : groups_) {
        if (!g->wantsToShow()) {
            g->setOverflowed(false);
            continue;
        }
        const int w = g->sizeHint().width() + spacing;
        if (!full && w <= room) {
            room -= w;
            g->setOverflowed(false);
        } else {
            // Keep the order: once one group is behind the arrow, so are the rest.
            full = true;
            g->setOverflowed(true);
        }
    }
    overflow_->setVisible(full);
    arranging_ = false;
}

void RibbonTab::fillOverflowMenu() {
    overflowMenu_->clear();
    for (RibbonGroup* g : groups_) {
        if (!g->isOverflowed() || !g->wantsToShow())
            continue;
        QMenu* sub = overflowMenu_->addMenu(g->caption());
        for (QAction* a : g->ribbonActions())
            if (a->isVisible())
                sub->addAction(a);
    }
}

RibbonGroup* RibbonTab::addGroup(const QString& caption) {
    auto* g = new RibbonGroup(caption, this);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->insertWidget(layout->count() - 2, g);  // before the stretch and the arrow
    groups_.append(g);
    connect(g, &RibbonGroup::contentChanged, this, [this] { arrangeGroups(); });
    return g;
}

RibbonGroup* RibbonTab::group(const QString& caption) const {
    for (RibbonGroup* g : groups_)
        if (g->caption() == caption)
            return g;
    return nullptr;
}

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent) {
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

RibbonTab* Ribbon::addRibbonTab(const QString& caption) {
    auto* t = new RibbonTab;
    addTab(t, caption);
    return t;
}

RibbonTab* Ribbon::ribbonTab(int index) const {
    return qobject_cast<RibbonTab*>(widget(index));
}

RibbonGroup* Ribbon::group(const QString& tabCaption, const QString& groupCaption) const {
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == tabCaption)
            if (RibbonTab* t = ribbonTab(i))
                return t->group(groupCaption);
    return nullptr;
}

QToolButton* Ribbon::buttonFor(const QAction* action) const {
    for (int i = 0; i < count(); ++i)
        if (RibbonTab* t = ribbonTab(i))
            for (RibbonGroup* g : t->groups())
                if (QToolButton* b = g->buttonFor(action))
                    return b;
    return nullptr;
}

QList<QAction*> Ribbon::ribbonActions() const {
    QList<QAction*> out;
    for (int i = 0; i < count(); ++i)
        if (RibbonTab* t = ribbonTab(i))
            for (RibbonGroup* g : t->groups())
                out.append(g->ribbonActions());
    return out;
}

}  // namespace ymo::ui
