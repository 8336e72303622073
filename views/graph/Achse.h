#pragma once
// The axes of the XY graph: value range, direction, ticks, labels, grid and title.
//
// An axis converts between values and pixel offsets inside the plot rectangle, says how much
// room it needs beside the plot, and draws the plot frame, ticks, labels, grid lines and
// title. The caller sets range and tick spacing. Text positions are top-left corners.

#include <QFont>
#include <QPen>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "views/graph/GraphTypes.h"
#include "views/graph/NumberFormat.h"

class QPainter;

namespace graph {

// Value at a pixel offset from the left edge (horizontal) or the top edge (vertical) of a
// plot `extent` pixels wide or high; 0 for an extent of 0.
double horizontalPixelToValue(double min, double max, bool ascending, int extent, int offset);
double verticalPixelToValue(double min, double max, bool ascending, int extent, int offset);

// Whether a line of text at `top` lies wholly outside the painter's clip, with room for
// glyphs reaching beyond the font's height; false without a clip.
bool textRowsClipped(QPainter& p, int top);

// The widths of texts in the painter's font, kept while the font stays: a graph drawn again
// measures mostly the same labels.
class TextWidths {
public:
    int operator()(QPainter& p, const std::string& s);

private:
    QFont m_font;
    std::unordered_map<std::string, int> m_widths;
};

class CAchse {
public:
    CAchse();
    virtual ~CAchse() = default;
    CAchse(const CAchse&) = delete;
    CAchse& operator=(const CAchse&) = delete;

    void setMin(double v) { m_min = v; }
    double getMin() const { return m_min; }
    virtual void setMax(double v) { m_max = v; }
    double getMax() const { return m_max; }
    void setTickSpacing(double v) { m_spacing = v; }
    double getTickSpacing() const { return m_spacing; }

    // An empty face leaves the axis without a font (the painter's font is used); 1 on success.
    int setFont(int height, const std::string& face);
    int setPen(int width, ColorRef colour);
    void setGrid(ColorRef colour, int width, bool on);
    bool isGridOn() const { return m_gridOn; }
    void setTitle(const std::string& title) { m_title = title; }
    // A format that is not a single number conversion is refused; the previous one stays.
    void setLabelFormat(const std::string& format);
    const std::string& getLabelFormat() const { return m_format.source(); }
    // The decimal sign of the value labels ('.' until set).
    void setDecimalSign(char sign) { m_decimalSign = sign; }
    // The lines of the label of a value: the number, or a time and a date line on a time axis.
    std::vector<std::string> labelLines(double v) const;
    void setAscending(bool on) { m_direction = on ? 1.0 : -1.0; }
    bool isAscending() const { return m_direction >= 0; }
    void setTimeAxis(bool on) { m_timeAxis = on; }
    bool isTimeAxis() const { return m_timeAxis; }
    ColorRef getColour() const { return m_colour; }

protected:
    // A label: one line, or a time line and a date line on a time axis.
    struct Label {
        std::vector<std::string> lines;
        std::vector<int> widths;
        int width() const;  // the widest line
        int firstWidth() const { return widths.empty() ? 0 : widths.front(); }
    };
    Label makeLabel(QPainter& p, double v) const;
    // Selects the axis font, pen and text colour; the destructor restores the painter.
    class PainterScope {
    public:
        PainterScope(QPainter& p, const CAchse& axis, bool drawing);
        ~PainterScope();
        PainterScope(const PainterScope&) = delete;
        PainterScope& operator=(const PainterScope&) = delete;

    private:
        QPainter& m_p;
    };
    // Text and lines wholly outside the painter's clip are left out.
    static void text(QPainter& p, int x, int y, const std::string& s);
    static void line(QPainter& p, int x1, int y1, int x2, int y2);
    int textWidth(QPainter& p, const std::string& s) const { return m_widths(p, s); }
    static int textHeight(QPainter& p);
    // The four edges of the plot rectangle with the current pen.
    static void drawFrame(QPainter& p, const GRect& r);
    // Whether the tick loop runs for this range and spacing.
    bool tickLoopRuns() const;
    bool endLabelsOnly() const { return m_spacing == 0 || m_min + m_spacing > m_max; }

    NumberFormat m_format;
    char m_decimalSign = '.';
    double m_direction = 1.0;
    double m_max = 0.0;
    double m_min = 0.0;
    double m_spacing = 0.0;
    int m_penWidth = 1;
    ColorRef m_colour = 0xFFFFFF;
    std::optional<QFont> m_font;
    mutable TextWidths m_widths;
    QPen m_pen;
    bool m_timeAxis = false;
    std::string m_title;
    ColorRef m_gridColour = 0x7F7F7F;
    bool m_gridOn = false;
    std::optional<QPen> m_gridPen;
};

class CXAchse : public CAchse {
public:
    void setPlacedAtTop(bool on) { m_atTop = on; }
    bool isPlacedAtTop() const { return m_atTop; }
    int valueToPixel(const GRect& r, double v) const;
    double pixelToValue(const GRect& r, int x) const;
    void fitPlotRect(QPainter& p, GRect& r) const;
    void draw(QPainter& p, const GRect& plot) const;
    int getHeight(QPainter& p) const;

private:
    std::vector<std::string> titleLines() const;
    int titleWidth(QPainter& p) const;
    bool m_atTop = false;
};

class CYAchse : public CAchse {
public:
    // Also chooses the label format: "%.3lg" above 10000, else "%.2lf".
    void setMax(double v) override;
    void setPlacedAtRight(bool on) { m_atRight = on; }
    int valueToPixel(const GRect& r, double v) const;
    double pixelToValue(const GRect& r, int y) const;
    void fitPlotRect(QPainter& p, GRect& r) const;
    void draw(QPainter& p, const GRect& plot) const;
    int getLabelWidth(QPainter& p) const;

private:
    bool m_atRight = false;
};

}  // namespace graph
