#pragma once
// The logic of the comment entry dialog "Comments", without widgets: one row per comment
// field that the comment-field model offers, each with its title, type, value and mark, the
// values used before (from the comment history) to choose from, and the end of an in-place
// edit with its check of numbers.
//
// Mode 0 (a new measurement): the values start from the newest history texts, the mark is
// "Permanent comment", and taking the result writes the values into the history. Mode 1
// (stored measurements, with a preset list): the values start from the preset, a changed value
// is marked to be written, and no history is written. Failures of the history file are kept
// for the dialog (`historyError`); the model shows no message itself.

#include <string>
#include <vector>

#include "comments/Kommentar.h"

class CCommentConfigModelInterface;

class CommentEditModel {
public:
    enum class EditResult { Changed, Unchanged, NotANumber, Invalid };
    struct Choices {
        std::vector<std::string> items;
        int selected = 0;
    };

    // `store` null: the program's history "comments.xml" in the user data directory.
    CommentEditModel(CCommentConfigModelInterface* model, int mode, KommentarParserInterface* store = nullptr);

    void setKommentarListe(KommentarListe preset);
    // Loads the fields and their starting values (the dialog's initialisation).
    void init();
    // Takes the model's titles and types again (the dialog's refill).
    void refill();

    int mode() const { return m_mode; }
    int rowCount() const { return static_cast<int>(m_fields.size()); }
    std::string title(int row) const;
    std::string type(int row) const;
    bool isNumberField(int row) const;
    // The value as the list shows it (numbers with the decimal sign of the program's language).
    std::string text(int row) const;
    std::string value(int row) const;
    bool flagged(int row) const;
    void setFlagged(int row, bool on);

    // The values to choose from when the value of the row is edited; false when the row's
    // field has no valid number (no editor opens).
    bool choicesFor(int row, Choices& choices);
    // Ends an edit of the row's value with the typed text; a number field takes "." or "," and
    // keeps the number in the C form.
    EditResult endEdit(int row, const std::string& text);
    // The message for a text that endEdit refused as no number, naming the row's field.
    std::string refusal(int row, const std::string& typed) const;

    // The result after OK; in mode 0 without preset the values enter the history.
    KommentarListe getKommentarListe();
    const std::string& historyError() const { return m_historyError; }

private:
    KommentarParserInterface* store();
    std::list<std::string> history(const KommentarFeld& field);

    CCommentConfigModelInterface* m_model;
    int m_mode;
    KommentarParserInterface* m_store;
    bool m_preset = false;
    bool m_applyPreset = false;
    KommentarListe m_presetList;
    KommentarListe m_result;
    std::vector<KommentarFeld> m_fields;
    struct RowText {
        std::string title, type;
    };
    std::vector<RowText> m_rows;
    std::string m_historyError;
};
