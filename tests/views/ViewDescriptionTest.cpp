/*
 * Checks the in-memory description of a view without touching a file. Columns and axis records are
 * tied together by the axis number: a column names the axis it is drawn on, and the scale holds
 * one record per axis with its role. The tests fill both and then ask for columns by axis, for the
 * independent axis and for its dependent ones. The text conversions of axes and line ends are
 * checked with their exceptions.
 */
#include "views/ViewDescription.h"

#include <gtest/gtest.h>

#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"

namespace {

// The tests pass plain numbers: type -4 is the X axis, and subtype 0 marks the independent axis, 1
// and 2 the dependent ones. All other fields keep their defaults.
AxisProperty axis(AchsenTyp type, AchsenSubTyp subtype) {
    AxisProperty a;
    a.type = type;
    a.subtype = subtype;
    return a;
}

TEST(ViewDescriptionTest, NewDescriptionHasTheDefaults) {
    ViewDescription d;
    // Unset names hold the literal text "null", not an empty string.
    EXPECT_EQ(d.getName(), "null");
    EXPECT_EQ(d.getUnitType(), "null");
    EXPECT_EQ(d.getViewType(), "null");
    EXPECT_EQ(d.getTextA(), "");
    EXPECT_EQ(d.getNumber(), 0);
    EXPECT_TRUE(d.getColumns().empty());
    EXPECT_EQ(d.getScale().getTitle(), "");
    EXPECT_EQ(d.getScale().getPixel(), 2);
    EXPECT_EQ(d.getScale().getBgColor(), 0);
    EXPECT_TRUE(d.getScale().getAxes().empty());
    EXPECT_EQ(d.getListProperty().getBgColor(), 0xFFFFFF);
    EXPECT_EQ(d.getExportUnit().getSeparator(), "\t");
    EXPECT_EQ(d.getExportUnit().getEol(), "\r\n");
    EXPECT_EQ(d.getExportUnit().getColumnWidth(), -1);
    EXPECT_EQ(d.getExportUnit().getColsPerRow(), -1);
}

TEST(ViewDescriptionTest, ColumnsByAxisAndAxisRecords) {
    ViewDescription d;
    d.addColumn({"DateTime", Axis::XAxis, 0, true});
    d.addColumn({"conc0", Axis::PrimYAxis, 255, true});
    d.addColumn({"free", Axis::Undef, 0, true});
    // Undef means every column for getColumnRefsOfAxis, but only the columns without an axis for
    // getColumnsOfAxis below.
    EXPECT_EQ(d.getColumnRefsOfAxis(Axis::Undef).size(), 3u);
    ASSERT_EQ(d.getColumnRefsOfAxis(Axis::XAxis).size(), 1u);
    // The references point at the description's own columns, so a change through them is seen in
    // getColumns.
    d.getColumnRefsOfAxis(Axis::XAxis)[0]->rgb = 7;
    EXPECT_EQ(d.getColumns()[0].rgb, 7);
    ASSERT_EQ(d.getColumnsOfAxis(Axis::Undef).size(), 1u);
    EXPECT_EQ(d.getColumnsOfAxis(Axis::Undef)[0].name, "free");
    d.removeColumnsOfAxis(Axis::PrimYAxis);
    ASSERT_EQ(d.getColumns().size(), 2u);
    EXPECT_EQ(d.getColumns()[1].name, "free");

    d.ensureAxis(Axis::SecYAxis);
    ASSERT_EQ(d.getScale().getAxes().size(), 1u);
    AxisProperty a = d.getScale().getAxis(Axis::SecYAxis);
    EXPECT_EQ(a.subtype, AxisRole::Undef);
    EXPECT_TRUE(a.autoscale);
    EXPECT_EQ(a.lowerAutoLimit, 0.0);
    // An axis that already has a record is left alone, so calling ensureAxis again is harmless.
    d.ensureAxis(Axis::SecYAxis);
    EXPECT_EQ(d.getScale().getAxes().size(), 1u);
    AxisProperty changed = a;
    changed.max = 9.0;
    d.getScale().setAxis(axis(Axis::XAxis, AxisRole::Indep));
    // setAxis goes by the type: the X axis was appended, while this one replaces the record at
    // index 0 and keeps its place.
    d.getScale().setAxis(changed);
    ASSERT_EQ(d.getScale().getAxes().size(), 2u);
    EXPECT_EQ(d.getScale().getAxes()[0].max, 9.0);
}

TEST(ViewDescriptionTest, IndependentAndDependentAxes) {
    struct Case {
        std::vector<AxisProperty> axes;
        AchsenTyp independent;
        std::vector<AchsenTyp> dependent;
    };
    // Which axes count as dependent hangs on the independent one: -2 with subtype 2 is listed when
    // -4 is independent, but not when -3 is. Without an independent axis the answer is -1 and an
    // empty list.
    const Case cases[] = {
        {{axis(-4, 0), axis(-3, 1)}, -4, {-3}},
        {{axis(-4, 0), axis(-3, 1), axis(-2, 2)}, -4, {-3, -2}},
        {{axis(-4, 1), axis(-3, 0), axis(-2, 2)}, -3, {-4}},
        {{axis(-4, 1)}, -1, {}},
    };
    for (const Case& c : cases) {
        ViewDescription d;
        d.getScale().setAxes(c.axes);
        EXPECT_EQ(d.getIndependetAxis(), c.independent);
        EXPECT_EQ(d.getDependentAxes(), c.dependent);
    }
    // Two independent axes: a warning and the later one; two columns on it throw.
    ViewDescription d;
    d.getScale().setAxes({axis(-4, 0), axis(-3, 0)});
    testsupport::CaptureStdout cap;
    EXPECT_EQ(d.getIndependetAxis(), -3);
    // The same call succeeded before these columns were added; the number of columns on the
    // independent axis is checked at each call.
    d.addColumn({"a", -3, 0, true});
    d.addColumn({"b", -3, 0, true});
    EXPECT_THROW(d.getIndependetAxis(), YXOLiteException);
}

TEST(ViewDescriptionTest, TextConversions) {
    EXPECT_EQ(ViewDescription::stringToAchsenTyp("XAxis"), -4);
    EXPECT_EQ(ViewDescription::AchsenTypToString(-4), "XAxis");
    EXPECT_EQ(ViewDescription::stringToAchsenSubTyp("Dep2"), 2);
    EXPECT_EQ(ViewDescription::AchsenSubTypToString(-1), "Undef");
    testsupport::CaptureStdout cap;
    try {
        // Axis names are case-sensitive, and the message quotes the rejected text.
        ViewDescription::stringToAchsenTyp("xaxis");
        FAIL();
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "unbekannter Achsentyp:'xaxis'");
    }
    EXPECT_THROW(ViewDescription::AchsenSubTypToString(5), YXOLiteException);

    ExportUnit u;
    EXPECT_EQ(getEoLID(u), "Windows");
    setEoLasID(u, "Unix");
    EXPECT_EQ(getEoLID(u), "Unix");
    EXPECT_THROW(setEoLasID(u, "Mac"), YXOLiteException);
    // The rejected "Mac" has left the earlier Unix line end in place.
    EXPECT_EQ(u.getEol(), "\n");
    // Line ends other than the Windows and Unix ones throw only when their ID is asked for; setEol
    // takes them unchecked.
    const std::pair<const char*, const char*> bad[] = {
        {"\r", "unbekannter EoLtyp 2"}, {"", "unbekannter EoLtyp 3"}, {"\n\r", "unbekannter EoLtyp 1"}};
    for (const auto& [eol, message] : bad) {
        u.setEol(eol);
        try {
            getEoLID(u);
            FAIL() << message;
        } catch (const YXOLiteException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
