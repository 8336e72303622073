#pragma once
// The comment history "comments.xml": per unit type ("section") twenty columns, one per
// comment field, each a ring of at most ten texts with the index of the text used last and
// the mark of the field stored last. A text entered again becomes the current one instead of
// being added twice.
//
// The file is read whole into a tree of sections, columns and entries, changed there and
// written whole (temporary file and rename, CR LF on disk, texts escaped, UTF-8), then read
// back from the written text. A file that is empty, does not parse or has another root is set
// aside as "comments.xml.broken" (or ".broken1", ...) and a new history started. A column
// whose ring is inconsistent (hand-edited) fails the request on that column only, with a
// warning in the log; the other columns go on working.

#include <string>
#include <vector>

#include "comments/Kommentar.h"
#include "services/Singleton.h"

class CNLSHelperInterface;

class ZynKommentarParser : public KommentarParserInterface, public Singleton<ZynKommentarParser> {
public:
    static constexpr int MAX_KOMMENTARE = 10;
    static constexpr int kColumns = 20;

    // Loads the file; throws YXOLiteException when it exists but cannot be read.
    ZynKommentarParser(std::string path, CNLSHelperInterface* converter);
    ~ZynKommentarParser() override = default;

    // Throws YXOLiteException when the file cannot be written (the change is dropped).
    bool setKommentar(const std::string& section, const KommentarFeld& field) override;
    CommentColumn getKommentare(const std::string& section, int position) override;
    int getNumKommentare(const std::string& section, int position) override;

    const std::string& getPath() const { return m_path; }
    // The document as it stands in memory (LF line ends).
    std::string documentText() const { return render(); }

private:
    struct Entry {
        std::string index;
        std::string text;
    };
    struct Column {
        std::string position;
        bool hasCurrent = false;
        std::string current;
        bool hasAuto = false;
        std::string autoFlag;
        std::vector<Entry> entries;
    };
    struct Section {
        std::string name;
        std::vector<Column> columns;
    };

    void parseKonfigDatei();
    bool parseText(const std::string& text, std::string& error);
    void setAside(const std::string& why);
    void saveAndReparse();
    std::string render() const;
    bool checkDocument(const std::string& section);
    Section* findSection(const std::string& name);
    Column* findColumn(const std::string& section, int position, const char* fn);

    // Column operations.
    static int getNumKommentare(const Column& c);
    static int getLastUsedKommentar(const Column& c);
    static bool isAutoKommentar(const Column& c);
    static Entry* getKommentarAtIndex(Column& c, int index);
    bool setKommentar(Column& c, const std::string& text, bool flag);
    bool insertKommentar(Column& c, int k, const std::string& text, bool flag);
    bool updateKommentar(Column& c, int k, const std::string& text, bool flag);
    bool putKommentarAtCurrIndex(Column& c, int a, bool flag);
    bool getKommentare(Column& c, std::list<std::string>& texts);
    void setLastUsed(Column& c, int index, bool flag);

    std::string m_path;
    CNLSHelperInterface* m_converter;
    std::vector<Section> m_sections;
};
