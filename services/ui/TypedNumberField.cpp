#include "services/ui/TypedNumberField.h"

#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include "platform/MessageBox.h"
#include "services/TypedNumber.h"
#include "services/ui/UiText.h"

void refuseTypedNumber(QWidget& dialog, QLineEdit& field, const QString& caption) {
    refuseTypedValue(dialog, field, typednum::notANumberText(caption.toStdString()));
}

void refuseTypedValue(QWidget& dialog, QLineEdit& field, const std::string& refusal) {
    (void)platform::showMessage({refusal, dialog.windowTitle().toStdString(), platform::MessageIcon::Warning});
    field.setFocus();
    field.selectAll();
}

QString typedNumberText(double value) { return typedNumberText(value, QLocale::FloatingPointShortest); }

QString typedNumberText(double value, int decimals) {
    QLocale locale = uiLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}
