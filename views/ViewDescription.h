#pragma once
// One view description: what a list, XY graph, ASCII export or table export of a unit type
// shows (columns, axes and scaling, colours, data filter, info bar, limit line, export
// layout). The view descriptor makes them from "Views.xml" and the default views.

#include <cstdint>
#include <string>
#include <vector>

#include "model/ViewDefInterface.h"

// The axis of a column or axis record.
using AchsenTyp = std::int32_t;
// The role of an axis.
using AchsenSubTyp = std::int32_t;

namespace Axis {
inline constexpr AchsenTyp XAxis = -4;
inline constexpr AchsenTyp PrimYAxis = -3;
inline constexpr AchsenTyp SecYAxis = -2;
inline constexpr AchsenTyp Undef = -1;
}  // namespace Axis

namespace AxisRole {
inline constexpr AchsenSubTyp Indep = 0;
inline constexpr AchsenSubTyp Dep = 1;
inline constexpr AchsenSubTyp Dep2 = 2;
inline constexpr AchsenSubTyp Undef = -1;
}  // namespace AxisRole

// The line end of an export unit as it travels in files: "Windows" (CR LF) or "Unix" (LF);
// any other line end throws.
std::string getEoLID(const ExportUnit& unit);
// Sets the line end from its identifier; any other identifier throws and changes nothing.
void setEoLasID(ExportUnit& unit, const std::string& id);

struct ColumnProperty {
    std::string name;
    AchsenTyp axis = Axis::Undef;
    int rgb = 0;
    bool drawConnected = true;
};

struct AxisProperty {
    AchsenTyp type = Axis::Undef;
    AchsenSubTyp subtype = AxisRole::Undef;
    bool autoscale = true;
    double min = 0.0;
    double max = 0.0;
    double lowerAutoLimit = 0.0;
    int lowerAutoMask = 0;
    double upperAutoLimit = 0.0;
    int upperAutoMask = 0;
    bool invdir = false;
    bool invpos = false;
};

class ScaleProperty {
public:
    std::string getTitle() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }
    int getPixel() const { return m_pixel; }
    void setPixel(int pixel) { m_pixel = pixel; }
    int getBgColor() const { return m_bgcolor; }
    void setBgColor(int colour) { m_bgcolor = colour; }
    std::vector<AxisProperty> getAxes() const { return m_axes; }
    void setAxes(const std::vector<AxisProperty>& axes) { m_axes = axes; }
    // The first record of the type, or a default record (type -1).
    AxisProperty getAxis(AchsenTyp type) const;
    // Overwrites the first record of the record's type, or appends it.
    void setAxis(const AxisProperty& axis);
    bool hasAxis(AchsenTyp type) const;

private:
    std::string m_title;
    int m_pixel = 2;
    int m_bgcolor = 0;
    std::vector<AxisProperty> m_axes;
};

class ListProperty {
public:
    int getBgColor() const { return m_bgcolor; }
    void setBgColor(int colour) { m_bgcolor = colour; }

private:
    int m_bgcolor = 0xFFFFFF;
};

class DataFilterProperty {
public:
    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

private:
    std::string m_name;
};

struct InfoBarEntry {
    double value = 0.0;
    std::uint32_t colour = 0;
};

class InfoBarProperty {
public:
    virtual ~InfoBarProperty() = default;
    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    std::vector<InfoBarEntry> getMapping() const { return m_mapping; }
    void setMapping(const std::vector<InfoBarEntry>& mapping) { m_mapping = mapping; }
    int getPixel() const { return m_pixel; }
    void setPixel(int pixel) { m_pixel = pixel; }

private:
    std::string m_name;
    std::vector<InfoBarEntry> m_mapping;
    int m_pixel = 0;
};

class LimitProperty {
public:
    virtual ~LimitProperty() = default;
    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    int getRgb() const { return m_rgb; }
    void setRgb(int rgb) { m_rgb = rgb; }

private:
    std::string m_name;
    int m_rgb = 0;
};

class ViewDescriptionInterface {
public:
    virtual ~ViewDescriptionInterface() = default;
    virtual int getNumber() const = 0;
    virtual std::string getName() const = 0;
    virtual std::string getUnitType() const = 0;
    virtual std::string getViewType() const = 0;
    virtual std::string getTextA() const = 0;
    virtual void setTextA(const std::string& text) = 0;
    virtual void setNumber(int number) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual void setUnitType(const std::string& unitType) = 0;
    virtual void setViewType(const std::string& viewType) = 0;
    virtual ScaleProperty& getScale() = 0;
    virtual void setScale(const ScaleProperty& scale) = 0;
    virtual ListProperty& getListProperty() = 0;
    virtual void setListProperty(const ListProperty& list) = 0;
    virtual DataFilterProperty& getDataFilter() = 0;
    virtual void setDataFilter(const DataFilterProperty& filter) = 0;
    virtual InfoBarProperty& getInfoBar() = 0;
    virtual void setInfoBar(const InfoBarProperty& infoBar) = 0;
    virtual LimitProperty& getLimit() = 0;
    virtual void setLimit(const LimitProperty& limit) = 0;
    virtual ExportUnit& getExportUnit() = 0;
    virtual void setExportUnit(const ExportUnit& unit) = 0;
    virtual std::vector<ColumnProperty>& getColumns() = 0;
    virtual void setColumns(const std::vector<ColumnProperty>& columns) = 0;
    virtual void addColumn(const ColumnProperty& column) = 0;
    virtual void removeColumnsOfAxis(AchsenTyp axis) = 0;
    virtual std::vector<ColumnProperty> getColumnsOfAxis(AchsenTyp axis) const = 0;
    virtual std::vector<AchsenTyp> getDependentAxes() = 0;
    virtual AchsenTyp getIndependetAxis() = 0;
    // Pointers into the description's own columns; -1 gives every column.
    virtual std::vector<ColumnProperty*> getColumnRefsOfAxis(AchsenTyp axis) = 0;
    virtual void ensureAxis(AchsenTyp axis) = 0;
    virtual void dump() const = 0;
};

class ViewDescription : public ViewDescriptionInterface {
public:
    ViewDescription() = default;
    ViewDescription(const ViewDescription&) = delete;
    ViewDescription& operator=(const ViewDescription&) = delete;

    int getNumber() const override { return m_number; }
    std::string getName() const override { return m_name; }
    std::string getUnitType() const override { return m_unitType; }
    std::string getViewType() const override { return m_viewType; }
    std::string getTextA() const override { return m_textA; }
    void setTextA(const std::string& text) override { m_textA = text; }
    void setNumber(int number) override { m_number = number; }
    void setName(const std::string& name) override { m_name = name; }
    void setUnitType(const std::string& unitType) override { m_unitType = unitType; }
    void setViewType(const std::string& viewType) override { m_viewType = viewType; }
    ScaleProperty& getScale() override { return m_scale; }
    void setScale(const ScaleProperty& scale) override { m_scale = scale; }
    ListProperty& getListProperty() override { return m_list; }
    void setListProperty(const ListProperty& list) override { m_list = list; }
    DataFilterProperty& getDataFilter() override { return m_dataFilter; }
    void setDataFilter(const DataFilterProperty& filter) override { m_dataFilter = filter; }
    InfoBarProperty& getInfoBar() override { return m_infoBar; }
    void setInfoBar(const InfoBarProperty& infoBar) override;
    LimitProperty& getLimit() override { return m_limit; }
    void setLimit(const LimitProperty& limit) override;
    ExportUnit& getExportUnit() override { return m_exportUnit; }
    void setExportUnit(const ExportUnit& unit) override { m_exportUnit = unit; }
    std::vector<ColumnProperty>& getColumns() override { return m_columns; }
    void setColumns(const std::vector<ColumnProperty>& columns) override { m_columns = columns; }
    void addColumn(const ColumnProperty& column) override { m_columns.push_back(column); }
    void removeColumnsOfAxis(AchsenTyp axis) override;
    std::vector<ColumnProperty> getColumnsOfAxis(AchsenTyp axis) const override;
    // [-4] for a vertical independent axis; [-3] (and -2 when the scale has it) for X.
    std::vector<AchsenTyp> getDependentAxes() override;
    // The type of the (last) axis with subtype "Indep"; -1 without. Two or more columns on
    // it throw.
    AchsenTyp getIndependetAxis() override;
    std::vector<ColumnProperty*> getColumnRefsOfAxis(AchsenTyp axis) override;
    void ensureAxis(AchsenTyp axis) override;
    void dump() const override;

    // Text conversions of the axis codes; a value outside the tables throws.
    static AchsenTyp stringToAchsenTyp(const std::string& text);
    static std::string AchsenTypToString(AchsenTyp type);
    static AchsenSubTyp stringToAchsenSubTyp(const std::string& text);
    static std::string AchsenSubTypToString(AchsenSubTyp subtype);

private:
    std::string m_textA;
    std::string m_name = "null";
    std::string m_viewType = "null";
    std::string m_unitType = "null";
    DataFilterProperty m_dataFilter;
    InfoBarProperty m_infoBar;
    LimitProperty m_limit;
    int m_number = 0;
    ExportUnit m_exportUnit;
    ScaleProperty m_scale;
    ListProperty m_list;
    std::vector<ColumnProperty> m_columns;
};
