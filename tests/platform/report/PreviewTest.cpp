// The preview window offscreen: pages and thumbnails, paging, printing and saving
// as PDF from it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include "platform/report/Report.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace ymo::report;

TEST(ReportPreview, PagesThumbnailsPrintAndPdf) {
    static int argc = 1;
    static char name[] = "preview_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    Report r(Template::parse(R"(<report><page>
      <data dataset="A" newPage="true"><row height="10">
        <text x="0" y="0" w="100" h="6">Seite für [A.N]</text></row></data>
      </page></report>)",
                             "v.xml"));
    ListSource a({"N"},
                 {{ymo::db::Value("eins")}, {ymo::db::Value("zwei")}, {ymo::db::Value("drei")}});
    r.addDataSource("A", a);
    Document doc = r.prepare();
    ymo::test::TempDir dir;
    int printed = 0;
    QString pdf;
    ReportPreview w(
        doc,
        [&](const Document& d) {
            ++printed;
            return d.pages.size() == 3;
        },
        [&] { return pdf; });
    w.show();
    EXPECT_EQ(w.pageCount(), 3);
    auto* thumbs = w.findChild<QListWidget*>("lbSeiten");
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(thumbs->count(), 3);
    thumbs->setCurrentRow(2);
    EXPECT_EQ(w.currentPage(), 2);

    w.findChild<QAction*>("acDrucken")->trigger();
    EXPECT_EQ(printed, 1);
    // Cancelled file dialog: nothing written.
    w.findChild<QAction*>("acPdf")->trigger();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    pdf = QString::fromStdString((dir / "vorschau.pdf").string());
    w.findChild<QAction*>("acPdf")->trigger();
    EXPECT_EQ(ymo::text::readFileBytes(dir / "vorschau.pdf").substr(0, 5), "%PDF-");
}
