#pragma once
// Texts of the user interface by string id, from the string tables compiled into the
// program (resources/strings/<lang>.tsv: "en" English, "de" German, "zh" Chinese).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/Singleton.h"

class CNLSHelperInterface;

class LanguageFormatterInterface {
public:
    virtual ~LanguageFormatterInterface() = default;
    // The text in the active language; an unknown id is logged at ERR and thrown. The
    // tables hold UTF-8 already, so `toUtf8` changes nothing.
    virtual std::string getString(std::uint32_t id, bool toUtf8 = false) = 0;
    // The English text, or null when the English table has no such id; an id whose block
    // of 16 exists but lacks the entry gives "". Valid as long as the formatter lives.
    virtual const char* getEnglishString(std::uint32_t id) = 0;
    // getString split at line feeds (a last empty piece is dropped).
    virtual std::vector<std::string> getLines(std::uint32_t id, bool toUtf8 = false) = 0;
};

// The status-bar help of a menu entry or toolbar button: the prompt part of its command's
// string (the text before the first line feed, without "&" marks), in the active language.
// The entries of a range that a menu fills (views, languages, recent files, device entries
// and the like) share the prompt of the range's first command. "" when the tables hold none.
std::string commandPrompt(std::uint32_t commandId);

class ZynLanguageFormatter : public LanguageFormatterInterface,
                             public Singleton<ZynLanguageFormatter> {
public:
    explicit ZynLanguageFormatter(CNLSHelperInterface* helper = nullptr);
    ~ZynLanguageFormatter() override = default;

    std::string getString(std::uint32_t id, bool toUtf8 = false) override;
    const char* getEnglishString(std::uint32_t id) override;
    std::vector<std::string> getLines(std::uint32_t id, bool toUtf8 = false) override;

    // Chooses the language resources: "English", "Deutsch" or "Chinese" (Chinese answers
    // ids without a Chinese text in English). Another name keeps the current choice and
    // returns false.
    bool setActiveLanguage(const std::string& language);
    std::string getActiveLanguage() const { return m_language; }

    using Table = std::map<std::uint32_t, std::string>;
    // The compiled table of a language code ("en", "de", "zh"); empty when there is none.
    static const Table& compiledTable(const std::string& code);
    // Parses "id TAB text" lines; the numbers of malformed lines go to `badLines`.
    static Table parseTable(std::string_view text, std::vector<int>* badLines = nullptr);

private:
    const Table* m_active;
    std::string m_language = "English";
    std::string m_nameText;
    CNLSHelperInterface* m_helper;
};
