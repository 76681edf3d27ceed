// Opening document windows: an open window (of the class, or for the record) comes
// to the front, Ctrl opens another; forms as MDI children and as modal pickers;
// closing all windows asks each of them.

#include "platform/ui/WindowFactory.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTimer>

#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

class MemberEditor : public Form {
  public:
    explicit MemberEditor(qint64 id) : Form(FormStyle::MdiChild), id(id) {
        setWindowTitle(QStringLiteral("Mitglied %1").arg(id));
    }
    qint64 id;
    bool unsaved = false;

  protected:
    bool canClose() override { return !unsaved; }
};

class MemberList : public Form {
  public:
    explicit MemberList(FormStyle style) : Form(style) { setWindowTitle("Mitglieder"); }
};

class UiWindowFactory : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        frame.setCentralWidget(area);
        frame.resize(800, 600);
        frame.show();
        area->setFrameCaption("YMO-Verein");
        factory.setCtrlState([this] { return ctrl; });
    }

    MemberEditor* openEditor(qint64 id) {
        return factory.showForRecord<MemberEditor>(id, [id] { return new MemberEditor(id); });
    }
    MemberList* openList() {
        return factory.showSingle<MemberList>([] { return new MemberList(FormStyle::MdiChild); });
    }

    QMainWindow frame;
    MdiArea* area = new MdiArea;
    WindowFactory factory{area};
    bool ctrl = false;
};

TEST_F(UiWindowFactory, SingleWindowComesToFrontUnlessCtrlIsHeld) {
    MemberList* first = openList();
    MemberEditor* other = openEditor(7);
    EXPECT_EQ(area->activeSubWindow()->widget(), other);

    EXPECT_EQ(openList(), first);
    EXPECT_EQ(area->activeSubWindow()->widget(), first);
    EXPECT_EQ(area->forms<MemberList>().size(), 1);

    ctrl = true;
    MemberList* second = openList();
    EXPECT_NE(second, first);
    EXPECT_EQ(area->forms<MemberList>().size(), 2);
    ctrl = false;
    EXPECT_EQ(openList(), first);  // the first one, as before
}

TEST_F(UiWindowFactory, RecordWindowsAreKeyedByClassAndRecord) {
    MemberEditor* e1 = openEditor(1);
    MemberEditor* e2 = openEditor(2);
    EXPECT_NE(e1, e2);
    EXPECT_EQ(openEditor(1), e1);
    EXPECT_EQ(area->activeSubWindow()->widget(), e1);
    EXPECT_EQ(area->forms<MemberEditor>().size(), 2);

    ctrl = true;
    MemberEditor* e1b = openEditor(1);
    EXPECT_NE(e1b, e1);
    ctrl = false;
    EXPECT_EQ(area->forms<MemberEditor>().size(), 3);

    // The editor of record 2 now shows record 5 (a reactivated membership).
    factory.setRecordId(e2, 5);
    EXPECT_EQ(openEditor(5), e2);
    MemberEditor* e2b = openEditor(2);
    EXPECT_NE(e2b, e2);

    // A closed window leaves the registry: the next call opens a new one.
    QPointer<MemberEditor> gone(e1);
    QPointer<MemberEditor> gone2(e1b);
    e1->close();
    e1b->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(gone2.isNull());
    EXPECT_EQ(factory.find<MemberEditor>(1), nullptr);
    MemberEditor* e1c = openEditor(1);
    EXPECT_EQ(e1c->id, 1);
    EXPECT_EQ(area->forms<MemberEditor>().size(), 3);
}

TEST_F(UiWindowFactory, FrameCaptionShowsTheActiveDocument) {
    MemberEditor* e = openEditor(3);
    EXPECT_EQ(frame.windowTitle(), "YMO-Verein - Mitglied 3");
    e->setWindowTitle("Anna Müller");
    EXPECT_EQ(frame.windowTitle(), "YMO-Verein - Anna Müller");
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(frame.windowTitle(), "YMO-Verein");
}

TEST_F(UiWindowFactory, ClosingAllAsksEachWindow) {
    MemberEditor* clean = openEditor(1);
    MemberEditor* dirty = openEditor(2);
    openList();
    dirty->unsaved = true;
    QPointer<MemberEditor> cleanGuard(clean);
    EXPECT_FALSE(area->closeAllForms());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cleanGuard.isNull());
    ASSERT_EQ(area->openForms().size(), 1);
    EXPECT_EQ(area->openForms().front(), dirty);

    dirty->unsaved = false;
    EXPECT_TRUE(area->closeAllForms());
}

TEST_F(UiWindowFactory, FormAsModalPickerHandsBackItsResult) {
    struct Case {
        std::function<void(MemberList*)> act;
        ModalResult expected;
    };
    const Case cases[] = {
        {[](MemberList* f) { f->closeWithResult(ModalResult::Ok); }, ModalResult::Ok},
        {[](MemberList* f) { QTest::keyClick(f, Qt::Key_Escape); }, ModalResult::Cancel},
        {[](MemberList* f) { f->close(); }, ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        auto picker = std::make_unique<MemberList>(FormStyle::Normal);
        MemberList* p = picker.get();
        bool wasModal = false;
        QTimer::singleShot(0, [&] {
            wasModal = p->isModal() && p->isShownModal() && !p->subWindow();
            c.act(p);
        });
        EXPECT_EQ(picker->showModal(&frame), c.expected);
        EXPECT_TRUE(wasModal);
        EXPECT_TRUE(picker->isHidden());  // hidden, not deleted: the opener releases it
    }
    EXPECT_TRUE(area->openForms().isEmpty());
}

TEST_F(UiWindowFactory, PickerWithUnsavedChangesStaysOpen) {
    MemberEditor picker(1);
    picker.unsaved = true;
    int attempts = 0;
    std::function<void()> tryClose = [&] {
        ++attempts;
        picker.closeWithResult(ModalResult::Ok);
        if (attempts == 1) {
            EXPECT_TRUE(picker.isVisible());
            picker.unsaved = false;
            QTimer::singleShot(0, tryClose);
        }
    };
    QTimer::singleShot(0, tryClose);
    EXPECT_EQ(picker.showModal(&frame), ModalResult::Ok);
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace ymo::ui::test
