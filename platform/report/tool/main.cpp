// YmoReport: renders a report template with data from a JSON file into a PDF, for
// template authors and tests.
//   YmoReport <template.xml> <data.json> <out.pdf>
// Names the template uses and the data does not give are listed on stderr, and so is
// what the report had to leave out (an image that cannot be loaded), in the words the
// client tells its users.

#include <QGuiApplication>

#include <cstdlib>
#include <iostream>

#include "platform/report/JsonData.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "Aufruf: YmoReport <Vorlage.xml> <Daten.json> <Ausgabe.pdf>\n";
        return 2;
    }
    // A command-line tool: fonts are needed, a display is not.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt's own notes are English and repeat what the report's warnings tell in German
    // (an image too large to load); only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << msg.toStdString() << "\n";
    });
    QGuiApplication app(argc, argv);
    try {
        ymo::report::Report report(ymo::report::Template::load(argv[1]));
        report.setAuthor("YMO-Client");
        ymo::report::addJsonData(report, ymo::text::readFileBytes(argv[2]));
        ymo::report::Document doc = report.prepare();
        for (const std::string& n : report.unknownNames())
            std::cerr << "Unbekannter Name: " << n << "\n";
        for (const std::string& w : report.warnings())
            std::cerr << w << "\n";
        ymo::report::writePdf(doc, argv[3]);
        std::cout << doc.pages.size() << " Seiten\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
