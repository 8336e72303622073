#pragma once
// What every view window of a document shares: it is known to its document while it lives,
// takes the name of its view description from the windows manager when it is made, binds
// itself to the unit type the document shows at its first update, and closes or activates
// the child frame that holds it.

#include <string>

#include "views/ViewInterface.h"

class QMenu;
class QWidget;

namespace platform {
class CommandTarget;
}

// Popup 119 of every view: Cut, Copy and Paste, each enabled when `target` (may be null) has
// that command, which it then receives.
void fillEditPopup(QMenu& menu, platform::CommandTarget* target);

class DocumentViewBase : public CZynDocViewInterface {
public:
    DocumentViewBase(QWidget& window, CZynMFCDocInterface& document, bool takesDescription);
    DocumentViewBase(const DocumentViewBase&) = delete;
    DocumentViewBase& operator=(const DocumentViewBase&) = delete;

    std::string getViewDescriptionName() override { return m_descriptionName; }
    std::string getUnitType() override { return m_unitType; }
    void closeFrame() override;
    void activateFrame() override;
    FramePlacement getFramePlacement() override;
    void restoreFrame() override;
    void minimiseFrame() override;
    void maximiseFrame() override;
    void moveFrame(int left, int top, int right, int bottom) override;

    CZynMFCDocInterface& document() { return m_document; }

protected:
    ~DocumentViewBase();
    // False when the document shows a unit of another type than the one the view is bound to;
    // the first call binds the view.
    bool bindUnitType();

    std::string m_descriptionName;
    std::string m_unitType;

private:
    QWidget& m_window;
    CZynMFCDocInterface& m_document;
};
