#pragma once
// The windows of the data views: the list, summary and fullscreen views of a document, and
// the windows manager's host over the program's multiple-document window.

#include <functional>
#include <memory>
#include <string>

#include "views/WindowsManager.h"

class QWidget;

namespace platform {
class CommandTarget;
class Document;
class MdiFrameWindow;
class MultiDocTemplate;
}  // namespace platform

// A new view of the view type (1 list, 3 summary, 4 fullscreen; others give null) for a
// document of the program; `target` receives the view's command target, if it has one.
QWidget* createDocumentView(int viewType, platform::Document& document, platform::CommandTarget*& target);

// The host of the windows manager over a document template and its main window.
std::unique_ptr<WindowsHostInterface> makeMdiWindowsHost(platform::MultiDocTemplate& documents,
                                                         platform::MdiFrameWindow& window,
                                                         std::function<void(int viewType)> setNextViewType,
                                                         std::function<std::string()> openingPath);
