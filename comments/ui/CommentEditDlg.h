#pragma once
// The dialog "Comments" (192): one row per comment field with its mark, title, type and value;
// a value is edited in place in a combo box offering the values used before. The logic lives
// in CommentEditModel; this window shows it and shows its messages.

#include <QDialog>
#include <memory>

#include "comments/CommentConfigModel.h"
#include "comments/CommentEditModel.h"

class QPushButton;
class QTableWidget;
class KommentarComboBox;

class CommentEditDlg : public QDialog, public CCommentConfigClientInterface {
public:
    enum Column { MarkColumn = 0, TitleColumn, TypeColumn, TextColumn };

    // Mode 0: a new measurement; mode 1: stored measurements (preset with setKommentarListe).
    CommentEditDlg(CCommentConfigModelInterface* model, QWidget* parent, int mode,
                   KommentarParserInterface* store = nullptr);
    ~CommentEditDlg() override;

    void setKommentarListe(KommentarListe preset) { m_logic.setKommentarListe(std::move(preset)); }
    // Loads the fields and runs the dialog modally; 1 for OK.
    int DoModal();
    // The result after OK (mode 0 writes the history; a failure of it is shown).
    KommentarListe getKommentarListe();

    void update() override;

    // Opens the value editor of a row at once (as Return or a double click).
    void editRow(int row);
    KommentarComboBox* editor() const { return m_editor; }
    QTableWidget* list() const { return m_list; }
    CommentEditModel& logic() { return m_logic; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initDialog();
    void fitToFields();
    void endEdit();
    void showPendingMessage();

    CCommentConfigModelInterface* m_model;
    CommentEditModel m_logic;
    QTableWidget* m_list;
    QPushButton* m_ok;
    KommentarComboBox* m_editor = nullptr;
    int m_editRow = -1;
    int m_lastClicked = -1;
    bool m_refreshing = false;
    bool m_ending = false;
    bool m_initialised = false;
    std::string m_pendingMessage;
};

class DBConnection;

// The comment entry before a measurement, for the comment fields of the unit type in the
// database: the defined fields entered, or false when cancelled (or the fields could not be
// read, said in a message box).
bool runMeasurementCommentEntry(DBConnection* database, const std::string& unitType, QWidget* parent,
                                KommentarListe& entered);
