// The cell formats of a view's columns: each column's format is read once, and its cells are
// written as printf writes them with that format, or with "%g"/"%d" where the format does not
// fit the column.

#include <gtest/gtest.h>

#include "views/ZynViewDef.h"

namespace {

DataColumnDesc column(const char* format, const char* dataType, bool dateTime = false) {
    DataColumnDesc c;
    c.formatText = format;
    c.dataType = dataType;
    c.isDateTime = dateTime;
    return c;
}

TEST(CellFormatTest, EachColumnOfAMixedTableWritesItsCellsAsPrintfWithItsCheckedFormat) {
    struct Case {
        DataColumnDesc column;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {column("%.2lf", "double"), 3.14159, "3.14"},
        {column("%.3f", "double"), 3.14159, "3.142"},
        {column("%-8.3g|", "double"), 3.14159, "3.14    |"},
        {column("%5.1e", "double"), 12345.0, "1.2e+04"},
        {column("100%% %.1f", "double"), 5.0, "100% 5.0"},
        {column("%Lf", "double"), 1.5, "1.500000"},
        {column("%.1hf", "double"), 2.25, "2.25"},      // no such length for a double
        {column("%d", "double"), 2.5, "2.5"},           // an integer format for a double
        {column("%d %d", "double"), 2.5, "2.5"},        // two conversions
        {column("none", "double"), 2.5, "2.5"},         // no conversion
        {column("%.2f", "null"), 1.0, "1.00"},          // an unknown data type is a number
        {column("%5d", "integer"), 7.9, "    7"},
        {column("%x", "integer"), 255.5, "ff"},
        {column("%d", "integer"), -2.5, "-3"},          // rounded down
        {column("%.2f", "integer"), 3.7, "3"},          // a double format for an integer
        {column("%ld", "integer"), 3.0, "3"},           // a length for an integer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column.formatText + " " + c.column.dataType);
        const CellFormat f = cellFormatOf(c.column);
        EXPECT_NE(f.kind, CellFormat::Kind::Text);
        EXPECT_NE(f.kind, CellFormat::Kind::DateTime);
        EXPECT_EQ(formatCellNumber(f, c.value), c.text);
        EXPECT_EQ(formatNumber(c.column.formatText, c.value, c.column.dataType == "integer"), c.text);
    }

    // Stored text: a text format whatever the data type, a text or untyped column.
    for (const DataColumnDesc& c : {column("%s", "double"), column("%10s", "integer"), column("%.2f", "string"),
                                    column("%.2f", "")}) {
        EXPECT_EQ(cellFormatOf(c).kind, CellFormat::Kind::Text) << c.formatText << " " << c.dataType;
    }
    // A date column keeps its date format for the date formatter.
    const CellFormat date = cellFormatOf(column("%d.%m.%Y %H:%M", "double", true));
    EXPECT_EQ(date.kind, CellFormat::Kind::DateTime);
    EXPECT_EQ(date.format, "%d.%m.%Y %H:%M");
    // A text format asked for a number writes the number.
    EXPECT_EQ(formatNumber("%s", 2.5, false), "2.5");
    EXPECT_EQ(formatNumber("%s", 2.5, true), "2");
}

}  // namespace
