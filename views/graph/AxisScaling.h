#pragma once
// The logic of the pages of the axis scaling sheet: a value axis's manual range and
// autoscale limits, and a time axis's first and last date and time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "views/graph/GraphSource.h"

namespace graph {

// String ids of the sheet.
namespace str {
inline constexpr std::uint32_t AxisScaling = 40016;
inline constexpr std::uint32_t XAxis = 40020;
inline constexpr std::uint32_t PrimaryYAxis = 40021;
inline constexpr std::uint32_t SecondaryYAxis = 40022;
inline constexpr std::uint32_t UndefinedAxis = 40023;
inline constexpr std::uint32_t ClipboardError = 40141;
inline constexpr std::uint32_t SelectedRange = 33309;
inline constexpr std::uint32_t EnterNumber = 61715;
// Dialog texts: kDialog + dialog * 100 + n; menu item texts: kCommand + command id.
inline constexpr std::uint32_t kDialog = 1000000;
inline constexpr std::uint32_t kCommand = 100000;
inline constexpr std::uint32_t dialogText(std::uint32_t dialog, std::uint32_t n) { return kDialog + dialog * 100 + n; }
}  // namespace str

// "XAxis", "PrimYAxis", "SecYAxis" or "Undef".
std::string axisTypeToString(int axis);
// The page title's string id of an axis code.
std::uint32_t axisTitleId(int axis);

// One page of the sheet: the axis and whether it is the time page.
struct ScalingPage {
    int axis;
    bool timeAxis;
};
// X, primary Y and secondary Y, in this order, for each axis that carries columns.
std::vector<ScalingPage> scalingPages(GraphViewDefInterface& viewDef);

// A value axis: range and autoscale limits.
class AxisScalingPageModel {
public:
    // `updateViews`: the document's update of its views; empty without a document.
    AxisScalingPageModel(GraphViewDefInterface* viewDef, int axis, std::function<void()> updateViews = {})
        : m_viewDef(viewDef), m_axis(axis), m_updateViews(std::move(updateViews)) {}

    // Reads the view definition; an autoscale mask other than 0 to 3 throws YXOLiteException.
    void init();
    // Writes range, limits and masks back and updates the document's views.
    void apply();
    int axis() const { return m_axis; }

    double minimum = 0.0;
    double maximum = 0.0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    bool lowerHigherThan = false;  // bit 1 of the lower mask
    bool lowerLowerThan = false;   // bit 2
    bool upperHigherThan = false;
    bool upperLowerThan = false;

private:
    GraphViewDefInterface* m_viewDef;
    int m_axis;
    std::function<void()> m_updateViews;
};

// A time axis: first and last date and time (OLE dates).
class TimeAxisPageModel {
public:
    // `documentModel`: the model the new range is loaded into; null without a document.
    TimeAxisPageModel(GraphViewDefInterface* viewDef, int axis, GraphModelInterface* documentModel = nullptr)
        : m_viewDef(viewDef), m_axis(axis), m_documentModel(documentModel) {}

    void init();
    // Orders first and last (true when they were exchanged), sets the axis range and loads
    // the range into the document's model.
    bool apply();
    int axis() const { return m_axis; }

    double first = 0.0;
    double last = 0.0;

private:
    GraphViewDefInterface* m_viewDef;
    int m_axis;
    GraphModelInterface* m_documentModel;
};

}  // namespace graph
