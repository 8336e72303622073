#pragma once
// Values typed into a parameter value page as the user types them into its in-place editor.

#include <string>
#include <utility>

#include "parameters/ParameterValuePage.h"

namespace paramtest {

// An in-place editor as the user ended it.
struct TypedEdit : CParamEditControlInterface {
    TypedEdit(std::string original, std::string typed, bool cancel = false)
        : originalText(std::move(original)), text(std::move(typed)), cancelled(cancel) {}
    bool isCancelled() override { return cancelled; }
    bool isConfirmed() override { return !cancelled; }
    std::string getText() override { return text; }
    std::string getOriginalText() override { return originalText; }
    void resetValue() override {}
    std::string originalText, text;
    bool cancelled;
};

inline int rowOf(const PropPageParameter_Dlg_1& page, const std::string& name) {
    for (std::size_t i = 0; i < page.rows().size(); ++i)
        if (page.rows()[i].name == name) return static_cast<int>(i);
    return -1;
}

// Two clicks on the row and the text typed into its editor; false when no editor opened.
inline bool edit(PropPageParameter_Dlg_1& page, const std::string& name, const std::string& text, bool cancel = false) {
    const int row = rowOf(page, name);
    (void)page.editValueInRow(row);
    if (page.editValueInRow(row) == PropPageParameter_Dlg_1::NoEditor) return false;
    TypedEdit typed(page.editorInitialText(), text, cancel);
    page.OnSetfocusValueList(typed);
    return true;
}

}  // namespace paramtest
