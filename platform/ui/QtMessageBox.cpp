/*
 * Shows a message request as a QMessageBox and turns the button pressed into a MessageAnswer. Icon
 * and buttons are translated by the two toQt() overloads, and the parent is asked of m_parent for
 * each box. A modal request blocks until the box closes; a modeless one returns at once.
 */
#include "platform/ui/QtMessageBox.h"

#include <QMessageBox>

namespace platform {
namespace {

QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    // Reached for None and for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return QMessageBox::Ok;
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

}  // namespace

MessageAnswer QtMessageBoxAnswerer::show(const MessageRequest& request) {
    // A request without a caption gets the answerer's own.
    const std::string& caption = request.caption.empty() ? m_caption : request.caption;
    if (request.modeless) {
        auto* notice = new QMessageBox(toQt(request.icon), QString::fromStdString(caption),
                                       QString::fromStdString(request.text), QMessageBox::Ok, m_parent ? m_parent() : nullptr);
        // The notice outlives this call, so it is made on the heap and deletes itself when closed.
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        notice->show();
        // Given before the user has reacted; the request's buttons play no part, as a notice has
        // only Ok.
        return MessageAnswer::Ok;
    }
    QMessageBox box(toQt(request.icon), QString::fromStdString(caption), QString::fromStdString(request.text),
                    toQt(request.buttons), m_parent ? m_parent() : nullptr);
    // Cancel has no case of its own, so pressing it also ends in safeAnswer().
    switch (box.exec()) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Retry: return MessageAnswer::Retry;
        default: break;
    }
    // Closed by Escape or the close box: the safe answer of the buttons.
    return safeAnswer(request.buttons);
}

}  // namespace platform
