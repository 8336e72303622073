/*
 * Fetches texts from the ZynLanguageFormatter singleton and turns them into what Qt widgets take:
 * strings, a locale, file filters and button labels. The other text functions go through uiText(),
 * so a missing id shows up as "#id" there too.
 */
#include "services/ui/UiText.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStringList>
#include <utility>

#include "DBCommon/YXOLiteException.h"
#include "services/ZynLanguageFormatter.h"

QString uiText(std::uint32_t id) {
    try {
        return QString::fromStdString(ZynLanguageFormatter::getInstance()->getString(id));
    } catch (const YXOLiteException&) {
        return QStringLiteral("#") + QString::number(id);
    }
}

QLocale uiLocale() {
    const std::string language = ZynLanguageFormatter::getInstance()->getActiveLanguage();
    if (language == "Deutsch") return QLocale(QLocale::German);
    if (language == "Chinese") return QLocale(QLocale::Chinese);
    return QLocale(QLocale::English);
}

QString dialogText(std::uint32_t dialog, std::uint32_t n) { return uiText(dialogTextId(dialog, n)); }

QString qtFileFilter(const QString& mfcFilter) {
    // The final "|" would otherwise leave an empty part. Names and patterns must not be empty
    // themselves, as a dropped part would shift the pairs after it.
    const QStringList parts = mfcFilter.split('|', Qt::SkipEmptyParts);
    QStringList filters;
    // A part without a partner is ignored: the "#7" of a missing text is a single part and gives
    // an empty filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces, so "*.bmp;*.jpg" becomes "*.bmp *.jpg"; "*" also
        // matches names without a dot.
        patterns.replace(';', ' ').replace(QStringLiteral("*.*"), QStringLiteral("*"));
        QString name = parts[i];
        // Qt reads the patterns from the parentheses, so the name's own are cut off before the new
        // ones are added.
        if (const int open = name.indexOf('('); open >= 0) name = name.left(open).trimmed();
        filters << name + " (" + patterns + ")";
    }
    return filters.join(QStringLiteral(";;"));
}

QString uiFileFilter(std::uint32_t id) { return qtFileFilter(uiText(id)); }

void setButtonTexts(QDialogButtonBox* box) {
    // The string ids of the standard buttons' texts.
    static constexpr std::pair<QDialogButtonBox::StandardButton, std::uint32_t> kTexts[] = {
        {QDialogButtonBox::Ok, 90900},    {QDialogButtonBox::Cancel, 90901}, {QDialogButtonBox::Apply, 90902},
        {QDialogButtonBox::Close, 90903}, {QDialogButtonBox::Yes, 90904},    {QDialogButtonBox::No, 90905}};
    for (const auto& [which, id] : kTexts) {
        // button() gives null for a standard button that the box does not have.
        if (QPushButton* b = box->button(which)) b->setText(uiText(id));
    }
}
