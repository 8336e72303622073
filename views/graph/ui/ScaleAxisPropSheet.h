#pragma once
// The modal sheet "Axis scaling": one page per axis of the graph that carries columns, the
// time page for a time axis. Controls carry their ids as object names.

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <functional>
#include <vector>

#include "views/graph/AxisScaling.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

namespace graph {

// OLE dates and Qt date-times, to the second.
QDateTime oleToDateTime(double ole);
double dateTimeToOle(const QDateTime& dt);

class ScalingPageWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Takes the controls' values and applies them; false when a value could not be taken.
    virtual bool applyPage() = 0;
    bool isModified() const { return m_modified; }
    void setModified(bool on);
    void setModifiedHandler(std::function<void()> handler) { m_onModified = std::move(handler); }

private:
    bool m_modified = false;
    std::function<void()> m_onModified;
};

class ScalingAxisPropPage : public ScalingPageWidget {
public:
    // Reads the axis; an autoscale mask other than 0 to 3 throws YXOLiteException.
    ScalingAxisPropPage(GraphViewDefInterface* viewDef, int axis, std::function<void()> updateViews,
                        QWidget* parent = nullptr);
    bool applyPage() override;
    const AxisScalingPageModel& model() const { return m_model; }

private:
    void showValues();
    AxisScalingPageModel m_model;
    QLineEdit* m_min;
    QLineEdit* m_max;
    QLineEdit* m_lowerLimit;
    QLineEdit* m_upperLimit;
    QCheckBox* m_lowerHigher;
    QCheckBox* m_lowerLower;
    QCheckBox* m_upperHigher;
    QCheckBox* m_upperLower;
};

class ScalingTimeAxisPropPage : public ScalingPageWidget {
public:
    ScalingTimeAxisPropPage(GraphViewDefInterface* viewDef, int axis, GraphModelInterface* documentModel,
                            QWidget* parent = nullptr);
    bool applyPage() override;
    const TimeAxisPageModel& model() const { return m_model; }

private:
    void showValues();
    TimeAxisPageModel m_model;
    QDateEdit* m_firstDate;
    QDateEdit* m_lastDate;
    QTimeEdit* m_firstTime;
    QTimeEdit* m_lastTime;
};

class ScaleAxisPropSheet : public QDialog {
public:
    explicit ScaleAxisPropSheet(QWidget* parent = nullptr);
    // The sheet owns the page.
    void addPage(ScalingPageWidget* page, const QString& title);
    int pageCount() const;
    ScalingPageWidget* page(int index) const;
    // Applies every modified page; false when a value could not be taken.
    bool applyModified();

    void accept() override;

private:
    QTabWidget* m_tabs;
    QPushButton* m_apply;
    std::vector<ScalingPageWidget*> m_pages;
};

// Builds the sheet for the view definition's axes and runs it modally; QDialog::Accepted
// after OK. `updateViews` (may be empty) updates the document's views after a value page is
// applied; `documentModel` (may be null) loads a changed time range.
int runScaleAxisSheet(QWidget* parent, GraphViewDefInterface& viewDef, std::function<void()> updateViews,
                      GraphModelInterface* documentModel);

}  // namespace graph
