#include "document/DocumentShell.h"

#include <utility>

namespace {

DocumentShellHooks& hooks() {
    static DocumentShellHooks h;
    return h;
}

DocumentDialogsInterface* g_dialogs = nullptr;

}  // namespace

void setDocumentShellHooks(DocumentShellHooks h) { hooks() = std::move(h); }

const DocumentShellHooks& documentShellHooks() { return hooks(); }

DocumentDialogsInterface* setDocumentDialogs(DocumentDialogsInterface* dialogs) { return std::exchange(g_dialogs, dialogs); }

DocumentDialogsInterface* documentDialogs() { return g_dialogs; }

BusyCursor::BusyCursor() {
    if (g_dialogs) g_dialogs->setBusy(true);
}

BusyCursor::~BusyCursor() {
    if (g_dialogs) g_dialogs->setBusy(false);
}
