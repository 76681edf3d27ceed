#pragma once
// The main window's area of document windows: tabs (140 pixels wide, closable),
// helpers to find the open forms of a class, to close them all asking each one, and
// the frame caption "main caption - document caption" of the active document.

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

namespace ymo::ui {

class MdiArea : public QMdiArea {
    Q_OBJECT
  public:
    explicit MdiArea(QWidget* parent = nullptr);

    // The widgets inside the sub-windows, in creation order.
    QList<QWidget*> openForms() const;
    template <class F>
    QList<F*> forms() const {
        QList<F*> out;
        for (QWidget* w : openForms())
            if (auto* f = dynamic_cast<F*>(w))
                out.append(f);
        return out;
    }
    template <class F>
    F* firstForm() const {
        auto all = forms<F>();
        return all.isEmpty() ? nullptr : all.first();
    }

    QMdiSubWindow* addForm(QWidget* form);
    void activateForm(QWidget* form);

    // Closes every document window; each may refuse (unsaved changes). True when all
    // are gone.
    bool closeAllForms();

    // The caption of the window that holds the area without a document; with an
    // active document its caption is appended after " - ".
    void setFrameCaption(const QString& caption);
    QString frameCaption() const { return frameCaption_; }

  private:
    void updateFrameTitle();

    QString frameCaption_;
    QPointer<QWidget> titled_;  // the document whose caption is watched
};

}  // namespace ymo::ui
