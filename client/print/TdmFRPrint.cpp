/*
 * Turns a form request into pages and sends them to a printer, a preview, a PDF or the designer.
 * PrintFormular stores the request in members, finds and loads the template and attaches the
 * caller's data; run then adds letterhead and address data, reads the printer row, lays the pages
 * out and picks the output. PrepareFormular takes the same path but diverts the pages into the
 * caller's document through laidOut_. Because the request lives in members, one instance handles
 * one request at a time.
 */
#include "client/print/TdmFRPrint.h"

#include <cctype>

#include "platform/db/Statement.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace ymo::client {

TdmFRPrint* dmFRPrint = nullptr;

namespace {

// Indexed by the numeric value of TReportFormular, so the order must match the enum exactly. A
// swapped pair would load the wrong template and the wrong printer row; a missing entry at the end
// would be a null pointer.
constexpr const char* kNames[kReportFormularCount] = {"rfStandarddrucker",
                                                      "rfRTFPrint",
                                                      "rfPassantrag",
                                                      "rfVerlustmeldung",
                                                      "rfAbrechnungGauVerein",
                                                      "rfAbrechnungGau",
                                                      "rfAbrechnungGau2",
                                                      "rfDORVMitglAbrechnung",
                                                      "rfBeleg",
                                                      "rfRgVorschau",
                                                      "rfMitglListeOhneGrp",
                                                      "rfSepaMandat",
                                                      "rfPass",
                                                      "rfPassQR",
                                                      "rfRechnungMitglDORV",
                                                      "rfGeburtstagsListe",
                                                      "rfSEPALastschriftProtokoll"};

constexpr const char* kExtension = ".xml";

std::string lower(std::string s) {
    // Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined
    // for negative values, which bytes above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The file of that name in the folder, whatever the case of its letters.
std::optional<fs::path> findNoCase(const fs::path& dir, const std::string& name) {
    // The exact name is tried first, which spares the directory scan in the usual case. A folder
    // that cannot be opened yields no entries and so nullopt. If several files differ only in
    // case, the first one the directory lists wins, and that order is unspecified.
    std::error_code ec;
    if (fs::exists(dir / name, ec))
        return dir / name;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && lower(e.path().filename().string()) == lower(name))
            return e.path();
    return std::nullopt;
}

// Holds the busy state for one scope, so early returns and exceptions in PrintFormular also end
// it.
class BusyCursor {
  public:
    explicit BusyCursor(PrintUi& ui) : ui_(ui) { ui_.setBusy(true); }
    ~BusyCursor() { ui_.setBusy(false); }

  private:
    PrintUi& ui_;
};

// Database null becomes an empty string, which in the printer settings means that nothing was
// chosen.
std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

}  // namespace

const char* ReportFormularName(TReportFormular f) {
    return kNames[static_cast<int>(f)];
}

TdmFRPrint::TdmFRPrint(Tdm1& dm, PrintUi& ui, std::string clientName)
    : dm_(dm), ui_(ui), clientName_(std::move(clientName)) {
    // The sender line is built from dm_, which must therefore be able to answer licence and
    // address queries by now. absender_ keeps this default, while the public Absenderzeile may be
    // overwritten by callers.
    absender_ = buildAbsenderzeile();
    Absenderzeile = absender_;
}

TdmFRPrint::~TdmFRPrint() {
    // Clears the global pointer only if it refers to this instance; destroying another one leaves
    // it untouched.
    if (dmFRPrint == this)
        dmFRPrint = nullptr;
}

std::string TdmFRPrint::buildAbsenderzeile() {
    const TLizenzTyp typ = dm_.LizenzTyp();
    Tdm1::TFunktAdr a;
    switch (typ) {
        case ltVerein:
        case ltGau:
            dm_.getFunktAdr(typ, typ == ltVerein ? dm_.LizenzVereinID() : dm_.LizenzGauID(), 17, a);
            return JoinNonEmpty({dm_.LizenzLang(), JoinNonEmpty({a.Titel, a.Vorname, a.Namen}, " "),
                                 a.Strasse, JoinNonEmpty({a.PLZ, a.Ort}, " ")},
                                ", ");
        case ltDORV:
            dm_.getFunktAdr(ltDORV, 0, 0, a);
            return JoinNonEmpty(
                {a.Namen, "Geschäftsstelle", a.Strasse, JoinNonEmpty({a.PLZ, a.Ort}, " ")}, ", ");
        // This licence type has no sender line, so the result is empty.
        case ltBezirk:
            break;
    }
    return {};
}

fs::path TdmFRPrint::reportsDir() const {
    return dm_.ExePath().parent_path() / "frReports";
}

fs::path TdmFRPrint::templatePath(TReportFormular f) {
    const fs::path dir = reportsDir();
    std::error_code ec;
    // Creates the folder on first use. A failure is ignored here and shows up later as a template
    // that is not found.
    fs::create_directories(dir, ec);
    const std::string name = ReportFormularName(f);
    // With the licence number 123, rfPass looks for rfPass123.xml first and falls back to
    // rfPass.xml.
    if (auto own = findNoCase(dir, name + dm_.LizenzNr() + kExtension))
        return *own;
    if (auto plain = findNoCase(dir, name + kExtension))
        return *plain;
    // Neither file exists. The expected path is returned all the same, so that PrintFormular can
    // name it in its message.
    return dir / (name + kExtension);
}

fs::path TdmFRPrint::variantPath(TReportFormular f) {
    const std::string name = std::string(ReportFormularName(f)) + dm_.LizenzNr() + kExtension;
    // Returns an existing variant in the spelling it has on disk, so saving replaces it instead of
    // adding a second file that differs only in case.
    return findNoCase(reportsDir(), name).value_or(reportsDir() / name);
}

void TdmFRPrint::ReadPrinterInfo(const std::string& formular) {
    // Starts from a blank record, so no setting of the previously printed form survives.
    printerInfo_ = TPrinterInfo{};
    printerInfo_.piStartPapierfachIndex = printerInfo_.piFolgePapierfachIndex = -1;
    printerInfo_.piPaperIndex = printerInfo_.piDuplex = -1;
    db::Statement q(dm_.FDConnection1(),
                    "SELECT FIRST 1 DRUCKERNAME, STARTPAPIERFACH, FOLGEPAPIERFACH, "
                    "STARTPAPIERFACHINDEX, FOLGEPAPIERFACHINDEX, DUPLEX, PAPIERFORMAT, "
                    "PAPIERFORMATINDEX FROM DRUCKER WHERE FORMULAR = :FORMULAR AND CLIENTNAME = "
                    ":CLIENTNAME ORDER BY DRUCKERID");
    q.set("FORMULAR", formular);
    q.set("CLIENTNAME", clientName_);
    q.execute();
    // The column numbers follow the order of the SELECT list and must change with it. Null tray
    // positions and null duplex count as 0, a null paper position as -1.
    if (q.fetch()) {
        printerInfo_.piDruckername = text(q.value(0));
        printerInfo_.piStartPapierfach = text(q.value(1));
        printerInfo_.piFolgePapierfach = text(q.value(2));
        printerInfo_.piStartPapierfachIndex = static_cast<int>(q.value(3).asInt64Or(0));
        printerInfo_.piFolgePapierfachIndex = static_cast<int>(q.value(4).asInt64Or(0));
        printerInfo_.piDuplex = static_cast<int>(q.value(5).asInt64Or(0));
        printerInfo_.piPapierformat = text(q.value(6));
        printerInfo_.piPaperIndex = static_cast<int>(q.value(7).asInt64Or(-1));
    } else {
        // No row: the default printer, its default tray, standard duplex; no message.
        printerInfo_.piStartPapierfachIndex = printerInfo_.piFolgePapierfachIndex = 0;
        printerInfo_.piDuplex = 0;
    }
    q.close();
}

// Overwrites the four addressee properties, which then also apply to later requests. For ltDORV
// both ID and FunktTypID are ignored; for ltBezirk the previous addressee stays.
void TdmFRPrint::SetAnschrift(TLizenzTyp typ, int ID, std::int64_t FunktTypID) {
    Tdm1::TFunktAdr a;
    switch (typ) {
        case ltVerein:
        case ltGau: {
            dm_.getFunktAdr(typ, ID, FunktTypID, a);
            int nr = 0;
            std::string name;
            if (typ == ltVerein)
                dm_.getVereinInfoByID(ID, nr, name);
            else
                dm_.getGauInfoByID(ID, nr, name);
            // Number and name share one line: 12 and "Muster" give "12 Muster".
            AnschriftName = std::to_string(nr) + " " + name;
            AnschriftZusatz = JoinNonEmpty({a.Titel, a.Vorname, a.Namen}, " ");
            AnschriftStr = a.Strasse;
            AnschriftPLZOrt = JoinNonEmpty({a.PLZ, a.Ort}, " ");
            break;
        }
        case ltDORV:
            dm_.getFunktAdr(ltDORV, 0, 0, a);
            AnschriftName = a.Namen;
            AnschriftZusatz = "Geschäftsstelle";
            AnschriftStr = a.Strasse;
            AnschriftPLZOrt = JoinNonEmpty({a.PLZ, a.Ort}, " ");
            break;
        case ltBezirk:
            break;
    }
}

// True means that a print job was submitted or that pages were handed to PrepareFormular. A shown
// preview, a written PDF and the designer all return false, so false alone is no sign of failure.
bool TdmFRPrint::PrintFormular(TReportFormular Formular, TReportSetup Setup,
                               const std::string& PrintJobName, const std::string& PdfFileName,
                               bool OpenAfterExport, const Datasets& datasets) {
    BusyCursor busy(ui_);
    // The addressee and sender properties stay as the last caller wrote them; a caller
    // that needs other values writes them first.
    formular_ = Formular;
    setup_ = Setup;
    jobName_ = PrintJobName;
    // Ctrl overrides whatever the caller asked for, including the preview request of
    // PrepareFormular.
    if (ui_.ctrlDown())
        setup_ = rsDesign;

    const fs::path file = templatePath(Formular);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        ui_.message(std::string(kNichtGefunden) + "\r\n" + file.string());
        return false;
    }
    std::unique_ptr<report::Report> report;
    // Only template errors are caught and told here; other exceptions reach the caller.
    try {
        report = std::make_unique<report::Report>(report::Template::load(file));
    } catch (const report::TemplateError& e) {
        ui_.message(e.what());
        return false;
    }
    // Null entries are skipped, so a caller may pass an optional dataset without checking it. The
    // sources belong to the caller and must live until this call returns.
    for (const auto& [name, source] : datasets)
        if (source)
            report->addDataSource(name, *source);
    return run(*report, PdfFileName, OpenAfterExport);
}

bool TdmFRPrint::PrepareFormular(TReportFormular Formular, const std::string& PrintJobName,
                                 const Datasets& datasets, report::Document& pages) {
    laidOut_ = &pages;
    // Clears laidOut_ even when printing throws. A pointer left behind would make the next
    // ordinary preview write into a document that may no longer exist.
    struct Reset {
        report::Document*& p;
        ~Reset() { p = nullptr; }
    } reset{laidOut_};
    // If Ctrl switched setup_ to rsDesign, pages was never filled, so the answer has to be false.
    return PrintFormular(Formular, rsPreview, PrintJobName, "", false, datasets) &&
           setup_ == rsPreview;
}

void TdmFRPrint::ShowPreview(const report::Document& pages, const std::string& PrintJobName) {
    // The pages already carry the printer settings from their layout, so neither the template nor
    // the printer row is read again.
    ui_.preview(pages, PrintJobName);
}

bool TdmFRPrint::run(report::Report& report, const std::string& pdf, bool openAfter) {
    report.setAuthor("YMO-Client");

    // Template objects are filled before layout and before the designer opens, so both see the
    // installation's logo and text. Templates without these objects, or with another kind of
    // object under the name, are left as they are.
    if (report::Object* logo = report.tpl().findObject("Logo1");
        logo && logo->kind == report::ObjectKind::Picture)
        logo->text = dm_.GetLogoFileName();
    if (report::Object* lt = report.tpl().findObject("LogoText1");
        lt && lt->kind == report::ObjectKind::Text) {
        lt->text = dm_.LogoText();
        lt->literal = true;
    }

    // The sender and addressee as they stand at the moment of the request.
    const std::string kurz = dm_.LizenzLang();
    const std::vector<std::string> adrFields = {"Absenderzeile", "AbsenderKurz",
                                                "AnschriftName", "AnschriftZusatz",
                                                "AnschriftStr",  "AnschriftPLZOrt"};
    // The keys are in capitals and the lookup is exact, so a field name must arrive in capitals to
    // be found; any other gives a null value.
    const std::map<std::string, std::string> adr = {
        {"ABSENDERZEILE", Absenderzeile}, {"ABSENDERKURZ", kurz},
        {"ANSCHRIFTNAME", AnschriftName}, {"ANSCHRIFTZUSATZ", AnschriftZusatz},
        {"ANSCHRIFTSTR", AnschriftStr},   {"ANSCHRIFTPLZORT", AnschriftPLZOrt}};
    // A source with exactly one record. The callback owns a copy of the map, so changing the
    // properties later does not affect this report.
    report.addDataSource("frxAnschriftAbsender",
                         std::make_unique<report::UserDataSource>(
                             adrFields, 1, [adr](std::size_t, const std::string& f) {
                                 auto it = adr.find(f);
                                 return it == adr.end() ? db::Value() : db::Value(it->second);
                             }));

    if (formular_ == rfSEPALastschriftProtokoll) {
        const fs::path protokoll = dm_.ExePath().parent_path() / "SEPA" / "ErgebnisLast.txt";
        // The protocol is read when the report starts, not when the request is made. Without the
        // memo object or the file, the template stays unchanged.
        report.setOnStart([protokoll](report::Report& r) {
            report::Object* memo = r.tpl().findObject("TextDatei");
            std::error_code ec;
            if (!memo || !fs::is_regular_file(protokoll, ec))
                return;
            memo->visible = true;
            memo->literal = true;
            // The file's bytes are taken as Windows-1252 and converted, since the report text is
            // UTF-8; unconverted umlauts would be invalid there.
            memo->text = text::cp1252ToUtf8(text::readFileBytes(protokoll));
        });
        // Answers one variable and leaves the others to the report by returning nullopt. The
        // number is fetched when the report asks for it, and only if a callback was set.
        report.setVariableProvider([this](const std::string& name) -> std::optional<db::Value> {
            if (name == "SEPAPAKETNR" && sepaPaketNr_)
                return db::Value(sepaPaketNr_());
            return std::nullopt;
        });
    }

    // Leaves before the printer row is read, so PrinterInfo still describes an earlier request
    // after designing.
    if (setup_ == rsDesign) {
        ui_.design(report, variantPath(formular_));
        return false;
    }
    ReadPrinterInfo(ReportFormularName(formular_));

    // Layout is delayed until an output needs it: each branch below calls this at most once, and
    // unsupported setups never lay out pages.
    auto prepare = [&] {
        report::Document doc = report.prepare();
        // Each missing image is told once per session, not once per document of a run.
        for (const std::string& w : report.warnings())
            if (gemeldet_.insert(w).second)
                ui_.message(w);
        doc.title = QString::fromStdString(ReportFormularName(formular_));
        // Printer, trays and paper go over by name; the stored list positions are not used here. A
        // negative duplex, meaning not set, becomes 0.
        doc.setup.printer = printerInfo_.piDruckername;
        doc.setup.firstTray = printerInfo_.piStartPapierfach;
        doc.setup.otherTrays = printerInfo_.piFolgePapierfach;
        doc.setup.media = printerInfo_.piPapierformat;
        doc.setup.duplex = printerInfo_.piDuplex < 0 ? 0 : printerInfo_.piDuplex;
        return doc;
    };

    switch (setup_) {
        case rsPrintDialog:
            return ui_.printWithDialog(prepare(), jobName_);
        case rsPrint:
            return ui_.print(prepare(), jobName_);
        case rsPreview:
            // Checked before the preview window is opened, so a run of many documents collects its
            // pages without showing each one.
            if (laidOut_ != nullptr) {
                *laidOut_ = prepare();
                return true;
            }
            ui_.preview(prepare(), jobName_);
            return false;
        case rsPDF: {
            // Without a name the PDF lies beside the program, named like it.
            std::string ziel = pdf;
            // A program file client.exe gives client.pdf in the same folder; a later export
            // without a name writes to the same path.
            if (ziel.empty()) {
                fs::path p = dm_.ExePath();
                p.replace_extension(".pdf");
                ziel = p.string();
            }
            report::writePdf(prepare(), ziel);
            if (openAfter)
                ui_.openFile(ziel);
            return false;
        }
        // The fax, HTML, Excel and e-mail setups end here without output or message.
        default:
            return false;
    }
}

void TdmFRPrint::printPassdatenantrag(std::int64_t PassdatenID) {
    // Ids from 1 upward are looked up; 0 or less means no record, and nothing is shown.
    if (PassdatenID <= 0)
        return;
    db::Dataset antrag(dm_.FDConnection1()), zve(dm_.FDConnection1());
    // The LEFT JOINs keep an application whose first club or Gau is missing; those columns are
    // then null. A missing person drops the row.
    antrag.setSql(
        "SELECT P.*, PE.GESCHLECHT, PE.STRASSE, PE.LANDESKENNZEICHEN, PE.PLZ, PE.ORT, V.VEREINNR, "
        "V.VEREINNAME, G.GAUNR FROM PASSDATEN P JOIN PERSONEN PE ON PE.PERSONID = P.PERSONID "
        "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID LEFT JOIN GAUE G ON G.GAUID = "
        "V.GAUID WHERE P.PASSDATENID = :ID");
    antrag.setParam("ID", static_cast<long long>(PassdatenID));
    // The second query delivers the detail lines, one per discipline and club, sorted by
    // discipline number first.
    zve.setSql(
        "SELECT V.VEREINNR, V.VEREINNAME, D.DISZIPLINNR, D.DISZIPLIN FROM PASSDATENZV Z JOIN "
        "VEREINE V ON V.VEREINID = Z.VEREINID JOIN DISZIPLINEN D ON D.DISZIPLINID = "
        "Z.DISZIPLINID WHERE Z.PASSDATENID = :ID ORDER BY D.DISZIPLINNR, V.VEREINNR");
    zve.setParam("ID", static_cast<long long>(PassdatenID));
    antrag.open();
    zve.open();
    report::DatasetSource a(antrag), z(zve);
    // A club's application is addressed to its Gau, any other licence's to the DORV. This must
    // precede PrintFormular, because run copies the addressee into the report.
    if (dm_.LizenzTyp() == ltVerein)
        SetAnschrift(ltGau, dm_.LizenzGauID(), 17);
    else
        SetAnschrift(ltDORV, 0, 0);
    // The datasets close with this scope, also when printing fails.
    PrintFormular(rfPassantrag, rsPreview, "Passantag", "", false,
                  {{"frxPassantrag", &a}, {"frxPassantragZVE", &z}});
}

void TdmFRPrint::printVerlustmeldung(std::int64_t PersonID) {
    if (PersonID <= 0)
        return;
    db::Dataset q(dm_.FDConnection1());
    // Selects by person, not by pass, and takes only rows with PASSSTATUS 1. The club is optional
    // through the LEFT JOIN.
    q.setSql(
        "SELECT P.PASSDATENID, P.PASSNUMMER, P.NAMEN, P.VORNAME, P.GEBURTSDATUM, PE.STRASSE, "
        "PE.LANDESKENNZEICHEN, PE.PLZ, PE.ORT, V.VEREINNR, V.VEREINNAME FROM PASSDATEN P JOIN "
        "PERSONEN PE ON PE.PERSONID = P.PERSONID LEFT JOIN VEREINE V ON V.VEREINID = "
        "P.ERSTVEREINID WHERE P.PERSONID = :ID AND P.PASSSTATUS = 1");
    q.setParam("ID", static_cast<long long>(PersonID));
    q.open();
    report::DatasetSource v(q);
    PrintFormular(rfVerlustmeldung, rsPreview, "Verlustmeldung", "", false,
                  {{"frxVerlustmeldung", &v}});
}

bool TdmFRPrint::printRTFText(const std::vector<std::string>& Zeilen,
                              const std::string& PrintJobName, TReportSetup Setup,
                              const std::string& PdfFileName) {
    // The callback reads the caller's lines by reference, which works because the request is
    // finished when PrintFormular returns. Three lines give records 0 to 2, an empty list gives
    // none. The field name is ignored, as there is only one field.
    report::UserDataSource text(
        {"RTFText"}, Zeilen.size(),
        [&Zeilen](std::size_t rec, const std::string&) { return db::Value(Zeilen[rec]); });
    return PrintFormular(rfRTFPrint, Setup, PrintJobName, PdfFileName, false,
                         {{"frxRTFPrint", &text}});
}

}  // namespace ymo::client
