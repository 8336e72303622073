#include "devices/kit/ui/TransferWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include "import/ui/KvfImportDialogs.h"
#include "parameters/ui/ParamUtility.h"
#include "services/ui/MFCFortschrittsanzeige.h"

namespace {

// The progress window of a transfer; its Cancel clears the transfer's go-ahead.
class TransferWindow : public CTransferWindowInterface {
public:
    explicit TransferWindow(QWidget* parent) : m_dialog(new FortschrittsanzeigeImportDlg(parent)) {
        m_display = std::make_unique<MFCFortschrittsanzeige>(m_dialog.data(), 1006, 1007);
        m_dialog->show();
    }
    // The window goes at once: a deferred deletion would clear the go-ahead of a later transfer.
    ~TransferWindow() override {
        m_display.reset();
        delete m_dialog.data();
    }
    FortschrittsanzeigeInterface* display() override { return m_display.get(); }
    void setVisible(bool on) override {
        if (m_dialog) m_dialog->setVisible(on);
    }
    void enableCancel(bool on) override {
        if (!m_dialog) return;
        m_dialog->enableCancel(on);
        // Without Cancel the display lets no events run during the transfer: the window is
        // mapped and painted now, and the window it covers repainted.
        if (!on) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }

private:
    QPointer<FortschrittsanzeigeImportDlg> m_dialog;
    std::unique_ptr<MFCFortschrittsanzeige> m_display;
};

// A transfer started from the parameters utility shows its progress in the utility.
class UtilityTransfer : public CTransferWindowInterface {
public:
    explicit UtilityTransfer(CParamUtility* utility) : m_display(utility->progressDisplay()) {}
    FortschrittsanzeigeInterface* display() override { return m_display.get(); }
    void setVisible(bool) override {}
    void enableCancel(bool) override {}

private:
    std::unique_ptr<FortschrittsanzeigeInterface> m_display;
};

}  // namespace

std::unique_ptr<CTransferWindowInterface> makeTransferWindow(QWidget* parent, bool cancelable) {
    auto window = std::make_unique<TransferWindow>(parent);
    window->enableCancel(cancelable);
    return window;
}

std::unique_ptr<CTransferWindowInterface> makeUtilityTransfer(CParamUtility* utility) {
    return std::make_unique<UtilityTransfer>(utility);
}
