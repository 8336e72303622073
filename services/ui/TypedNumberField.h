#pragma once
// Number fields a person types into: the number shown for typing in the program's language, and
// the refusal of a text that is no number (services/TypedNumber.h reads what was typed).

#include <QString>
#include <string>

class QLineEdit;
class QWidget;

// Refuses what was typed into a number field: a message in the dialog's name says which field
// (by its caption) wants a number, or how to write a number typed as a grouped thousand; the
// field gets the focus with its text selected.
void refuseTypedNumber(QWidget& dialog, QLineEdit& field, const QString& caption);
// The same with the refusal's text as given (services/TypedNumber.h makes them, naming the field).
void refuseTypedValue(QWidget& dialog, QLineEdit& field, const std::string& refusal);

// A number as a field shows it for typing: the decimal point of the program's language, no digit
// grouping and no exponent, with the fewest digits that read back to the same number.
QString typedNumberText(double value);
// A number with `decimals` places, as a window shows it: the decimal point of the program's
// language, no digit grouping ("975,50" in German).
QString typedNumberText(double value, int decimals);
