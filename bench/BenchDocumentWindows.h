#pragma once
// The main window offscreen with the document template and the windows manager's host over
// both, as the program makes them: documents opened through it get their views.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "document/ZyntharDoc.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "views/WindowsManager.h"
#include "views/ui/DocumentViews.h"

namespace benchsupport {

struct DocumentWindows {
    std::unique_ptr<platform::MdiFrameWindow> window;
    std::unique_ptr<platform::MultiDocTemplate> documents;
    // What each document is handed (no dialogs until the benchmark sets them).
    DocumentEnvironment environment;
    int nextViewType = 0;
    // Makes the views of other types than list and summary (null: a summary stands in).
    std::function<QWidget*(int type, platform::Document&, platform::CommandTarget*&)> makeView;

    // `openingPath`: the file the windows manager is told is being opened.
    explicit DocumentWindows(std::function<std::string()> openingPath) {
        window = std::make_unique<platform::MdiFrameWindow>([](std::uint32_t) { return std::string(); });
        documents = std::make_unique<platform::MultiDocTemplate>(
            [this] { return std::make_unique<CZyntharDoc>(environment); },
            [this](platform::Document& d) -> platform::MdiChildFrame* {
                const int type = std::exchange(nextViewType, 0);
                auto* frame = new platform::MdiChildFrame(d, type);
                platform::CommandTarget* target = nullptr;
                QWidget* view = makeView && type != ViewKindList ? makeView(type, d, target) : nullptr;
                if (!view) view = createDocumentView(type == ViewKindList ? type : ViewKindSummary, d, target);
                frame->setView(view, target);
                return frame;
            });
        documents->attachFrameWindow(window.get());
        window->resize(1200, 800);
        window->show();
        ZynWindowsManager::getInstance()->setHost(makeMdiWindowsHost(
            *documents, *window, [this](int t) { nextViewType = t; }, std::move(openingPath)));
    }
    ~DocumentWindows() {
        documents->closeAllDocuments();
        ZynWindowsManager::getInstance()->setHost(nullptr);
        documents.reset();
        window.reset();
    }
    DocumentWindows(const DocumentWindows&) = delete;
    DocumentWindows& operator=(const DocumentWindows&) = delete;
};

}  // namespace benchsupport
