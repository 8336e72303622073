#pragma once
// The comments of one measurement as they travel through the program: named comment fields
// ("comment0" ... "comment19"), each with a value and a mark, and the unit type they belong
// to; and the interface of the comment history that a list hands its values to.

#include <list>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class KommentarFeld {
public:
    std::string name = "UNDEF";
    // The "Permanent comment" box for a new measurement; "changed" when stored comments are edited.
    bool flagged = false;
    Variant value = Variant(std::string());

    bool isUndefComment() const { return name == "UNDEF"; }
    // The number behind "comment", or -1 (logged) for a name of another form.
    int getCommmentIndex() const;
};

class KommentarParserInterface;

class KommentarListe {
public:
    KommentarListe() = default;
    explicit KommentarListe(std::string type) : unitType(std::move(type)) {}
    virtual ~KommentarListe() = default;
    KommentarListe(const KommentarListe&) = default;
    KommentarListe& operator=(const KommentarListe&) = default;

    std::vector<KommentarFeld> getFields() const { return fields; }
    void setFields(std::vector<KommentarFeld> f) { fields = std::move(f); }
    void setUnitType(const std::string& type) { unitType = type; }
    const std::string& getUnitType() const { return unitType; }
    void clear() { unitType.clear(); fields.clear(); }
    void clearFields() { fields.clear(); }
    int getNumFields() const { return static_cast<int>(fields.size()); }
    // The first field of that name, or a default ("UNDEF") one.
    KommentarFeld getKommentarFeld(const std::string& name) const;
    // Replaces every field of the same name; appends it (logged) when there is none.
    void setKommentarFeld(KommentarFeld field);
    void removeUnflaggedFields();
    void removeUndefinedFields();
    // Records every field with a valid number in the history; false when a field had none
    // or there is no history.
    bool saveCommentsToHistory(KommentarParserInterface* store) const;

    std::vector<KommentarFeld> fields;
    std::string unitType;
};

// What the history gives for one column: its texts, the current one first.
class CommentColumn {
public:
    explicit CommentColumn(int position) : m_position(position) {}
    int getPosition() const { return m_position; }
    std::list<std::string> getComments() const { return m_texts; }
    void setComments(std::list<std::string> texts) { m_texts = std::move(texts); }
    bool isAutoKommentar() const { return m_auto; }
    void setAutoKommentar(bool on) { m_auto = on; }

private:
    int m_position;
    bool m_auto = false;
    std::list<std::string> m_texts;
};

class KommentarParserInterface {
public:
    virtual ~KommentarParserInterface() = default;
    // Stores the field's value as the current text of its column; true for an undefined field.
    virtual bool setKommentar(const std::string& section, const KommentarFeld& field) = 0;
    virtual CommentColumn getKommentare(const std::string& section, int position) = 0;
    virtual int getNumKommentare(const std::string& section, int position) = 0;
};

// The comment list name of a unit type, from its resources ("CommentKVList", ...); "" for an
// unknown code.
std::string commentListNameFor(const std::string& unitType);
