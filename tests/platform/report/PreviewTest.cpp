// The preview window offscreen: pages and thumbnails, paging, printing and saving
// as PDF from it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include "platform/report/Report.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/report/ui/ReportWorkbench.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace ymo::report;

TEST(ReportPreview, PagesThumbnailsPrintAndPdf) {
    static int argc = 1;
    static char name[] = "preview_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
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
    // The thumbnails are painted while the window already answers.
    for (int i = 0; i < 100 && w.thumbnailsPainted() < 3; ++i)
        QApplication::processEvents();
    EXPECT_EQ(w.thumbnailsPainted(), 3);
    EXPECT_FALSE(thumbs->item(2)->icon().isNull());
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

// The workbench renders the request, lists what it offers and what is unknown,
// renders again when the file is saved, and saves only as the variant.
TEST(ReportWorkbench, LivePreviewNamesAndVariant) {
    static int argc = 1;
    static char name[] = "workbench_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    ymo::test::TempDir dir;
    const auto shipped = dir / "rfBeleg.xml";
    const std::string original = R"(<report><page><data dataset="A"><row height="10">
        <text x="0" y="0" w="100" h="6">[A.N] [A.FEHLT]</text></row></data></page></report>)";
    ymo::text::writeFileBytes(shipped, original);
    Report r(Template::load(shipped));
    ListSource a({"N"}, {{ymo::db::Value("eins")}});
    r.addDataSource("A", a);
    ReportWorkbench wb(r, dir / "rfBeleg1234.xml");
    wb.show();
    EXPECT_EQ(wb.pageCount(), 1);
    auto* names = wb.findChild<QTreeWidget*>("tvNamen");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->findItems("A.N", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    auto* unknown = wb.findChild<QListWidget*>("lbUnbekannt");
    ASSERT_EQ(unknown->count(), 1);
    EXPECT_EQ(unknown->item(0)->text(), "A.FEHLT");

    // Saved in an editor: rendered again, now on two pages.
    const std::string twoPages = R"(<report><page><data dataset="A" newPage="true"><row height="10">
        <text x="0" y="0" w="100" h="6">[A.N]</text></row></data>
        <summary height="10"><text x="0" y="0" w="50" h="5">Ende</text></summary></page></report>)";
    ymo::text::writeFileBytes(shipped, twoPages);
    EXPECT_TRUE(QTest::qWaitFor([&] { return unknown->count() == 0; }, 10000));
    // A faulty save shows the error and keeps the pages.
    ymo::text::writeFileBytes(shipped, "<report>\n<page>\n<title height=\"x\"/></page></report>");
    EXPECT_TRUE(QTest::qWaitFor([&] { return wb.errorText().contains("Zeile 3"); }, 10000));
    EXPECT_GE(wb.pageCount(), 1);
    ymo::text::writeFileBytes(shipped, original);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wb.errorText().isEmpty(); }, 10000));

    // Saving writes the variant; the shipped file stays as it is.
    ASSERT_TRUE(wb.saveAsVariant());
    EXPECT_EQ(ymo::text::readFileBytes(dir / "rfBeleg1234.xml"), original);
    EXPECT_EQ(wb.watchedFile(), dir / "rfBeleg1234.xml");
    ymo::text::writeFileBytes(dir / "rfBeleg1234.xml", twoPages);
    EXPECT_TRUE(QTest::qWaitFor([&] { return unknown->count() == 0; }, 10000));
    EXPECT_EQ(ymo::text::readFileBytes(shipped), original);
}
