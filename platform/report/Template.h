#pragma once
// Report templates: our own XML format of one page "Page1" with bands and objects
// placed in millimetres. Loading checks the whole file; an error names file and line.
//
//   <report>
//     <variable name="Titel" value="Liste"/>
//     <page name="Page1" paper="A4" width="210" height="297" left="10" top="10" ...>
//       <title height="20"> objects </title>
//       <pageHeader height="8"/>  <pageFooter height="8"/>
//       <data dataset="A" newPage="false">
//         <header height="6" repeat="true"/>
//         <group expression="[A.REGION]"> <header height="6"/> <footer height="6"/> </group>
//         <row height="5"> objects </row>
//         <data dataset="B" key="A_ID" masterKey="ID"> <row height="5"/> </data>
//         <footer height="6"/>
//       </data>
//       <summary height="10"/>
//     </page>
//   </report>
//
// Objects: <text>, <html>, <picture>, <line>, <frame>, <qr>, each with x, y, w, h.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ymo::report {

// A template that cannot be read; the text names the file and the line.
class TemplateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FontSpec {
    std::string family = "DejaVu Sans";
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

enum class ObjectKind { Text, Html, Picture, Line, Frame, Qr };

enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct Object {
    ObjectKind kind = ObjectKind::Text;
    std::string name;
    int line = 0;
    double x = 0, y = 0, w = 0, h = 0;  // mm within the band (line: x,y to x+w,y+h)
    std::string text;                   // with [expressions]; picture: file link
    FontSpec font;
    std::string halign = "left";  // left, center, right, justify
    std::string valign = "top";   // top, center, bottom
    bool stretch = false;         // grows to its text; the band grows with it
    bool visible = true;
    std::string printIf;  // expression; the object is left out when it is empty or "0"
    int frame = 0;        // FrameSide bits
    double pen = 0.2;     // mm
    std::string color = "#000000";
    std::string file;                // memo filled from a file (relative to the template)
    std::string encoding = "utf-8";  // of that file: "utf-8" or "cp1252"; qr: "utf-8" or
                                     // "latin1" (ISO 8859-1, "?" for other characters)
    bool keepAspect = true;          // picture
    std::string qrLevel = "M";       // qr: L, M, Q, H
    // qr: the symbol's side in modules (an expression); the symbol is drawn only in
    // exactly that size. Empty: the smallest symbol that holds the text.
    std::string qrModules;
    bool literal = false;  // text printed as it stands, brackets included (set by callers)
};

struct Band {
    bool present = false;
    int line = 0;
    double height = 0;
    bool repeat = false;  // data header: again on every new page
    std::vector<Object> objects;
};

struct Group {
    int line = 0;
    std::string expression;
    bool newPage = false;
    Band header, footer;
};

struct DataBand {
    int line = 0;
    std::string dataset;
    std::string key, masterKey;  // detail rows whose key equals the master's masterKey
    bool newPagePerRecord = false;
    Band header, row, footer;
    std::vector<Group> groups;
    std::vector<DataBand> details;
};

struct PageDef {
    std::string name = "Page1";
    std::string paper = "A4";
    double width = 210, height = 297;
    double left = 10, top = 10, right = 10, bottom = 10;
    Band title, pageHeader, pageFooter, summary;
    std::vector<DataBand> data;
};

class Template {
  public:
    static Template load(const std::filesystem::path& file);
    static Template parse(const std::string& xml, const std::filesystem::path& file);

    const std::filesystem::path& file() const { return file_; }
    PageDef& page() { return page_; }
    const PageDef& page() const { return page_; }
    // Variables declared by the template, names upper-cased.
    std::map<std::string, std::string>& variables() { return variables_; }
    const std::map<std::string, std::string>& variables() const { return variables_; }

    // The named object anywhere in the template (names compared case-insensitively);
    // nullptr when there is none.
    Object* findObject(const std::string& name);
    // Every dataset name the template reads, upper-cased.
    std::vector<std::string> datasetNames() const;

  private:
    std::filesystem::path file_;
    PageDef page_;
    std::map<std::string, std::string> variables_;
};

std::string upper(std::string s);

}  // namespace ymo::report
