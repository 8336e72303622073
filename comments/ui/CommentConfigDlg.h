#pragma once
// The dialog "Comment fields" (187): for one unit type every comment field with its use, title
// and type, and "Save as template". It works entirely through the comment-field model.

#include <QDialog>
#include <string>

#include "comments/CommentConfigModel.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class CCommentConfig : public QDialog, public CCommentConfigClientInterface {
public:
    enum Column { UsedColumn = 0, TitleColumn, TypeColumn };

    // An empty unit code takes the ini key "unittype".
    CCommentConfig(CCommentConfigModelInterface* model, std::string unitCode, QWidget* parent);
    ~CCommentConfig() override;

    // Loads the model and runs the dialog modally; 1 for OK.
    int DoModal();
    // Refills the controls (after the current event).
    void update() override;
    void refresh();

    QTableWidget* list() const { return m_list; }
    QComboBox* unitTypes() const { return m_units; }
    QPushButton* okButton() const { return m_ok; }
    // The type of a row chosen as in its drop-down list.
    void chooseType(int row, const std::string& simplifiedType);
    void saveAsTemplate();

    void accept() override;
    void reject() override;

private:
    void initDialog();
    void unitTypeChosen(int index);

    CCommentConfigModelInterface* m_model;
    std::string m_unitCode;
    QComboBox* m_units;
    QTableWidget* m_list;
    QPushButton* m_ok;
    bool m_templateSaved = false;
    bool m_refreshing = true;
    bool m_refreshPosted = false;
    bool m_initialised = false;
};
