/*
 * Builds the About dialog and, from the same strings, a plain-text copy of it. The constructor
 * does all the work: it makes one label for each entry and records that entry as a text row. The
 * title and rows then go through formatDialogText, and the result is kept in the dialog and put on
 * the clipboard before the dialog is ever shown.
 */
#include "shell/ui/AboutDlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/AppVersion.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

// Title "T" with the rows {"a", "b"} and {""} gives a rule, "T", a rule, "ab" and a closing rule:
// a row without text leaves no blank line.
std::string formatDialogText(const std::string& title, const std::vector<std::vector<std::string>>& rows) {
    const std::string rule(27, '-');
    std::string text = rule + "\r\n" + title + "\r\n" + rule + "\r\n";
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& t : row) line += t;
        if (!line.empty()) text += line + "\r\n";
    }
    return text + rule + "\r\n";
}

CAboutDlg::CAboutDlg(const std::string& version, QWidget* parent) : QDialog(parent) {
    auto text = [](std::uint32_t n) { return shellText(ids::dialogText(ids::DlgAbout, n)); };
    setObjectName(QString::number(ids::DlgAbout));
    std::string title = text(0);
    setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The title is not cut: the window is at least as wide as it needs.
    setMinimumWidth(fontMetrics().horizontalAdvance(QString::fromStdString(title)) + 120);
    std::vector<std::vector<std::string>> rows;
    for (auto [id, value] : {std::pair<const char*, std::string>{"1908", text(1) + version},
                             {"1909", programLegalCopyright()},
                             {"1910", text(2)}}) {
        auto* label = new QLabel(QString::fromStdString(value), this);
        label->setObjectName(id);
        layout->addWidget(label);
        rows.push_back({value});
    }
    auto* ok = new QPushButton(QString::fromStdString(text(3)), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    m_clipboardText = formatDialogText(title, rows);
    // The member copy is made first, so clipboardText() has the text even where no clipboard
    // object exists.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(m_clipboardText));
}
