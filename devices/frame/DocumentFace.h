#pragma once
// What a family's document commands reach of the document they are entered into: a new window
// of a view class, the document's measurement model, its clipboard and wait cursor, and the
// commands on one measurement that the list view's context menu runs. The document hands it
// out bound to itself (CZyntharDoc::familyFace); it lives as long as the document's commands.

#include <functional>
#include <string>

#include "platform/Commands.h"

class CZynModelInterface;

struct DocumentFace {
    // Opens a new window of the view class on the document.
    std::function<void(int viewType)> openView;
    // The model of the document's file; null while it has none.
    std::function<CZynModelInterface*()> model;
    // Puts the text on the clipboard; false when it is not there.
    std::function<bool(const std::string& text)> copyToClipboard;
    // The wait cursor, nested.
    std::function<void(bool on)> setBusy;
    // Enters a command on the measurement at a time (the list view's context menu runs it).
    std::function<void(platform::CommandId id, std::function<void(double time)> handler)> onMeasurementCommand;
};
