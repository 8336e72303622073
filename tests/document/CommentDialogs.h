#pragma once
// The document's dialogs with the comment entry and the comment fields answered through their
// logic, and documents opened with them.

#include <string>
#include <utility>
#include <vector>

#include "DocumentTestSupport.h"
#include "comments/CommentConfigModel.h"
#include "comments/CommentEditModel.h"
#include "comments/ZynKommentarParser.h"

namespace doctest {

// The comment entry answered through its logic: each value given is typed into its row.
class CommentDialogs : public ScriptedDialogs {
public:
    bool runCommentEdit(CCommentConfigModelInterface& model, KommentarListe& list) override {
        ++edits;
        CommentEditModel entry(&model, 1);
        entry.setKommentarListe(list);
        entry.init();
        shown.clear();
        for (int r = 0; r < entry.rowCount(); ++r) shown.push_back(entry.value(r));
        for (const auto& [row, text] : typed) entry.endEdit(row, text);
        list = entry.getKommentarListe();
        return true;
    }
    bool runCommentFields(CCommentConfigModelInterface& model, const std::string& unitType) override {
        fieldsUnitType = unitType;
        model.reload(nullptr);
        if (!model.setUnittype(unitType)) return false;
        model.setCommentTitle(0, "Station");
        model.save();
        return true;
    }
    std::string fieldsUnitType;
    int edits = 0;
    std::vector<std::pair<int, std::string>> typed;
    std::vector<std::string> shown;
};

// Documents whose dialogs answer the comment entry and the comment fields.
class CommentDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        environment.dialogs = &comments;
    }
    void TearDown() override {
        ZynKommentarParser::destroyInstance();
        DocumentTest::TearDown();
    }
    CommentDialogs comments;
};

}  // namespace doctest
