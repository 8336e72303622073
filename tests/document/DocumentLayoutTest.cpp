// The document's views in unit macros: stored into "Makros.ini", the windows closed, and
// rebuilt in place from the file.

#include <QMdiArea>
#include <QMdiSubWindow>

#include "DBCommon/YXOLiteException.h"
#include "DocumentTestSupport.h"
#include "services/MFCUnitMacro.h"
#include "services/ZynMacroManager.h"
#include "views/ui/FullscreenView.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"

using namespace doctest;

namespace {

class DocumentLayoutTest : public DocumentTest {
protected:
    void TearDown() override {
        // The macro manager is a singleton that keeps its macros in memory. Without this the next
        // test would see the macros of this one.
        ZynStdStringMacroManager::deleteInstance();
        DocumentTest::TearDown();
    }

    // Returns once the list view exists, so tests can index the views at once. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value; callers therefore check
    // for null themselves.
    CZyntharDoc* openDocument() {
        CZyntharDoc* doc = open(path);
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(waitFor([&] { return doc && types(*doc) == std::vector<int>{ViewKindList}; }));
        return doc;
    }
    // The frames of the document in the order its views were made.
    std::vector<QMdiSubWindow*> frames(CZyntharDoc& doc) {
        std::vector<QMdiSubWindow*> out;
        for (platform::MdiChildFrame* f : documents->framesOf(doc)) out.push_back(f);
        return out;
    }
    // Compared as a whole vector, this checks the kinds of the views, their number and their order
    // together.
    static std::vector<int> types(CZyntharDoc& doc) {
        std::vector<int> out;
        for (CZynDocViewInterface* v : doc.getViews()) out.push_back(v->getViewType());
        return out;
    }
    // Qt delivers part of the layout and window state changes through posted events, so these must
    // run before geometry or state is read.
    void settle() { QApplication::processEvents(); }
};

TEST_F(DocumentLayoutTest, StoredRectanglesAreScaledToTheCurrentClientArea) {
    struct Case {
        FramePlacement stored;
        int width, height, currentWidth, currentHeight;
        FramePlacement placed;
    };
    // The expected sides fit this rule: the shift is side * (current / stored - 1) + 0.5, cut
    // toward zero, and is added to the side. Growing from 1000 to 1500, 100 shifts by 50.5, cut to
    // 50, giving 150. Shrinking to 500, it shifts by -49.5, cut to -49, giving 51 and not 50. From
    // 1000 to 1333, 10 shifts by 3.83, cut to 3, giving 13.
    const Case cases[] = {
        {{100, 50, 400, 250}, 1000, 800, 1500, 800, {150, 50, 600, 250}},  // wider: x scaled, y kept
        {{100, 50, 400, 250}, 1000, 800, 500, 400, {51, 26, 201, 126}},    // half: shifts cut toward zero
        {{100, 50, 400, 250}, 0, -1, 1500, 300, {100, 50, 400, 250}},      // no stored size: unscaled
        {{3, 3, 10, 10}, 1000, 1000, 1333, 1333, {4, 4, 13, 13}},          // rounding of each side
    };
    for (const Case& c : cases) {
        const FramePlacement r = DocumentLayout::scaleStoredRect(c.stored, c.width, c.height, c.currentWidth, c.currentHeight);
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.placed.left, c.placed.top, c.placed.right, c.placed.bottom}))
            << c.stored.left << " at " << c.currentWidth;
    }
}

TEST_F(DocumentLayoutTest, ALayoutStoredInTheMacroFileComesBackAfterItsWindowsClosed) {
    CZyntharDoc* doc = openDocument();
    ASSERT_NE(doc, nullptr);
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    ASSERT_TRUE(windows->createNewView("fullscreen", "", doc));
    ASSERT_TRUE(windows->createNewView("summary", "", doc));
    settle();
    // The indexes 0 to 2 used below rely on this order.
    ASSERT_EQ(types(*doc), (std::vector<int>{ViewKindList, ViewKindFullscreen, ViewKindSummary}));
    std::vector<QMdiSubWindow*> f = frames(*doc);
    ASSERT_EQ(f.size(), 3u);
    // The rectangles differ in position and size, so frames restored in the wrong order would be
    // noticed. The third frame covers the minimised state instead.
    f[0]->setGeometry(10, 20, 300, 200);
    f[1]->setGeometry(320, 20, 250, 150);
    f[2]->showMinimized();
    settle();
    const std::string listName = doc->getViews()[0]->getViewDescriptionName();
    ASSERT_FALSE(listName.empty());

    {
        ZynStdStringMacroManager* macros = ZynStdStringMacroManager::getInstance();
        std::unique_ptr<MacroInterface> macro = macros->createMacro();
        // Name and unit type together are the key by which getMacro finds the macro again.
        macro->setName("three");
        macro->setUnitType("kv");
        doc->storeLayout(*macro);
        ASSERT_TRUE(macros->saveMakro(macro));
        ASSERT_TRUE(macros->save());
    }
    // Dropping the instance discards the macros in memory, so the next getInstance has to read
    // them from the file.
    ZynStdStringMacroManager::deleteInstance();

    // Only a summary view remains, moved away.
    const std::vector<CZynDocViewInterface*> before = doc->getViews();
    before[0]->closeFrame();
    before[1]->closeFrame();
    ASSERT_TRUE(waitFor([&] { return doc->getViews().size() == 1; }));
    frames(*doc)[0]->setGeometry(400, 300, 100, 100);
    // Kept only to compare addresses: applying the macro closes this view, so the pointer must not
    // be dereferenced afterwards.
    CZynDocViewInterface* leftOver = doc->getViews()[0];

    MacroInterface* macro = ZynStdStringMacroManager::getInstance()->getMacro("three", "kv");
    ASSERT_NE(macro, nullptr);
    // With the macro's own client area passed as the current size, the scale is 1 and the
    // rectangles must come back exactly as they were set.
    doc->applyStdMakro(*macro, macro->getClientAreaWidth(), macro->getClientAreaHeight());
    ASSERT_TRUE(waitFor([&] { return doc->getViews().size() == 3; }));
    settle();
    const std::vector<CZynDocViewInterface*> after = doc->getViews();
    // A view that is already open is replaced, even when the macro contains one of the same kind.
    EXPECT_EQ(std::find(after.begin(), after.end(), leftOver), after.end());
    ASSERT_EQ(types(*doc), (std::vector<int>{ViewKindList, ViewKindFullscreen, ViewKindSummary}));
    EXPECT_EQ(doc->getViews()[0]->getViewDescriptionName(), listName);
    f = frames(*doc);
    EXPECT_EQ(f[0]->geometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(f[1]->geometry(), QRect(320, 20, 250, 150));
    EXPECT_TRUE(f[2]->isMinimized());
}

TEST_F(DocumentLayoutTest, AMaximisedViewIsMaximisedLastAndAMacroWithoutViewsChangesNothing) {
    CZyntharDoc* doc = openDocument();
    ASSERT_NE(doc, nullptr);
    const int w = window->mdiArea()->viewport()->width();
    const int h = window->mdiArea()->viewport()->height();

    MFCUnitStdStringMacro noViews;
    // This element's class is not "View", so the macro describes no window. Applying it must not
    // close the open list view either.
    noViews.addMakroElement(MacroElement("ToolBar", "ControlBar"));
    doc->applyStdMakro(noViews, w, h);
    settle();
    EXPECT_EQ(types(*doc), std::vector<int>{ViewKindList});

    MFCUnitStdStringMacro macro;
    // The maximised view stands first in the macro on purpose. If it were maximised as soon as it
    // opened, the summary window opened and activated after it would take that state away, as
    // QMdiArea does when another window becomes active.
    MacroElement big("fullscreen1", "View");
    big.setField("viewtype", Variant("fullscreen"));
    big.setField("minormax", Variant(0x01000000));
    MacroElement small("summary2", "View");
    small.setField("viewtype", Variant("summary"));
    for (const auto& [k, v] : {std::pair{"left", 0}, {"top", 0}, {"right", 200}, {"bottom", 100}}) small.setField(k, Variant(v));
    macro.addMakroElement(big);
    macro.addMakroElement(small);
    doc->applyStdMakro(macro, w, h);
    // The list view that was open is gone, and the new views stand in the order of the macro's
    // elements.
    ASSERT_TRUE(waitFor([&] { return types(*doc) == std::vector<int>{ViewKindFullscreen, ViewKindSummary}; }));
    settle();
    EXPECT_TRUE(frames(*doc)[0]->isMaximized());

    // An element of no known view type ends the macro with the views opened before it.
    MFCUnitStdStringMacro broken;
    MacroElement odd("odd1", "View");
    odd.setField("viewtype", Variant("chart"));
    broken.addMakroElement(odd);
    EXPECT_THROW(doc->applyStdMakro(broken, w, h), YXOLiteException);
    // These two come from the previous macro. The broken one fails at its only element, before any
    // open view has been closed.
    EXPECT_EQ(doc->getViews().size(), 2u);
}

}  // namespace
