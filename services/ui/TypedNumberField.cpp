/*
 * Shows the warning for refused input and converts numbers to field text, leaving the wording and
 * the digits to typednum.
 */
#include "services/ui/TypedNumberField.h"

#include <QLineEdit>
#include <QWidget>

#include "platform/MessageBox.h"
#include "services/TypedNumber.h"

void refuseTypedNumber(QWidget& dialog, QLineEdit& field, const QString& caption) {
    refuseTypedValue(dialog, field, typednum::typedRefusal(caption.toStdString(), field.text().toStdString()));
}

void refuseTypedValue(QWidget& dialog, QLineEdit& field, const std::string& refusal) {
    (void)platform::showMessage({refusal, dialog.windowTitle().toStdString(), platform::MessageIcon::Warning});
    // With the focus back and everything selected, the next key typed replaces the refused text.
    field.setFocus();
    field.selectAll();
}

QString typedNumberText(double value) { return QString::fromStdString(typednum::shownNumber(value)); }

QString typedNumberText(double value, int decimals) {
    return QString::fromStdString(typednum::shownNumber(value, decimals));
}
