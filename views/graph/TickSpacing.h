#pragma once
// Ranges and tick spacings of the graph axes, chosen before every drawing.

namespace graph {

struct AxisScale {
    double minimum = 0.0;
    double maximum = 0.0;
    double spacing = 0.0;  // 0: end labels only
};

// An empty range made drawable: on a time axis (OLE dates) 30 minutes on each side, the
// minimum not below 0; on a value axis 0.5 on each side when |value| >= 0.5, else one unit up.
AxisScale widenEmptyRange(double minimum, double maximum, bool timeAxis);

// About five ticks at 1, 2 or 5 times a power of ten; the range snaps to whole ticks.
AxisScale chooseValueTickSpacing(double lo, double hi);

// Ticks at whole seconds, minutes, hours or days (minimum and maximum in days), about six of
// them; a range of more than ten steps of the largest candidate falls back to the value rule.
AxisScale chooseTimeTickSpacing(double minimum, double maximum);

// Both steps for one axis: widen an empty range, then choose the spacing.
AxisScale scaleAxis(double minimum, double maximum, bool timeAxis);

}  // namespace graph
