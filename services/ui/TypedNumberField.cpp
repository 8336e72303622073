#include "services/ui/TypedNumberField.h"

#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include "platform/MessageBox.h"
#include "services/TypedNumber.h"
#include "services/ui/UiText.h"

void refuseTypedNumber(QWidget& dialog, QLineEdit& field, const QString& caption) {
    (void)platform::showMessage({typednum::notANumberText(caption.toStdString()), dialog.windowTitle().toStdString(),
                                 platform::MessageIcon::Warning});
    field.setFocus();
    field.selectAll();
}

QString typedNumberText(double value) {
    QLocale locale = uiLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}
