#include "document/DocumentShell.h"

BusyCursor::BusyCursor(DocumentDialogsInterface* dialogs) : m_dialogs(dialogs) {
    if (m_dialogs) m_dialogs->setBusy(true);
}

BusyCursor::~BusyCursor() {
    if (m_dialogs) m_dialogs->setBusy(false);
}
