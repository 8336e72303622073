/*
 * Holds the values of a comment entry dialog, combining the field definitions of the config model
 * with the history file and an optional preset list. setKommentarListe comes first if there is a
 * preset, then init fills m_fields and calls refill, which builds the titles and types in m_rows.
 * Edits go through choicesFor and endEdit, and getKommentarListe hands back the result. History
 * errors are caught and kept in m_historyError, so the dialog goes on working without a history.
 */
#include "comments/CommentEditModel.h"

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/CommentConfigModel.h"
#include "comments/ZynKommentarParser.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"

namespace {

std::string textOf(const Variant& v) { return v.getAsString(std::string()); }

}  // namespace

// Any mode other than 1 is treated as 0. Both pointers are kept without taking ownership.
CommentEditModel::CommentEditModel(CCommentConfigModelInterface* model, int mode, KommentarParserInterface* store)
    : m_model(model), m_mode(mode == 1 ? 1 : 0), m_store(store) {}

void CommentEditModel::setKommentarListe(KommentarListe preset) {
    // m_preset stays set for good and steers choices and result, while m_applyPreset is used up by
    // the next refill.
    m_preset = m_applyPreset = true;
    m_presetList = std::move(preset);
}

KommentarParserInterface* CommentEditModel::store() {
    if (m_store) return m_store;
    // Static because its address is handed to the parser instance and must stay valid after this
    // call returns.
    static CWinNLSHelper nls;
    try {
        return ZynKommentarParser::getInstance(resolveUserFile(getUserDataDir() + "comments.xml"), &nls);
    } catch (const YXOLiteException& e) {
        // Callers get null and must cope with a missing history; the reason is kept for the
        // dialog.
        m_historyError = e.what();
        return nullptr;
    }
}

std::list<std::string> CommentEditModel::history(const KommentarFeld& field) {
    KommentarParserInterface* s = store();
    if (!s) return {};
    try {
        // Looks up by the unit type that init stored in m_result, so init must have run before.
        return s->getKommentare(m_result.unitType, field.getCommmentIndex()).getComments();
    } catch (const YXOLiteException& e) {
        m_historyError = e.what();
        return {};
    }
}

void CommentEditModel::init() {
    m_result.clear();
    m_fields.clear();
    if (!m_model) return;
    // Null keeps the model's connection. The reload also discards edits not yet saved in the
    // config model.
    m_model->reload(nullptr);
    m_result.unitType = m_model->getUnittype();
    // The model can report -1 when its list is empty and the first field is hidden; without the
    // clamp the cast would turn that into a huge size.
    const int count = std::max(0, m_model->getCommentCount());
    m_fields.resize(static_cast<std::size_t>(count));
    const std::string number = commenttext::text(commenttext::kNumber);
    for (int i = 0; i < count; ++i) {
        KommentarFeld& f = m_fields[static_cast<std::size_t>(i)];
        f.name = m_model->getCommentName(i);
        KommentarParserInterface* s = store();
        // This column stands in when there is no store or reading fails, so a broken history does
        // not stop the loop.
        CommentColumn column(f.getCommmentIndex());
        if (s) {
            try {
                column = s->getKommentare(m_result.unitType, f.getCommmentIndex());
            } catch (const YXOLiteException& e) {
                m_historyError = e.what();
            }
        }
        std::list<std::string> h = column.getComments();
        if (m_preset) {
            const int k = m_model->getCommentIndex(i);
            // k is the number in the field's name, used as a position in the preset. With five
            // preset fields only 0 to 4 fit; for k = 5 an empty text goes to the front, so the
            // field starts empty and not with its newest history text.
            if (k < 0 || k >= m_presetList.getNumFields()) {
                ZYN_LOG(LoggerInterface::WARN, "CommentEditDlg::OnInitDialog",
                        "externe KommentarfeldListe hat weniger Einträge als Kommentare vorgesehen sind: " +
                            std::to_string(k));
                h.push_front(std::string());
            } else {
                h.push_front(textOf(m_presetList.fields[static_cast<std::size_t>(k)].value));
            }
        }
        // In mode 1 the mark means "to be written", so it starts unset and the history's permanent
        // mark is not taken over.
        if (m_mode != 1) f.flagged = column.isAutoKommentar();
        if (!h.empty()) {
            const std::string& first = h.front();
            if (m_model->getCommentType(i) == number) {
                // A number field drops a starting text that is not numeric and begins empty.
                f.value = Variant(Variant(first).isNumeric() ? first : std::string());
            } else {
                f.value = Variant(first);
            }
        }
    }
    refill();
}

void CommentEditModel::refill() {
    m_rows.clear();
    if (!m_model) return;
    // The smaller count is used because the model may have gained or lost fields since init sized
    // m_fields.
    const int count = std::min<int>(rowCount(), m_model->getCommentCount());
    for (int i = 0; i < count; ++i) {
        KommentarFeld& f = m_fields[static_cast<std::size_t>(i)];
        f.name = m_model->getCommentName(i);
        // Matches by field name and replaces the value init chose by position. It must happen only
        // once: endEdit calls refill after each change, and applying the preset again would
        // overwrite what the user typed.
        if (m_applyPreset) {
            KommentarFeld p = m_presetList.getKommentarFeld(f.name);
            if (!p.isUndefComment()) f.value = p.value;
        }
        m_rows.push_back({m_model->getCommentTitle(i), m_model->getCommentType(i)});
    }
    m_applyPreset = false;
}

std::string CommentEditModel::title(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].title : "";
}

std::string CommentEditModel::type(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].type : "";
}

bool CommentEditModel::isNumberField(int row) const { return type(row) == commenttext::text(commenttext::kNumber); }

std::string CommentEditModel::value(int row) const {
    return row >= 0 && row < rowCount() ? textOf(m_fields[static_cast<std::size_t>(row)].value) : "";
}

std::string CommentEditModel::text(int row) const {
    const std::string v = value(row);
    return isNumberField(row) ? typednum::shownText(v) : v;
}

bool CommentEditModel::flagged(int row) const {
    return row >= 0 && row < rowCount() && m_fields[static_cast<std::size_t>(row)].flagged;
}

void CommentEditModel::setFlagged(int row, bool on) {
    if (row >= 0 && row < rowCount()) m_fields[static_cast<std::size_t>(row)].flagged = on;
}

bool CommentEditModel::choicesFor(int row, Choices& choices) {
    choices = Choices();
    if (row < 0 || row >= rowCount()) {
        ZYN_LOG(LoggerInterface::WARN, "CommentEditDlg::editText", "Es konnte kein gültiger KommentIndex ermittelt werden.");
        return false;
    }
    const KommentarFeld& f = m_fields[static_cast<std::size_t>(row)];
    // A field whose name yields no number has no history to offer, so no editor opens.
    if (f.getCommmentIndex() == -1) {
        ZYN_LOG(LoggerInterface::WARN, "CommentEditDlg::editText", "Es konnte kein gültiger KommentIndex ermittelt werden.");
        return false;
    }
    // A number field offers its numbers as the list shows them.
    const auto shown = [this, row](const std::string& stored) {
        return isNumberField(row) ? typednum::shownText(stored) : stored;
    };
    // The current value goes through the same conversion as the history texts; otherwise equal
    // numbers would not match in the comparisons below.
    const std::string current = shown(textOf(f.value));
    std::list<std::string> h = history(f);
    for (std::string& t : h) t = shown(t);
    if (m_preset) {
        // With a preset the current value comes first and stays selected at index 0. Current "B"
        // with history A, B, C gives B, A, C.
        choices.items.push_back(current);
        for (const std::string& t : h) {
            if (t != current) choices.items.push_back(t);
        }
        return true;
    }
    int i = 0;
    for (const std::string& t : h) {
        // Without a preset the history keeps its order and the match is selected: "C" in A, B, C
        // gives index 2. If nothing matches, the selection stays at 0.
        if (t == current) choices.selected = i;
        choices.items.push_back(t);
        ++i;
    }
    return true;
}

CommentEditModel::EditResult CommentEditModel::endEdit(int row, const std::string& text) {
    const char* fn = "CommentEditDlg::OnSetfocusListComments";
    if (!m_model || row < 0 || row >= rowCount() || row >= m_model->getCommentCount()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Klasse fehlerhaft instanziiert");
        return EditResult::Invalid;
    }
    KommentarFeld& f = m_fields[static_cast<std::size_t>(row)];
    if (text == textOf(f.value)) return EditResult::Unchanged;
    const std::string t = m_model->getCommentType(row);
    if (t == commenttext::text(commenttext::kNumber)) {
        // Typed as the program's language writes it, or with "." or ","; kept in the C form.
        std::string stored;
        // An empty text clears a number field and is not refused as a wrong number.
        if (!text.empty()) {
            const std::optional<double> number = typednum::userInputWithExponent(text);
            if (!number) return EditResult::NotANumber;
            stored = Variant(*number).getAsString();
        }
        // Catches another spelling of the same number: "2,5" typed over a stored "2.5" passes the
        // first comparison but is no change, so it sets no mark.
        if (stored == textOf(f.value)) return EditResult::Unchanged;
        f.value = Variant(stored);
    } else if (t == commenttext::text(commenttext::kText)) {
        f.value = Variant(text);
    } else {
        ZYN_LOG(LoggerInterface::WARN, fn, "unbekannter Wertetyp: " + t);
        return EditResult::Unchanged;
    }
    // A changed value of a stored measurement is marked to be written, a number as well as a text.
    if (m_mode == 1) f.flagged = true;
    // Reads titles and types again and leaves the value just stored in place, since init has
    // already used up the preset.
    refill();
    return EditResult::Changed;
}

std::string CommentEditModel::refusal(int row, const std::string& typed) const {
    return typednum::typedRefusal(title(row), typed);
}

KommentarListe CommentEditModel::getKommentarListe() {
    m_result.fields = m_fields;
    if (m_preset) {
        // Starts from the whole preset, so its fields that the dialog does not offer are returned
        // unchanged. Matching is by name, which is why m_result.fields is filled first.
        KommentarListe merged = m_presetList;
        for (KommentarFeld& p : merged.fields) {
            KommentarFeld d = m_result.getKommentarFeld(p.name);
            if (d.isUndefComment()) continue;
            p.value = d.value;
            p.flagged = d.flagged;
        }
        return merged;
    }
    // Reached only without a preset; that, not the mode, decides whether the history is written. A
    // failed write is recorded and the result is still returned.
    if (KommentarParserInterface* s = store()) {
        try {
            (void)m_result.saveCommentsToHistory(s);
        } catch (const YXOLiteException& e) {
            m_historyError = e.what();
        }
    }
    return m_result;
}
