// Painting the display lists: the same code draws PDF pages, printer pages and the
// preview's images.

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <unistd.h>
#include <algorithm>
#include <stdexcept>

#include "platform/report/Document.h"

namespace ymo::report {

QFont toQFont(const FontSpec& f) {
    // Names of members are not all Latin: letters the template's font lacks come from
    // these TrueType fonts (they embed in PDFs), not from whatever fontconfig finds.
    static const bool fallbacks = [] {
        const QStringList weitere{QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Symbola")};
        for (const char* familie : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
            QFont::insertSubstitutions(QString::fromLatin1(familie), weitere);
        return true;
    }();
    (void)fallbacks;
    QFont q(QString::fromStdString(f.family));
    // No ligatures: the PDF's text layer must hold "fi" as two letters, or a search of
    // the archive for a name like "Pfisterer" finds nothing.
    q.setStyleStrategy(QFont::PreferNoShaping);
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    return q;
}

void paintPage(QPainter& painter, const Document& doc, int pageIndex) {
    const QPaintDevice* dev = painter.device();
    const double sx = dev->logicalDpiX() / 25.4, sy = dev->logicalDpiY() / 25.4;
    const QString pageNo = QString::number(pageIndex + 1);
    const QString total = QString::number(doc.pages.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const DisplayItem& it : doc.pages.at(static_cast<std::size_t>(pageIndex)).items) {
        const QRectF r(it.x * sx, it.y * sy, it.w * sx, it.h * sy);
        switch (it.kind) {
            case DisplayItem::Text: {
                painter.setFont(toQFont(it.font));
                painter.setPen(QColor(it.color));
                QString text = it.text;
                if (it.pageNumbers) {
                    text.replace(kPageMarker, pageNo);
                    text.replace(kTotalPagesMarker, total);
                }
                painter.drawText(r, it.align | Qt::TextSingleLine | Qt::TextDontClip, text);
                break;
            }
            case DisplayItem::Html: {
                if (!it.html || !it.html->doc)
                    break;
                // Drawn as it was laid out, scaled to the device, line by line: the
                // piece holds the whole lines between its edges, and a line of the
                // pieces before or after is not written into this page at all (the
                // document's own drawing writes the line above a clip as well).
                const double k = it.html->pxPerMm;
                const double top = it.from * k, bottom = (it.from + it.h) * k, eps = 0.5;
                painter.save();
                painter.translate(r.topLeft());
                painter.scale(sx / k, sy / k);
                painter.translate(0, -top);
                painter.setPen(Qt::black);
                for (QTextBlock b = it.html->doc->begin(); b.isValid(); b = b.next()) {
                    const QTextLayout* l = b.layout();
                    if (!l || l->position().y() > bottom)
                        break;
                    for (int i = 0; i < l->lineCount(); ++i) {
                        const QTextLine line = l->lineAt(i);
                        const double y = l->position().y() + line.y();
                        const bool first = y < top + eps;
                        if (y < top - eps || (!first && y + line.height() > bottom + eps))
                            continue;
                        line.draw(&painter, l->position());
                    }
                }
                painter.restore();
                break;
            }
            case DisplayItem::Line:
            case DisplayItem::Rect: {
                QPen pen{QColor(it.color)};
                pen.setWidthF(std::max(it.pen * sx, 1.0));
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                if (it.kind == DisplayItem::Line)
                    painter.drawLine(QPointF(r.left(), r.top()),
                                     QPointF(r.left() + r.width(), r.top() + r.height()));
                else
                    painter.drawRect(r);
                break;
            }
            case DisplayItem::Image:
                if (it.image)
                    painter.drawImage(r, *it.image);
                break;
            case DisplayItem::QrCode: {
                // Whole modules as filled squares, no antialiasing, so scanners read it.
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
                const double m = r.width() / it.qrWidth;
                for (int row = 0; row < it.qrWidth; ++row)
                    for (int col = 0; col < it.qrWidth; ++col)
                        if (it.qrModules[static_cast<std::size_t>(row * it.qrWidth + col)])
                            painter.drawRect(QRectF(r.left() + col * m, r.top() + row * m, m, m));
                painter.restore();
                break;
            }
        }
    }
    painter.restore();
}

QImage renderPageImage(const Document& doc, int pageIndex, int widthPx) {
    const double w = doc.setup.width, h = doc.setup.height;
    QImage img(widthPx, static_cast<int>(widthPx * h / w), QImage::Format_RGB32);
    const int dpm = static_cast<int>(widthPx / (w / 1000.0));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, doc, pageIndex);
    return img;
}

void writePdf(const Document& doc, const std::filesystem::path& file) {
    const std::filesystem::path tmp =
        file.parent_path() / (file.filename().string() + ".tmp" + std::to_string(::getpid()));
    {
        QPdfWriter writer(QString::fromStdString(tmp.string()));
        writer.setPageSize(
            QPageSize(QSizeF(doc.setup.width, doc.setup.height), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(doc.title);
        writer.setCreator(doc.author);
        QPainter painter;
        if (!painter.begin(&writer)) {
            std::filesystem::remove(tmp);
            throw std::runtime_error("Die PDF-Datei " + file.string() +
                                     " kann nicht geschrieben werden.");
        }
        for (std::size_t i = 0; i < doc.pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            paintPage(painter, doc, static_cast<int>(i));
        }
        painter.end();
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp);
        throw std::runtime_error("Die PDF-Datei " + file.string() +
                                 " kann nicht geschrieben werden: " + ec.message());
    }
}

}  // namespace ymo::report
