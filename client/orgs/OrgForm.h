#pragma once
// What the organisation windows share: questions and messages that tests can answer,
// refused requests shown as German messages, fixed toolbars, the help box.

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include <QToolBar>
#include <functional>
#include <string>

#include "platform/ui/Form.h"

class QBoxLayout;
class QGroupBox;

namespace ymo::client::orgs {

class OrgForm : public ui::Form {
    Q_OBJECT
  public:
    using Frage = std::function<bool(const std::string&)>;
    using Meldung = std::function<void(const std::string&)>;

    OrgForm(ui::FormStyle style, QWidget* parent);

    // Replaces the message boxes (tests answer and record instead).
    void setDialoge(Frage frage, Meldung meldung) {
        frage_ = std::move(frage);
        meldung_ = std::move(meldung);
    }
    const Frage& frageFn() const { return frage_; }
    const Meldung& meldungFn() const { return meldung_; }

    bool frage(const std::string& text);
    void meldung(const std::string& text);

    // Runs f; a refusal or a database error becomes a message, the window stays usable.
    template <class F>
    bool melde(F&& f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            meldung(e.what());
            return false;
        }
    }

  private:
    Frage frage_;
    Meldung meldung_;
};

// A toolbar that stays where it is.
QToolBar* FesteLeiste(QBoxLayout* layout);

// The help box "Hinweis" with its short and long form.
QGroupBox* HinweisBox(const QString& kurz, const QString& lang);

}  // namespace ymo::client::orgs
