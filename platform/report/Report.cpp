/*
 * Lays a report template out over pages and returns a Document of positioned drawing items in
 * millimetres. prepare() hands the report to a Layouter, which walks the page's data bands, reads
 * their sources row by row, turns each band into items with offsets from its own top and then
 * places them at the running position y_, breaking pages where the room ends. Bracketed
 * expressions in texts are evaluated while a band is built, so what a band shows depends on the
 * state at that moment: the current row, a stored earlier row and the stack of sum scopes. That
 * makes the order of steps in runData() essential. Names that cannot be resolved and pictures that
 * cannot be loaded do not stop the run; they are collected in the report.
 */
#include "platform/report/Report.h"

#include <qrencode.h>
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>

#include "platform/text/Text.h"

namespace ymo::report {

// ---- formats ------------------------------------------------------------------------------

namespace {

// Scales first and rounds to a whole number, halves away from zero: 3.14159 with 2 decimals
// becomes 314.159, then 314, stored as 3.14.
db::Decimal roundedDouble(double v, int decimals) {
    return db::Decimal(static_cast<std::int64_t>(std::llround(v * std::pow(10.0, decimals))),
                       decimals);
}

std::optional<db::Decimal> asDecimal(const db::Value& v) {
    if (v.isDecimal())
        return v.asDecimal();
    if (v.isInt())
        return db::Decimal::fromInteger(v.asInt64());
    // Six decimals are as many as the finest number format, n6, can show.
    if (v.isDouble())
        return roundedDouble(v.asDouble(), 6);
    if (v.isString()) {
        try {
            return db::Decimal::parse(v.text());
        } catch (const std::exception&) {
            // Text that is no number is not an error here; the callers decide what to do without a
            // decimal.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// Null prints as nothing whatever the format. A format that is not recognised, or does not suit
// the value, falls back to the value's plain string instead of failing.
std::string formatValue(const db::Value& v, const std::string& format) {
    if (v.isNull())
        return {};
    if (format.empty()) {
        if (v.isDate())
            return v.asDate().toGerman();
        if (v.isTimestamp())
            return v.asTimestamp().toGerman();
        if (v.isDecimal())
            return v.asDecimal().toGerman(true);
        if (v.isDouble())
            return roundedDouble(v.asDouble(), 2).toGerman(true);
        if (v.isBool())
            return v.asBool() ? "Ja" : "Nein";
        return v.asString();
    }
    if (format == "d" || format == "dt") {
        if (v.isTimestamp())
            return format == "d" ? v.asTimestamp().date.toGerman() : v.asTimestamp().toGerman();
        if (v.isDate())
            return v.asDate().toGerman();
        // Text is taken as an ISO date by its first ten characters, so a time after them is
        // ignored. If they do not parse, the text prints unchanged.
        if (v.isString()) {
            try {
                return db::Date::parseIso(v.text().substr(0, 10)).toGerman();
            } catch (const std::exception&) {
            }
        }
        return v.asString();
    }
    // -1 means that the format is not a number format. n0 to n6 set the count of decimals, so n3
    // gives 3.
    int decimals = -1;
    bool money = false;
    if (format == "money") {
        decimals = 2;
        money = true;
    } else if (format.size() == 2 && format[0] == 'n' && format[1] >= '0' && format[1] <= '6')
        decimals = format[1] - '0';
    if (decimals >= 0) {
        std::optional<db::Decimal> d = asDecimal(v);
        // A value that cannot be read as a number prints as it is, without the euro sign.
        if (!d)
            return v.asString();
        std::string s = d->rescaled(decimals).toGerman(true);
        return money ? s + " €" : s;
    }
    return v.asString();
}

// ---- the report ---------------------------------------------------------------------------

Report::Report(Template t) : tpl_(std::move(t)) {}
Report::~Report() = default;
Report::Report(Report&&) noexcept = default;

void Report::addDataSource(const std::string& name, DataSource& source) {
    // Names are stored in upper case, which makes every lookup independent of case. The report
    // only keeps the address here, so the caller must keep the source alive as long as the report
    // uses it.
    sources_[upper(name)] = &source;
}
void Report::addDataSource(const std::string& name, std::unique_ptr<DataSource> source) {
    // The address has to be taken before the move, which leaves the parameter empty. If the name
    // was registered before, the new source replaces it in the lookup.
    sources_[upper(name)] = source.get();
    owned_.push_back(std::move(source));
}
bool Report::hasDataSource(const std::string& name) const {
    return sources_.count(upper(name)) > 0;
}
// The names come back in upper case, not as they were spelled when registered.
std::vector<std::string> Report::dataSourceNames() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : sources_)
        out.push_back(k);
    return out;
}
DataSource* Report::dataSource(const std::string& name) const {
    auto it = sources_.find(upper(name));
    return it == sources_.end() ? nullptr : it->second;
}
void Report::setVariable(const std::string& name, db::Value value) {
    // evalExpr() looks here before it asks the template, so a value set here overrides a template
    // variable of the same name.
    variables_[upper(name)] = std::move(value);
}

// ---- layout ---------------------------------------------------------------------------------

namespace {

// Text is measured on a device of 1200 dpi so that line breaks do not depend on
// the screen; the lines are stored, so every output shows the same breaks.
const QImage& measureDevice() {
    // The size of the image does not matter, only its resolution; it is built on first use and
    // then shared.
    static const QImage img = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.setDotsPerMeterX(47244);
        i.setDotsPerMeterY(47244);
        return i;
    }();
    return img;
}
// 47.244 device pixels per millimetre: a box 10 mm wide gives a line width of about 472 pixels.
constexpr double kMeasurePxPerMm = 47244.0 / 1000.0;

// Only formatting tags; anything that could fetch a file or run is dropped.
QString htmlSubset(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<\\s*(/?)\\s*([a-zA-Z0-9]+)([^>]*)>"));
    static const QStringList allowed = {"b",   "strong", "i",    "em",   "u",     "br", "p",
                                        "sub", "sup",    "span", "font", "small", "big"};
    QString out;
    qsizetype last = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        auto m = it.next();
        // Text between tags is copied even when the tags around it are dropped: <h1>Title</h1>
        // leaves Title.
        out += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        QString name = m.captured(2).toLower();
        if (!allowed.contains(name))
            continue;
        QString attrs;
        // Only colours survive of the attributes.
        static const QRegularExpression color(QStringLiteral("color\\s*=\\s*\"#?[0-9a-zA-Z]+\""));
        auto cm = color.match(m.captured(3));
        // Rebuilding the tag from its parts loses every other attribute: a font tag with
        // color="#ff0000" size="7" keeps only the color.
        if (name == "font" && cm.hasMatch())
            attrs = " " + cm.captured(0);
        out += "<" + m.captured(1) + name + attrs + ">";
    }
    out += html.mid(last);
    return out;
}

struct Aggregate {
    db::Value sum;
};

void addTo(db::Value& sum, const db::Value& v) {
    if (v.isNull())
        return;
    if (sum.isNull()) {
        // A first value given as text starts the total as a decimal; text that is no number starts
        // it with a default decimal.
        sum = v.isString() ? db::Value(asDecimal(v).value_or(db::Decimal())) : v;
        return;
    }
    if (sum.isInt() && v.isInt()) {
        sum = sum.asInt64() + v.asInt64();
        return;
    }
    if (sum.isDouble() || v.isDouble()) {
        sum = sum.asDouble() + (v.isString() ? 0.0 : v.asDouble());
        return;
    }
    auto a = asDecimal(sum), b = asDecimal(v);
    if (a && b)
        sum = *a + *b;
}

// Decides on the printed form of a condition. "Nein" is what formatValue() writes for a false
// boolean, so a boolean field can be used as a condition directly.
bool truthy(const QString& s) {
    QString t = s.trimmed();
    return !t.isEmpty() && t != "0" && t.compare("false", Qt::CaseInsensitive) != 0 && t != "Nein";
}

}  // namespace

// Does the layout for one run: run() moves the finished document out, so an object is good for a
// single call. It refers to the report and its template without copying them.
class Layouter {
  public:
    explicit Layouter(Report& r) : r_(r), page_(r.tpl_.page()) {
        // The fields to be summed must be known before the first row is read, because totals grow
        // while the rows are printed and no source is read a second time for them.
        collectSums();
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        // The date is fixed once, so all DATE expressions of a run agree even if it passes
        // midnight. A date set in the report wins over the clock; tm counts years from 1900 and
        // months from 0, hence the additions.
        today_ = r.today_.value_or(db::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
    }

    Document run() {
        r_.unknown_.clear();
        r_.warnings_.clear();
        doc_.setup.width = page_.width;
        doc_.setup.height = page_.height;
        doc_.setup.paper = page_.paper;
        doc_.author = QString::fromStdString(r_.author_);
        doc_.title = QString::fromStdString(r_.tpl_.file().stem().string());
        // Runs before any band is built, so variables set by the callback already apply to the
        // title and the first page header.
        if (r_.onStart_)
            r_.onStart_(r_);
        // The outermost scope collects the totals of the whole report. It must exist before
        // startPage(), as a SUM in the title or a header reads the top of the stack.
        scopes_.emplace_back();
        startPage();
        for (const DataBand& d : page_.data)
            runData(d, nullptr);
        // By now runData() has removed its own scopes again, so a SUM here reads the report's
        // totals.
        emitBand(page_.summary);
        finishPage();
        // doc_ is a member, so without the explicit move the whole document would be copied.
        return std::move(doc_);
    }

  private:
    using Scope = std::map<std::string, db::Value>;  // "DS.FIELD" -> sum

    // ---- expressions ----
    void collectSums() {
        // Finds the sums in the texts of the objects: SUM( pos.amount ) puts AMOUNT into wanted_
        // under POS. Only Object::text is searched.
        static const std::regex sum(R"(SUM\(\s*([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\s*\))",
                                    std::regex::icase);
        std::function<void(const Band&)> band = [&](const Band& b) {
            for (const Object& o : b.objects)
                for (std::sregex_iterator it(o.text.begin(), o.text.end(), sum), end; it != end;
                     ++it)
                    wanted_[upper((*it)[1])].insert(upper((*it)[2]));
        };
        // A std::function rather than auto, because the lambda calls itself for nested detail
        // bands.
        std::function<void(const DataBand&)> data = [&](const DataBand& d) {
            band(d.header);
            band(d.row);
            band(d.footer);
            for (const Group& g : d.groups) {
                band(g.header);
                band(g.footer);
            }
            for (const DataBand& dd : d.details)
                data(dd);
        };
        band(page_.title);
        band(page_.pageHeader);
        band(page_.pageFooter);
        band(page_.summary);
        for (const DataBand& d : page_.data)
            data(d);
    }

    // Expects both names in upper case. A stored row wins over the live source: when a footer
    // prints, the source already stands on the next row or at its end. Unknown names are noted and
    // give null, which prints as nothing.
    db::Value fieldValue(const std::string& ds, const std::string& field) {
        auto snap = snapshots_.find(ds);
        if (snap != snapshots_.end()) {
            for (const auto& [f, v] : snap->second)
                if (f == field)
                    return v;
        }
        DataSource* src = r_.dataSource(ds);
        if (!src) {
            r_.unknown_.insert(ds + "." + field);
            return {};
        }
        std::optional<db::Value> v = src->value(field);
        if (!v) {
            r_.unknown_.insert(ds + "." + field);
            return {};
        }
        return *v;
    }

    // The order of the tests is the order of precedence: DATE, sums, fields, variables of the
    // report, variables of the template, then the provider. What none of them knows is noted as
    // unknown and gives null.
    db::Value evalExpr(const std::string& expr) {
        const std::string u = upper(expr);
        if (u == "DATE")
            return today_;
        if (u.rfind("SUM(", 0) == 0 && u.back() == ')') {
            // Cuts off the four characters of "SUM(" and the closing parenthesis: SUM(A.B) has 8
            // characters, so 3 remain from position 4, A.B.
            std::string inner = u.substr(4, u.size() - 5);
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(' '));
                // For a text of blanks only, npos + 1 wraps to 0 and everything is erased.
                s.erase(s.find_last_not_of(' ') + 1);
                return s;
            };
            inner = trim(inner);
            // The innermost open scope decides: the same SUM gives the group's total in a group
            // footer and the report's total in the summary. Without a value so far the result is
            // 0, not null.
            auto it = scopes_.back().find(inner);
            return it == scopes_.back().end() ? db::Value(0) : it->second;
        }
        // Any name with a dot is taken as a field, split at the first dot, so variables and the
        // provider are not asked for it.
        auto dot = u.find('.');
        if (dot != std::string::npos)
            return fieldValue(u.substr(0, dot), u.substr(dot + 1));
        auto v = r_.variables_.find(u);
        if (v != r_.variables_.end())
            return v->second;
        auto tv = r_.tpl_.variables().find(u);
        if (tv != r_.tpl_.variables().end())
            return tv->second;
        // The provider is asked last and receives the name in upper case.
        if (r_.provider_) {
            if (std::optional<db::Value> p = r_.provider_(u))
                return *p;
        }
        r_.unknown_.insert(u);
        return {};
    }

    // The text with every [expression] replaced; page markers where the page
    // numbers go.
    QString evalText(const std::string& text, bool* pageNumbers = nullptr) {
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t open = text.find('[', i);
            if (open == std::string::npos) {
                // A bracket that is not closed is no expression; the rest of the text is copied as
                // it stands.
                out += text.substr(i);
                break;
            }
            std::size_t close = text.find(']', open);
            if (close == std::string::npos) {
                out += text.substr(i);
                break;
            }
            out += text.substr(i, open - i);
            std::string inner = text.substr(open + 1, close - open - 1);
            std::string format;
            auto colon = inner.rfind(':');
            // The last colon separates the format, unless a parenthesis closes after it, as the
            // colon then belongs to the argument: [SUM(POS.AMOUNT):money] gives the expression
            // SUM(POS.AMOUNT) and the format money.
            if (colon != std::string::npos && inner.find(')', colon) == std::string::npos) {
                format = inner.substr(colon + 1);
                inner = inner.substr(0, colon);
            }
            inner.erase(0, inner.find_first_not_of(' '));
            inner.erase(inner.find_last_not_of(' ') + 1);
            const std::string u = upper(inner);
            // The number of pages is not known until the layout is finished, so a marker takes the
            // place of the number, and the flag tells the caller that the text contains one.
            if (u == "PAGE" || u == "PAGE#") {
                out += kPageMarker.toStdString();
                if (pageNumbers)
                    *pageNumbers = true;
            } else if (u == "TOTALPAGES" || u == "TOTALPAGES#") {
                out += kTotalPagesMarker.toStdString();
                if (pageNumbers)
                    *pageNumbers = true;
            } else
                out += formatValue(evalExpr(inner), format);
            i = close + 1;
        }
        return QString::fromStdString(out);
    }

    // ---- bands ----
    struct Built {
        // x already includes the left margin, so place() only has to shift y.
        std::vector<DisplayItem> items;  // y relative to the band's top
        double height = 0;
    };

    // The height is passed separately because a stretched text can be taller than o.h, and its
    // frame has to enclose all of it.
    void frameItems(const Object& o, double h, std::vector<DisplayItem>& items) {
        if (!o.frame)
            return;
        auto line = [&](double x1, double y1, double x2, double y2) {
            DisplayItem l;
            l.kind = DisplayItem::Line;
            l.x = x1;
            l.y = y1;
            // For a line, w and h are the way from its start to its end, not the size of a box; a
            // horizontal line has h = 0.
            l.w = x2 - x1;
            l.h = y2 - y1;
            l.pen = o.pen;
            l.color = QString::fromStdString(o.color);
            items.push_back(l);
        };
        const double x = page_.left + o.x, y = o.y;
        // All four sides together become one rectangle; any other combination is drawn side by
        // side.
        if (o.frame == FrameAll) {
            DisplayItem rc;
            rc.kind = DisplayItem::Rect;
            rc.x = x;
            rc.y = y;
            rc.w = o.w;
            rc.h = h;
            rc.pen = o.pen;
            rc.color = QString::fromStdString(o.color);
            items.push_back(rc);
            return;
        }
        if (o.frame & FrameTop)
            line(x, y, x + o.w, y);
        if (o.frame & FrameBottom)
            line(x, y + h, x + o.w, y + h);
        if (o.frame & FrameLeft)
            line(x, y, x, y + h);
        if (o.frame & FrameRight)
            line(x + o.w, y, x + o.w, y + h);
    }

    // Adds one item for each visible line and returns the height used, by which build() lets the
    // band grow. Items for single lines are what allows placeAcrossPages() to break a long text
    // between lines.
    double textObject(const Object& o, std::vector<DisplayItem>& items) {
        QString text;
        bool pageNumbers = false;
        if (!o.file.empty()) {
            std::filesystem::path p = o.file;
            // Relative paths start at the template's folder, not at the working directory.
            if (p.is_relative())
                p = r_.tpl_.file().parent_path() / p;
            try {
                std::string bytes = text::readFileBytes(p);
                // The content of a file is printed as it stands, brackets included; expressions
                // are evaluated only in the object's own text, which serves as the replacement
                // when the file cannot be read.
                text = QString::fromStdString(o.encoding == "cp1252" ? text::cp1252ToUtf8(bytes)
                                                                     : bytes);
            } catch (const std::exception&) {
                text = evalText(o.text, &pageNumbers);
            }
        } else if (o.literal)
            text = QString::fromStdString(o.text);
        else
            text = evalText(o.text, &pageNumbers);
        // The pair has to be replaced first; otherwise the next step would turn its \r into a
        // second line break and add an empty line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar('\r'), QChar('\n'));

        const QFont& font = fontOf(o.font);
        const double widthPx = o.w * kMeasurePxPerMm;
        struct Line {
            QString text;
            double y, h;
        };
        std::vector<Line> lines;
        double total = 0;
        const QFontMetricsF& fm = metrics(o.font, font);
        const double lineH = fm.height() / kMeasurePxPerMm;
        for (const QString& para : text.split(QChar('\n'))) {
            if (para.isEmpty()) {
                // An empty paragraph still takes the height of a line, so blank lines keep their
                // space.
                lines.push_back({QString(), total, lineH});
                total += lineH;
                continue;
            }
            // Most texts of a list fit on one line: no line breaking needed.
            if (fm.horizontalAdvance(para) <= widthPx) {
                lines.push_back({para.trimmed(), total, lineH});
                total += lineH;
                continue;
            }
            QTextLayout layout(para, font, &measureDevice());
            QTextOption opt;
            // A word wider than the box is broken inside the word instead of running out of it.
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(opt);
            layout.beginLayout();
            for (;;) {
                QTextLine l = layout.createLine();
                if (!l.isValid())
                    break;
                // The width decides how many characters the line takes, so it must be set before
                // textLength() is read.
                l.setLineWidth(widthPx);
                lines.push_back({para.mid(l.textStart(), l.textLength()).trimmed(), total, lineH});
                total += lineH;
            }
            layout.endLayout();
        }
        double h = o.h;
        // Stretching only enlarges: with a box of 10 mm, a text of 14 mm gives 14 and a text of 6
        // mm stays at 10.
        if (o.stretch && total > h)
            h = total;
        double offset = 0;
        if (!o.stretch || total < h) {
            if (o.valign == "center")
                offset = (h - total) / 2;
            if (o.valign == "bottom")
                offset = h - total;
        }
        // A text taller than a fixed box starts at the top edge rather than above it: 16 mm
        // centred in 10 mm would give -3.
        if (offset < 0)
            offset = 0;
        int align = Qt::AlignLeft;
        if (o.halign == "center")
            align = Qt::AlignHCenter;
        if (o.halign == "right")
            align = Qt::AlignRight;
        for (const Line& l : lines) {
            // A box that does not stretch shows the lines that fit (at least one).
            if (l.y + offset + l.h > h + 0.01 && &l != &lines.front())
                break;
            // Nothing to draw, but the following lines already have their positions from the full
            // count.
            if (l.text.isEmpty())
                continue;
            DisplayItem it;
            it.kind = DisplayItem::Text;
            it.x = page_.left + o.x;
            it.y = o.y + offset + l.y;
            it.w = o.w;
            it.h = l.h;
            it.text = l.text;
            it.font = o.font;
            it.align = align | Qt::AlignTop;
            it.pageNumbers = pageNumbers;
            it.color = QString::fromStdString(o.color);
            items.push_back(std::move(it));
        }
        frameItems(o, h, items);
        return h;
    }

    double htmlObject(const Object& o, std::vector<DisplayItem>& items) {
        // The expressions are replaced first, so tags that come from the data pass through the
        // filter as well.
        QString html = htmlSubset(evalText(o.text));
        auto layout = std::make_shared<HtmlLayout>();
        layout->doc = std::make_shared<QTextDocument>();
        layout->pxPerMm = kMeasurePxPerMm;
        QTextDocument& d = *layout->doc;
        // Measures on the same device as plain text, so the width and the resulting heights
        // convert with the same factor. Qt takes a non-const pointer here, hence the cast.
        d.documentLayout()->setPaintDevice(const_cast<QImage*>(&measureDevice()));
        d.setDefaultFont(fontOf(o.font));
        // Qt gives a document a margin by default, which would move the text away from the edge of
        // its box.
        d.setDocumentMargin(0);
        d.setHtml(html);
        d.setTextWidth(o.w * kMeasurePxPerMm);
        // Asking for the size makes Qt lay the document out; the line positions read below depend
        // on that.
        const double total = d.size().height() / kMeasurePxPerMm;
        // Where a page may end: above each line, so that no line is cut in two.
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            const QTextLayout* l = b.layout();
            for (int i = 0; l && i < l->lineCount(); ++i)
                layout->lineTops.push_back((l->position().y() + l->lineAt(i).y()) /
                                           kMeasurePxPerMm);
        }
        double h = o.stretch && total > o.h ? total : o.h;
        DisplayItem it;
        it.kind = DisplayItem::Html;
        it.x = page_.left + o.x;
        it.y = o.y;
        it.w = o.w;
        it.h = h;
        it.text = html;
        it.font = o.font;
        it.html = std::move(layout);
        items.push_back(std::move(it));
        frameItems(o, h, items);
        return h;
    }

    std::shared_ptr<const QImage> image(const std::string& link) {
        if (link.empty())
            return nullptr;
        std::filesystem::path p = link;
        if (p.is_relative())
            p = r_.tpl_.file().parent_path() / p;
        // The result is kept for the run, failures too: a logo on every page is loaded once, and a
        // missing one is reported once and not for each page.
        auto it = images_.find(p.string());
        if (it != images_.end())
            return it->second;
        auto img = std::make_shared<QImage>(QString::fromStdString(p.string()));
        std::shared_ptr<const QImage> res = img->isNull() ? nullptr : img;
        images_[p.string()] = res;
        // Missing, unreadable or too large to load: the page prints without it, and the
        // user learns which file it was.
        if (!res)
            r_.warnings_.push_back("Das Bild \"" + p.string() +
                                   "\" konnte nicht geladen werden (fehlt, ist beschädigt "
                                   "oder zu groß); es fehlt im Ausdruck.");
        return res;
    }

    // Builds the items of a band without touching the page, so that emitBand() can first look at
    // the height and build again after a page break. Objects that are hidden or whose condition
    // fails add neither items nor height.
    Built build(const Band& b) {
        Built out;
        out.height = b.height;
        for (const Object& o : b.objects) {
            if (!o.visible)
                continue;
            if (!o.printIf.empty() && !truthy(evalText(o.printIf)))
                continue;
            double h = o.h;
            switch (o.kind) {
                case ObjectKind::Text:
                    h = textObject(o, out.items);
                    break;
                case ObjectKind::Html:
                    h = htmlObject(o, out.items);
                    break;
                case ObjectKind::Picture: {
                    auto img = image(evalText(o.text).toStdString());
                    // Leaves only the switch: h is still o.h, so a picture that is missing keeps
                    // its space in the band.
                    if (!img)
                        break;
                    DisplayItem it;
                    it.kind = DisplayItem::Image;
                    it.x = page_.left + o.x;
                    it.y = o.y;
                    it.w = o.w;
                    it.h = o.h;
                    if (o.keepAspect && img->width() > 0 && img->height() > 0) {
                        // Fits the picture into its box at the upper left corner. In a box of 40 x
                        // 30, an image of 200 x 100 has the ratio 0.5 and becomes 40 x 20; one of
                        // 100 x 200 has the ratio 2, would need a height of 80, and becomes 15 x
                        // 30.
                        double ratio = double(img->height()) / img->width();
                        if (o.w * ratio <= o.h)
                            it.h = o.w * ratio;
                        else
                            it.w = o.h / ratio;
                    }
                    it.image = img;
                    out.items.push_back(std::move(it));
                    break;
                }
                case ObjectKind::Line: {
                    DisplayItem it;
                    it.kind = DisplayItem::Line;
                    it.x = page_.left + o.x;
                    it.y = o.y;
                    it.w = o.w;
                    it.h = o.h;
                    it.pen = o.pen;
                    it.color = QString::fromStdString(o.color);
                    out.items.push_back(std::move(it));
                    break;
                }
                case ObjectKind::Frame:
                    frameItems(o, o.h, out.items);
                    break;
                case ObjectKind::Qr: {
                    const QString qrText = evalText(o.text);
                    QByteArray data = o.encoding == "latin1" ? qrText.toLatin1() : qrText.toUtf8();
                    if (data.isEmpty())
                        break;
                    // With 0 the library picks the smallest symbol that holds the data.
                    int version = 0;
                    if (!o.qrModules.empty()) {
                        bool ok = false;
                        const int n = evalText(o.qrModules).trimmed().toInt(&ok);
                        // A size no symbol has (0: the text is too long) draws nothing.
                        if (!ok || n < 21 || n > 177 || (n - 17) % 4 != 0)
                            break;
                        // Each version adds 4 modules per side to the 17 of the formula: 25
                        // modules are version 2.
                        version = (n - 17) / 4;
                    }
                    static const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q,
                                                       QR_ECLEVEL_H};
                    // The position of the letter is the index into levels, Q for example 2, so the
                    // first letter of qrLevel must be one of L, M, Q and H.
                    QRecLevel level = levels[std::string("LMQH").find(o.qrLevel[0])];
                    // The deleter frees the symbol on the early exit below as well.
                    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
                        QRcode_encodeData(static_cast<int>(data.size()),
                                          reinterpret_cast<const unsigned char*>(data.constData()),
                                          version, level),
                        QRcode_free);
                    // A symbol of another size than the template asked for is left out rather than
                    // drawn in the wrong size.
                    if (!code || (version > 0 && code->width != 17 + 4 * version))
                        break;
                    DisplayItem it;
                    it.kind = DisplayItem::QrCode;
                    // A symbol is square, so the shorter side of the box counts.
                    const double side = std::min(o.w, o.h);
                    it.x = page_.left + o.x;
                    it.y = o.y;
                    it.w = side;
                    it.h = side;
                    it.qrWidth = code->width;
                    it.qrModules.resize(static_cast<std::size_t>(code->width) * code->width);
                    // Only the lowest bit tells dark from light; the other bits of the library's
                    // bytes describe the role of the module.
                    for (std::size_t k = 0; k < it.qrModules.size(); ++k)
                        it.qrModules[k] = code->data[k] & 1;
                    out.items.push_back(std::move(it));
                    break;
                }
            }
            // The band reaches down to its lowest object: with a band of 10 mm, an object at 8
            // that is 6 high makes it 14.
            out.height = std::max(out.height, o.y + h);
        }
        return out;
    }

    // ---- pages ----
    double limit() const {
        // The lowest position for bands. The footer's room is kept free from the start: height
        // 297, bottom margin 10 and footer 15 leave 272.
        return page_.height - page_.bottom -
               (page_.pageFooter.present ? page_.pageFooter.height : 0);
    }

    // Turns offsets within the band into positions on the last page and moves y_ on. It does not
    // check the room; that is the caller's task.
    void place(Built&& b) {
        for (DisplayItem& it : b.items) {
            it.y += y_;
            doc_.pages.back().items.push_back(std::move(it));
        }
        y_ += b.height;
    }

    void emitBand(const Band& band) {
        if (!band.present)
            return;
        Built b = build(band);
        // On a page that holds only headers a break would gain nothing, so it is not tried. The
        // small tolerance keeps rounding from pushing out a band that fits exactly.
        if (y_ + b.height > limit() + 1e-6 && !pageEmpty_) {
            newPage();
            // The page break may have changed what the band shows (page numbers are
            // markers, so only repeated headers matter): build it again.
            b = build(band);
        }
        // Still too tall after the break, or already on an empty page: only dividing the band is
        // left.
        if (y_ + b.height > limit() + 1e-6)
            placeAcrossPages(std::move(b));
        else
            place(std::move(b));
        pageEmpty_ = false;
    }

    // The part of a formatted text that fits above pageBottom (band offset), ending
    // above a line; the rest is left in the item. False when not even its first line
    // fits.
    static bool splitHtml(DisplayItem& it, double pageBottom, DisplayItem& head) {
        if (it.kind != DisplayItem::Html || !it.html)
            return false;
        // The page's end as a position in the formatted text; from is where this piece begins in
        // it. With y = 20, from = 0 and a page bottom of 100 this is 80. If the lines are 6 apart,
        // the last top up to 80 is 78: the head gets 78 mm, and the rest begins at y = 98 with
        // from = 78.
        const double end = it.from + (pageBottom - it.y) + 1e-6;
        const std::vector<double>& tops = it.html->lineTops;
        auto after = std::upper_bound(tops.begin(), tops.end(), end);
        if (after == tops.begin())
            return false;
        const double cutAt = *std::prev(after);
        if (cutAt <= it.from + 1e-6)
            return false;
        // The copy shares the laid-out document; the two pieces differ only in from, y and h.
        head = it;
        head.h = cutAt - it.from;
        it.y += head.h;
        it.h -= head.h;
        it.from = cutAt;
        return true;
    }

    // A band taller than the room left on an empty page (a stretched text of many
    // lines) goes on over as many pages as it needs; each line of text is an item of
    // its own, and a formatted text is cut into pieces above a line, so the break
    // falls between lines. Another item taller than a whole page (a frame around such
    // a text) stays on the page where it begins.
    void placeAcrossPages(Built&& b) {
        std::vector<DisplayItem> rest = std::move(b.items);
        double cut = 0;  // band offset that lies at the top of the current page
        for (;;) {
            const double room = limit() - y_;
            // Items keep band offsets until they are placed, so the page's end is converted to an
            // offset too. If the next page begins with cut = 198 and y_ = 20, an item at 198 lands
            // at 20.
            const double pageBottom = cut + room;
            const double fullPage = limit() - page_.top;
            std::vector<DisplayItem> later;
            bool placed = false;
            auto put = [&](DisplayItem&& it) {
                it.y += y_ - cut;
                doc_.pages.back().items.push_back(std::move(it));
                placed = true;
            };
            for (DisplayItem& it : rest) {
                const bool fits = it.y + it.h <= pageBottom + 1e-6;
                DisplayItem head;
                if (!fits && room > 0 && it.y < pageBottom && splitHtml(it, pageBottom, head)) {
                    put(std::move(head));
                    later.push_back(std::move(it));
                    continue;
                }
                // Taller than any page, or than this fresh page where it begins.
                const bool never =
                    (it.h > fullPage && it.y < pageBottom && it.kind != DisplayItem::Html) ||
                    (it.y <= cut + 1e-6 && it.h > room);
                // Without any room, when headers and footer fill the page, everything is placed
                // here, as another page would be no better.
                if (fits || never || room <= 0)
                    put(std::move(it));
                else
                    later.push_back(std::move(it));
            }
            if (later.empty()) {
                // Only the part of the band on the last page moves y_: a height of 250 with cut =
                // 198 adds 52.
                y_ += std::max(0.0, b.height - cut);
                return;
            }
            // The next page begins with the topmost item left over, so an empty gap before it is
            // not carried over.
            double next = later.front().y;
            for (const DisplayItem& it : later)
                next = std::min(next, it.y);
            // If nothing was placed and the cut would not advance either, the loop would add pages
            // without end.
            if (!placed && next <= cut) {
                // Nothing could go on this page and nothing will on the next: stop.
                for (DisplayItem& it : later) {
                    it.y += y_ - cut;
                    doc_.pages.back().items.push_back(std::move(it));
                }
                y_ = limit();
                return;
            }
            // Writes the footer and the new page's headers and resets y_, so the room is computed
            // afresh in the next round.
            newPage();
            cut = next;
            rest = std::move(later);
        }
    }

    void startPage() {
        doc_.pages.emplace_back();
        y_ = page_.top;
        // placeAcrossPages() can come back here through newPage() while the title is being placed;
        // the test for the first page keeps the title from starting again.
        if (doc_.pages.size() == 1 && page_.title.present) {
            // A title can hold a whole file (the converter's protocol): it goes on over
            // the pages, which get their headers as they begin; the first page then
            // carries the title alone.
            Built title = build(page_.title);
            if (y_ + title.height > limit() + 1e-6) {
                placeAcrossPages(std::move(title));
                if (doc_.pages.size() > 1) {
                    // The title ends on a page that already got its headers when it began, so they
                    // must not be added again.
                    pageEmpty_ = false;
                    return;
                }
            } else {
                place(std::move(title));
            }
        }
        if (page_.pageHeader.present)
            place(build(page_.pageHeader));
        // Headers of the data bands still being printed, outer ones first, as runData() registered
        // them.
        for (const Band* h : repeated_)
            place(build(*h));
        // Set after the headers, so a page that holds nothing else still counts as empty and
        // emitBand() does not leave it behind.
        pageEmpty_ = true;
    }

    void finishPage() {
        if (!page_.pageFooter.present)
            return;
        // Built when the page ends, so its expressions show the state at that point. y_ then
        // stands below the footer; further bands need startPage() first.
        Built b = build(page_.pageFooter);
        y_ = page_.height - page_.bottom - page_.pageFooter.height;
        place(std::move(b));
    }

    void newPage() {
        // The footer has to come first, since items go to the last page and startPage() appends a
        // new one.
        finishPage();
        startPage();
    }

    // ---- data ----
    void snapshot(const std::string& ds, DataSource& src) {
        auto& snap = snapshots_[ds];
        snap.clear();
        for (const std::string& f : src.fieldNames()) {
            std::optional<db::Value> v = src.value(f);
            // A field without a value is stored as null and not left out; otherwise fieldValue()
            // would fall back to the live source, which stands on another row.
            snap.emplace_back(upper(f), v ? *v : db::Value());
        }
    }

    void closeGroups(const DataBand& d, std::size_t downTo) {
        // Closes from the innermost group outwards: with three groups and downTo = 1, group 2 and
        // then group 1. Each footer prints before its scope is removed, because its SUM reads the
        // top of the stack.
        for (std::size_t g = d.groups.size(); g-- > downTo;) {
            emitBand(d.groups[g].footer);
            scopes_.pop_back();
        }
    }

    // Prints one dataset from its first row to its end and calls itself for the detail bands of
    // each row. A detail source is rewound for every master row and filtered by comparing its key
    // with masterValue. If no row matches, neither header nor footer prints.
    void runData(const DataBand& d, DataSource* master, const db::Value& masterValue = {}) {
        const std::string ds = upper(d.dataset);
        DataSource* src = r_.dataSource(ds);
        if (!src) {
            r_.unknown_.insert(ds);
            return;
        }
        const bool linked = master && !d.key.empty();
        // Only footers look back at an earlier row, so the copy of each row is made only when
        // there can be one.
        const bool needSnapshot = !d.groups.empty() || d.footer.present;
        src->first();
        // Holds the totals of this band for its footer; it is removed at the end of the function.
        scopes_.emplace_back();
        bool any = false;
        std::vector<QString> keys;
        while (!src->eof()) {
            if (linked) {
                std::optional<db::Value> k = src->value(d.key);
                if (!k)
                    r_.unknown_.insert(ds + "." + upper(d.key));
                if (!k || !(*k == masterValue)) {
                    // Rows of other masters are passed over without opening groups or adding to
                    // sums.
                    src->next();
                    continue;
                }
            }
            snapshots_.erase(ds);
            std::vector<QString> now;
            // Group expressions are compared as printed text, so two values that look the same
            // belong to the same group.
            for (const Group& g : d.groups)
                now.push_back(evalText(g.expression));
            std::size_t level = 0;
            if (!any) {
                emitBand(d.header);
                // Registered only after it was printed: if printing it breaks the page,
                // startPage() would otherwise print it too, and it would appear twice.
                if (d.header.present && d.header.repeat)
                    repeated_.push_back(&d.header);
            } else {
                if (d.newPagePerRecord)
                    newPage();
                level = 0;
                // Finds the outermost group that changed; all groups inside it close as well. From
                // (A, 1) to (A, 2) gives level 1 and closes the inner group; from (A, 1) to (B, 1)
                // gives 0 and closes both.
                while (level < now.size() && now[level] == keys[level])
                    ++level;
                if (level < now.size()) {
                    // The source already stands on the first row of the new group, while the
                    // footers belong to the old one. The stored row is removed right after, so
                    // that the new headers read the live row.
                    snapshots_[ds] = lastRow_[ds];
                    closeGroups(d, level);
                    snapshots_.erase(ds);
                }
            }
            for (std::size_t g = any ? level : 0; g < d.groups.size(); ++g) {
                if (d.groups[g].newPage && any && !pageEmpty_)
                    newPage();
                emitBand(d.groups[g].header);
                // Opened after the header has printed, so a SUM in a group header still reads the
                // enclosing scope.
                scopes_.emplace_back();
            }
            keys = now;
            any = true;
            auto wanted = wanted_.find(ds);
            if (wanted != wanted_.end())
                for (const std::string& f : wanted->second) {
                    std::optional<db::Value> v = src->value(f);
                    if (!v)
                        continue;
                    // The value goes into every open scope: report, outer bands, this band and its
                    // groups. Adding before the row prints makes a SUM in the row a running total
                    // that includes it: 10 and 5 show 10 and 15.
                    for (Scope& s : scopes_)
                        addTo(s[ds + "." + f], *v);
                }
            emitBand(d.row);
            if (needSnapshot) {
                snapshot(ds, *src);
                // Kept before the source moves on. Moving the row out of snapshots_ lets the
                // detail bands read the live row again.
                lastRow_[ds] = std::move(snapshots_[ds]);
                snapshots_.erase(ds);
            }
            for (const DataBand& detail : d.details) {
                std::optional<db::Value> mv;
                if (!detail.masterKey.empty()) {
                    mv = src->value(detail.masterKey);
                    if (!mv)
                        r_.unknown_.insert(ds + "." + upper(detail.masterKey));
                }
                // The master stays on its row until all details are printed, so they can show its
                // fields too.
                runData(detail, src, mv.value_or(db::Value()));
            }
            src->next();
        }
        if (any) {
            // The source is at its end, so the last printed row supplies the fields for the
            // remaining footers.
            snapshots_[ds] = lastRow_[ds];
            closeGroups(d, 0);
            // Removed before the band's own footer, so a page break caused by that footer does not
            // repeat the header above it.
            if (d.header.present && d.header.repeat)
                repeated_.pop_back();
            emitBand(d.footer);
            snapshots_.erase(ds);
        }
        scopes_.pop_back();
    }

    Report& r_;
    const PageDef& page_;
    db::Date today_;
    Document doc_;
    double y_ = 0;
    // True while the current page holds nothing but its headers, or the title that was placed with
    // them.
    bool pageEmpty_ = true;
    // Points into the template's bands, which stay in place during the run.
    std::vector<const Band*> repeated_;
    std::vector<Scope> scopes_;
    std::map<std::string, std::set<std::string>> wanted_;
    // snapshots_ holds the rows that fieldValue() currently prefers to the source; lastRow_ keeps
    // the latest printed row of each dataset until a footer needs it.
    std::map<std::string, std::vector<std::pair<std::string, db::Value>>> snapshots_, lastRow_;
    std::map<std::string, std::shared_ptr<const QImage>> images_;

    // Fonts and their metrics are built once per font and run.
    static std::string fontKey(const FontSpec& f) {
        return f.family + "|" + std::to_string(f.size) + "|" + char('0' + f.bold) +
               char('0' + f.italic) + char('0' + f.underline);
    }
    // The reference stays valid when more fonts are added, because a map does not move its
    // entries.
    const QFont& fontOf(const FontSpec& f) {
        auto [it, added] = fonts_.try_emplace(fontKey(f));
        if (added)
            it->second = toQFont(f);
        return it->second;
    }
    const QFontMetricsF& metrics(const FontSpec& f, const QFont& font) {
        auto it = metrics_.find(fontKey(f));
        // Font metrics have no default constructor, so the entry is created only when it is
        // missing. They use the measuring device, so widths compare directly with those in
        // textObject().
        if (it == metrics_.end())
            it = metrics_.emplace(fontKey(f), QFontMetricsF(font, &measureDevice())).first;
        return it->second;
    }
    std::map<std::string, QFont> fonts_;
    std::map<std::string, QFontMetricsF> metrics_;
};

Document Report::prepare() {
    // A new Layouter for each call starts without pages, sums or cached pictures; the unknown
    // names and warnings stay in the report after it is gone.
    Layouter l(*this);
    return l.run();
}

}  // namespace ymo::report
