// The cell formats of a view's columns: each column's format is read once, and its cells are
// written as printf writes them with that format, or with "%g"/"%d" where the format does not
// fit the column; a window shows the number with the decimal sign of the program's language.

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
        const char* text;    // as printf writes it in the C form, and the exports
        const char* german;  // as a German window shows it: the number's point a comma
    };
    const Case cases[] = {
        {column("%.2lf", "double"), 3.14159, "3.14", "3,14"},
        {column("%.2f", "double"), 1054.08, "1054.08", "1054,08"},  // never grouped
        {column("%.6f", "double"), 8.26696, "8.266960", "8,266960"},
        {column("%.3f", "double"), 3.14159, "3.142", "3,142"},
        {column("%-8.3g|", "double"), 3.14159, "3.14    |", "3,14    |"},
        {column("%5.1e", "double"), 12345.0, "1.2e+04", "1,2e+04"},
        {column("%e", "double"), 1500.0, "1.500000e+03", "1,500000e+03"},
        {column("%g", "double"), 0.00015, "0.00015", "0,00015"},
        {column("100%% %.1f", "double"), 5.0, "100% 5.0", "100% 5,0"},
        {column("%.1f rel. u.", "double"), 5.0, "5.0 rel. u.", "5,0 rel. u."},  // the text around keeps its points
        {column("%Lf", "double"), 1.5, "1.500000", "1,500000"},
        {column("%.1hf", "double"), 2.25, "2.25", "2,25"},      // no such length for a double
        {column("%d", "double"), 2.5, "2.5", "2,5"},            // an integer format for a double
        {column("%d %d", "double"), 2.5, "2.5", "2,5"},         // two conversions
        {column("none", "double"), 2.5, "2.5", "2,5"},          // no conversion
        {column("%.2f", "null"), 1.0, "1.00", "1,00"},          // an unknown data type is a number
        {column("%5d", "integer"), 7.9, "    7", "    7"},
        {column("%x", "integer"), 255.5, "ff", "ff"},
        {column("%d", "integer"), -2.5, "-3", "-3"},            // rounded down
        {column("%.2f", "integer"), 3.7, "3", "3"},             // a double format for an integer
        {column("%ld", "integer"), 3.0, "3", "3"},              // a length for an integer
        {column("%d.", "integer"), 1054.0, "1054.", "1054."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column.formatText + " " + c.column.dataType);
        const CellFormat f = cellFormatOf(c.column);
        EXPECT_NE(f.kind, CellFormat::Kind::Text);
        EXPECT_NE(f.kind, CellFormat::Kind::DateTime);
        EXPECT_EQ(formatCellNumber(f, c.value), c.text);
        EXPECT_EQ(formatCellNumber(f, c.value, ','), c.german);
        EXPECT_EQ(formatNumber(c.column.formatText, c.value, c.column.dataType == "integer"), c.text);
    }
    // A cell is cut at 399 characters as printf's buffer cuts it.
    const CellFormat wide = cellFormatOf(column("%.400f|", "double"));
    EXPECT_EQ(formatCellNumber(wide, 12.5).size(), 399u);
    EXPECT_EQ(formatCellNumber(wide, 12.5, ',').substr(0, 4), "12,5");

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
