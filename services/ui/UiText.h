#pragma once
// Window texts from the string tables of the running language, as the widgets take them.

#include <QLocale>
#include <QString>
#include <cstdint>

class QDialogButtonBox;

// The text of a string id; "#id" when the tables lack it (the formatter logs it), so that a
// window never fails to build over a missing text.
QString uiText(std::uint32_t id);

// Text `n` of the window built on dialog template `dialog` (string id 1000000 + dialog × 100 + n;
// n = 0 is its title).
inline constexpr std::uint32_t dialogTextId(std::uint32_t dialog, std::uint32_t n) { return 1000000u + dialog * 100u + n; }
QString dialogText(std::uint32_t dialog, std::uint32_t n);

// A file filter of the string tables ("Text file (*.txt)|*.txt|All files (*.*)|*.*|") as a Qt
// file dialog takes it ("Text file (*.txt);;All files (*)").
QString uiFileFilter(std::uint32_t id);
QString qtFileFilter(const QString& mfcFilter);

// The locale whose month and day names a window shows: that of the program's language.
QLocale uiLocale();

// Gives the standard buttons of the box (OK, Cancel, Apply, Close, Yes, No) their texts of the
// string tables.
void setButtonTexts(QDialogButtonBox* box);
