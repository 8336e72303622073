#pragma once
// The window of the probe control: the unit name in its title, the link state, the port,
// and buttons to search for the probe and to start and stop a measurement. F5 and F6
// start and stop; closing hides it through the main window (command 104).

#include <QDialog>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class CKavrelscopeControlWindow : public QDialog {
public:
    CKavrelscopeControlWindow(QWidget* parent, unsigned captionId, int selectedPage);

    // A text of the string tables in the active language; "#id" when it is missing.
    static std::string text(std::uint32_t id);

    void showState(const std::string& unitName, const std::string& port, const std::string& status, bool busy,
                   std::size_t resultLines);

    std::function<void()> onSearchDevice;
    std::function<void()> onStart;
    std::function<void()> onStop;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run(const std::function<void()>& action);

    unsigned m_captionId;
    QLabel* m_status;
    QLabel* m_port;
    QLabel* m_results;
    QPushButton* m_search;
    QPushButton* m_start;
    QPushButton* m_stop;
};
