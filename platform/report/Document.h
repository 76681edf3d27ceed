#pragma once
// A prepared report: every page laid out once into a display list in millimetres,
// then painted as often as needed (PDF, printer, preview, thumbnails).

#include <QFont>
#include <QImage>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/Template.h"

class QPainter;
class QTextDocument;

namespace ymo::report {

// A formatted text laid out once on the measuring device. The pieces it is printed in
// over several pages share it; painting scales it to the device, so every output
// breaks the lines where the layout broke them and a page break never splits a line.
struct HtmlLayout {
    std::shared_ptr<QTextDocument> doc;
    double pxPerMm = 1;            // of the device it was laid out on
    std::vector<double> lineTops;  // mm from the text's top, in order
};

struct DisplayItem {
    enum Kind { Text, Html, Line, Rect, Image, QrCode };
    Kind kind = Text;
    double x = 0, y = 0, w = 0, h = 0;  // mm from the page's top left corner
    QString text;                       // one laid-out line, or the HTML
    FontSpec font;
    int align = 0;             // Qt::Alignment of a text line
    bool pageNumbers = false;  // holds the page markers, replaced when painted
    double pen = 0.2;          // mm
    QString color = QStringLiteral("#000000");
    bool fill = false;
    std::shared_ptr<const QImage> image;
    std::shared_ptr<const HtmlLayout> html;  // with text: the formatted text's source
    double from = 0;                         // mm of the formatted text above this piece
    int qrWidth = 0;                         // modules per side
    std::vector<bool> qrModules;             // row by row, true = dark
};

struct RenderedPage {
    std::vector<DisplayItem> items;
};

// What the printer needs beside the pages; the caller fills printer, trays, paper
// and duplex (empty: the printer's own default).
struct PageSetup {
    double width = 210, height = 297;   // mm
    std::string paper = "A4";           // the template's paper
    std::string printer;                // queue name
    std::string firstTray, otherTrays;  // the printer's tray keywords
    std::string media;                  // the printer's paper keyword
    int duplex = 0;  // 0 standard, 1 vertical (long edge), 2 horizontal (short edge), 3 simplex
};

struct Document {
    PageSetup setup;
    std::vector<RenderedPage> pages;
    QString title;
    QString author;
};

// Markers the layout leaves for "page n of m"; replaced when a page is painted.
inline const QString kPageMarker = QStringLiteral("\u0001P\u0001");
inline const QString kTotalPagesMarker = QStringLiteral("\u0001T\u0001");

// Paints one page onto a painter whose device has the page's size.
void paintPage(QPainter& painter, const Document& doc, int pageIndex);
// The page as an image of the given width in pixels (preview, thumbnails).
QImage renderPageImage(const Document& doc, int pageIndex, int widthPx);
// Writes the document as PDF with embedded fonts, under a temporary name renamed
// when complete; throws std::runtime_error (German text) when it cannot be written.
void writePdf(const Document& doc, const std::filesystem::path& file);

// The Qt font of a template font; layout and painting must use the same one.
QFont toQFont(const FontSpec& f);

}  // namespace ymo::report
