/*
 * Turns the XML text of a report template into a tree of page, bands and objects, and refuses the
 * whole template at the first thing it does not know. Control runs from load through parse into
 * the Reader, whose methods descend page, data, band, object, with data calling itself for nested
 * detail bands. Each step fills a plain struct and hands it back by value, so a failure, always
 * thrown as a TemplateError, leaves no half-built template behind. The Reader keeps the raw XML
 * beside the parsed nodes only to turn byte offsets into line numbers for messages. Two lookups,
 * for objects and for dataset names, later walk the finished tree.
 */
#include "platform/report/Template.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <set>

#include "platform/text/Text.h"

namespace ymo::report {

// Changes only the ASCII letters a to z, independent of the locale. Bytes of UTF-8 umlauts stay as
// they are, so "Größe" becomes "GRößE" and names that differ in the case of an umlaut count as
// different.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

namespace {

// Width and height are in millimetres for the upright sheet; page() swaps them for landscape.
// Names must be upper case here because page() upper-cases the attribute before comparing.
struct Paper {
    const char* name;
    double w, h;
};
constexpr Paper kPapers[] = {{"A3", 297, 420},
                             {"A4", 210, 297},
                             {"A5", 148, 210},
                             {"A6", 105, 148},
                             {"LETTER", 215.9, 279.4}};

// Reads elements into structs, checking as it goes. It holds a reference to the XML text, not a
// copy, so that string must outlive the reader.
class Reader {
  public:
    Reader(const std::string& xml, std::filesystem::path file)
        : xml_(xml), file_(std::move(file)) {}

    // The noreturn mark matters: flag() and oneOf() end in a call to fail() and have no return
    // after it.
    [[noreturn]] void fail(int line, const std::string& what) const {
        throw TemplateError("Fehler in der Vorlage " + file_.string() + ", Zeile " +
                            std::to_string(line) + ": " + what);
    }
    int lineOf(ptrdiff_t offset) const {
        if (offset < 0)
            return 0;
        return 1 + static_cast<int>(std::count(xml_.begin(), xml_.begin() + offset, '\n'));
    }
    int lineOf(const pugi::xml_node& n) const { return lineOf(n.offset_debug()); }

    // A missing attribute gives the default, but one that is present must be a number in full and
    // not negative. "12.5" passes; "12,5" stops at the comma, "12mm" at the letter, and an empty
    // value has no digits, so all three fail.
    double num(const pugi::xml_node& n, const char* attr, double def) const {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return def;
        // from_chars: a decimal point whatever the locale (strtod follows LC_NUMERIC).
        const std::string s = a.value();
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || v < 0)
            fail(lineOf(n),
                 std::string("Attribut ") + attr + " ist keine Zahl in mm: \"" + s + "\"");
        return v;
    }
    // Takes only these four spellings, in lower case; "True" or an empty value is an error and
    // does not fall back to the default.
    bool flag(const pugi::xml_node& n, const char* attr, bool def) const {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return def;
        std::string v = a.value();
        if (v == "true" || v == "1")
            return true;
        if (v == "false" || v == "0")
            return false;
        fail(lineOf(n), std::string("Attribut ") + attr + " muss true oder false sein");
    }
    // Compares case-sensitively and returns the default without checking it against the list, so
    // callers must pass a default that is allowed.
    std::string oneOf(const pugi::xml_node& n, const char* attr, std::string def,
                      std::initializer_list<const char*> allowed) const {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a)
            return def;
        std::string v = a.value();
        for (const char* ok : allowed)
            if (v == ok)
                return v;
        fail(lineOf(n), std::string("unbekannter Wert für ") + attr + ": \"" + v + "\"");
    }

    // Makes a misspelt attribute an error where it would otherwise silently leave a default in
    // force. A new attribute must therefore be added to the caller's list as well as read.
    void checkAttributes(const pugi::xml_node& n, std::initializer_list<const char*> known) const {
        for (pugi::xml_attribute a : n.attributes()) {
            bool ok = false;
            for (const char* k : known)
                ok = ok || std::string(a.name()) == k;
            if (!ok)
                fail(lineOf(n),
                     std::string("unbekanntes Attribut ") + a.name() + " an <" + n.name() + ">");
        }
    }

    Object object(const pugi::xml_node& n) const {
        Object o;
        o.line = lineOf(n);
        const std::string tag = n.name();
        if (tag == "text")
            o.kind = ObjectKind::Text;
        else if (tag == "html")
            o.kind = ObjectKind::Html;
        else if (tag == "picture")
            o.kind = ObjectKind::Picture;
        else if (tag == "line")
            o.kind = ObjectKind::Line;
        else if (tag == "frame")
            o.kind = ObjectKind::Frame;
        else if (tag == "qr")
            o.kind = ObjectKind::Qr;
        else
            fail(o.line, "unbekanntes Objekt <" + tag + ">");
        // One list serves all object kinds, so an attribute that belongs to another kind, such as
        // level on a text, is accepted here.
        checkAttributes(n, {"name",    "x",        "y",          "w",         "h",     "font",
                            "size",    "bold",     "italic",     "underline", "align", "valign",
                            "stretch", "visible",  "printIf",    "frame",     "pen",   "color",
                            "file",    "encoding", "keepAspect", "level",     "text",  "modules"});
        o.name = n.attribute("name").value();
        o.x = num(n, "x", 0);
        o.y = num(n, "y", 0);
        o.w = num(n, "w", 0);
        o.h = num(n, "h", 0);
        if (n.attribute("font"))
            o.font.family = n.attribute("font").value();
        // num() already refuses negative sizes, so the check after this catches an explicit 0.
        o.font.size = num(n, "size", 10);
        if (o.font.size <= 0)
            fail(o.line, "Schriftgröße muss größer als 0 sein");
        o.font.bold = flag(n, "bold", false);
        o.font.italic = flag(n, "italic", false);
        o.font.underline = flag(n, "underline", false);
        o.halign = oneOf(n, "align", "left", {"left", "center", "right", "justify"});
        o.valign = oneOf(n, "valign", "top", {"top", "center", "bottom"});
        o.stretch = flag(n, "stretch", false);
        o.visible = flag(n, "visible", true);
        o.printIf = n.attribute("printIf").value();
        o.pen = num(n, "pen", 0.2);
        o.color = n.attribute("color") ? n.attribute("color").value() : "#000000";
        o.file = n.attribute("file").value();
        // The allowed encodings depend on the kind: "latin1" is valid only for a qr, "cp1252" only
        // for the others.
        o.encoding = o.kind == ObjectKind::Qr ? oneOf(n, "encoding", "utf-8", {"utf-8", "latin1"})
                                              : oneOf(n, "encoding", "utf-8", {"utf-8", "cp1252"});
        o.qrModules = n.attribute("modules").value();
        o.keepAspect = flag(n, "keepAspect", true);
        o.qrLevel = oneOf(n, "level", "M", {"L", "M", "Q", "H"});
        std::string frame = n.attribute("frame").value();
        // Letters combine as bits in any order, and repeats do no harm: "lt" gives 1 | 2 = 3,
        // "ltrb" gives 15, the same as "a".
        for (char c : frame) {
            switch (c) {
                case 'l':
                    o.frame |= FrameLeft;
                    break;
                case 't':
                    o.frame |= FrameTop;
                    break;
                case 'r':
                    o.frame |= FrameRight;
                    break;
                case 'b':
                    o.frame |= FrameBottom;
                    break;
                case 'a':
                    o.frame |= FrameAll;
                    break;
                default:
                    fail(o.line, "frame kennt nur die Buchstaben l, t, r, b, a");
            }
        }
        // A frame object gets all four sides whatever its attribute said, though the letters were
        // still checked above.
        if (o.kind == ObjectKind::Frame)
            o.frame = FrameAll;
        // The text is the element's content, or the attribute for one-liners.
        if (n.attribute("text"))
            o.text = n.attribute("text").value();
        else if (o.kind == ObjectKind::Html) {
            // The HTML subset is written as markup inside the element.
            for (pugi::xml_node c : n.children()) {
                // Collects what pugixml prints for one child node. The raw format adds no
                // indentation or line breaks, which would otherwise end up in the text.
                struct Out : pugi::xml_writer {
                    std::string s;
                    void write(const void* d, size_t size) override {
                        s.append(static_cast<const char*>(d), size);
                    }
                } out;
                c.print(out, "", pugi::format_raw);
                o.text += out.s;
            }
        } else
            o.text = n.text().get();
        // A picture carries its link in text, where expressions are allowed, and file is emptied
        // because for other kinds it names a file that fills the memo. This overrides any text
        // read above.
        if (o.kind == ObjectKind::Picture) {
            o.text = n.attribute("file").value();
            o.file.clear();
        }
        // A line may have w or h of 0, which is how a horizontal or vertical one is written.
        if (o.kind != ObjectKind::Line && (o.w <= 0 || o.h <= 0))
            fail(o.line, "Objekt <" + tag + "> braucht w und h größer als 0");
        return o;
    }

    Band band(const pugi::xml_node& n) const {
        Band b;
        // Tells a band that was written, even an empty <header/> of height 0, from one that is
        // missing; the check for <row> in data() relies on it.
        b.present = true;
        b.line = lineOf(n);
        checkAttributes(n, {"height", "repeat"});
        b.height = num(n, "height", 0);
        b.repeat = flag(n, "repeat", false);
        for (pugi::xml_node c : n.children()) {
            // Text placed directly between the objects is skipped without an error.
            if (c.type() != pugi::node_element)
                continue;
            b.objects.push_back(object(c));
        }
        return b;
    }

    // Reads one data band and, by recursion, its details to any depth. Groups and details keep
    // their order from the file, while a second header, row or footer replaces the earlier one.
    DataBand data(const pugi::xml_node& n) const {
        DataBand d;
        d.line = lineOf(n);
        checkAttributes(n, {"dataset", "key", "masterKey", "newPage"});
        d.dataset = n.attribute("dataset").value();
        if (d.dataset.empty())
            fail(d.line, "<data> braucht das Attribut dataset");
        d.key = n.attribute("key").value();
        d.masterKey = n.attribute("masterKey").value();
        // True when exactly one of the two is given; both or neither is fine.
        if (d.key.empty() != d.masterKey.empty())
            fail(d.line, "key und masterKey gehören zusammen");
        d.newPagePerRecord = flag(n, "newPage", false);
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element)
                continue;
            const std::string tag = c.name();
            if (tag == "header")
                d.header = band(c);
            else if (tag == "row")
                d.row = band(c);
            else if (tag == "footer")
                d.footer = band(c);
            else if (tag == "data")
                d.details.push_back(data(c));
            else if (tag == "group") {
                Group g;
                g.line = lineOf(c);
                checkAttributes(c, {"expression", "newPage"});
                g.expression = c.attribute("expression").value();
                if (g.expression.empty())
                    fail(g.line, "<group> braucht das Attribut expression");
                g.newPage = flag(c, "newPage", false);
                for (pugi::xml_node gc : c.children()) {
                    if (gc.type() != pugi::node_element)
                        continue;
                    const std::string gt = gc.name();
                    if (gt == "header")
                        g.header = band(gc);
                    else if (gt == "footer")
                        g.footer = band(gc);
                    else
                        fail(lineOf(gc),
                             "in <group> nur <header> und <footer>, nicht <" + gt + ">");
                }
                d.groups.push_back(std::move(g));
            } else
                fail(lineOf(c), "unbekanntes Element <" + tag + "> in <data>");
        }
        // Checked after the loop because the row may stand anywhere among the children.
        if (!d.row.present)
            fail(d.line, "<data> braucht ein <row>");
        return d;
    }

    // The size is settled in a fixed order: paper, then orientation, then explicit width and
    // height. A4 with landscape gives 297 x 210, and adding width="300" gives 300 x 210; explicit
    // values are never swapped.
    PageDef page(const pugi::xml_node& n) const {
        PageDef p;
        checkAttributes(n, {"name", "paper", "width", "height", "left", "top", "right", "bottom",
                            "orientation"});
        p.name = n.attribute("name") ? n.attribute("name").value() : "Page1";
        if (n.attribute("paper")) {
            p.paper = upper(n.attribute("paper").value());
            bool found = false;
            for (const Paper& pp : kPapers)
                if (p.paper == pp.name) {
                    p.width = pp.w;
                    p.height = pp.h;
                    found = true;
                }
            if (!found)
                fail(lineOf(n), "unbekanntes Papierformat " + p.paper);
            // Only now is the spelling changed, since the lookup above needs the upper-case form.
            if (p.paper == "LETTER")
                p.paper = "Letter";
        }
        if (oneOf(n, "orientation", "portrait", {"portrait", "landscape"}) == "landscape")
            std::swap(p.width, p.height);
        p.width = num(n, "width", p.width);
        p.height = num(n, "height", p.height);
        p.left = num(n, "left", 10);
        p.top = num(n, "top", 10);
        p.right = num(n, "right", 10);
        p.bottom = num(n, "bottom", 10);
        // Equality fails too: margins of 105 left and right on a width of 210 leave no room to
        // print.
        if (p.left + p.right >= p.width || p.top + p.bottom >= p.height)
            fail(lineOf(n), "die Ränder sind größer als die Seite");
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element)
                continue;
            const std::string tag = c.name();
            if (tag == "title")
                p.title = band(c);
            else if (tag == "pageHeader")
                p.pageHeader = band(c);
            else if (tag == "pageFooter")
                p.pageFooter = band(c);
            else if (tag == "summary")
                p.summary = band(c);
            else if (tag == "data")
                p.data.push_back(data(c));
            else
                fail(lineOf(c), "unbekanntes Element <" + tag + "> in <page>");
        }
        return p;
    }

  private:
    const std::string& xml_;
    std::filesystem::path file_;
};

// Calls f for each object in the page's bands, then in the data bands with their groups and
// details. The objects are passed by reference, so f may change them, but it must not add or
// remove any while the loops run.
void forEachObject(PageDef& p, const std::function<void(Object&)>& f) {
    auto bandF = [&](Band& b) {
        for (Object& o : b.objects)
            f(o);
    };
    // A std::function and not auto, because the lambda has to call itself for the details.
    std::function<void(DataBand&)> dataF = [&](DataBand& d) {
        bandF(d.header);
        bandF(d.row);
        bandF(d.footer);
        for (Group& g : d.groups) {
            bandF(g.header);
            bandF(g.footer);
        }
        for (DataBand& dd : d.details)
            dataF(dd);
    };
    bandF(p.title);
    bandF(p.pageHeader);
    bandF(p.pageFooter);
    bandF(p.summary);
    for (DataBand& d : p.data)
        dataF(d);
}

}  // namespace

Template Template::load(const std::filesystem::path& file) {
    std::string xml;
    try {
        xml = text::readFileBytes(file);
    } catch (const std::exception&) {
        // Replaces whatever the read threw with a message for the user. parse() is called outside
        // the try, since its TemplateError is a std::exception too and would lose its line number
        // here.
        throw TemplateError("Die Vorlage " + file.string() + " kann nicht gelesen werden.");
    }
    return parse(xml, file);
}

// The path is not opened here; it appears in messages and is kept in the template.
Template Template::parse(const std::string& xml, const std::filesystem::path& file) {
    Reader r(xml, file);
    pugi::xml_document doc;
    pugi::xml_parse_result res =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!res)
        r.fail(r.lineOf(res.offset), std::string("kein gültiges XML (") + res.description() + ")");
    pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "report")
        r.fail(r.lineOf(root), "das Wurzelelement muss <report> sein");
    Template t;
    t.file_ = file;
    bool havePage = false;
    for (pugi::xml_node c : root.children()) {
        if (c.type() != pugi::node_element)
            continue;
        const std::string tag = c.name();
        if (tag == "variable") {
            r.checkAttributes(c, {"name", "value"});
            std::string name = c.attribute("name").value();
            if (name.empty())
                r.fail(r.lineOf(c), "<variable> braucht einen Namen");
            // Keys are upper-cased, so "Titel" and "TITEL" are one variable and the later value
            // wins. A missing value attribute gives an empty string.
            t.variables_[upper(name)] = c.attribute("value").value();
        } else if (tag == "page") {
            if (havePage)
                r.fail(r.lineOf(c), "eine Vorlage hat genau eine Seite");
            t.page_ = r.page(c);
            havePage = true;
        } else
            r.fail(r.lineOf(c), "unbekanntes Element <" + tag + "> in <report>");
    }
    if (!havePage)
        r.fail(r.lineOf(root), "die Vorlage hat keine <page>");
    return t;
}

// With duplicate names the first in the order of forEachObject wins, so one in the summary comes
// before one in a data band. Objects without a name never match, not even an empty search. The
// pointer leads into a band's vector and may dangle once objects are added there.
Object* Template::findObject(const std::string& name) {
    Object* found = nullptr;
    const std::string want = upper(name);
    forEachObject(page_, [&](Object& o) {
        if (!found && !o.name.empty() && upper(o.name) == want)
            found = &o;
    });
    return found;
}

// The set removes duplicates and sorts: bands on "b", "A" and "a" give A, B. Names come from the
// dataset attributes of data bands at any depth, not from expressions in texts.
std::vector<std::string> Template::datasetNames() const {
    std::set<std::string> names;
    std::function<void(const DataBand&)> f = [&](const DataBand& d) {
        names.insert(upper(d.dataset));
        for (const DataBand& dd : d.details)
            f(dd);
    };
    for (const DataBand& d : page_.data)
        f(d);
    return {names.begin(), names.end()};
}

}  // namespace ymo::report
