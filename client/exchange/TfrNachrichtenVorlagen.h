#pragma once
// The message templates: a list window of its own (a document window of the main
// window) and a picker that fills a template with the current row of a dataset
// (`Query`) below a description of the record (`RecordText`). The picker's caller
// shows it modally; "Nachricht speichern" closes it with OK, and the caller reads
// `Nachricht` and queues it.

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include <functional>
#include <string>

#include "client/exchange/NachrichtenVorlagenListe.h"
#include "platform/ui/Form.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;

namespace ymo::exchange {

// A template filled from the current row of `zeile`: each "[NAME]" by that field as the
// screen shows it (dates as dd.mm.yyyy), see VorlageFuellen.
std::string VorlageAusZeile(const std::string& vorlage, const ymo::db::Dataset& zeile);

class TfrNachrichtenVorlagen : public ui::Form {
    Q_OBJECT
  public:
    struct Services {
        std::function<bool(const std::string&)> askYesNo;
    };
    TfrNachrichtenVorlagen(ymo::db::Connection& conn, Services services, ui::FormStyle style,
                           QWidget* parent = nullptr);
    ~TfrNachrichtenVorlagen() override;

    // The row whose fields fill the placeholders; it must outlive the window. Setting
    // it shows the preview.
    void setQuery(const ymo::db::Dataset* query);
    const ymo::db::Dataset* Query() const { return query_; }
    // Put above the filled template; a non-empty text shows the preview.
    void setRecordText(const std::string& text);
    const std::string& RecordText() const { return recordText_; }
    // The preview as the user edited it.
    std::string Nachricht() const;

    NachrichtenVorlagenListe* liste() const { return liste_; }
    QGroupBox* nachrichtGruppe() const { return gbNachricht_; }
    QPlainTextEdit* vorschau() const { return meNachricht_; }
    QCheckBox* absenderDesPakets() const { return cbAbsender_; }
    QCheckBox* erstverein() const { return cbErstverein_; }
    QAction* acNachrichtSpeichern() const { return acSpeichern_; }

  protected:
    bool canClose() override;

  private:
    void vorschauZeigen();

    Services services_;
    NachrichtenVorlagenListe* liste_;
    QGroupBox* gbNachricht_;
    QPlainTextEdit* meNachricht_;
    QCheckBox* cbAbsender_;
    QCheckBox* cbErstverein_;
    QAction* acSpeichern_;
    const ymo::db::Dataset* query_ = nullptr;
    std::string recordText_;
};

}  // namespace ymo::exchange
