/*
 * Builds the production window and turns its buttons into calls on PassProduktion, which does the
 * database work. The date field serves twice: a finished edit reads the list again up to that
 * date, and producing parses the same field through datum(). fPassProduziert and the enabled state
 * of acPaketieren_ change together, on after a production and off after packaging, and canClose()
 * reads the flag to decide whether to ask. Each reopening of the list is followed by
 * source_->sync(true), so that the grid follows the dataset. Errors from reading, single
 * production, packaging and printing are caught here and passed on as text.
 */
#include "client/passes/TfrPassProduktion.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/report/DataSources.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Grid.h"

namespace ymo::client::passprod {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The list blocks the window while it works; the cursor says so.
struct Sanduhr {
    Sanduhr() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Sanduhr() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The lambdas made here keep a reference to dm, so the data module must outlive the window. The
// order counts: `heute` gets its fallback before it is called for the first list, and produktion_
// exists before source_ binds to its dataset. A failing first read is reported and the window
// still opens.
TfrPassProduktion::TfrPassProduktion(Tdm1& dm, Services services, QWidget* parent,
                                     ui::FormStyle style)
    : ui::Form(style, parent), dm_(dm), services_(std::move(services)) {
    if (!services_.heute)
        services_.heute = [&dm] { return dm.now().date; };
    // The callback's result tells PassProduktion whether a number was drawn: only values above 0
    // count, so a 0 comes back as false.
    produktion_ = std::make_unique<PassProduktion>(dm.FDConnection1(), dm.LizenzTyp(),
                                                   [&dm](int gauId, int& nr) {
                                                       nr = dm.GetNewPassNr(gauId);
                                                       return nr > 0;
                                                   });
    setObjectName("frPassProduktion");
    setWindowTitle(QStringLiteral("Passproduktion"));
    source_ = std::make_unique<ui::DataSource>(produktion_->liste());
    source_->setReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName("dxBarManager1Bar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The `this` passed to connect is the context object, so the connection ends with the window.
    // fromUtf8 is needed for texts with umlauts such as "Alle Pässe produzieren".
    auto add = [&](const char* name, const char* text, auto run) {
        QAction* a = bar->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    acBeenden_ = add("acBeenden", "Beenden", [this] { close(); });
    bar->addSeparator();
    acEinzeln_ = add("acEinzelnProduzieren", "einzelnen Pass produzieren", [this] { einzeln(); });
    bar->addWidget(new QLabel(QStringLiteral(" Produktionsdatum: "), bar));
    edDatum_ = new QLineEdit(bar);
    edDatum_->setObjectName("deProduktionsdatum");
    edDatum_->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    edDatum_->setMaximumWidth(110);
    bar->addWidget(edDatum_);
    acAlle_ = add("acAlleProduzieren", "Alle Pässe produzieren", [this] { alle(); });
    bar->addSeparator();
    acDrucken_ = add("acPassDrucken", "Pass drucken", [this] { drucken(rfPass); });
    acDruckenQR_ =
        add("acPassDruckenQR", "Pass mit QR-Code drucken", [this] { drucken(rfPassQR); });
    bar->addSeparator();
    acPaketieren_ = add("acDORVPaketieren", "DORV paketieren", [this] { paketieren(); });
    acPaketieren_->setEnabled(false);
    layout->addWidget(bar);

    grid_ = new ui::Grid("cxGridPassdaten", this);
    // Makes a column whose text is computed from a code field of the same row: KOSTENTYPTEXT shows
    // KostenTypText of KOSTENTYP. Only the pointer to the field name is captured, which holds
    // because string literals are passed.
    auto code = [](const char* field, std::string (*text)(const db::Value&)) {
        return [field, text](const ui::RowView& r) { return db::Value(text(r[field])); };
    };
    grid_->setColumns({{"NAMEN", "Namen", {}, false},
                       {"VORNAME", "Vorname", {}, false},
                       {"PASSNUMMER", "Passnummer", {}, false},
                       {"FREIGABEDATUM", "Freigabedatum", {}, false},
                       {"KOSTENTYPTEXT", "KostenTyp", code("KOSTENTYP", KostenTypText), false},
                       {"KOSTEN", "Kosten", {}, false},
                       {"GEBURTSDATUM", "Geburtsdatum", {}, false},
                       {"VEREINNR", "VereinsNr", {}, false},
                       {"VEREINNAME", "Vereinsname", {}, false},
                       {"ANTRAGSTYPTEXT", "AntragsTyp", code("ANTRAGSTYP", AntragsTypText), false},
                       {"PASSSTATUSTEXT", "PassStatus", code("PASSSTATUS", PassStatusText), false},
                       {"GUELTIGVON", "GültigVon", {}, false},
                       {"GUELTIGBIS", "GültigBis", {}, false},
                       {"PRODUKTIONSDATUM", "Produktionsdatum", {}, false},
                       {"STORNIERTAM", "StorniertAm", {}, false},
                       {"GEAENDERTAM", "GeändertAm", {}, false},
                       {"GEAENDERTVON", "GeändertVon", {}, false}});
    grid_->setFilterRowVisible(false);
    grid_->setDataSource(source_.get());
    layout->addWidget(grid_, 1);
    resize(980, 560);

    // The list shows the passes released up to today; a changed date reads it again.
    const db::Date heute = services_.heute();
    edDatum_->setText(qs(heute.toGerman()));
    // Qt emits editingFinished on Enter or when the field loses focus, not on setText, so filling
    // in today's date does not start a read of its own.
    connect(edDatum_, &QLineEdit::editingFinished, this, [this] { datumGeaendert(); });
    try {
        produktion_->oeffnen(heute);
        source_->sync(true);
    } catch (const std::exception& e) {
        fehler(e);
    }
}

// Defined here and not in the header, because the unique_ptr to ui::DataSource needs the complete
// type, which the header only declares.
TfrPassProduktion::~TfrPassProduktion() = default;

void TfrPassProduktion::fehler(const std::exception& e) {
    if (services_.showError)
        services_.showError(e.what());
}

// Parses the field at the moment of producing and does not rely on an earlier editingFinished.
// Surrounding blanks are cut, so a field of blanks counts as empty. On std::nullopt the caller has
// to stop without a message of its own.
std::optional<db::Date> TfrPassProduktion::datum() {
    const std::string t = edDatum_->text().trimmed().toStdString();
    if (t.empty()) {
        if (services_.showMessage)
            services_.showMessage(kKeinDatum);
        return std::nullopt;
    }
    try {
        return db::Date::parseGerman(t);
    } catch (const std::exception&) {
        if (services_.showMessage)
            services_.showMessage("Es wurde nichts produziert: \"" + t +
                                  "\" ist kein Datum. Bitte das Produktionsdatum als "
                                  "TT.MM.JJJJ eingeben.");
        return std::nullopt;
    }
}

void TfrPassProduktion::datumGeaendert() {
    const std::string t = edDatum_->text().trimmed().toStdString();
    db::Date d;
    try {
        d = db::Date::parseGerman(t);
    } catch (const std::exception&) {
        // Nothing to read for; producing says why.
        return;
    }
    // Leaving the field without a change also ends up here; the comparison spares the database a
    // read and keeps the grid where it is.
    if (d == produktion_->freigabeDatum())
        return;
    try {
        produktion_->oeffnen(d);
        source_->sync(true);
    } catch (const std::exception& e) {
        fehler(e);
    }
}

void TfrPassProduktion::neuLesen() {
    try {
        produktion_->aktualisieren();
        source_->sync(true);
    } catch (const std::exception& e) {
        fehler(e);
    }
}

// An empty list ends silently, while a missing date is reported first. A refusal returns before
// the flag is set and before the list is read again, since nothing was written.
void TfrPassProduktion::einzeln() {
    const auto p = datum();
    if (!p)
        return;
    if (produktion_->liste().isEmpty())
        return;
    try {
        Sanduhr s;
        const Produktion r = produktion_->produzieren(*p);
        if (r == Produktion::Abgelehnt) {
            if (services_.showMessage)
                services_.showMessage(produktion_->grund());
            return;
        }
    } catch (const std::exception& e) {
        fehler(e);
        return;
    }
    fPassProduziert = true;
    acPaketieren_->setEnabled(true);
    neuLesen();
}

// Produces the whole list and, if no error stopped the run, packages at once. With five passes of
// which one is refused, four are produced, packaging runs, the list is read again and the one
// reason is shown at the end. After an error packaging is skipped, so the passes already produced
// must be packaged by hand.
void TfrPassProduktion::alle() {
    const auto p = datum();
    if (!p)
        return;
    AlleErgebnis e;
    {
        // The inner block restores the normal cursor before a message box can open.
        Sanduhr s;
        e = produktion_->alleProduzieren(*p);
    }
    if (e.fehler) {
        // The passes produced before the error stay produced and wait for packaging.
        if (e.produziert > 0) {
            fPassProduziert = true;
            acPaketieren_->setEnabled(true);
        }
        neuLesen();
        if (services_.showError)
            services_.showError(*e.fehler);
    } else {
        try {
            Sanduhr s;
            if (services_.paketieren)
                services_.paketieren();
            fPassProduziert = false;
            acPaketieren_->setEnabled(false);
        } catch (const std::exception& ex) {
            fPassProduziert = e.produziert > 0;
            acPaketieren_->setEnabled(fPassProduziert);
            fehler(ex);
        }
        neuLesen();
    }
    // Refusals do not count as an error, so they are shown after both branches, joined into one
    // message with a line for each pass.
    if (!e.abgelehnt.empty() && services_.showMessage) {
        std::string t;
        for (const auto& a : e.abgelehnt)
            t += (t.empty() ? "" : "\r\n") + a;
        services_.showMessage(t);
    }
}

void TfrPassProduktion::paketieren() {
    bool paketiert = false;
    try {
        Sanduhr s;
        // A missing upload handler counts as "nothing packaged", just like a false result, and so
        // does an exception, which leaves the variable at false.
        paketiert = services_.uploadAusfuehren && services_.uploadAusfuehren();
    } catch (const std::exception& e) {
        fehler(e);
    }
    // A run that packaged nothing (refused, failed) leaves the passes waiting.
    if (!paketiert)
        return;
    fPassProduziert = false;
    acPaketieren_->setEnabled(false);
}

void TfrPassProduktion::drucken(TReportFormular formular) {
    if (!services_.print || produktion_->liste().isEmpty())
        return;
    try {
        // The card texts are computed anew before the row is copied, so that the print shows the
        // current entries. The copy becomes a data source with a single row, which the report
        // knows as "frxPass"; it lives only until the end of this block.
        produktion_->kartentexteAktualisieren();
        source_->sync();
        report::ListSource pass(produktion_->feldnamen(), {produktion_->aktuelleZeile()});
        services_.print->PrintFormular(formular, rsPreview, "Pass", "", false,
                                       {{"frxPass", &pass}});
    } catch (const std::exception& e) {
        fehler(e);
    }
}

// With unpackaged passes and no askYesNo handler the result is false, so the window stays open;
// without such passes it closes unasked.
bool TfrPassProduktion::canClose() {
    return !fPassProduziert || (services_.askYesNo && services_.askYesNo(kNochNichtPaketiert));
}

}  // namespace ymo::client::passprod
