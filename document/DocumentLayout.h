#pragma once
// A document's views in unit macros: each stored as a "View" element (type, number, frame
// rectangle and state, description), rebuilt from them scaled to the current client area.

#include "views/ViewInterface.h"

class DocumentHost;
class MacroElement;
class MacroInterface;

class DocumentLayout {
public:
    explicit DocumentLayout(DocumentHost& host);

    // Adds a "View" element per view and the client-area size to the macro; nothing without a
    // main window.
    void storeLayout(MacroInterface& macro);
    // Loads the data selection when nothing is loaded, then opens the macro's views in order
    // (the views there before close after the first one); a maximised one is maximised last.
    void applyStdMakro(MacroInterface& macro, int width, int height);
    // One "View" element opened as a new view and placed, scaled from the stored client
    // area `width` x `height` to the current one.
    void openStoredView(const MacroElement& element, int width, int height);
    // The view's face; an unknown view type is logged and thrown.
    static QELViewInterface* getViewInterfaceFromCView(CZynDocViewInterface* view);
    // The frame placement of a stored rectangle from a client area of `width` x `height`
    // at the current one (`currentWidth` x `currentHeight`); a stored size of 0 or less
    // leaves that direction unscaled.
    static FramePlacement scaleStoredRect(FramePlacement stored, int width, int height, int currentWidth,
                                          int currentHeight);

private:
    DocumentHost& m_host;
    // The view maximised at the end of applyStdMakro (null outside it).
    CZynDocViewInterface* m_frameToMaximise = nullptr;
};
