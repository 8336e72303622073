/*
 * Checks the store of window layouts: how macros are named and found, how they are written to
 * Makros.ini and read back, and which faults in that file are skipped or stop the loading. The
 * manager reads the file when getInstance creates it, and save writes the file. A round trip
 * therefore needs save, then deleteInstance, then getInstance. Tests that start from a file of
 * their own must put it in place before the first getInstance.
 */
#include "services/ZynMacroManager.h"

#include "DBCommon/YXOLiteException.h"
#include "ServicesFixture.h"
#include "services/MFCUnitMacro.h"
#include "support/CaptureStdout.h"

using testsupport::CaptureStdout;

namespace {

class MacroTest : public ServicesTest {
protected:
    // A manager left over would still hold the macros of this test, and the next getInstance would
    // not read the new file.
    void TearDown() override {
        ZynStdStringMacroManager::deleteInstance();
        ServicesTest::TearDown();
    }
    std::string file() const { return dataDir + "Makros.ini"; }

    // Builds a macro that can be saved and loaded again, with all seven fields of the bar and all
    // eight of the view filled in. The height of the client area is left unset on purpose, so that
    // the file shows its default of -1.
    static std::unique_ptr<MacroInterface> layout(ZynMacroManager& m, const std::string& name) {
        auto macro = m.createMacro();
        // The name is given without its unit type; the raw name joins the two as "kv:X".
        macro->setName(name);
        macro->setUnitType("kv");
        macro->setStartMakro(true);
        macro->setPanelPosition(2);
        macro->setClientAreaWidth(800);
        MacroElement bar("ToolBar", "ControlBar");
        for (const char* f : {"left", "right", "bottom", "top"}) bar.setField(f, Variant(10));
        bar.setField("isFloating", Variant(false));
        bar.setField("isVisible", Variant(true));
        bar.setField("style", Variant("0x2000"));
        macro->addMakroElement(bar);
        MacroElement view("List1", "View");
        for (const char* f : {"left", "right", "bottom", "top", "pos", "minormax"}) view.setField(f, Variant(1));
        view.setField("viewtype", Variant("list"));
        view.setField("viewdefname", Variant("Standard"));
        macro->addMakroElement(view);
        return macro;
    }
};

TEST_F(MacroTest, NamesAndLookUp) {
    ZynStdStringMacroManager* m = ZynStdStringMacroManager::getInstance();
    auto macro = layout(*m, "X");
    EXPECT_EQ(macro->getNameRaw(), "kv:X");
    EXPECT_EQ(macro->getName(), "X");
    // The plain pointer is taken first because a successful saveMakro empties the unique_ptr. The
    // manager keeps the same object, so the look-up below can compare addresses.
    MacroInterface* kept = macro.get();
    ASSERT_TRUE(m->saveMakro(macro));
    EXPECT_EQ(macro, nullptr);
    EXPECT_EQ(m->getMacro("X", "kv"), kept);
    // For hasMacro a type inside the name wins over the second argument, so "kv:X" is found
    // although "mnd" is passed. getMacro wants the bare name and finds nothing for "kv:X".
    EXPECT_TRUE(m->hasMacro("kv:X", "mnd"));
    EXPECT_EQ(m->getMacro("kv:X", "kv"), nullptr);

    auto twin = layout(*m, "X");
    // A second macro with the same type and name is refused, and the caller keeps ownership of it.
    EXPECT_FALSE(m->saveMakro(twin));
    EXPECT_NE(twin, nullptr);
    auto other = m->createMacro();
    // A name may also carry its type already; getName then returns only the "Y".
    other->setName("mnd:Y");
    other->setUnitType("mnd");
    ASSERT_TRUE(m->saveMakro(other));
    // An empty type selects the macros of both types, here kv:X and mnd:Y.
    EXPECT_EQ(m->getMacrosOfUnitType("").size(), 2u);
    ASSERT_EQ(m->getMacrosOfUnitType("mnd").size(), 1u);
    EXPECT_EQ(m->getMacrosOfUnitType("mnd")[0]->getName(), "Y");

    CaptureStdout cap;
    // The macro has the elements 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(kept->getMakroElement(2), YXOLiteException);
    MFCUnitStdStringMacro odd;
    // Two colons leave no clear split into type and name, so the name comes back empty and a
    // message is logged.
    odd.setName("a:b:c");
    EXPECT_EQ(odd.getName(), "");
    EXPECT_NE(cap.text().find("Makroname ist leer."), std::string::npos);
    m->removeMacro(kept);
    EXPECT_FALSE(m->hasMacro("X", "kv"));
}

TEST_F(MacroTest, FileFormatAndRoundTrip) {
    {
        ZynStdStringMacroManager* m = ZynStdStringMacroManager::getInstance();
        auto macro = layout(*m, "X");
        m->saveMakro(macro);
        ASSERT_TRUE(m->save());
        // Without this the getInstance below would return the manager in memory and the file would
        // never be read.
        ZynStdStringMacroManager::deleteInstance();
    }
    // Elements keep the order in which they were added, but the fields of an element are written
    // in descending order of their names, from top to bottom. MakroElementTyp comes before them.
    EXPECT_EQ(bytesOf(file()),
              "MakroName\tkv:X\r\n"
              "kv:X:Makrotyp\tUnitmakro\r\n"
              "kv:X:Unittyp\tkv\r\n"
              "kv:X:IsStartMakro\ttrue\r\n"
              "kv:X:PanelPosition\t2\r\n"
              "kv:X:ClientAreaWidth\t800\r\n"
              "kv:X:ClientAreaHeight\t-1\r\n"
              "kv:X:MakroElement\tToolBar\r\n"
              "kv:X:ToolBar:MakroElementTyp\tControlBar\r\n"
              "kv:X:ToolBar:top\t10\r\n"
              "kv:X:ToolBar:style\t0x2000\r\n"
              "kv:X:ToolBar:right\t10\r\n"
              "kv:X:ToolBar:left\t10\r\n"
              "kv:X:ToolBar:isVisible\ttrue\r\n"
              "kv:X:ToolBar:isFloating\tfalse\r\n"
              "kv:X:ToolBar:bottom\t10\r\n"
              "kv:X:MakroElement\tList1\r\n"
              "kv:X:List1:MakroElementTyp\tView\r\n"
              "kv:X:List1:viewtype\tlist\r\n"
              "kv:X:List1:viewdefname\tStandard\r\n"
              "kv:X:List1:top\t1\r\n"
              "kv:X:List1:right\t1\r\n"
              "kv:X:List1:pos\t1\r\n"
              "kv:X:List1:minormax\t1\r\n"
              "kv:X:List1:left\t1\r\n"
              "kv:X:List1:bottom\t1\r\n");
    ZynStdStringMacroManager* again = ZynStdStringMacroManager::getInstance();
    MacroInterface* x = again->getMacro("X", "kv");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->isStartMakro());
    EXPECT_EQ(x->getPanelPosition(), 2);
    EXPECT_EQ(x->getClientAreaWidth(), 800);
    EXPECT_EQ(x->getClientAreaHeight(), -1);
    ASSERT_EQ(x->getNumMakroElements(), 2);
    const MacroElement& bar = x->getMakroElement(0);
    EXPECT_EQ(bar.getType(), "ControlBar");
    // The file holds only text, yet the values must compare equal to the number, the boolean and
    // the string that were set.
    EXPECT_EQ(bar.getField("top"), Variant(10));
    EXPECT_EQ(bar.getField("isVisible"), Variant(true));
    EXPECT_EQ(bar.getField("style"), Variant("0x2000"));
    // By index the fields run in ascending order, the reverse of the file. The bar has the indexes
    // 0 to 6, and 7 gives an empty name instead of an exception.
    EXPECT_EQ(bar.getFieldName(0), "bottom");
    EXPECT_EQ(bar.getFieldName(7), "");
    EXPECT_EQ(x->getMakroElement(1).getField("viewdefname"), Variant("Standard"));
}

TEST_F(MacroTest, BadMacrosAreLeftOutAndBadElementsThrow) {
    // Each of the first four macros has another fault: no type, an unsupported type, no unit type,
    // and a view with only one of its fields. They are logged and left out, and loading goes on to
    // the last one. That one is kept although its panel position "x" is no number and is read as
    // 0.
    put(file(),
        "MakroName\tkv:NoType\r\n"
        "MakroName\tkv:Other\r\nkv:Other:Makrotyp\tGlobal\r\n"
        "MakroName\tkv:NoUnit\r\nkv:NoUnit:Makrotyp\tUnitmakro\r\n"
        "MakroName\tkv:NoPos\r\nkv:NoPos:Makrotyp\tUnitmakro\r\nkv:NoPos:Unittyp\tkv\r\n"
        "kv:NoPos:IsStartMakro\tfalse\r\nkv:NoPos:MakroElement\tV\r\nkv:NoPos:V:MakroElementTyp\tView\r\n"
        "kv:NoPos:V:left\t1\r\n"
        "MakroName\tkv:Good\r\nkv:Good:Makrotyp\tUnitmakro\r\nkv:Good:Unittyp\tkv\r\n"
        "kv:Good:IsStartMakro\t0\r\nkv:Good:PanelPosition\tx\r\n");
    // The capture has to start before getInstance, since the messages appear during loading.
    CaptureStdout cap;
    ZynStdStringMacroManager* m = ZynStdStringMacroManager::getInstance();
    std::string out = cap.text();
    ASSERT_EQ(m->getMacrosOfUnitType("").size(), 1u);
    MacroInterface* good = m->getMacro("Good", "kv");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->getPanelPosition(), 0);
    for (const char* w : {"Makrotyp konnte nicht gefunden werden:kv:NoType", "Makrotyp noch nicht implementiert:Global",
                          "Unittyp konnte nicht gefunden werden:kv:NoUnit",
                          "fehler beim ermitteln der Parameter aus dem MakroManagerInterface: ",
                          "Unbekannter MakroElementTyp:View"}) {
        EXPECT_NE(out.find(w), std::string::npos) << w;
    }
    ZynStdStringMacroManager::deleteInstance();

    // The element "Gone" is announced but has no line with its type. This ends the loading with an
    // exception instead of leaving out the macro.
    put(file(), "MakroName\tkv:A\r\nkv:A:Makrotyp\tUnitmakro\r\nkv:A:Unittyp\tkv\r\n"
                "kv:A:IsStartMakro\ttrue\r\nkv:A:MakroElement\tGone\r\n");
    CaptureStdout quiet;
    try {
        ZynStdStringMacroManager::getInstance();
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "MakroElement konnte nicht gefunden werden:kv:A:Gone");
    }
    // A failed load must leave no instance behind; otherwise the next getInstance would return it
    // and not read the file written below.
    EXPECT_EQ(ZynStdStringMacroManager::peekInstance(), nullptr);
    put(file(), "MakroName\tkv:A\r\nkv:A:Makrotyp\tUnitmakro\r\nkv:A:Unittyp\tkv\r\n");
    EXPECT_THROW(ZynStdStringMacroManager::getInstance(), YXOLiteException);  // no start flag
}

}  // namespace
