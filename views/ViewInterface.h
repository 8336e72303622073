#pragma once
// How documents, views and the windows manager see each other.
//
// QELViewInterface: the one face by which a view is found, compared and re-opened: the name
// of its view description, the unit type it is bound to, its variant ("fullscreen" for the
// fullscreen view) and its view type. A view of a document also takes the document's updates
// and closes or activates the window that shows it.

#include <string>
#include <vector>

#include "platform/Commands.h"

class CViewUpdateHint;
class CZynControllerInterface;
class CZynModelInterface;
class ZynDocSessionInterface;

namespace platform {
class Document;
}

// View types: 1 list, 2 XY graph, 3 summary, 4 fullscreen, 5 fish tank, 6 alarm display.
enum ViewKind : int { ViewKindUndef = 0, ViewKindList, ViewKindXY, ViewKindSummary, ViewKindFullscreen,
                      ViewKindFishTank, ViewKindAlarmDisplay };

class QELViewInterface {
public:
    virtual std::string getViewDescriptionName() { return {}; }
    virtual std::string getUnitType() { return {}; }
    virtual std::string getViewVariant() { return {}; }
    virtual int getViewType() = 0;

protected:
    // Views are destroyed as windows, never through this face.
    ~QELViewInterface() = default;
};

// Where a view's frame lies in the client area of the main window, and how it is shown.
struct FramePlacement {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool minimised = false;
    bool maximised = false;
};

class CZynDocViewInterface : public QELViewInterface {
public:
    // The document's update of its views; null for a plain update.
    virtual void onUpdate(const CViewUpdateHint* hint) = 0;
    virtual void closeFrame() = 0;
    virtual void activateFrame() = 0;
    // The frame's rectangle and state; all zero without a frame.
    virtual FramePlacement getFramePlacement() { return {}; }
    // Shows the frame normal (from minimised or maximised).
    virtual void restoreFrame() {}
    virtual void minimiseFrame() {}
    virtual void maximiseFrame() {}
    // Moves the frame to the rectangle (normal state).
    virtual void moveFrame(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}

protected:
    ~CZynDocViewInterface() = default;
};

// The document as its views and the windows manager see it.
class CZynMFCDocInterface {
public:
    virtual ~CZynMFCDocInterface() = default;
    virtual CZynModelInterface* getModel() = 0;
    virtual CZynControllerInterface* getController() = 0;

    // The framework side: the document, its session and its views in the order they were made.
    virtual platform::Document& getDocument() = 0;
    virtual ZynDocSessionInterface* getDocSession() = 0;
    virtual std::vector<CZynDocViewInterface*> getViews() = 0;
    virtual void addView(CZynDocViewInterface* view) = 0;
    virtual void removeView(CZynDocViewInterface* view) = 0;
    // Tells every view; null for a plain update.
    virtual void updateAllViews(const CViewUpdateHint* hint) = 0;
    // Set by the summary command: the windows manager then keeps the summary view.
    virtual bool isSummaryFlag() = 0;
    // The unit the summary view's right click reported.
    virtual void setSummaryUnit(const std::string& unitName) = 0;
    // The database path (UTF-8).
    virtual std::string getPathText() = 0;
    // Edits the comments of the measurement at that time (or of the marked ones).
    virtual void editCommentsFor(double /*time*/) {}
    // Runs a command a family entered on one measurement (the list view's context menu) for the
    // measurement at that time; false when the document has no command of that id.
    virtual bool runMeasurementCommand(platform::CommandId /*id*/, double /*time*/) { return false; }
    // The list view's context menu: the "tableexport" descriptions offered under "Copy as...",
    // and the one chosen for the measurement at that time to the clipboard.
    virtual std::vector<std::string> tableExportNames() { return {}; }
    virtual void copyTableExportToClipboard(const std::string& /*descriptionName*/, double /*time*/) {}
    // "Delete Data" of the list's context menu is offered only without an active depth filter.
    virtual bool isDepthFilterActive() const { return false; }
    // The parameter manager on the set the measurement at that time was calculated with.
    virtual void showParameterHistoryAt(double /*time*/) {}
};
