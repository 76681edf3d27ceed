// The print service against a real database and real template files: which template
// a form uses, what each output kind does, the workstation's printer row, the
// sender line per level and the pass-application and loss-report forms.

#include <gtest/gtest.h>

#include <regex>

#include "client/print/TdmFRPrint.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GuiApp.h"

using namespace ymo::client;
using namespace ymo::client::test;
namespace fs = std::filesystem;

namespace {

// Records what the service asks of the user interface.
struct Recorder : PrintUi {
    // Error texts and output actions are kept apart, so a test can require one list to be empty
    // while it checks the other. An entry in calls is the action and its job or file name, such as
    // "print Beleg 1" or "open b.pdf".
    std::vector<std::string> messages, calls;
    bool ctrl = false;
    bool accept = true;
    // Counts up on setBusy(true) and down on setBusy(false). It is 0 again only when both were
    // called equally often, so a path that forgets to reset the hourglass shows up at the end of a
    // test.
    int busy = 0;
    // A copy of the document last handed to the dialog, the printer or the preview. It stays empty
    // until then, and design() and openFile() leave it as it was.
    std::optional<ymo::report::Document> last;
    void message(const std::string& t) override { messages.push_back(t); }
    bool ctrlDown() override { return ctrl; }
    void setBusy(bool b) override { busy += b ? 1 : -1; }
    // The document is recorded even when accept is false; the return value plays the user's
    // answer.
    bool printWithDialog(const ymo::report::Document& d, const std::string& job) override {
        calls.push_back("dialog " + job);
        last = d;
        return accept;
    }
    bool print(const ymo::report::Document& d, const std::string& job) override {
        calls.push_back("print " + job);
        last = d;
        return true;
    }
    void preview(const ymo::report::Document& d, const std::string& job) override {
        calls.push_back("preview " + job);
        last = d;
    }
    void design(ymo::report::Report&, const fs::path& variant) override {
        calls.push_back("design " + variant.filename().string());
    }
    void openFile(const fs::path& f) override { calls.push_back("open " + f.filename().string()); }

    // Joins the text items of the last document in page order, one per line, and skips other kinds
    // of item. Some document must have been recorded before, since last is dereferenced without a
    // check.
    std::string text() const {
        std::string s;
        for (const auto& p : last->pages)
            for (const auto& it : p.items)
                if (it.kind == ymo::report::DisplayItem::Text)
                    s += it.text.toStdString() + "\n";
        return s;
    }
};

// The smallest template that prints something: one page whose title holds one text. The argument
// goes into the XML as it is, so characters such as < or & would have to be escaped by the caller.
std::string oneText(const std::string& text) {
    return "<report><page name=\"Page1\"><title height=\"20\"><text x=\"0\" y=\"0\" w=\"150\" "
           "h=\"5\">" +
           text + "</text></title></page></report>";
}

// The "-" makes pdftotext write to standard output, where it ends each page with a form feed; the
// test for long texts counts pages by that.
std::string pdfText(const fs::path& pdf, const fs::path& dir) {
    ymo::test::ChildProcess p("/usr/bin/pdftotext", {pdf.string(), "-"}, dir, dir);
    p.wait(std::chrono::seconds(120));
    return p.stdoutText();
}

// A club "1234 SV Beispiel" in district 1 as the installation's own unit.
struct Club : Installation {
    Club(const std::string& lizenz = "7;3;1;1") : Installation(lizenz) {
        exec(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (3, 1, 1234, 'SV Beispiel', 1900, "
            "1950, '1950-01-01', 0)");
        // Function type 17 is needed in both tables, because holder() enters its persons under
        // that number for clubs and for districts.
        exec(
            "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, VEREINFUNKTNAMEW) "
            "VALUES (17, 'Mitgliederverwalter', 'Mitgliederverwalterin')");
        exec(
            "INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW) VALUES (17, "
            "'Mitgliederverwalter', 'Mitgliederverwalterin')");
        fs::create_directories(dir / "frReports");
        ymo::test::guiApp();
    }
    // Creates a person and makes them holder of function 17 in the given unit. Only "VEREIN"
    // selects the club table; any other value of table means the district one. Each call adds a
    // new person, even under the same name.
    std::int64_t holder(const std::string& vorname, const std::string& namen,
                        const std::string& table, int unit) {
        auto c = side();
        ymo::db::Statement st(*c,
                              "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                              "TITEL, STRASSE, PLZ, ORT, LANDESKENNZEICHEN, UEBERTRAGEN) VALUES "
                              "(:N, :V, 0, '1970-01-01', 'Dr.', 'Weg 1', '12345', 'Ort', 'D', 0) "
                              "RETURNING PERSONID");
        // The database assigns the key, so it is read back through RETURNING before the statement
        // is closed; the holder row below refers to it.
        st.set("N", namen);
        st.set("V", vorname);
        st.execute();
        st.fetch();
        std::int64_t id = st.value(0).asInt64();
        st.close();
        if (table == "VEREIN")
            exec(
                "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON) "
                "VALUES (:U, 17, :P, '2020-01-01')",
                {{"U", unit}, {"P", static_cast<long long>(id)}});
        else
            exec(
                "INSERT INTO GAUFUNKTIONAERE (GAUID, GAUFUNKTTYPID, PERSONID, VON) VALUES (:U, "
                "17, :P, '2020-01-01')",
                {{"U", unit}, {"P", static_cast<long long>(id)}});
        return id;
    }
    // The federation's address. The word "Geschäftsstelle" that tests expect beside it is not part
    // of this row.
    void dorv() {
        exec(
            "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT) VALUES (1, 'Schützenbund', "
            "'Am Stand 2', '80999', 'München')");
    }
    void templ(const std::string& file, const std::string& xml) {
        ymo::text::writeFileBytes(dir / "frReports" / file, xml);
    }
    // The index columns are fixed at 0 for the first tray, 1 for the following trays and 2 for the
    // paper, whatever names are passed. A test that checks an index has to expect these numbers.
    void drucker(const std::string& form, const std::string& client, const std::string& printer,
                 const std::string& t1, const std::string& t2, int duplex,
                 const std::string& paper) {
        exec(
            "INSERT INTO DRUCKER (FORMULAR, DRUCKERNAME, STARTPAPIERFACH, STARTPAPIERFACHINDEX, "
            "FOLGEPAPIERFACH, FOLGEPAPIERFACHINDEX, DUPLEX, CLIENTNAME, PAPIERFORMAT, "
            "PAPIERFORMATINDEX) VALUES (:F, :D, :S, 0, :T, 1, :X, :C, :P, 2)",
            {{"F", form},
             {"D", printer},
             {"S", t1},
             {"T", t2},
             {"X", duplex},
             {"C", client},
             {"P", paper}});
    }
    // Searches the whole installation directory and stops at the first hit. The extension is
    // compared exactly, so ".PDF" would not count.
    bool anyPdf() {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".pdf")
                return true;
        return false;
    }
};

}  // namespace

TEST(TdmFRPrint, TemplateChoiceMissingTemplateAndOutputKinds) {
    Club in;
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    in.templ("rfBeleg.xml", oneText("Allgemeiner Beleg"));
    // The variant for club 1234, written in different upper and lower case than the form's name.
    // On a case-sensitive file system it is found only if the lookup ignores case.
    in.templ("RFbeleg1234.XML", oneText("Beleg des Vereins"));
    ymo::test::TempDir out;

    // PDF output returns False even when the file was written, so success is shown by the file's
    // content. The variant must win over the general template, which exists too.
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPDF, "Beleg", (out / "a.pdf").string()));
    EXPECT_NE(pdfText(out / "a.pdf", out.path()).find("Beleg des Vereins"), std::string::npos);
    {
        ymo::test::ChildProcess info("/usr/bin/pdfinfo", {(out / "a.pdf").string()}, out.path(),
                                     out.path());
        info.wait(std::chrono::seconds(120));
        EXPECT_TRUE(std::regex_search(info.stdoutText(), std::regex("Creator: +YMO-Client\n")))
            << info.stdoutText();
        // The title is the form's name "rfBeleg", not the job name "Beleg" passed to the call.
        EXPECT_TRUE(std::regex_search(info.stdoutText(), std::regex("Title: +rfBeleg\n")))
            << info.stdoutText();
    }
    fs::remove(in.dir / "frReports" / "RFbeleg1234.XML");
    // With the variant removed the general template is used. The last argument asks for the
    // finished file to be opened; the call before left it out, so b.pdf is the only entry in
    // calls.
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPDF, "Beleg", (out / "b.pdf").string(), true));
    EXPECT_NE(pdfText(out / "b.pdf", out.path()).find("Allgemeiner Beleg"), std::string::npos);
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"open b.pdf"}));
    EXPECT_TRUE(ui.messages.empty());

    // A missing template: the message with the full path, False, no file.
    const fs::path missing = in.dir / "frReports" / "rfPass.xml";
    EXPECT_FALSE(p.PrintFormular(rfPass, rsPDF, "Pass", (out / "c.pdf").string()));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Formular nicht gefunden:\r\n" + missing.string());
    EXPECT_FALSE(fs::exists(out / "c.pdf"));

    // Output kinds without effect, and a PDF without a file name.
    ui.messages.clear();
    ui.calls.clear();
    for (TReportSetup s : {rsFax, rsHTML, rsExcel, rsPDFEmail, rsHTMLEmail})
        EXPECT_FALSE(p.PrintFormular(rfBeleg, s, "Beleg")) << s;
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_TRUE(ui.messages.empty());
    // A PDF without a file name lies beside the program, under the program's name.
    EXPECT_FALSE(in.anyPdf());
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPDF, "Beleg"));
    EXPECT_TRUE(ui.messages.empty());
    // The expected name is the program's path with its extension replaced, or added where it has
    // none: "dir/prog" gives "dir/prog.pdf".
    fs::path neben = dm->ExePath();
    neben.replace_extension(".pdf");
    ASSERT_TRUE(fs::is_regular_file(neben)) << neben;
    EXPECT_NE(pdfText(neben, out.path()).find("Allgemeiner Beleg"), std::string::npos);
    // This file lies outside the temporary output directory, so it has to be removed by hand; a
    // leftover could make the check above pass in a later run.
    fs::remove(neben);
    EXPECT_EQ(ui.busy, 0) << "the hourglass is back on every path";

    // A template that is not well-formed names its file and line.
    in.templ("rfPassQR.xml", "<report>\n<page>\n<title height=\"x\"/></page></report>");
    ui.messages.clear();
    // The tags themselves nest correctly; what cannot be read is the height "x", which is not a
    // number. It stands after two line breaks, hence "Zeile 3".
    EXPECT_FALSE(p.PrintFormular(rfPassQR, rsPreview, "Pass"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("rfPassQR.xml, Zeile 3"), std::string::npos) << ui.messages[0];
}

TEST(TdmFRPrint, PrinterRowDialogAndDesigner) {
    Club in;
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    in.templ("rfBeleg.xml", oneText("Beleg"));
    in.templ("rfSepaMandat.xml", oneText("Mandat"));
    in.drucker("rfBeleg", "PLATZ1", "Buero", "T1", "T2", 1, "A5");
    // The same form on another workstation, with different values in every column compared below,
    // so a row picked without regard to the workstation is noticed.
    in.drucker("rfBeleg", "PLATZ2", "Anderer", "X", "Y", 3, "A4");

    EXPECT_TRUE(p.PrintFormular(rfBeleg, rsPrint, "Beleg 1"));
    ASSERT_TRUE(ui.last);
    // Refers into ui.last and is valid only until the reset below, so all checks on this document
    // come first.
    const auto& s = ui.last->setup;
    EXPECT_EQ(s.printer, "Buero");
    EXPECT_EQ(s.firstTray, "T1");
    EXPECT_EQ(s.otherTrays, "T2");
    EXPECT_EQ(s.duplex, 1);
    EXPECT_EQ(s.media, "A5");
    // The document carries the tray names; the index from the row is seen through PrinterInfo().
    EXPECT_EQ(p.PrinterInfo().piFolgePapierfachIndex, 1);

    // No row for this form on this workstation: the default printer, no message.
    ui.last.reset();
    EXPECT_TRUE(p.PrintFormular(rfSepaMandat, rsPrint, "Mandat"));
    // Printer, tray and duplex were "Buero", "T1" and 1 a moment ago. Empty values show that
    // nothing of the previous form's row is kept.
    EXPECT_EQ(ui.last->setup.printer, "");
    EXPECT_EQ(ui.last->setup.firstTray, "");
    EXPECT_EQ(ui.last->setup.duplex, 0);
    EXPECT_EQ(p.PrinterInfo().piStartPapierfachIndex, 0);
    EXPECT_TRUE(ui.messages.empty());

    // The dialog: True only when accepted and submitted.
    ui.accept = false;
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPrintDialog, "Beleg"));
    ui.accept = true;
    EXPECT_TRUE(p.PrintFormular(rfBeleg, rsPrintDialog, "Beleg"));

    // Ctrl held: the workbench, saving as the installation's variant.
    ui.calls.clear();
    ui.ctrl = true;
    // Ctrl overrides the requested preview, and Setup() then reports rsDesign. The variant offered
    // for saving is the form's name plus the club number, although only the general template
    // exists so far.
    EXPECT_FALSE(p.PrintFormular(rfBeleg, rsPreview, "Beleg"));
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"design rfBeleg1234.xml"}));
    EXPECT_EQ(p.Setup(), rsDesign);
}

TEST(TdmFRPrint, SenderLinePerLevel) {
    // The unit's name comes first, then the holder's title, name and address. Without a holder
    // only the unit remains, and the fourth case expects an empty line even though holders exist.
    struct Case {
        const char* lizenz;
        bool holder;
        const char* want;
    } cases[] = {
        {"7;3;1;1", true, "1234 SV Beispiel, Dr. Anna Muster, Weg 1, 12345 Ort"},
        {"7;3;1;1", false, "1234 SV Beispiel"},
        {"7;0;1;1", true, "110 Isargau, Dr. Anna Muster, Weg 1, 12345 Ort"},
        {"7;0;0;1", true, ""},
        {"7;0;0;0", true, "Schützenbund, Geschäftsstelle, Am Stand 2, 80999 München"},
    };
    for (const Case& c : cases) {
        // The licence is fixed when the installation is built, so each case needs a new one.
        Club in(c.lizenz);
        in.dorv();
        if (c.holder) {
            // The same name is entered for the club and for the district, so the expected line
            // depends on the level alone and not on which holder happens to exist.
            in.holder("Anna", "Muster", "VEREIN", 3);
            in.holder("Anna", "Muster", "GAU", 1);
        }
        // A holder of another club is never taken.
        in.holder("Fremd", "Person", "VEREIN", 1);
        auto dm = in.start();
        Recorder ui;
        TdmFRPrint p(*dm, ui, "PLATZ1");
        // Read straight after construction: the line is there without any form having been
        // printed.
        EXPECT_EQ(p.Absenderzeile, c.want) << c.lizenz;
    }
}

TEST(TdmFRPrint, PassApplicationAndLossReportWithShippedTemplates) {
    Club in;
    in.dorv();
    in.holder("Gerd", "Gauverwalter", "GAU", 1);
    // Sepp is both the person the pass belongs to and the club's holder, so his name also has to
    // appear in the sender line, there with his title.
    const std::int64_t person = in.holder("Sepp", "Schütz", "VEREIN", 3);
    in.exec(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN) VALUES (5, '1.10', "
        "'Luftgewehr')");
    // The birth date differs on purpose from the 1970-01-01 that holder() stores for the person.
    // Finding 04.03.1980 on the forms proves that it was taken from the pass data.
    in.exec(
        "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
        "GEBURTSDATUM, PASSNUMMER, PASSSTATUS, UEBERTRAGEN) VALUES (900, :P, 3, 'Schütz', "
        "'Sepp', '1980-03-04', '110-4711', 1, 0)",
        {{"P", static_cast<long long>(person)}});
    // This entry names club 2 while the pass itself names club 3 as first club, so the application
    // has to show two different clubs.
    in.exec(
        "INSERT INTO PASSDATENZV (PASSDATENZVID, PASSDATENID, VEREINID, DISZIPLINID, "
        "UEBERTRAGEN) VALUES (1, 900, 2, 5, 0)");
    for (const char* f : {"rfPassantrag.xml", "rfVerlustmeldung.xml"})
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports" / f, in.dir / "frReports" / f);
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");

    // Neither 0 nor -1 belongs to a record; both calls must end without any output.
    p.printPassdatenantrag(0);
    p.printVerlustmeldung(-1);
    EXPECT_TRUE(ui.calls.empty());

    // The application is selected by PASSDATENID, here 900, whereas the loss report further down
    // takes the PERSONID.
    p.printPassdatenantrag(900);
    ASSERT_EQ(ui.calls, (std::vector<std::string>{"preview Passantag"}));
    std::string t = ui.text();
    for (const char* s : {"110 Isargau", "Dr. Gerd Gauverwalter", "Schütz", "Sepp", "04.03.1980",
                          "1234 SV Beispiel", "205003 SV Tell", "1.10 Luftgewehr",
                          "1234 SV Beispiel, Dr. Sepp Schütz"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];

    // The loss report sets no addressee of its own: the one the application wrote stays.
    p.printVerlustmeldung(person);
    ASSERT_EQ(ui.calls.back(), "preview Verlustmeldung");
    // Has to be read again, since the recorder now holds the loss report instead of the
    // application.
    t = ui.text();
    for (const char* s :
         {"110-4711", "Schütz", "Sepp", "04.03.1980", "Weg 1", "12345 Ort", "1234 SV Beispiel"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    // Holds only because the application was printed first with the same service object; changing
    // the order of the two calls would break it.
    EXPECT_NE(t.find("Dr. Gerd Gauverwalter"), std::string::npos) << t;
    EXPECT_EQ(p.AnschriftZusatz, "Dr. Gerd Gauverwalter");
}

TEST(TdmFRPrint, DirectDebitProtocolShowsTheResultFileAndPackage) {
    Club in;
    // TextDatei is invisible in the template and carries a default text, so it can be seen only if
    // the service switches it on.
    in.templ("rfSEPALastschriftProtokoll.xml",
             "<report><page><title height=\"30\">"
             "<text x=\"0\" y=\"0\" w=\"100\" h=\"5\">Paket [SepaPaketNr]</text>"
             "<text name=\"TextDatei\" x=\"0\" y=\"6\" w=\"100\" h=\"5\" stretch=\"true\" "
             "visible=\"false\">kein Protokoll</text></title></page></report>");
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    // The package number is supplied by a callback and takes the place of [SepaPaketNr] in the
    // template.
    p.setSepaPaketNr([] { return 77; });
    p.PrintFormular(rfSEPALastschriftProtokoll, rsPreview, "Protokoll");
    EXPECT_NE(ui.text().find("Paket 77"), std::string::npos);
    // No result file exists yet. The default text contains "Protokoll", so its absence shows that
    // the field stayed hidden.
    EXPECT_EQ(ui.text().find("Protokoll"), std::string::npos);
    fs::create_directories(in.dir / "SEPA");
    // The bytes fc and 80 are "ü" and "€" in Windows-1252, not valid UTF-8, so the file must be
    // converted on reading. The "[1]" looks like a template expression but must come out
    // literally, and each CR LF becomes a single line feed.
    ymo::text::writeFileBytes(in.dir / "SEPA" / "ErgebnisLast.txt",
                              "Geb\xfchr [1] \x80 5\r\nEnde\r\n");
    p.PrintFormular(rfSEPALastschriftProtokoll, rsPreview, "Protokoll");
    EXPECT_NE(ui.text().find("Gebühr [1] € 5\nEnde"), std::string::npos) << ui.text();
}

TEST(TdmFRPrint, FormattedTextRunsOnOverPagesWithTheShippedTemplate) {
    Club in;
    fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfRTFPrint.xml",
                  in.dir / "frReports" / "rfRTFPrint.xml");
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    // More lines than one page holds: none may be cut off at the page's end; markup
    // is formatting, never printed, and escaped text stays text.
    std::vector<std::string> zeilen = {"<p><b>Kopf:</b>", "&nbsp;&nbsp;A &lt;B&gt;"};
    // Numbered lines make a gap visible: the checks below look for the first, a middle and the
    // last of them.
    for (int i = 1; i <= 150; ++i)
        zeilen.push_back("<b>Feld " + std::to_string(i) + ":</b>");
    const fs::path pdf = in.dir / "text.pdf";
    p.printRTFText(zeilen, "Zusammenfassung Neuanlage", rsPDF, pdf.string());
    EXPECT_EQ(p.PrintJobName(), "Zusammenfassung Neuanlage");
    const std::string t = pdfText(pdf, in.dir.path());
    // One form feed per page, so at least three pages are required.
    EXPECT_GE(std::count(t.begin(), t.end(), '\f'), 3) << t;
    for (const char* s : {"Kopf:", "A <B>", "Feld 1:", "Feld 75:", "Feld 150:"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    // The search is case-sensitive. The escaped "<B>" is expected in the output, so only the
    // lower-case tag may be looked for here.
    EXPECT_EQ(t.find("<b>"), std::string::npos) << t;
}

// An image the template names but that cannot be loaded is told once, by its path,
// however often the form is printed; the page prints without it. The shipped
// district annual report loads and prints the addressee the caller wrote.
TEST(TdmFRPrint, MissingImageToldOnceAndTheDistrictAnnualReport) {
    Club in;
    in.dorv();
    in.templ("rfPass.xml",
             "<report><page><title height=\"30\"><picture x=\"0\" y=\"0\" w=\"20\" h=\"20\" "
             "file=\"Bilder/fehlt.png\"/><text x=\"0\" y=\"22\" w=\"50\" h=\"5\">Pass</text>"
             "</title></page></report>");
    fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/rfAbrechnungGau.xml",
                  in.dir / "frReports" / "rfAbrechnungGau.xml");
    auto dm = in.start();
    Recorder ui;
    TdmFRPrint p(*dm, ui, "PLATZ1");
    // Both prints go through the same service object, which has to remember the reported path from
    // one call to the next.
    p.PrintFormular(rfPass, rsPreview, "Pass");
    p.PrintFormular(rfPass, rsPreview, "Pass");
    ASSERT_EQ(ui.messages.size(), 1u);
    // The relative path in the template is resolved against frReports, and the message shows the
    // full result.
    EXPECT_EQ(ui.messages[0], "Das Bild \"" + (in.dir / "frReports/Bilder/fehlt.png").string() +
                                  "\" konnte nicht geladen werden (fehlt, ist beschädigt oder zu "
                                  "groß); es fehlt im Ausdruck.");
    EXPECT_NE(ui.text().find("Pass"), std::string::npos);

    ymo::test::TempDir out;
    // Must come before printing, as the form prints the addressee it finds set. The name and town
    // expected below come from the row dorv() inserted.
    p.SetAnschrift(ltDORV, 0, 0);
    p.PrintFormular(rfAbrechnungGau, rsPDF, "Jahresmeldung", (out / "gau.pdf").string());
    const std::string t = pdfText(out / "gau.pdf", out.path());
    for (const char* s : {"Jahresmeldung Gau", "Schützenbund", "Geschäftsstelle", "80999 München"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
}
