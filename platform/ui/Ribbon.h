#pragma once
// The ribbon of the main window: tabs of groups, each group a fixed tool bar of
// actions with large (icon above the text) or small (icon beside the text, three
// stacked) buttons and a caption below. A button follows its action: text, icon,
// enabled and visible state; hiding an action hides its button, and a group whose
// items are all hidden disappears. The tool bars cannot be moved or undocked.

#include <QFrame>
#include <QList>
#include <QString>
#include <QTabWidget>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace ymo::ui {

enum class ButtonSize { Large, Small };

class RibbonGroup : public QFrame {
    Q_OBJECT
  public:
    explicit RibbonGroup(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return caption_; }

    // The button shows the action; the action stays owned by its creator.
    QToolButton* addAction(QAction* action, ButtonSize size = ButtonSize::Large);
    // A text line (identity, version) or any widget (a gallery) as an item.
    QLabel* addLabel(const QString& text);
    void addWidget(QWidget* widget);

    QToolButton* buttonFor(const QAction* action) const;
    QList<QAction*> ribbonActions() const;
    QToolBar* toolBar() const { return bar_; }

    // Hides the group as a whole; shown again only when it has a visible item.
    void setGroupVisible(bool visible);
    bool isGroupVisible() const { return wanted_; }
    // Whether the group would show: wanted and at least one item not hidden.
    bool hasVisibleItems() const;
    bool wantsToShow() const { return wanted_ && hasVisibleItems(); }
    // Set by the tab when the group does not fit beside the others; it is then
    // reached through the tab's overflow arrow.
    void setOverflowed(bool overflowed);
    bool isOverflowed() const { return overflowed_; }

  signals:
    // Something that changes whether or how wide the group shows.
    void contentChanged();

  private:
    struct Item {
        QAction* action = nullptr;  // the shown action, null for labels and widgets
        QWidget* widget = nullptr;  // the button, label or widget
        QAction* holder = nullptr;  // the tool bar's handle of the widget (or column)
        QWidget* column = nullptr;  // the column of small buttons it sits in
    };
    void actionChanged(QAction* action);
    void updateVisibility();

    QString caption_;
    QToolBar* bar_;
    QLabel* captionLabel_;
    std::vector<Item> items_;
    QWidget* smallColumn_ = nullptr;  // the column small buttons are added to
    QAction* smallColumnHolder_ = nullptr;
    int smallInColumn_ = 0;
    bool wanted_ = true;
    bool overflowed_ = false;
};

// A tab of groups. Groups that do not fit into the width (a small window, many
// groups at the federation level) are taken off the row from the right and
// offered, each as a submenu of its actions, by the overflow arrow at the end.
class RibbonTab : public QWidget {
    Q_OBJECT
  public:
    explicit RibbonTab(QWidget* parent = nullptr);
    RibbonGroup* addGroup(const QString& caption);
    const QList<RibbonGroup*>& groups() const { return groups_; }
    RibbonGroup* group(const QString& caption) const;
    QToolButton* overflowButton() const { return overflow_; }
    // Fits the groups into the current width again.
    void arrangeGroups();
    // Narrow enough for any window: what does not fit goes behind the arrow.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void fillOverflowMenu();
    QList<RibbonGroup*> groups_;
    QToolButton* overflow_;
    QMenu* overflowMenu_;
    bool arranging_ = false;
};

class Ribbon : public QTabWidget {
    Q_OBJECT
  public:
    explicit Ribbon(QWidget* parent = nullptr);

    RibbonTab* addRibbonTab(const QString& caption);
    RibbonTab* ribbonTab(int index) const;
    // The group of that caption on the tab of that caption; null when missing.
    RibbonGroup* group(const QString& tabCaption, const QString& groupCaption) const;
    // The first button that shows the action, on any tab.
    QToolButton* buttonFor(const QAction* action) const;
    // Every action of every group, in ribbon order.
    QList<QAction*> ribbonActions() const;
};

}  // namespace ymo::ui
