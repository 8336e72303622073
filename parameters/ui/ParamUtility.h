#pragma once
// The parameters utility: a small modeless window from which the user receives the whole
// parameter memory of the connected instrument into a dump file or sends a dump file into it.
// The window holds no transfer logic: its buttons hand the work to the device control that
// owns it, which may use the window's progress bar and text line as its progress display.

#include <QDialog>
#include <functional>
#include <memory>

class FortschrittsanzeigeInterface;

class CParamUtility : public QDialog {
public:
    // Commands the owner receives: receive into a dump file, send a dump file.
    static constexpr int ReceiveCommand = 2245;
    static constexpr int SendCommand = 2246;
    using Owner = std::function<void(int command)>;

    explicit CParamUtility(Owner owner, QWidget* parent = nullptr);

    // A progress display on the window's bar and text line, for the owner's transfer.
    std::unique_ptr<FortschrittsanzeigeInterface> progressDisplay();

private:
    void run(int command);
    void closeWindow();

    Owner m_owner;
};
