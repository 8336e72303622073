/*
 * Hands a modal run to the process-wide answerer if one is set; setModalAnswerer() returns the
 * previous one for restoring.
 */
#include "platform/ui/ModalDialog.h"

#include <QDialog>
#include <utility>

namespace platform {
namespace {
ModalAnswererInterface* g_answerer = nullptr;
}

ModalAnswererInterface* setModalAnswerer(ModalAnswererInterface* answerer) {
    return std::exchange(g_answerer, answerer);
}

int execModal(QDialog& dialog) {
    if (g_answerer) return g_answerer->answer(dialog);
    return dialog.exec();
}

}  // namespace platform
