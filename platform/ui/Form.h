#pragma once
// The base of the client's forms. The opener chooses how a form appears: as a
// document window in the main window's MDI area, or as a plain window that is shown
// modally (a picker) and hands back a result. The form itself does not care.
//
// Closing asks canClose() first, so a form with unsaved changes can refuse (and say
// why); an MDI child then stays open, a picker stays on the screen.

#include <QPointer>
#include <QWidget>

class QMdiArea;
class QMdiSubWindow;

namespace ymo::ui {

enum class FormStyle { MdiChild, Normal };
enum class ModalResult { None, Ok, Cancel };

class Form : public QWidget {
    Q_OBJECT
  public:
    explicit Form(FormStyle style, QWidget* parent = nullptr);
    ~Form() override;

    FormStyle formStyle() const { return style_; }
    // Before the form is shown.
    void setFormStyle(FormStyle style) { style_ = style; }

    // As document window of the area: the form lives in a sub-window and both are
    // deleted when the form closes.
    QMdiSubWindow* showInMdi(QMdiArea* area);
    QMdiSubWindow* subWindow() const { return sub_; }

    // As modal window over `owner` until it closes; the form is then hidden, not
    // deleted (the opener reads the result and releases it).
    ModalResult showModal(QWidget* owner = nullptr);
    bool isShownModal() const { return modal_; }
    // Closes a modally shown form with this result ("Übernehmen" is Ok); Escape and
    // the window's close button give Cancel.
    void closeWithResult(ModalResult result);
    ModalResult modalResult() const { return result_; }

    // Shows and activates the form in front of the others (in its MDI area, too).
    void bringToFront();

    // While set, closing skips canClose(): the program is ending without questions,
    // and what was not stored is dropped.
    static void setClosingWithoutQuestions(bool on);

  signals:
    void closed();

  protected:
    // Asked before the form closes; false keeps it open.
    virtual bool canClose() { return true; }
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    FormStyle style_;
    QPointer<QMdiSubWindow> sub_;
    bool modal_ = false;
    ModalResult result_ = ModalResult::None;
};

}  // namespace ymo::ui
