/*
 * Shows one row of a printer settings dataset at a time and lets the user edit it through combo
 * boxes. showRow() copies the row into the boxes, and a choice in a box goes straight back into a
 * field of that row. The first change switches the dataset from Browse to editing, and speichern()
 * posts it. Leaving the row through move() or neu() posts first and stays put when that fails. The
 * flag filling_ is set while code fills the boxes, so that their signals do not count as user
 * input.
 */
#include "client/print/TfrDrucker.h"

#include <QComboBox>
#include <QFormLayout>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/print/TdmFRPrint.h"

namespace ymo::client {

namespace {
// Not editable, so setCurrentText() can only select an entry that is already in the list.
QComboBox* combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    return c;
}
}  // namespace

TfrDrucker::TfrDrucker(db::Connection& conn, const std::string& clientName,
                       Druckereinrichtung::Queues queues, Ask ask, Notify notify, QWidget* parent)
    : QDialog(parent),
      rules_(std::make_unique<Druckereinrichtung>(conn, clientName, std::move(queues))),
      ask_(std::move(ask)),
      notify_(std::move(notify)) {
    setObjectName("TfrDrucker");
    setWindowTitle(QStringLiteral("Drucker für Formulare einrichten ..."));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    bar->setFloatable(false);
    struct Btn {
        const char* name;
        const char* text;
        std::function<void()> f;
    } buttons[] = {{"acBeenden", "Beenden", [this] { accept(); }},
                   {"acZurueck", "Zurück", [this] { move(-1); }},
                   {"acWeiter", "Weiter", [this] { move(1); }},
                   {"acNeu", "Neu", [this] { neu(); }},
                   {"acLoeschen", "Löschen", [this] { loeschen(); }},
                   {"acSpeichern", "Speichern", [this] { speichern(); }}};
    // connect() keeps its own copy of b.f, so the local array may go out of scope when the
    // constructor ends.
    for (const Btn& b : buttons) {
        QAction* a = bar->addAction(QString::fromUtf8(b.text));
        a->setObjectName(b.name);
        connect(a, &QAction::triggered, this, b.f);
    }
    layout->addWidget(bar);
    auto* form = new QFormLayout;
    cbFormular_ = combo(this, "cbFormular");
    // The loop index is cast to the form type, so the form values must run without gaps from 0 to
    // kReportFormularCount - 1.
    for (int i = 0; i < kReportFormularCount; ++i)
        cbFormular_->addItem(ReportFormularName(static_cast<TReportFormular>(i)));
    cbDrucker_ = combo(this, "cbDrucker");
    for (const std::string& p : rules_->printers())
        cbDrucker_->addItem(QString::fromStdString(p));
    cbStart_ = combo(this, "cbStartpapierfach");
    cbFolge_ = combo(this, "cbFolgepapierfach");
    cbPapier_ = combo(this, "cbPapierformat");
    cbDuplex_ = combo(this, "cbDuplex");
    // The position in this list is the number stored in DUPLEX: 0 for standard, 1 for vertikal, 2
    // for horizontal, 3 for simplex. Reordering the entries would change the meaning of stored
    // rows.
    cbDuplex_->addItems({"standard", "vertikal", "horizontal", "simplex"});
    form->addRow(QStringLiteral("Formular:"), cbFormular_);
    form->addRow(QStringLiteral("Drucker:"), cbDrucker_);
    form->addRow(QStringLiteral("Startpapierfach:"), cbStart_);
    form->addRow(QStringLiteral("Folgepapierfach:"), cbFolge_);
    form->addRow(QStringLiteral("Papierformat:"), cbPapier_);
    form->addRow(QStringLiteral("Duplex:"), cbDuplex_);
    layout->addLayout(form);

    // Connected only after the form, printer and duplex lists are filled: the first item added to
    // an empty QComboBox becomes current and would already fire these handlers.
    connect(cbFormular_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { changed("FORMULAR", t); });
    connect(cbDrucker_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (filling_)
            return;
        // The trays and papers on offer depend on the printer, so both are filled again after the
        // choice.
        rules_->choosePrinter(t.toStdString());
        fillOptions();
    });
    // Trays and papers are kept by their keyword, the item's data.
    connect(cbStart_, &QComboBox::currentIndexChanged, this,
            [this](int i) { changed("STARTPAPIERFACH", cbStart_->itemData(i).toString()); });
    connect(cbFolge_, &QComboBox::currentIndexChanged, this,
            [this](int i) { changed("FOLGEPAPIERFACH", cbFolge_->itemData(i).toString()); });
    connect(cbPapier_, &QComboBox::currentIndexChanged, this,
            [this](int i) { changed("PAPIERFORMAT", cbPapier_->itemData(i).toString()); });
    // DUPLEX holds the index as a number, so this handler does not go through changed(), which
    // stores text.
    connect(cbDuplex_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_ || rules_->rows().isEmpty())
            return;
        auto& r = rules_->rows();
        if (r.state() == db::DatasetState::Browse)
            r.edit();
        r.setValue("DUPLEX", i);
    });
    showRow();
}

TfrDrucker::~TfrDrucker() = default;

// Does nothing while the boxes are being filled or when there is no row to write to. A newly
// appended row counts as one even if the dataset is otherwise empty.
void TfrDrucker::changed(const char* field, const QString& value) {
    auto& r = rules_->rows();
    if (filling_ || (r.isEmpty() && r.state() != db::DatasetState::Insert))
        return;
    if (r.state() == db::DatasetState::Browse)
        r.edit();
    r.setValue(field, value.toStdString());
}

void TfrDrucker::fillOptions() {
    // showRow() calls this with filling_ already set, the printer handler with it clear, so the
    // earlier value is put back instead of false.
    const bool was = filling_;
    filling_ = true;
    auto& r = rules_->rows();
    auto fill = [](QComboBox* c, const std::vector<report::QueueOption>& list,
                   const std::string& current) {
        // clear() reports index -1, which without filling_ would write an empty keyword into the
        // row.
        c->clear();
        for (const auto& o : list)
            c->addItem(QString::fromStdString(o.text), QString::fromStdString(o.keyword));
        // A keyword that the printer does not offer gives index -1: the box shows nothing, but the
        // field in the row keeps its value.
        c->setCurrentIndex(c->findData(QString::fromStdString(current)));
    };
    const bool row = !r.isEmpty() || r.state() == db::DatasetState::Insert;
    fill(cbStart_, rules_->trays(), row ? r.value("STARTPAPIERFACH").asStringOr("") : "");
    fill(cbFolge_, rules_->trays(), row ? r.value("FOLGEPAPIERFACH").asStringOr("") : "");
    fill(cbPapier_, rules_->papers(), row ? r.value("PAPIERFORMAT").asStringOr("") : "");
    filling_ = was;
}

void TfrDrucker::showRow() {
    filling_ = true;
    auto& r = rules_->rows();
    const bool row = !r.isEmpty() || r.state() == db::DatasetState::Insert;
    // The form can be chosen only while the row is new; in an existing row it is fixed.
    cbFormular_->setEnabled(r.state() == db::DatasetState::Insert);
    cbFormular_->setCurrentText(row ? QString::fromStdString(r.value("FORMULAR").asStringOr(""))
                                    : "");
    const std::string printer = row ? r.value("DRUCKERNAME").asStringOr("") : "";
    // The printer is found by its name, not by a stored list position.
    cbDrucker_->setCurrentIndex(cbDrucker_->findText(QString::fromStdString(printer)));
    cbDuplex_->setCurrentIndex(row ? static_cast<int>(r.value("DUPLEX").asInt64Or(0)) : 0);
    // Has to come before fillOptions(), which reads the trays and papers of the printer from
    // rules_.
    rules_->loadPrinterOptions(printer);
    fillOptions();
    filling_ = false;
}

void TfrDrucker::neu() {
    if (rules_->rows().state() != db::DatasetState::Browse && !speichern())
        return;
    rules_->append();
    // The first form is written by hand, because showRow() selects it with filling_ set and
    // changed() would ignore it.
    rules_->rows().setValue("FORMULAR", cbFormular_->itemText(0).toStdString());
    showRow();
}

// Returns true when nothing is pending or the post succeeded. After a failed post the message goes
// to notify_ and the row is not redrawn, so the input stays in the boxes for correction.
bool TfrDrucker::speichern() {
    auto& r = rules_->rows();
    if (r.state() == db::DatasetState::Browse)
        return true;
    try {
        r.post();
    } catch (const std::exception& e) {
        notify_(e.what());
        return false;
    }
    showRow();
    return true;
}

void TfrDrucker::loeschen() {
    auto& r = rules_->rows();
    // The empty check comes first, so that no question is asked when there is nothing to delete.
    if (r.isEmpty() || !ask_(Druckereinrichtung::kLoeschen))
        return;
    if (r.state() != db::DatasetState::Browse)
        r.cancel();
    r.remove();
    showRow();
}

// A negative step goes to the prior row, every other value to the next one.
void TfrDrucker::move(int step) {
    if (!speichern())
        return;
    auto& r = rules_->rows();
    if (step < 0)
        r.prior();
    else
        r.next();
    showRow();
}

}  // namespace ymo::client
