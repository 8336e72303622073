#pragma once
// The window of a handheld control: port, status, the comment option, the import options and
// buttons, battery and clock with "Sync with PC", each named by its control id. It shows the
// page model and hands the user's actions to it, and answers the page's comment entry and
// transfer progress. F5 and F6 start and stop; closing hides it (command 104).

#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>

#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/HandheldPage.h"
#include "parameters/ui/ParamUtility.h"

class FortschrittsanzeigeInterface;
class CTransferWindowInterface;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

class CHandheldControlWindow : public QDialog, public CHandheldPageClientInterface {
public:
    CHandheldControlWindow(QWidget* parent, CHandheldControl* panel);
    ~CHandheldControlWindow() override;

    void updateFromModel() override;
    bool runCommentDialog(DBConnection* database, const std::string& unitType,
                          std::vector<CommentEntry>& fields) override;
    FortschrittsanzeigeInterface* showTransferProgress(bool show) override;
    void showParamUtility(bool show) override;
    std::string askDumpFile(bool forSaving) override;
    CParamUtility* paramUtility() const { return m_paramUtility.data(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CHandheldPage* page() const;
    // The page's button or check box `id` with text `text` of the panel's dialog.
    QAbstractButton* addButton(QWidget* parent, int id, std::uint32_t text);

    CHandheldControl* m_panel;
    std::map<int, QWidget*> m_controls;
    QComboBox* m_port = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_battery = nullptr;
    QLineEdit* m_clock = nullptr;
    QLabel* m_datasets = nullptr;
    std::unique_ptr<CTransferWindowInterface> m_transfer;
    QPointer<CParamUtility> m_paramUtility;
    bool m_updating = false;
};

// The panel's window, as CHandheldControl::WindowFactory hands it to the panel.
CHandheldControl::Window makeHandheldControlWindow(QWidget* parent, CHandheldControl& panel);
