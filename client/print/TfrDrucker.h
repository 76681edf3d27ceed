#pragma once
// "Drucker für Formulare einrichten ...": the printer, trays, paper and duplex of
// every form on this workstation. The rules live in Druckereinrichtung.

#include <QDialog>

#include <functional>
#include <memory>

#include "client/print/Druckereinrichtung.h"

class QComboBox;

namespace ymo::client {

class TfrDrucker : public QDialog {
    Q_OBJECT
  public:
    using Ask = std::function<bool(const std::string&)>;
    using Notify = std::function<void(const std::string&)>;
    TfrDrucker(db::Connection& conn, const std::string& clientName,
               Druckereinrichtung::Queues queues, Ask ask, Notify notify,
               QWidget* parent = nullptr);
    ~TfrDrucker() override;

    Druckereinrichtung& rules() { return *rules_; }
    void showRow();
    void neu();
    bool speichern();
    void loeschen();
    void move(int step);  // -1 back, +1 on

  private:
    void fillOptions();
    void changed(const char* field, const QString& value);

    std::unique_ptr<Druckereinrichtung> rules_;
    Ask ask_;
    Notify notify_;
    QComboBox *cbFormular_, *cbDrucker_, *cbStart_, *cbFolge_, *cbPapier_, *cbDuplex_;
    bool filling_ = false;
};

}  // namespace ymo::client
