/*
 * Shows the crash message with two ways out: OK just closes the dialog, the other button opens the
 * data folder and then closes it too. The folder is opened through one replaceable function that
 * all instances share.
 */
#include "shell/ui/CrashHelper.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/ShellIds.h"
#include "shell/ShellText.h"

namespace {

// A function-local static is built at first use; handing it out by reference lets setFolderOpener
// replace it for every later click.
CCrashHelper::FolderOpener& opener() {
    static CCrashHelper::FolderOpener open = [](const std::string& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return open;
}

QString text(std::uint32_t n) { return QString::fromStdString(shellText(ids::dialogText(ids::DlgCrash, n))); }

}  // namespace

void CCrashHelper::setFolderOpener(FolderOpener open) { opener() = std::move(open); }

CCrashHelper::CCrashHelper(QWidget* parent, const std::string& dataDirectory) : QDialog(parent), m_folder(dataDirectory) {
    setObjectName(QString::number(ids::DlgCrash));
    setWindowTitle(text(0));
    auto* message = new QLabel(QString::fromStdString(shellText(ids::StrCrashText)), this);
    message->setObjectName("1914");
    message->setWordWrap(true);
    auto* ok = new QPushButton(text(1), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* openFolder = new QPushButton(text(2), this);
    openFolder->setObjectName("2192");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(openFolder);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(openFolder, &QPushButton::clicked, this, [this] { OnOpenDataFolder(); });
}

// Without a folder the dialog stays open and only OK ends it. With one it closes whether or not
// the folder could be opened, as the opener's result is not looked at.
void CCrashHelper::OnOpenDataFolder() {
    if (m_folder.empty()) return;
    opener()(m_folder);
    accept();
}
